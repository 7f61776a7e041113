// Fixes the engine's 'now' for the length of a test through the platform clock seam.
#pragma once

#include <cstdint>

class fixed_clock {
 public:
  explicit fixed_clock(int64_t now);
  ~fixed_clock();
  fixed_clock(const fixed_clock&) = delete;
  fixed_clock& operator=(const fixed_clock&) = delete;

  void set(int64_t now);
};
