#include "app/framework/cstring.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "app/framework/win_app.h"

BOOL CString::LoadString(UINT id) {
  // LoadStringA cuts a text that does not fit, so grow until it has room to spare.
  std::vector<char> buffer(256);
  for (;;) {
    const int buffer_len = static_cast<int>(buffer.size());
    const int loaded_len = ::LoadStringA(AfxGetInstanceHandle(), id, buffer.data(), buffer_len);
    if (loaded_len <= 0) {
      m_text.clear();
      return FALSE;
    }
    if (loaded_len < buffer_len - 1) {
      m_text.assign(buffer.data(), static_cast<std::size_t>(loaded_len));
      return TRUE;
    }
    buffer.resize(buffer.size() * 2);
  }
}

void CString::Format(UINT format_id, ...) {
  CString format;
  format.LoadString(format_id);
  va_list arguments;
  va_start(arguments, format_id);
  FormatList(format.GetString(), arguments);
  va_end(arguments);
}

void CString::Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  FormatList(format, arguments);
  va_end(arguments);
}

// The formats come from the string table, so the compiler cannot see them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void CString::FormatList(const char* format, va_list arguments) {
  va_list measuring;
  va_copy(measuring, arguments);
  const int needed_len = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (needed_len < 0) {
    m_text.clear();
    return;
  }
  std::vector<char> buffer(static_cast<std::size_t>(needed_len) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
  m_text.assign(buffer.data(), static_cast<std::size_t>(needed_len));
}
#pragma GCC diagnostic pop

CString& CString::operator=(const char* text) {
  m_text = text != nullptr ? text : "";
  return *this;
}

CString& CString::operator+=(const CString& other) {
  m_text += other.m_text;
  return *this;
}

CString& CString::operator+=(const char* text) {
  if (text != nullptr) {
    m_text += text;
  }
  return *this;
}
