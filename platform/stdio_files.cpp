// What is the same on both sides: writing and closing a C stream (with the test fault hook added)
// and comparing file identities.
#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "platform/seams_internal.h"

std::size_t platform_write_file(FILE* file, const void* data, std::size_t length) {
  if (platform_fault_injected(platform_file_op::write, nullptr)) {
    errno = EIO;
    return length / 2;
  }
  return std::fwrite(data, 1, length, file);
}

int platform_close_file(FILE* file) {
  const bool fail = platform_fault_injected(platform_file_op::close, nullptr);
  const int result = std::fclose(file);
  if (fail) {
    errno = EIO;
    return EOF;
  }
  return result;
}

bool platform_same_file(const platform_file_identity& a, const platform_file_identity& b) {
  return a.volume == b.volume && a.index == b.index;
}
