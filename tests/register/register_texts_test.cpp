#include "register/register_texts.h"

#include <string>

#include <gtest/gtest.h>

#include "register/text_encoding.h"

namespace {

struct text_row {
  int id;
  const char* name;
  const char* utf8;
};

// Every line of the table, read through the same macro the resource script uses.
static const text_row kTexts[] = {
#define REGISTER_TEXT(id, text) {id, #id, text},
#include "register/register_texts.inc"
#undef REGISTER_TEXT
};

// The command line and the library read one text under one id: the UTF-8 as written, the
// Windows-1250 form the same letters.
TEST(RegisterTexts, BothFormsOfEachIdAreTheTableLine) {
  for (const text_row& row : kTexts) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(register_text_utf8(row.id), row.utf8);
    EXPECT_EQ(utf8_from_cp1250(register_text_cp1250(row.id)), row.utf8);
  }
}

TEST(RegisterTexts, AnIdOutsideTheTableIsEmpty) {
  // The shell's first id, which the register's table never holds.
  constexpr int SHELL_ID = 102;
  EXPECT_STREQ(register_text_utf8(SHELL_ID), "");
  EXPECT_STREQ(register_text_cp1250(SHELL_ID), "");
}

}  // namespace
