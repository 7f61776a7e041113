// What is the same on both sides: building paths, writing and closing a C stream (with the test
// fault hook added) and comparing file identities.
#include <cerrno>
#include <cstdio>
#include <cwchar>

#include "platform/platform.h"
#include "platform/seams_internal.h"

// ---- Paths and folders --------------------------------------------------------------------------

bool platform_build_path(wchar_t* out_path, std::size_t size,
                         std::initializer_list<std::wstring_view> parts) {
  // Totals the parts so that the fit can be checked before anything is copied; for example, "ab"
  // and "c" give 3, which needs size of at least 4 to leave room for the terminator.
  std::size_t length = 0;
  for (const std::wstring_view part : parts) {
    length += part.size();
  }
  if (size == 0 || length >= size) {
    // With size 0 nothing can be written at all; otherwise a path that does not fit leaves an
    // empty string behind.
    if (size > 0) {
      out_path[0] = L'\0';
    }
    return false;
  }
  wchar_t* end = out_path;
  for (const std::wstring_view part : parts) {
    // wmemcpy returns its destination, so adding the part's size moves end past the copied text.
    end = std::wmemcpy(end, part.data(), part.size()) + part.size();
  }
  *end = L'\0';
  return true;
}

bool platform_path_in_folder(wchar_t* out_path, const wchar_t* folder, const wchar_t* name,
                             const wchar_t* suffix) {
  return platform_build_path(
      out_path, {folder, std::wstring_view(&PLATFORM_PATH_SEPARATOR, 1), name, suffix});
}

// ---- Files: reading, new files, identity --------------------------------------------------------

std::size_t platform_write_file(FILE* file, const void* data, std::size_t length) {
  // An injected write fault reports a short write with EIO; for example, length 10 returns 5.
  if (platform_fault_injected(platform_file_op::write, nullptr)) {
    errno = EIO;
    return length / 2;
  }
  return std::fwrite(data, 1, length, file);
}

int platform_close_file(FILE* file) {
  // The hook is asked before the close, and the stream is closed either way; only the result is
  // replaced.
  const bool fail = platform_fault_injected(platform_file_op::close, nullptr);
  const int result = std::fclose(file);
  if (fail) {
    errno = EIO;
    return EOF;
  }
  return result;
}

bool platform_same_file(const platform_file_identity& a, const platform_file_identity& b) {
  // Two identities match only when both the volume and the index are equal.
  return a.volume == b.volume && a.index == b.index;
}
