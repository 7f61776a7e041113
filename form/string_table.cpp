/*
 * Resolves string-table ids through a switch generated from the table file, and fills placeholders
 * by plain substitution.
 */
#include "form/string_table.h"

#include "platform/cp1250.h"

const char* load_string(int id) {
  // A switch makes a doubled id in the table a compile error.
  switch (id) {
// Each table entry expands to one case that returns its text converted to Windows-1250.
#define QUILLON_STRING(string_id, utf8_text) \
  case string_id:                            \
    return CP1250(utf8_text);
#include "form/string_table.inc"
#undef QUILLON_STRING
    default:
      return nullptr;
  }
}

std::string fill_text(const char* pattern, std::initializer_list<text_argument> arguments) {
  std::string out;
  const text_argument* next = arguments.begin();
  for (const char* c = pattern; *c != '\0'; ++c) {
    const bool placeholder = c[0] == '%' && (c[1] == 's' || c[1] == 'c' || c[1] == 'd');
    // Once the arguments are used up, the '%' is copied and its letter follows on the next pass,
    // so "%d" stays as written.
    if (placeholder && next != arguments.end()) {
      out += next->text();
      ++next;
      ++c;
    } else if (c[0] == '%' && c[1] == '%') {
      out += '%';
      ++c;
    } else {
      out += *c;
    }
  }
  return out;
}

std::string format_string(int id, std::initializer_list<text_argument> arguments) {
  const char* pattern = load_string(id);
  // An unknown id gives an empty text.
  return pattern != nullptr ? fill_text(pattern, arguments) : std::string();
}
