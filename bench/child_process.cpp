/*
 * Starts a program through PATH with posix_spawnp, sends its output to a file and its errors to
 * /dev/null, and waits for its exit status.
 */
#include "bench/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

bool run_program(const std::vector<std::string>& args, const std::string& stdout_path) {
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    // argv points into the strings of args, which stay alive until posix_spawnp has returned.
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 opens stdout_path, creating or truncating it with mode 0600.
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return false;
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    return false;
  }
  // Death by a signal and a non-zero exit both give false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
