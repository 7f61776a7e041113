// How each platform side consults the test seams.
#pragma once

#include "platform/test_seams.h"

// The test clock, or null for the system clock.
platform_clock platform_test_clock();

// True when a test asked this operation to fail.
bool platform_fault_injected(platform_file_op op, const wchar_t* path);

// The data protection's step that a test asked to fail, or none.
platform_protection_fault platform_protection_fault_injected();
