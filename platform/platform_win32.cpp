// Windows side of the platform layer: the Win32 and C run-time calls themselves. Paths are
// UTF-16 in MAX_PATH buffers; narrow texts are in the system ANSI code page.
#include <windows.h>

#include <cerrno>
#include <ctime>
#include <cwchar>
#include <shlobj.h>

#include "platform/platform.h"
#include "platform/seams_internal.h"

const wchar_t PLATFORM_PATH_SEPARATOR = L'\\';

namespace {

// The longest C stdio mode the engine passes ("rb", "wb") with room to spare.
constexpr std::size_t FILE_MODE_SIZE = 8;

bool fail_with(int error) {
  errno = error;
  return true;
}

// Copies a terminated text into a buffer of `size` units; false when it does not fit.
bool copy_path(wchar_t* out_path, std::size_t size, const wchar_t* path) {
  const std::size_t length = std::wcslen(path);
  if (length + 1 > size) {
    return false;
  }
  std::wmemcpy(out_path, path, length + 1);
  return true;
}

// "rb" -> L"rb": the mode is plain ASCII.
bool wide_mode(const char* mode, wchar_t* out_mode) {
  std::size_t i = 0;
  for (; mode[i] != '\0'; ++i) {
    if (i + 1 >= FILE_MODE_SIZE) {
      return false;
    }
    out_mode[i] = static_cast<wchar_t>(mode[i]);
  }
  out_mode[i] = L'\0';
  return true;
}

DWORD size_as_dword(std::size_t size) {
  return size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
}

}  // namespace

bool platform_executable_path(wchar_t* out_path, std::size_t size) {
  const DWORD capacity = size_as_dword(size);
  const DWORD length = GetModuleFileNameW(nullptr, out_path, capacity);
  // A result equal to the buffer size means the path was cut.
  return length != 0 && length < capacity;
}

bool platform_documents_folder(wchar_t* out_path, std::size_t size) {
  wchar_t folder[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
    return false;
  }
  return copy_path(out_path, size, folder);
}

std::size_t platform_temp_folder(wchar_t* out_path, std::size_t size) {
  return GetTempPathW(size_as_dword(size), out_path);
}

directory_result platform_create_directory(const wchar_t* path) {
  if (platform_fault_injected(platform_file_op::create_directory, path) && fail_with(EACCES)) {
    return directory_result::failed;
  }
  if (CreateDirectoryW(path, nullptr)) {
    return directory_result::created;
  }
  return GetLastError() == ERROR_ALREADY_EXISTS ? directory_result::already_exists
                                                : directory_result::failed;
}

bool platform_file_exists(const wchar_t* path) {
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

FILE* platform_open_file(const wchar_t* path, const char* mode) {
  if (mode[0] == 'w' && platform_fault_injected(platform_file_op::open_for_writing, path) &&
      fail_with(EACCES)) {
    return nullptr;
  }
  wchar_t wmode[FILE_MODE_SIZE];
  if (!wide_mode(mode, wmode) && fail_with(EINVAL)) {
    return nullptr;
  }
  return _wfopen(path, wmode);
}

// The temporary folder is the user's own on Windows, so there is no link of another user's to
// fear: a plain open serves.
FILE* platform_open_file_no_follow(const wchar_t* path) { return platform_open_file(path, "wb"); }

// _wrename moves with MoveFileExW(MOVEFILE_COPY_ALLOWED), which never replaces an existing file.
int platform_rename_no_replace(const wchar_t* from, const wchar_t* to) {
  if (platform_fault_injected(platform_file_op::rename, from) && fail_with(EACCES)) {
    return -1;
  }
  return _wrename(from, to);
}

int platform_remove(const wchar_t* path) { return _wremove(path); }

int platform_ansi_to_wide(const char* text, wchar_t* out_wide, int size) {
  return MultiByteToWideChar(CP_ACP, 0, text, -1, out_wide, size);
}

// No best-fit mapping: a letter that the code page lacks becomes its default character instead
// of a look-alike (à would otherwise turn into a).
int platform_wide_to_ansi(const wchar_t* wide, char* out_text, int size) {
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out_text, size, nullptr,
                             nullptr);
}

int64_t platform_time64() {
  const platform_clock clock = platform_test_clock();
  return clock != nullptr ? clock() : static_cast<int64_t>(_time64(nullptr));
}

bool platform_localtime64(int64_t seconds, std::tm* out_local) {
  const __time64_t value = seconds;
  const std::tm* local = _localtime64(&value);
  if (local == nullptr) {
    return false;
  }
  *out_local = *local;
  return true;
}

int64_t platform_mktime64(std::tm* local) { return static_cast<int64_t>(_mktime64(local)); }
