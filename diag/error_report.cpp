#include "diag/error_report.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <cwchar>

#include "platform/cp1250.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t REPORT_TIME_SIZE = 128;
// Room for the path in the ANSI code page, even where a character takes two bytes.
constexpr std::size_t REPORT_PATH_ANSI_SIZE = 2 * PLATFORM_PATH_SIZE;

// "Čas: " and the local time, or the seconds since 1970 when there is no local time.
std::string time_line() {
  const int64_t now = platform_time64();
  std::tm local{};
  char formatted[REPORT_TIME_SIZE];
  if (platform_localtime64(now, &local)) {
    // The label is added apart: strftime need not pass a Windows-1250 byte through unchanged.
    if (std::strftime(formatted, sizeof formatted, "%Y-%m-%d %H:%M:%S\r\n", &local) == 0) {
      return std::string();
    }
  } else {
    std::snprintf(formatted, sizeof formatted, "%" PRId64 "\r\n", now);
  }
  return std::string(CP1250("Čas: ")) + formatted;
}

std::string report_text(const char* message, const char* details) {
  if (details != nullptr && details[0] != '\0') {
    return details;
  }
  return time_line() + "Chyba: " + (message != nullptr ? message : "") + "\r\n";
}

// Folder, separator and file name; false when that is longer than 259 characters.
bool compose_report_path(const wchar_t* folder, wchar_t* out_path) {
  const std::size_t folder_len = std::wcslen(folder);
  const std::size_t name_len = std::wcslen(ERROR_REPORT_FILE_NAME);
  if (folder_len + 1 + name_len >= PLATFORM_PATH_SIZE) {
    return false;
  }
  std::wmemcpy(out_path, folder, folder_len);
  out_path[folder_len] = PLATFORM_PATH_SEPARATOR;
  std::wmemcpy(out_path + folder_len + 1, ERROR_REPORT_FILE_NAME, name_len + 1);
  return true;
}

// The temporary folder without its trailing separator; false when it cannot be had.
bool temp_folder(wchar_t* out_folder) {
  const std::size_t length = platform_temp_folder(out_folder, PLATFORM_PATH_SIZE);
  if (length == 0 || length >= PLATFORM_PATH_SIZE) {
    return false;
  }
  if (length > 1 && out_folder[length - 1] == PLATFORM_PATH_SEPARATOR) {
    out_folder[length - 1] = L'\0';
  }
  return true;
}

std::string ansi_path(const wchar_t* path) {
  char ansi[REPORT_PATH_ANSI_SIZE];
  if (platform_wide_to_ansi(path, ansi, static_cast<int>(sizeof ansi)) == 0) {
    return std::string();
  }
  return ansi;
}

}  // namespace

bool write_report_file(const wchar_t* folder, const std::string& text, wchar_t* out_path) {
  if (folder == nullptr || folder[0] == L'\0') {
    return false;
  }
  // The length is checked first, so that a refused folder is not created for nothing.
  if (!compose_report_path(folder, out_path)) {
    return false;
  }
  // A folder that cannot be created makes the open fail.
  platform_create_directory(folder);
  // The temporary folder may be shared: a link planted at the fixed name must not redirect us.
  FILE* file = platform_open_file_no_follow(out_path);
  if (file == nullptr) {
    return false;
  }
  const bool written = platform_write_file(file, text.data(), text.size()) == text.size();
  const bool closed = platform_close_file(file) == 0;
  if (!written || !closed) {
    platform_remove(out_path);
    return false;
  }
  return true;
}

std::string write_error_report(const wchar_t* folder, const char* message, const char* details) {
  const std::string text = report_text(message, details);
  wchar_t path[PLATFORM_PATH_SIZE];
  if (write_report_file(folder, text, path)) {
    return ansi_path(path);
  }
  wchar_t temporary[PLATFORM_PATH_SIZE];
  if (!temp_folder(temporary) || !write_report_file(temporary, text, path)) {
    return std::string();
  }
  return ansi_path(path);
}
