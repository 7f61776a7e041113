/*
 * Converts text between the ANSI code page, UTF-8 and UTF-16 with the Windows conversion calls,
 * each measuring the result first and then filling it.
 */
#include "app/shell_text.h"

namespace {

std::wstring wide_from(UINT code_page, const char* text) {
  // With an input length of -1 the measured length counts the terminator, so the string is cut
  // back by one afterwards; a failed measure yields an empty string.
  const int wide_len = ::MultiByteToWideChar(code_page, 0, text, -1, nullptr, 0);
  if (wide_len <= 0) {
    return std::wstring();
  }
  std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
  ::MultiByteToWideChar(code_page, 0, text, -1, &wide[0], wide_len);
  wide.resize(static_cast<std::size_t>(wide_len - 1));
  return wide;
}

}  // namespace

std::wstring wide_of_utf8(const std::string& text) { return wide_from(CP_UTF8, text.c_str()); }

std::wstring wide_of_ansi(const char* text) { return wide_from(CP_ACP, text); }

CString ansi_of_wide(const wchar_t* wide) {
  // Same measure-then-convert pattern; the CString is built from the terminated buffer, so the
  // extra terminator does not show.
  const int ansi_len = ::WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (ansi_len <= 0) {
    return CString();
  }
  std::string ansi(static_cast<std::size_t>(ansi_len), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide, -1, &ansi[0], ansi_len, nullptr, nullptr);
  return CString(ansi.c_str());
}

CString ansi_of_utf8(const std::string& text) { return ansi_of_wide(wide_of_utf8(text).c_str()); }

std::wstring loaded_wide(UINT id) {
  CString text;
  text.LoadString(id);
  return wide_of_ansi(text);
}
