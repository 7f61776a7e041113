// The Czech string table by id, as Windows-1250 bytes, and the filling of its placeholders. The
// texts live in form/string_table.inc, which the resource script uses as well.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "form/string_ids.h"

// The text of `id`, or null when the table has no such id.
const char* load_string(int id);

// One value for a %s, %c or %d placeholder of a table text.
class text_argument {
 public:
  // For %s; null counts as the empty text.
  text_argument(const char* text) : text_(text != nullptr ? text : "") {}
  // For %c: the byte itself, whatever character it stands for in the code page.
  text_argument(char byte) : text_(1, byte) {}
  // For %d: the number in decimal. One constructor per width, so that no call is ambiguous.
  text_argument(int32_t number) : text_(std::to_string(number)) {}
  text_argument(uint32_t number) : text_(std::to_string(number)) {}
  text_argument(int64_t number) : text_(std::to_string(number)) {}

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Replaces the placeholders %s, %c and %d of `pattern` from left to right by `arguments`; "%%"
// gives one percent sign. Nothing is interpreted as printf would, so a text can never read
// arguments that are not there: a placeholder without an argument stays as written.
std::string fill_text(const char* pattern, std::initializer_list<text_argument> arguments);

// load_string and fill_text in one step; empty for an unknown id.
std::string format_string(int id, std::initializer_list<text_argument> arguments);
