// A narrow string in the Windows ANSI code page, the shell's one text type. String resources are
// stored as UTF-16 and come out converted to the ANSI code page (Windows-1250 on a Czech system).
#pragma once

#include <windows.h>

#include <string>

class CString {
 public:
  CString() = default;
  CString(const char* text) : m_text(text != nullptr ? text : "") {}  // NOLINT: implicit by design

  // Replaces the text with string resource `id` of the program. FALSE when there is none.
  BOOL LoadString(UINT id);

  // printf-style formatting with string resource `id` as the format.
  void Format(UINT format_id, ...);
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  CString& operator=(const char* text);
  CString& operator+=(const CString& other);
  CString& operator+=(const char* text);

  const char* GetString() const { return m_text.c_str(); }
  operator const char*() const { return m_text.c_str(); }  // NOLINT: implicit by design
  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.clear(); }

 private:
  void FormatList(const char* format, va_list arguments);

  std::string m_text;
};
