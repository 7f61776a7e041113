// Windows side of the platform layer: the Win32 and C run-time calls themselves. Paths are
// UTF-16 in MAX_PATH buffers; narrow texts are in the system ANSI code page.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/seams_internal.h"

const wchar_t PLATFORM_PATH_SEPARATOR = L'\\';

namespace {

bool fail_with(int error) {
  errno = error;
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
  return platform_build_path(out_path, size, {folder});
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

namespace {

int errno_from_last_error(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

bool fail_with_last_error() { return fail_with(errno_from_last_error(GetLastError())); }

// A C run-time stream that owns `handle`; the handle is closed when no stream can be had.
FILE* stream_on(HANDLE handle, int flags, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
    return nullptr;
  }
  FILE* file = _fdopen(fd, mode);
  if (file == nullptr) {
    const int error = errno;
    _close(fd);
    errno = error;
  }
  return file;
}

HANDLE handle_of(FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

bool identity_of_handle(HANDLE handle, platform_file_identity* out_identity,
                        DWORD* out_links = nullptr) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) {
    return false;
  }
  out_identity->volume = information.dwVolumeSerialNumber;
  out_identity->index =
      (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  if (out_links != nullptr) {
    *out_links = information.nNumberOfLinks;
  }
  return true;
}

// A handle for reading the metadata of whatever bears the name, a link or folder included.
HANDLE open_for_metadata(const wchar_t* path) {
  return CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

int move_file(const wchar_t* from, const wchar_t* to, DWORD flags) {
  if (platform_fault_injected(platform_file_op::rename, from) && fail_with(EACCES)) {
    return -1;
  }
  if (!MoveFileExW(from, to, flags) && fail_with_last_error()) {
    return -1;
  }
  return 0;
}

}  // namespace

FILE* platform_open_regular_file(const wchar_t* path) {
  if (platform_fault_injected(platform_file_op::open_for_reading, path) && fail_with(EACCES)) {
    return nullptr;
  }
  const HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE && fail_with_last_error()) {
    return nullptr;
  }
  // A pipe or a device would answer reads on its own terms, or never.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    errno = EINVAL;
    return nullptr;
  }
  return stream_on(handle, _O_RDONLY | _O_BINARY, "rb");
}

FILE* platform_create_new_file(const wchar_t* path) {
  if (platform_fault_injected(platform_file_op::open_for_writing, path) && fail_with(EACCES)) {
    return nullptr;
  }
  // CREATE_NEW fails on any existing name, a link included; the reparse flag keeps a link that
  // appears meanwhile from being followed.
  const HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE && fail_with_last_error()) {
    return nullptr;
  }
  return stream_on(handle, _O_RDWR | _O_BINARY, "w+b");
}

int platform_flush_file(FILE* file) {
  if (platform_fault_injected(platform_file_op::flush, nullptr) && fail_with(EIO)) {
    return -1;
  }
  if (std::fflush(file) != 0) {
    return -1;
  }
  if (!FlushFileBuffers(handle_of(file)) && fail_with_last_error()) {
    return -1;
  }
  return 0;
}

bool platform_identity_of_file(FILE* file, platform_file_identity* out_identity) {
  return identity_of_handle(handle_of(file), out_identity);
}

bool platform_identity_of_path(const wchar_t* path, platform_file_identity* out_identity) {
  const HANDLE handle = open_for_metadata(path);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool known = identity_of_handle(handle, out_identity);
  CloseHandle(handle);
  return known;
}

// The temporary folder is the user's own on Windows: the owner is not asked, only what the name
// is and how many names the file has.
path_kind platform_inspect_path(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? path_kind::absent
                                                                          : path_kind::other;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return path_kind::other;
  }
  const HANDLE handle = open_for_metadata(path);
  if (handle == INVALID_HANDLE_VALUE) {
    return path_kind::other;
  }
  platform_file_identity identity;
  DWORD links = 0;
  const bool plain = identity_of_handle(handle, &identity, &links) && links == 1 &&
                     GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  return plain ? path_kind::own_plain_file : path_kind::other;
}

// Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
int platform_rename_no_replace(const wchar_t* from, const wchar_t* to) {
  return move_file(from, to, MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH);
}

int platform_rename_replace(const wchar_t* from, const wchar_t* to) {
  return move_file(from, to,
                   MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH | MOVEFILE_REPLACE_EXISTING);
}

