/*
 * Locates the folders and files the program may write and reads them back for checks. output_files
 * and written_files return one "name@time" entry per file, so lists taken before and after a step
 * can be compared to see which files it created or rewrote. save_screenshot grabs the screen into
 * a 24-bit BMP.
 */
#include "tests/app/driver/files.h"

#include <windows.h>

#include <cstdio>
#include <shlobj.h>

#include "tests/app/driver/texts.h"

std::wstring folder_of(const std::wstring& path) {
  // Everything before the last backslash; a path without one comes back whole, since find_last_of
  // then returns npos.
  return path.substr(0, path.find_last_of(L'\\'));
}

namespace {

std::wstring documents_folder() {
  wchar_t path[MAX_PATH] = {};
  // CSIDL_PERSONAL is the user's Documents folder; the result is not checked, so a failed call
  // leaves the zeroed buffer as the answer.
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, path);
  return path;
}

}  // namespace

std::wstring output_folder() { return documents_folder() + L"\\Norvik Textlane"; }

std::wstring temp_report() {
  wchar_t path[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, path);
  // GetTempPathW ends its result with a backslash, so the file name is appended directly.
  return std::wstring(path) + L"Quillon_error.txt";
}

bool file_exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string file_bytes(const std::wstring& path) {
  std::string bytes;
  FILE* in = _wfopen(path.c_str(), L"rb");
  if (in == nullptr) {
    // A missing or unreadable file gives an empty string, the same as an empty file.
    return bytes;
  }
  char buffer[TEXT_BUFFER_SIZE];
  for (std::size_t read_len; (read_len = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    bytes.append(buffer, read_len);
  }
  std::fclose(in);
  return bytes;
}

std::string local_time_text() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  return text;
}

std::vector<std::wstring> output_files() {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((output_folder() + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // The low 32 bits of the last write time tag each name, so rewriting a file changes its
      // entry.
      files.push_back(std::wstring(entry.cFileName) + L"@" +
                      std::to_wstring(entry.ftLastWriteTime.dwLowDateTime));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  return files;
}

std::vector<std::wstring> written_files() {
  std::vector<std::wstring> files = output_files();
  WIN32_FILE_ATTRIBUTE_DATA report;
  if (GetFileAttributesExW(temp_report().c_str(), GetFileExInfoStandard, &report)) {
    // Added only when the report exists, so its appearance or a new write time shows up like an
    // output file.
    files.push_back(L"temp report@" + std::to_wstring(report.ftLastWriteTime.dwLowDateTime));
  }
  return files;
}

void save_screenshot(const std::wstring& path) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  // The bitmap is deselected before GetDIBits, which requires that it not be selected into a
  // device context.
  SelectObject(memory, previous);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  // A positive height makes the rows bottom-up, the order a BMP file stores them in.
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  // Each row is padded to a multiple of 4 bytes: width 1366 gives 4098 bytes, rounded up to 4100.
  const DWORD row_len = static_cast<DWORD>((width * 3 + 3) & ~3);
  std::vector<BYTE> pixels(static_cast<std::size_t>(row_len) * static_cast<std::size_t>(height));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
            reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
  BITMAPFILEHEADER file_header{};
  file_header.bfType = 0x4D42;
  // Pixels follow the two headers directly, since a 24-bit bitmap has no colour table.
  file_header.bfOffBits = sizeof file_header + sizeof header;
  file_header.bfSize = file_header.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (out != nullptr) {
    std::fwrite(&file_header, sizeof file_header, 1, out);
    std::fwrite(&header, sizeof header, 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}
