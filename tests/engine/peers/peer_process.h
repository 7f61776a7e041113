// Native only: runs other programs that read what the engine wrote.
#pragma once

#include <filesystem>
#include <string>

struct command_result {
  int exit_code;
  std::string output;  // stdout and stderr together
};

// Runs a shell command line and collects its output.
command_result run_command(const std::string& command_line);

// A path quoted for the shell.
std::string quoted(const std::filesystem::path& path);

// How often `needle` occurs in `text`.
int count_of(const std::string& text, const std::string& needle);

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_local_port();

// Waits up to `seconds` for `needle` to show up in the file.
bool wait_for_text(const std::filesystem::path& file, const std::string& needle, int seconds);
