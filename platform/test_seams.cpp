/*
 * Keeps the installed test clock, fault hook and protection fault in file-level globals. The
 * platform_set_* calls set them and the platform sides read them; when nothing is installed, there
 * is no clock and no fault.
 */
#include "platform/test_seams.h"

#include "platform/seams_internal.h"

namespace {
platform_clock g_clock = nullptr;
platform_fault_hook g_fault_hook = nullptr;
platform_protection_fault g_protection_fault = platform_protection_fault::none;
}  // namespace

void platform_set_clock(platform_clock clock) { g_clock = clock; }

void platform_set_fault_hook(platform_fault_hook hook) { g_fault_hook = hook; }

platform_clock platform_test_clock() { return g_clock; }

bool platform_fault_injected(platform_file_op op, const wchar_t* path) {
  // Short-circuits, so with no hook installed no operation is reported as failing.
  return g_fault_hook != nullptr && g_fault_hook(op, path);
}

void platform_set_protection_fault(platform_protection_fault fault) { g_protection_fault = fault; }

platform_protection_fault platform_protection_fault_injected() { return g_protection_fault; }
