#include "app/framework/simple_string.h"

#include <cstdio>

#include <openssl/crypto.h>

void CSimpleString::Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  FormatList(format, arguments);
  va_end(arguments);
}

// The formats come from the string table, so the compiler cannot see them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void CSimpleString::FormatList(const char* format, va_list arguments) {
  va_list measuring;
  va_copy(measuring, arguments);
  const int needed_len = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (needed_len < 0) {
    m_text.clear();
    return;
  }
  m_text.resize(static_cast<std::size_t>(needed_len));
  // The terminator lands on the string's own one.
  std::vsnprintf(&m_text[0], m_text.size() + 1, format, arguments);
}
#pragma GCC diagnostic pop

CSimpleString& CSimpleString::operator=(const char* text) {
  m_text = text != nullptr ? text : "";
  return *this;
}

CSimpleString& CSimpleString::operator+=(const CSimpleString& other) {
  m_text += other.m_text;
  return *this;
}

CSimpleString& CSimpleString::operator+=(const char* text) {
  if (text != nullptr) {
    m_text += text;
  }
  return *this;
}

void CSimpleString::SecureEmpty() {
  // The whole capacity: a shorter text may have followed a longer one in the same buffer.
  m_text.resize(m_text.capacity());
  OPENSSL_cleanse(&m_text[0], m_text.size());
  m_text.clear();
  // Hands the (zeroed) heap buffer back now rather than at destruction.
  m_text.shrink_to_fit();
}
