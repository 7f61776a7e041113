/*
 * Holds the driver's copies of both string tables, built from the same .inc sources as the
 * resources with each text as Windows-1250 bytes, looks texts up by id, fills their placeholders,
 * and converts text between UTF-8, UTF-16, the ANSI code page and Windows-1250.
 */
#include "tests/app/driver/texts.h"

#include <windows.h>

#include "app/register/resource.h"
#include "app/resource.h"
#include "platform/cp1250.h"
#include "tests/app/driver/checks.h"

// Built once, on the first call.
const std::vector<table_string>& string_table() {
  static const std::vector<table_string> table = {
#define QUILLON_STRING(id, text) {id, CP1250(text)},
#include "form/string_table.inc"
#undef QUILLON_STRING
  };
  return table;
}

// Two sources in one table; with a duplicate id, lookups find the first entry.
const std::vector<table_string>& register_string_table() {
  static const std::vector<table_string> table = {
#define REGISTER_STRING(id, text) {id, CP1250(text)},
#include "app/register/register_strings.inc"
#undef REGISTER_STRING
#define REGISTER_TEXT(id, text) {id, CP1250(text)},
#include "register/register_texts.inc"
#undef REGISTER_TEXT
  };
  return table;
}

namespace {

// Linear search; an unknown id counts a failure and yields an empty text.
std::string text_of(const std::vector<table_string>& table, int id) {
  for (const table_string& entry : table) {
    if (entry.id == id) {
      return entry.text;
    }
  }
  fail("no string %d in the table", id);
  return std::string();
}

}  // namespace

std::string table_text(int id) { return text_of(string_table(), id); }

std::string register_text(int id) { return text_of(register_string_table(), id); }

// Any '%' with a character after it takes the next value and skips that character: "%s v %s" with
// {"a","b"} gives "a v b"; once the values run out, the rest is copied as is.
std::string fill(const std::string& pattern, const std::vector<std::string>& values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && next < values.size()) {
      out += values[next++];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string narrow(const std::wstring& wide) {
  char buffer[TEXT_BUFFER_SIZE] = {};
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, buffer, TEXT_BUFFER_SIZE, nullptr, nullptr);
  return buffer;
}

std::wstring widen(const std::string& text) {
  wchar_t buffer[TEXT_BUFFER_SIZE] = {};
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buffer, TEXT_BUFFER_SIZE);
  return buffer;
}

std::wstring utf8_to_wide(const char* utf8) {
  wchar_t buffer[TEXT_BUFFER_SIZE] = {};
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, buffer, TEXT_BUFFER_SIZE);
  return buffer;
}

// Goes through UTF-16 because there is no direct UTF-8 to 1250 conversion; characters that 1250
// lacks become the code page's default character.
std::string cp1250_of(const char* utf8) {
  char buffer[TEXT_BUFFER_SIZE] = {};
  WideCharToMultiByte(1250, 0, utf8_to_wide(utf8).c_str(), -1, buffer, TEXT_BUFFER_SIZE, nullptr,
                      nullptr);
  return buffer;
}
