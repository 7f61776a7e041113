// The portable half of the shell's text type: a narrow string with printf-style formatting and a
// wiping clear. CString adds the string resources, which only Windows has.
#pragma once

#include <cstdarg>
#include <string>

class CSimpleString {
 public:
  CSimpleString() = default;
  CSimpleString(const char* text) : m_text(text != nullptr ? text : "") {}  // NOLINT: implicit

  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  CSimpleString& operator=(const char* text);
  CSimpleString& operator+=(const CSimpleString& other);
  CSimpleString& operator+=(const char* text);

  const char* GetString() const { return m_text.c_str(); }
  operator const char*() const { return m_text.c_str(); }  // NOLINT: implicit by design
  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.clear(); }

  // Overwrites every byte the text occupies or occupied with zeros, then empties it: for a text
  // that held a secret, since the heap keeps what a plain free leaves behind.
  void SecureEmpty();

 protected:
  // Formats straight into the text's own buffer, so that no temporary copy is left behind.
  void FormatList(const char* format, va_list arguments);

 private:
  std::string m_text;
};
