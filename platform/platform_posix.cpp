// POSIX side of the platform layer, for the native Linux build and its tests. It mirrors what
// the Windows calls give: paths are converted to UTF-8 at the system boundary, and the "ANSI code
// page" is Windows-1250, as on a Czech Windows.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/cp1250.h"
#include "platform/platform.h"
#include "platform/seams_internal.h"

const wchar_t PLATFORM_PATH_SEPARATOR = L'/';

namespace {

std::string utf8_from_wide(const wchar_t* wide) {
  std::string out;
  for (; *wide != L'\0'; ++wide) {
    const auto c = static_cast<char32_t>(*wide);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// False when the text does not fit in `size` units with its terminator.
bool wide_from_utf8(const std::string& utf8, wchar_t* out, std::size_t size) {
  std::size_t written = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    char32_t c = lead;
    std::size_t continuation = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (continuation > 0) {
      c = lead & (0x3F >> continuation);
    }
    for (std::size_t k = 1; k <= continuation && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    }
    i += continuation + 1;
    if (written + 1 >= size) {
      return false;
    }
    out[written++] = static_cast<wchar_t>(c);
  }
  if (written >= size) {
    return false;
  }
  out[written] = L'\0';
  return true;
}

std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    return home;
  }
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs, which may start with $HOME; empty when not set.
std::string xdg_documents_folder(const std::string& home) {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const std::string config = config_home != nullptr && config_home[0] == '/'
                                 ? std::string(config_home)
                                 : home + "/.config";
  FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "r");
  if (file == nullptr) {
    return "";
  }
  std::string folder;
  char line[1024];
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    if (text.compare(0, key.size(), key) != 0) {
      continue;
    }
    const std::size_t end = text.find('"', key.size());
    if (end == std::string::npos) {
      continue;
    }
    folder = text.substr(key.size(), end - key.size());
    if (folder.compare(0, 5, "$HOME") == 0) {
      folder = home + folder.substr(5);
    }
  }
  std::fclose(file);
  return !folder.empty() && folder[0] == '/' ? folder : "";
}

bool fail_with(int error) {
  errno = error;
  return true;
}

}  // namespace

bool platform_executable_path(wchar_t* out_path, std::size_t size) {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) {
    return false;
  }
  return wide_from_utf8(std::string(buffer, static_cast<std::size_t>(length)), out_path, size);
}

bool platform_documents_folder(wchar_t* out_path, std::size_t size) {
  const std::string home = home_folder();
  std::string folder = xdg_documents_folder(home);
  if (folder.empty()) {
    if (home.empty()) {
      return false;
    }
    folder = home + "/Documents";
  }
  return wide_from_utf8(folder, out_path, size);
}

// The user's own runtime folder first: a fixed file name in a shared /tmp is open to other users.
std::size_t platform_temp_folder(wchar_t* out_path, std::size_t size) {
  std::string folder;
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
      folder = value;
      break;
    }
  }
  if (folder.empty()) {
    folder = "/tmp";
  }
  if (folder.back() != '/') {
    folder += '/';
  }
  wchar_t wide[4096];
  if (!wide_from_utf8(folder, wide, sizeof wide / sizeof wide[0])) {
    return 0;
  }
  const std::size_t length = std::wcslen(wide);
  if (length + 1 > size) {
    return length + 1;
  }
  std::wmemcpy(out_path, wide, length + 1);
  return length;
}

directory_result platform_create_directory(const wchar_t* path) {
  if (platform_fault_injected(platform_file_op::create_directory, path) && fail_with(EACCES)) {
    return directory_result::failed;
  }
  if (mkdir(utf8_from_wide(path).c_str(), 0700) == 0) {
    return directory_result::created;
  }
  return errno == EEXIST ? directory_result::already_exists : directory_result::failed;
}

bool platform_file_exists(const wchar_t* path) {
  struct stat status {};
  return lstat(utf8_from_wide(path).c_str(), &status) == 0;
}

namespace {

FILE* open_for_writing(const wchar_t* path, int extra_flags) {
  if (platform_fault_injected(platform_file_op::open_for_writing, path) && fail_with(EACCES)) {
    return nullptr;
  }
  const int fd = open(utf8_from_wide(path).c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extra_flags, 0600);
  if (fd < 0) {
    return nullptr;
  }
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

}  // namespace

FILE* platform_open_file(const wchar_t* path, const char* mode) {
  if (mode[0] == 'w') {
    return open_for_writing(path, 0);
  }
  return std::fopen(utf8_from_wide(path).c_str(), mode);
}

FILE* platform_open_file_no_follow(const wchar_t* path) {
  return open_for_writing(path, O_NOFOLLOW);
}

int platform_rename_no_replace(const wchar_t* from, const wchar_t* to) {
  if (platform_fault_injected(platform_file_op::rename, from) && fail_with(EACCES)) {
    return -1;
  }
  const std::string source = utf8_from_wide(from);
  const std::string target = utf8_from_wide(to);
  if (syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
              RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return -1;
  }
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing target just the same.
  if (link(source.c_str(), target.c_str()) != 0) {
    return -1;
  }
  return unlink(source.c_str());
}

int platform_remove(const wchar_t* path) { return unlink(utf8_from_wide(path).c_str()); }

int platform_ansi_to_wide(const char* text, wchar_t* out_wide, int size) {
  const std::size_t length = std::strlen(text);
  if (size <= 0 || length + 1 > static_cast<std::size_t>(size)) {
    return 0;
  }
  for (std::size_t i = 0; i <= length; ++i) {
    out_wide[i] = static_cast<wchar_t>(cp1250::to_unicode(static_cast<unsigned char>(text[i])));
  }
  return static_cast<int>(length + 1);
}

int platform_wide_to_ansi(const wchar_t* wide, char* out_text, int size) {
  const std::size_t length = std::wcslen(wide);
  if (size <= 0 || length + 1 > static_cast<std::size_t>(size)) {
    return 0;
  }
  for (std::size_t i = 0; i <= length; ++i) {
    const int byte = cp1250::from_unicode(static_cast<char32_t>(wide[i]));
    out_text[i] = byte < 0 ? '?' : static_cast<char>(byte);
  }
  return static_cast<int>(length + 1);
}

int64_t platform_time64() {
  const platform_clock clock = platform_test_clock();
  return clock != nullptr ? clock() : static_cast<int64_t>(std::time(nullptr));
}

bool platform_localtime64(int64_t seconds, std::tm* out_local) {
  const auto value = static_cast<std::time_t>(seconds);
  return localtime_r(&value, out_local) != nullptr;
}

int64_t platform_mktime64(std::tm* local) { return static_cast<int64_t>(std::mktime(local)); }
