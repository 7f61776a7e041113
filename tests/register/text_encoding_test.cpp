// What the register shows of a text or file name: every character that could rewrite the
// operator's screen, terminal or spreadsheet becomes '?', everything else stays as it was.
#include "register/text_encoding.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct shown_row {
  const char* name;
  std::string text;  // UTF-8, or bytes that are not
  std::string shown;
};

const shown_row kShownRows[] = {
    // Czech letters, a 4-byte character and punctuation stay.
    {"plain Czech", "Pekárna Ústí, s.r.o. \xF0\x9F\x8D\x9E =1+2",
     "Pekárna Ústí, s.r.o. \xF0\x9F\x8D\x9E =1+2"},
    // C0: an escape sequence that would recolour a terminal.
    {"ESC and CR LF", "a\x1B[31mb\r\nc", "a?[31mb??c"},
    {"DEL",
     "a\x7F"
     "b",
     "a?b"},
    // C1: U+0080, U+009B (the 8-bit CSI), U+009F.
    {"C1 controls",
     "a\xC2\x80"
     "b\xC2\x9B"
     "31mc\xC2\x9F",
     "a?b?31mc?"},
    // The first character past C1 stays.
    {"no-break space",
     "a\xC2\xA0"
     "b",
     "a\xC2\xA0"
     "b"},
    // Arabic letter mark U+061C, LRM U+200E, RLM U+200F.
    {"marks",
     "a\xD8\x9C"
     "b\xE2\x80\x8E"
     "c\xE2\x80\x8F"
     "d",
     "a?b?c?d"},
    // Embeddings and overrides U+202A..U+202E: "exe.txt" read backwards would show as "txt.exe".
    {"overrides",
     "\xE2\x80\xAA"
     "a\xE2\x80\xAB"
     "b\xE2\x80\xAC"
     "c\xE2\x80\xAD"
     "d\xE2\x80\xAE"
     "e",
     "?a?b?c?d?e"},
    // Isolates U+2066..U+2069.
    {"isolates",
     "\xE2\x81\xA6"
     "a\xE2\x81\xA7"
     "b\xE2\x81\xA8"
     "c\xE2\x81\xA9",
     "?a?b?c?"},
    // Neighbours of the bidi controls stay: zero width joiner U+200D, U+2029, U+2065 (unassigned
    // but no control), U+206A.
    {"neighbours", "\xE2\x80\x8D\xE2\x80\xA9\xE2\x81\xA5\xE2\x81\xAA",
     "\xE2\x80\x8D\xE2\x80\xA9\xE2\x81\xA5\xE2\x81\xAA"},
    // Bytes that are no UTF-8: a lone continuation, an overlong C1 (C1 in two bytes padded to
    // three), a surrogate, a cut character.
    {"malformed",
     "a\x80"
     "b\xE0\x82\x9B"
     "c\xED\xA0\x80"
     "d\xE2\x80",
     "a?b???c???d??"},
};

TEST(ShownText, DisguisingCharactersBecomeQuestionMarks) {
  for (const shown_row& row : kShownRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(shown_text(row.text), row.shown);
  }
}

TEST(ShownText, FileNamesAreShownTheSameWay) {
  struct name_row {
    const char* name;
    std::wstring file;
    std::string shown;
  };
  const name_row rows[] = {
      {"a customer's file", L"Txlane\u010Cesk\u00E1 firma12345678.pem",
       "TxlaneČeská firma12345678.pem"},
      {"an escape sequence", L"Txlane\x1B]0;owned\x07.pem", "Txlane?]0;owned?.pem"},
      {"a right-to-left override", L"Txlane\u202Emep.exe", "Txlane?mep.exe"},
      {"an 8-bit CSI", L"Txlane\u009B2J.pem", "Txlane?2J.pem"},
  };
  for (const name_row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(shown_file_name(row.file), row.shown);
  }
}

}  // namespace
