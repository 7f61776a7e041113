/*
 * Keeps one fixed time in a file-wide variable, which the platform clock reads from construction
 * until destruction removes it.
 */
#include "tests/support/fixed_clock.h"

#include "platform/test_seams.h"

namespace {
int64_t g_now = 0;
int64_t read_fixed_now() { return g_now; }
}  // namespace

fixed_clock::fixed_clock(int64_t now) {
  g_now = now;
  platform_set_clock(read_fixed_now);
}

fixed_clock::~fixed_clock() { platform_set_clock(nullptr); }

void fixed_clock::set(int64_t now) { g_now = now; }
