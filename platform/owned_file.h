// A C stream that is closed on every path: explicitly through close(), whose result counts for a
// written file, or else when it goes out of scope.
#pragma once

#include <cstdio>

#include "platform/platform.h"

class owned_file {
 public:
  explicit owned_file(FILE* file) : file_(file) {}
  ~owned_file() {
    if (file_ != nullptr) {
      std::fclose(file_);
    }
  }
  owned_file(const owned_file&) = delete;
  owned_file& operator=(const owned_file&) = delete;

  FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }

  // Closes through the platform layer: 0, or EOF when the close failed.
  int close() {
    FILE* file = file_;
    file_ = nullptr;
    return platform_close_file(file);
  }

 private:
  FILE* file_;
};
