/*
 * Checks the text table behind load_string, fill_text and format_string. Every known id must
 * return exactly the Windows-1250 text spelled out here, and unknown ids return null. Selected
 * texts are also compared byte by byte, at the places where conversion or escapes could slip.
 * fill_text substitutes only %s, %c and %d, in order. It turns %% into one percent, leaves any
 * other sequence as written and keeps placeholders that have no argument. format_string looks a
 * text up by id and fills it, and gives an empty string for an unknown id.
 */
#include "form/string_table.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/cp1250.h"

namespace {

// One expected entry: the id passed to load_string and the exact text it must return.
struct string_row {
  int id;
  const char* text;  // Windows-1250
};

// Every text of the table, spelled out again here so that an edit of the table shows.
static const string_row kStrings[] = {
    {102, CP1250("Při generování certifikátu došlo k chybě:\n%s")},
    {103, CP1250("Certifikát nelze vygenerovat:\n")},
    {104, CP1250("  Musíte zadat jméno vlastníka.\n")},
    {108, CP1250("  Musíte zadat ulici.\n")},
    {110, CP1250("  Musíte zadat IČO.\n")},
    {111, CP1250("Certifikát byl úspěšně vygenerován.\nPoznamenejte si, prosím, toto heslo: "
                 "%s\n\nCertifikát je uložen v souboru:\n%s\n\nFormát souboru: %s")},
    {112, CP1250("  Musíte zadat město.\n")},
    {113, CP1250("  Musíte zadat PSČ.\n")},
    {114, CP1250("  Musíte zadat server.\n")},
    {115, CP1250("  Musíte zadat e-mail.\n")},
    {116, CP1250("Pole %s obsahuje nepovolený znak ‚%c‘.\n\nPovolena jsou jen písmena bez "
                 "diakritiky, číslice a běžné znaky (českou diakritiku program odstraní sám).")},
    {117, CP1250("Pole %s obsahuje nepovolený znak ‚%c‘.\n\nZ tohoto pole se tvoří název souboru "
                 "certifikátu, nesmí proto obsahovat znaky \\ / : * ? \" < > |")},
    {118, CP1250("Název serveru je příliš dlouhý (%d znaků, nejvýše %d).\n\nPokud pole Server "
                 "není vyplněno, použije se název firmy.")},
    {119, CP1250("Název firmy spolu s IČO je příliš dlouhý (%d znaků, nejvýše %d včetně "
                 "oddělovače \", ICO: \").")},
    {120, CP1250("Pole Oddělení je příliš dlouhé (%d znaků, nejvýše %d).")},
    {121, CP1250("Adresa (ulice, město a PSČ dohromady) je příliš dlouhá (%d znaků, nejvýše %d).")},
    {122, CP1250("Pole Email je příliš dlouhé (%d znaků, nejvýše %d).")},
    {123, CP1250("Jméno vlastníka certifikátu")},
    {124, CP1250("Firma")},
    {125, CP1250("IČO")},
    {126, CP1250("Oddělení")},
    {127, CP1250("Ulice")},
    {129, CP1250("Město")},
    {130, CP1250("PSČ")},
    {131, CP1250("Email")},
    {132, CP1250("Server")},
    {133, CP1250("Generuji klíč…")},
    {134, CP1250("\n\nPodrobnosti o chybě jsou v souboru:\n%s")},
    {135, CP1250("\n\nPodrobnosti o chybě se nepodařilo uložit do souboru.")},
    {136, CP1250("Nelze určit umístění certifikační autority nebo složky Dokumenty.")},
    {137, CP1250("AES-256 (Windows 10 1709 / Server 2019 a novější)")},
    {138, CP1250("3DES (kompatibilní se staršími systémy)")},
    {140, CP1250("Údaje předchozího certifikátu nelze převzít:\n%s\n\n%s\n\nFormulář zůstává "
                 "prázdný, vyplňte jej.")},
    {141, CP1250("Soubor nelze přečíst nebo neobsahuje certifikát.")},
    {142, CP1250("Certifikát certifikační autority vedle programu nelze načíst, proto nelze ověřit, "
                 "kdo certifikát vydal.")},
    {143, CP1250("Certifikát nevydala naše certifikační autorita.")},
    {144, CP1250("Certifikát obsahuje údaje, které formulář nepřijímá.")},
    {145, CP1250("Program přijímá nejvýše jeden argument: cestu k souboru .pem předchozího "
                 "certifikátu.")},
    {0xF113, CP1250("Zadejte nejvýše %d znaků.")},
};

// SCOPED_TRACE puts the failing id into the message. ASSERT_NE ends the test before a null pointer
// could reach the std::string constructor.
TEST(LoadString, EveryTextByItsId) {
  for (const string_row& row : kStrings) {
    SCOPED_TRACE(row.id);
    const char* text = load_string(row.id);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), row.text);
  }
}

// Ids that fall in the gaps between table ids, zero, a negative id and one below the highest id
// must all give null. A lookup that took the nearest id or a range would fail here.
TEST(LoadString, UnknownIdsHaveNoText) {
  for (const int id : {0, 101, 105, 106, 107, 109, 128, 139, -1, 0xF000}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(load_string(id), nullptr);
  }
}

