// Child processes of the benchmark: the openssl command line and the memory probes.
#pragma once

#include <string>
#include <vector>

// Runs `args` (the program is looked up in PATH) with standard output into `stdout_path` and
// standard error discarded, and waits for it. True when it exited with status 0.
bool run_program(const std::vector<std::string>& args,
                 const std::string& stdout_path = "/dev/null");
