/*
 * Looks up operator texts by expanding the shared table register/register_texts.inc into switch
 * cases twice: once keeping each text as UTF-8, once converting it to Windows-1250 through CP1250.
 * It also fills the placeholders of the UTF-8 form.
 */
#include "register/register_texts.h"

#include "platform/cp1250.h"

// Switches make a doubled id in the table a compile error.

const char* register_text_utf8(int id) {
  switch (id) {
#define REGISTER_TEXT(text_id, utf8_text) \
  case text_id:                           \
    return utf8_text;
#include "register/register_texts.inc"
#undef REGISTER_TEXT
    default:
      return "";
  }
}

const char* register_text_cp1250(int id) {
  switch (id) {
#define REGISTER_TEXT(text_id, utf8_text) \
  case text_id:                           \
    return CP1250(utf8_text);
#include "register/register_texts.inc"
#undef REGISTER_TEXT
    default:
      return "";
  }
}

std::string filled_register_text(int id, std::initializer_list<std::string_view> values) {
  std::string out;
  const std::string_view* next = values.begin();
  for (const char* c = register_text_utf8(id); *c != '\0'; ++c) {
    // Walks the text once: each %s, %u or %d takes the next value as given, without checking its
    // kind; e.g. "%s: %u%%" with {"A", "3"} gives "A: 3%".
    const bool placeholder = c[0] == '%' && (c[1] == 's' || c[1] == 'u' || c[1] == 'd');
    if (placeholder && next != values.end()) {
      out += *next;
      ++next;
      // Skips the letter after '%'; the terminating NUL is never skipped, since c[1] was a letter.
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
