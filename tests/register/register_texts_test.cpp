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

// The command line fills the dialog's printf-style texts: %s, %u and %d from left to right.
TEST(RegisterTexts, PlaceholdersAreFilledInOrder) {
  EXPECT_EQ(filled_register_text(IDS_CRL_VALID, {"7", "1. 1. 2026", "2. 3. 2026", "3"}),
            "Seznam zrušených certifikátů (CRL) č. 7 ze dne 1. 1. 2026 platí do 2. 3. 2026. "
            "Zrušených certifikátů: 3.");
  EXPECT_EQ(filled_register_text(IDS_NO_NOTICES, {"29"}),
            "Žádnému platnému certifikátu nekončí platnost v příštích 29 dnech. Upozornění nebylo "
            "třeba připravit.");
}

TEST(RegisterTexts, AValueIsNeverReadAsAPlaceholderAndAMissingOneStays) {
  // A file name may hold a percent sign: it is shown as it stands.
  EXPECT_EQ(filled_register_text(IDS_SECRET_READABLE, {"%u%%s"}),
            "Pozor: soubor %u%%s mohou číst i jiné účty. Ponechte čtení jen účtu operátora.");
  EXPECT_EQ(filled_register_text(IDS_CRL_LAPSED, {"4"}),
            "Pozor: seznam zrušených certifikátů (CRL) č. 4 přestal platit %s. Servery, které jej "
            "kontrolují, odmítnou všechny klienty. Vydejte nový.");
}

}  // namespace