// The renames were written through.
int platform_flush_folder(const wchar_t* folder) {
  if (platform_fault_injected(platform_file_op::flush_folder, folder) && fail_with(EIO)) {
    return -1;
  }
  return 0;
}

int platform_remove(const wchar_t* path) {
  if (platform_fault_injected(platform_file_op::remove, path) && fail_with(EACCES)) {
    return -1;
  }
  return _wremove(path);
}

struct platform_folder_lock {
  HANDLE mutex;
};

namespace {

// FNV-1a over the upper-cased path: Windows names are case-insensitive, and a backslash may not
// appear in a mutex name.
uint64_t folder_name_hash(const wchar_t* folder) {
  platform_path upper;
  const std::size_t length = std::wcslen(folder);
  if (length >= PLATFORM_PATH_SIZE) {
    return 0;
  }
  std::wmemcpy(upper, folder, length + 1);
  CharUpperBuffW(upper, static_cast<DWORD>(length));
  uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < length; ++i) {
    hash = (hash ^ static_cast<uint16_t>(upper[i])) * 1099511628211ull;
  }
  return hash;
}

}  // namespace

platform_folder_lock* platform_lock_folder(const wchar_t* folder, unsigned wait_ms) {
  if (platform_fault_injected(platform_file_op::lock_folder, folder) && fail_with(EWOULDBLOCK)) {
    return nullptr;
  }
  wchar_t name[] = L"Local\\Quillon-commit-0000000000000000";
  const uint64_t hash = folder_name_hash(folder);
  const std::size_t digits_at = std::wcslen(name) - 16;
  for (std::size_t i = 0; i < 16; ++i) {
    name[digits_at + i] = L"0123456789abcdef"[(hash >> (60 - 4 * i)) & 0xF];
  }
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr && fail_with_last_error()) {
    return nullptr;
  }
  // An abandoned mutex: its holder ended mid-commit, and every commit step is safe to run again.
  const DWORD waited = WaitForSingleObject(mutex, wait_ms);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    return new platform_folder_lock{mutex};
  }
  CloseHandle(mutex);
  errno = EWOULDBLOCK;
  return nullptr;
}

void platform_unlock_folder(platform_folder_lock* lock) {
  if (lock == nullptr) {
    return;
  }
  ReleaseMutex(lock->mutex);
  CloseHandle(lock->mutex);
  delete lock;
}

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

// FindExInfoBasic leaves the short names out; the names are matched by the caller on the long
// name alone, so a pattern cannot meet a short name either.
bool platform_list_folder(const wchar_t* folder, std::vector<std::wstring>* out_names) {
  platform_path pattern;
  if (!platform_path_in_folder(pattern, folder, L"*")) {
    errno = ENAMETOOLONG;
    return false;
  }
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &entry, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE && fail_with_last_error()) {
    return false;
  }
  out_names->clear();
  constexpr DWORD NOT_A_PLAIN_FILE =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  do {
    if ((entry.dwFileAttributes & NOT_A_PLAIN_FILE) == 0) {
      out_names->push_back(entry.cFileName);
    }
  } while (FindNextFileW(search, &entry));
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    errno = errno_from_last_error(error);
    return false;
  }
  return true;
}

// The owner is not asked: the output folder is the user's own under Documents.
bool platform_is_own_folder(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::vector<std::wstring> platform_arguments(int, char**) {
  std::vector<std::wstring> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return arguments;
  }
  for (int i = 1; i < count; ++i) {
    arguments.push_back(wide[i]);
  }
  LocalFree(wide);
  return arguments;
}

// A console shows UTF-8 bytes right only under code page 65001; its wide call needs none.
bool platform_write_text(FILE* stream, std::string_view utf8) {
  const HANDLE handle = handle_of(stream);
  DWORD mode = 0;
  if (utf8.empty() || !GetConsoleMode(handle, &mode)) {
    return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() &&
           std::fflush(stream) == 0;
  }
  const int utf8_len = static_cast<int>(utf8.size());
  const int wide_len = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8_len, nullptr, 0);
  if (wide_len <= 0) {
    return false;
  }
  std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8_len, wide.data(), wide_len);
  std::fflush(stream);
  DWORD written = 0;
  return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
         written == wide.size();
}
