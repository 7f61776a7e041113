// How the driver reports: every failed check is printed and counted, and the exit code says
// whether any failed. Issued files go to the host side through the results file.
#pragma once

#include <cstdio>
#include <string>

// Lines "p12 <path> <password> <format>" (and "subject", "absent") for the host side, which opens
// the issued files with native openssl; null when the file cannot be written.
extern FILE* results;
// Beside it the driver leaves its requests to the host (see ask_host).
extern std::wstring results_path;

// The checks that failed so far.
int failure_count();

void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void expect(bool condition, const char* what);
void expect_eq(long long actual, long long expected, const char* what);
void expect_text(const std::string& actual, const std::string& expected, const char* what);
