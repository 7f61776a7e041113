/*
 * Tests strip_czech_diacritics, which rewrites Windows-1250 text in place. It replaces each of the
 * 30 accented Czech letters with its plain letter and leaves every other byte as it was. The byte
 * table is checked three ways: letter by letter, against the same letters written in UTF-8 source
 * and passed through CP1250, and by sweeping all 256 byte values. Other languages' letters,
 * typographic signs, controls and embedded NUL bytes must pass untouched. The length must never
 * change, a second pass must change nothing, and the buffer form must stop at the length it is
 * given.
 */
#include "form/transliteration.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/cp1250.h"

namespace {

// One Czech letter: its Windows-1250 byte and the ASCII letter it must become.
struct letter_row {
  const char* name;
  unsigned char accented;  // Windows-1250 byte
  char plain;
};

// The 30 letters of the Czech alphabet with a diacritic, by their Windows-1250 bytes.
static const letter_row kCzechLetters[] = {
    {"a acute", 0xE1, 'a'}, {"c caron", 0xE8, 'c'}, {"d caron", 0xEF, 'd'}, {"e acute", 0xE9, 'e'},
    {"e caron", 0xEC, 'e'}, {"i acute", 0xED, 'i'}, {"n caron", 0xF2, 'n'}, {"o acute", 0xF3, 'o'},
    {"r caron", 0xF8, 'r'}, {"s caron", 0x9A, 's'}, {"t caron", 0x9D, 't'}, {"u acute", 0xFA, 'u'},
    {"u ring", 0xF9, 'u'},  {"y acute", 0xFD, 'y'}, {"z caron", 0x9E, 'z'}, {"A acute", 0xC1, 'A'},
    {"C caron", 0xC8, 'C'}, {"D caron", 0xCF, 'D'}, {"E acute", 0xC9, 'E'}, {"E caron", 0xCC, 'E'},
    {"I acute", 0xCD, 'I'}, {"N caron", 0xD2, 'N'}, {"O acute", 0xD3, 'O'}, {"R caron", 0xD8, 'R'},
    {"S caron", 0x8A, 'S'}, {"T caron", 0x8D, 'T'}, {"U acute", 0xDA, 'U'}, {"U ring", 0xD9, 'U'},
    {"Y acute", 0xDD, 'Y'}, {"Z caron", 0x8E, 'Z'},
};

// Takes the value by copy, so a test can compare the result with its untouched input.
std::string stripped(std::string value) {
  strip_czech_diacritics(value);
  return value;
}

// Each letter sits between '<' and '>'. A replacement that disturbs its neighbours, or one that
// changes the length, also fails.
TEST(StripCzechDiacritics, ReplacesEachCzechLetter) {
  for (const letter_row& row : kCzechLetters) {
    SCOPED_TRACE(row.name);
    const std::string value = {'<', static_cast<char>(row.accented), '>'};
    EXPECT_EQ(stripped(value), std::string({'<', row.plain, '>'}));
  }
}

TEST(StripCzechDiacritics, CzechLettersAsWrittenInSourceMatchTheirBytes) {
  // The same letters spelled in UTF-8, to catch a byte table that drifted from the alphabet.
  EXPECT_EQ(stripped(CP1250("áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ")), "acdeeinorstuuyzACDEEINORSTUUYZ");
}

// Builds the set of replaced bytes from kCzechLetters, then checks that each of the other 226 byte
// values, 0 included, comes back unchanged.
TEST(StripCzechDiacritics, LeavesEveryOtherByteAlone) {
  std::map<unsigned char, char> replaced;
  for (const letter_row& row : kCzechLetters) {
    replaced[row.accented] = row.plain;
  }
  // The loop counter is an int. An unsigned char counter would wrap after 255, and the loop would
  // never end.
  for (int byte = 0; byte < 256; ++byte) {
    const auto value = static_cast<unsigned char>(byte);
    if (replaced.count(value) != 0) {
      continue;
    }
    SCOPED_TRACE(byte);
    // The one-byte string is built by count, so byte 0 gives a one-byte value and not an empty
    // one.
    const std::string one_byte(1, static_cast<char>(value));
    EXPECT_EQ(stripped(one_byte), one_byte);
  }
}

// A text that must come back unchanged.
struct kept_row {
  const char* name;
  const char* text;  // Windows-1250
};

// Letters of other languages and typographic signs that the field check must still see.
static const kept_row kKept[] = {
    {"German umlauts", CP1250("äöüÄÖÜß")},
    {"Slovak letters", CP1250("ôľĺŕÔĽĹŔ")},
    {"Polish letters", CP1250("ąęłśćńźżĄĘŁŚĆŃŹŻ")},
    {"Hungarian double acute", CP1250("őűŐŰ")},
    {"Romanian letters", CP1250("ăâîşţĂÂÎŞŢ")},
    {"dashes and quotation marks", CP1250("–—„“‚‘’”")},
    {"ellipsis, no-break space, section, multiplication", CP1250("…\u00A0§×")},
    {"controls", "\x01\t\n\r\x1B\x7F"},
    {"ASCII text", "ACME s.r.o., Dlouha 5/12 (2. patro) #1 @ 100% !?"},
};

// These texts pass through CP1250 just as the Czech letters do. A table keyed on the wrong bytes
// would therefore alter one of them.
TEST(StripCzechDiacritics, KeepsOtherLettersAndSigns) {
  for (const kept_row& row : kKept) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(stripped(row.text), row.text);
  }
}

