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
