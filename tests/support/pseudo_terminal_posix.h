// Native only: a pseudo-terminal seen from the operator's side, for what a program reading a
// secret line shows and whether it gives the echo back.
#pragma once

#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

// How long a reader may take to turn the echo off before the input is typed anyway; a bound on a
// test that fails, no measure of speed.
constexpr int ECHO_WAIT_STEPS = 500;
constexpr useconds_t ECHO_WAIT_STEP_US = 10000;

inline bool echoes(int fd) {
  termios settings{};
  return tcgetattr(fd, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

// Everything the terminal sent back to its master so far.
inline std::string drain(int master) {
  const int flags = fcntl(master, F_GETFL);
  fcntl(master, F_SETFL, flags | O_NONBLOCK);
  std::string out;
  char buffer[256];
  ssize_t len = 0;
  while ((len = read(master, buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<std::size_t>(len));
  }
  fcntl(master, F_SETFL, flags);
  return out;
}
