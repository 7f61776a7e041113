// quillon-register: parses a command line, calls the register and prints what it gives. Kept
// apart from main, so that tests run it in their own process. Its own texts are UTF-8, as it
// writes them; the library's come in Windows-1250 and are converted. Every line of both streams
// goes through shown_text, whatever it carries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What the command writes to standard output and to standard error, UTF-8.
struct cli_streams {
  std::string out;
  std::string err;
  // Where protect-passphrase --stdin reads the passphrase from.
  std::FILE* in = stdin;
};

constexpr int EXIT_STATUS_SUCCESS = 0;
constexpr int EXIT_STATUS_FAILURE = 1;
constexpr int EXIT_STATUS_USAGE = 2;

// Runs the arguments after the program's name as of `now`; returns the exit status.
int run_register_cli(const std::vector<std::wstring>& arguments, int64_t now,
                     cli_streams* out_streams);
