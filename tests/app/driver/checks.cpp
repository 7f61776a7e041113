/*
 * Records the driver's checks: each expect helper calls fail only when its condition fails, and
 * fail counts the failure and prints it to stdout. results and results_path are defined here.
 */
#include "tests/app/driver/checks.h"

#include <cstdarg>

FILE* results = nullptr;
std::wstring results_path;

namespace {

int failures = 0;

}  // namespace

int failure_count() { return failures; }

void fail(const char* format, ...) {
  ++failures;
  std::fputs("FAILED: ", stdout);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stdout, format, arguments);
  va_end(arguments);
  std::fputs("\n", stdout);
  // Flushes after every failure, so each line reaches stdout before the driver goes on.
  std::fflush(stdout);
}

void expect(bool condition, const char* what) {
  if (!condition) {
    fail("%s", what);
  }
}

void expect_eq(long long actual, long long expected, const char* what) {
  if (actual != expected) {
    fail("%s: got %lld, expected %lld", what, actual, expected);
  }
}

void expect_text(const std::string& actual, const std::string& expected, const char* what) {
  if (actual != expected) {
    fail("%s:\n  got      [%s]\n  expected [%s]", what, actual.c_str(), expected.c_str());
  }
}