// The std::string form goes by the string's size, not a terminator. The NUL neither cuts the value
// nor is changed, and the 'b' after it stays.
TEST(StripCzechDiacritics, KeepsNulBytesInsideTheValue) {
  const std::string value("a\0b", 3);
  EXPECT_EQ(stripped(value), value);
}

// An input and its expected result, both in Windows-1250.
struct example_row {
  const char* name;
  const char* input;     // Windows-1250
  const char* expected;  // Windows-1250
};

static const example_row kExamples[] = {
    {"empty", "", ""},
    {"town with d caron", CP1250("Žďár nad Sázavou"), "Zdar nad Sazavou"},
    {"upper case", CP1250("ÚSTÍ NAD LABEM"), "USTI NAD LABEM"},
    {"u ring and u acute", CP1250("Dvůr Králové"), "Dvur Kralove"},
    {"Slovak L caron stays", CP1250("Stará Ľubovňa"), CP1250("Stara Ľubovna")},
    {"German o umlaut stays", CP1250("Köln"), CP1250("Köln")},
    {"owner name", CP1250("Účetní oddělení"), "Ucetni oddeleni"},
};

// The size must also equal the input's size: each accented letter is one byte and must become one
// byte.
TEST(StripCzechDiacritics, TransliteratesNamesAndKeepsLength) {
  for (const example_row& row : kExamples) {
    SCOPED_TRACE(row.name);
    const std::string result = stripped(row.input);
    EXPECT_EQ(result, row.expected);
    EXPECT_EQ(result.size(), std::string(row.input).size());
  }
}

// every_byte holds the values 1 to 255. EXPECT_NE confirms that the first pass replaced something.
// The second pass must then change nothing, because no plain letter is itself in the table.
TEST(StripCzechDiacritics, SecondPassChangesNothing) {
  std::string every_byte;
  for (int byte = 1; byte < 256; ++byte) {
    every_byte += static_cast<char>(byte);
  }
  const std::string once = stripped(every_byte);
  EXPECT_NE(once, every_byte);
  EXPECT_EQ(stripped(once), once);
}

// The buffer holds three accented bytes and a terminator. A length of 2 limits the work to the
// first two bytes, so the third stays as it was.
TEST(StripCzechDiacritics, BufferFormStopsAtItsLength) {
  char buffer[] = "\xE1\xE1\xE1";
  strip_czech_diacritics(buffer, 2);
  EXPECT_STREQ(buffer, "aa\xE1");
}

}  // namespace