// A text picked by its IDS_ constant, with the exact bytes it must hold. The bytes are written as
// hex escapes rather than through CP1250, so the expectation does not depend on that macro.
struct bytes_row {
  const char* name;
  int id;
  std::string bytes;
};

// Exact bytes where the converter or an escape could go wrong.
static const bytes_row kBytes[] = {
    {"133 ends with the ellipsis", IDS_GENERATING_KEY, "Generuji kl\xED\xE8\x85"},
    {"125: I, C caron, O", IDS_FIELD_ICO, "I\xC8O"},
    {"130: P, S, C caron", IDS_FIELD_POSTAL_CODE, "PS\xC8"},
    {"103 ends with a line feed", IDS_CANNOT_GENERATE, "Certifik\xE1t nelze vygenerovat:\x0A"},
    {"104 starts with two blanks", IDS_MISSING_OWNER,
     "\x20\x20Mus\xEDte zadat jm\xE9no vlastn\xEDka.\x0A"},
};

// Each id here also appears in kStrings, so the whole-text comparison runs on ids known to exist.
TEST(LoadString, ExactBytesOfSelectedTexts) {
  for (const bytes_row& row : kBytes) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(std::string(load_string(row.id)), row.bytes);
  }
}

// The expected literal is exactly 40 bytes: the shared opening of both texts, including the quote
// bytes around %c and the two line feeds. substr(0, 40) limits the comparison to that part.
TEST(LoadString, QuotesAroundTheCharacterAreLowAndLeftSingleMarks) {
  for (const int id : {IDS_NON_ASCII_CHARACTER, IDS_FILE_NAME_CHARACTER}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(std::string(load_string(id)).substr(0, 40),
              "Pole %s obsahuje nepovolen\xFD znak \x82%c\x91.\x0A\x0A");
  }
}

// The backslash and double quote escaped in the table must each arrive as a single byte, and the
// list of forbidden characters must end the text. ASSERT_GE guards the size subtraction, which
// would wrap around for a shorter text.
TEST(LoadString, FileNameTextEndsWithTheForbiddenCharacters) {
  const std::string text = load_string(IDS_FILE_NAME_CHARACTER);
  const std::string tail = "znaky \x5C / : * ? \x22 < > \x7C";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(LoadString, CompanyIcoTextQuotesTheSeparator) {
  const std::string text = load_string(IDS_COMPANY_ICO_TOO_LONG);
  // The literal is split after \xE8 because a following 'e', being a hex digit, would otherwise be
  // read as part of the escape.
  const std::string tail =
      "odd\xEClova\xE8"
      "e \x22, ICO: \x22).";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// A pattern that fill_text fills with the single argument "x", and the result it must give.
struct fill_row {
  const char* name;
  const char* pattern;
  std::string expected;
};

// Arguments of mixed types go in one braced list. A negative int32 after a literal '-' must give
// "--5".
TEST(FillText, ReplacesPlaceholdersInOrder) {
  EXPECT_EQ(fill_text("%s-%c-%d", {"abc", 'x', int32_t{-5}}), "abc-x--5");
  // The smallest int64 is written as -9223372036854775807 - 1 because 9223372036854775808 does not
  // fit a signed literal. Both this value and the largest uint32 must print in full.
  EXPECT_EQ(fill_text("(%d, %d)", {uint32_t{4294967295u}, int64_t{-9223372036854775807 - 1}}),
            "(4294967295, -9223372036854775808)");
  // A byte above 0x7F passed for %c must come out as that same single byte.
  EXPECT_EQ(fill_text("%c", {'\x9A'}), "\x9A");
  // A null string argument fills as empty text, giving "[]".
  EXPECT_EQ(fill_text("[%s]", {static_cast<const char*>(nullptr)}), "[]");
}

// Only %s, %c and %d are placeholders. "%%" becomes one '%'. Other sequences and a '%' at the very
// end stay exactly as written.
TEST(FillText, LeavesEverythingElseAsWritten) {
  static const fill_row kRows[] = {
      {"no placeholders", "100 % sure", "100 % sure"},
      {"doubled percent", "100%% a %s", "100% a x"},
      {"other conversions", "%x %n %p %s", "%x %n %p x"},
      {"percent at the end", "x%", "x%"},
  };
  for (const fill_row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fill_text(row.pattern, {"x"}), row.expected);
  }
}

// Arguments are used left to right. Once they run out, the remaining placeholders stay as written,
// and an empty list leaves the pattern unchanged.
TEST(FillText, PlaceholdersWithoutArgumentsStay) {
  EXPECT_EQ(fill_text("%s and %d", {"one"}), "one and %d");
  EXPECT_EQ(fill_text("%s", {}), "%s");
}

// format_string fills the looked-up text with the argument.
TEST(FormatString, FillsATableText) {
  EXPECT_EQ(
      format_string(IDS_REPORT_SAVED, {"C:\\x\\Quillon_error.txt"}),
      std::string(CP1250("\n\nPodrobnosti o chybě jsou v souboru:\nC:\\x\\Quillon_error.txt")));
  // Id 128 is one of the table's gaps, and an unknown id gives an empty string rather than
  // failing.
  EXPECT_EQ(format_string(128, {"x"}), "");
}

}  // namespace
