#include "diag/error_report.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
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

// A new file of ours beside the report, under a name no longer than the report's own, so that a
// folder that takes the report also takes it: "Quillon_error." and three letters or digits.
FILE* create_fresh_report(const wchar_t* folder, wchar_t* out_temporary) {
  static const char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  constexpr unsigned NAME_COUNT = 36 * 36 * 36;
  constexpr int ATTEMPTS = 16;
  const wchar_t prefix[] = L"Quillon_error.";
  // Names taken by another writer, or planted, are skipped; where to start need not be secret.
  unsigned start = static_cast<unsigned>(platform_time64()) ^
                   static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&start) >> 4);
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    unsigned number = (start + static_cast<unsigned>(attempt)) % NAME_COUNT;
    wchar_t name[sizeof prefix / sizeof prefix[0] + 3];
    std::wmemcpy(name, prefix, sizeof prefix / sizeof prefix[0] - 1);
    for (std::size_t i = 0; i < 3; ++i, number /= 36) {
      name[sizeof prefix / sizeof prefix[0] - 1 + i] = static_cast<wchar_t>(DIGITS[number % 36]);
    }
    name[sizeof prefix / sizeof prefix[0] + 2] = L'\0';
    if (!platform_path_in_folder(out_temporary, folder, name)) {
      return nullptr;
    }
    FILE* file = platform_create_new_file(out_temporary);
    if (file != nullptr || errno != EEXIST) {
      return file;
    }
  }
  return nullptr;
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
  if (!platform_path_in_folder(out_path, folder, ERROR_REPORT_FILE_NAME)) {
    return false;
  }
  // A folder that cannot be created makes the create below fail.
  platform_create_directory(folder);
  // The folder may be shared: only an earlier report of ours gives way to the new one.
  if (platform_inspect_path(out_path) == path_kind::other) {
    return false;
  }
  platform_path temporary;
  FILE* file = create_fresh_report(folder, temporary);
  if (file == nullptr) {
    return false;
  }
  const bool written = platform_write_file(file, text.data(), text.size()) == text.size() &&
                       platform_flush_file(file) == 0;
  const bool closed = platform_close_file(file) == 0;
  // The rename replaces the name only: a file behind a link planted meanwhile is never written.
  if (!written || !closed || platform_rename_replace(temporary, out_path) != 0) {
    platform_remove(temporary);
    return false;
  }
  return true;
}

std::string write_error_report(const wchar_t* folder, const char* message, const char* details) {
  const std::string text = report_text(message, details);
  platform_path path;
  if (write_report_file(folder, text, path)) {
    return ansi_path(path);
  }
  platform_path temporary;
  if (!temp_folder(temporary) || !write_report_file(temporary, text, path)) {
    return std::string();
  }
  return ansi_path(path);
}
