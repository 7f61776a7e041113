/*
 * Tests check_form_fields, which takes nine field strings and a separately composed address, then
 * reports the first broken rule through its return value and a field_check_result of code, field
 * index, offending byte, measured length and limit. form_case holds a passing baseline that each
 * row changes through chained with/with_address calls, and its check() runs the function and
 * confirms that the return value equals result.code. The table fixes the order of precedence.
 * Per-field character rules run in field order and come before every length rule. The length rules
 * then run as company plus ICO, server, department, address and e-mail.
 */
#include "form/field_check.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/cp1250.h"

namespace {

// Nine valid values and an address, each replaceable per case.
struct form_case {
  // Indexed by the FORM_FIELD_* constants, so the defaults must stay in field order; the ninth
  // entry is the server, and it is non-empty and short so the baseline passes.
  std::string values[FORM_FIELD_COUNT] = {
      "Jan Novak", "ACME s.r.o.", "12345678",       "IT", "Dlouha 5", "Praha",
      "110 00",    "it@acme.cz",  "server.acme.cz",
  };
  // Passed as its own argument and never rebuilt from street, city and postal code here, so rows
  // can make it disagree with its parts (a 300-byte street alone still passes).
  std::string address = "Dlouha 5, Praha, 110 00";

  // Returns *this so a row can chain several overrides on a temporary that is then copied into the
  // table.
  form_case& with(int32_t field_index, std::string value) {
    values[field_index] = std::move(value);
    return *this;
  }
  form_case& with_address(std::string value) {
    address = std::move(value);
    return *this;
  }

  // The pointer array borrows from values, which outlives the call, so no copies are needed.
  field_check_result check() const {
    const char* const fields[FORM_FIELD_COUNT] = {
        values[0].c_str(), values[1].c_str(), values[2].c_str(),
        values[3].c_str(), values[4].c_str(), values[5].c_str(),
        values[6].c_str(), values[7].c_str(), values[8].c_str(),
    };
    // Pre-filled with non-zero values so a row expecting zeros proves the function resets every
    // member it does not use, rather than relying on zero-initialisation.
    field_check_result result{7, 7, 'x', 7, 7};  // stale values must be cleared
    const int32_t code = check_form_fields(fields, address.c_str(), &result);
    // Both channels of the result must agree for every row, not just the ones that assert the
    // code.
    EXPECT_EQ(code, result.code);
    return result;
  }
};

// Expected outputs; members a code does not use are written as 0, which against the 7s seeded in
// check() also tests clearing.
struct check_row {
  const char* name;
  form_case input;
  int32_t code;
  int32_t field_index;
  char bad_char;
  uint32_t length;
  int32_t limit;
};

// Rows compare the byte reported in bad_char against the first byte of these strings at 0x80 or
// above.
const std::string kAUmlaut = CP1250("ä");
const std::string kLCaron = CP1250("ľ");

// Only the length matters, and all bytes are plain ASCII, so no character rule can fire first;
// e.g. bytes(65) is one over the 64-byte limits.
std::string bytes(std::size_t count) { return std::string(count, 'x'); }

// Code 5 counts company + ", ICO: " (7 bytes) + ICO, so 57+7+0 and 49+7+8 are exactly 64, while
// 50+7+8 and 58+7+0 give 65 and 60+7+8 gives 75. Within a field, a non-ASCII byte beats a
// file-name character regardless of position. Address violations are reported under
// FORM_FIELD_STREET, and code 3 still carries limit 64 with length 0.
static const check_row kRows[] = {
    // Code 0: everything within the rules.
    {"valid values", form_case(), /*code=*/0, /*field_index=*/0, /*bad_char=*/0, /*length=*/0,
     /*limit=*/0},
    {"one-byte server", form_case().with(FORM_FIELD_SERVER, "s"), 0, 0, 0, 0, 0},
    {"empty values except the server",
     form_case()
         .with(FORM_FIELD_OWNER, "")
         .with(FORM_FIELD_COMPANY, "")
         .with(FORM_FIELD_ICO, "")
         .with(FORM_FIELD_DEPARTMENT, "")
         .with(FORM_FIELD_STREET, "")
         .with(FORM_FIELD_CITY, "")
         .with(FORM_FIELD_POSTAL_CODE, "")
         .with(FORM_FIELD_EMAIL, "")
         .with_address(""),
     0, 0, 0, 0, 0},
    {"control characters pass",
     form_case()
         .with(FORM_FIELD_OWNER, "Jan\tNovak\x01")
         .with(FORM_FIELD_COMPANY, "ACME\x1F")
         .with(FORM_FIELD_EMAIL, "a\r\nb")
         .with_address("\x7F"),
     0, 0, 0, 0, 0},
    {"slash in the owner's name passes", form_case().with(FORM_FIELD_OWNER, "Jan/Novak"), 0, 0, 0,
     0, 0},
    {"forbidden characters outside company and ICO pass",
     form_case()
         .with(FORM_FIELD_DEPARTMENT, "\\/:*?\"<>|")
         .with(FORM_FIELD_STREET, "a:b")
         .with(FORM_FIELD_EMAIL, "a|b")
         .with(FORM_FIELD_SERVER, "https://x"),
     0, 0, 0, 0, 0},

    // Code 1: the first byte of 0x80 or above, in field order.
    {"non-ASCII in the owner's name", form_case().with(FORM_FIELD_OWNER, "Jan " + kLCaron), 1,
     FORM_FIELD_OWNER, '\xBE', 0, 0},
    {"non-ASCII in each later field reports that field",
     form_case().with(FORM_FIELD_POSTAL_CODE,
                      "110\xA0"
                      "00"),
     1, FORM_FIELD_POSTAL_CODE, '\xA0', 0, 0},
    {"non-ASCII in the server", form_case().with(FORM_FIELD_SERVER, "x\x80"), 1, FORM_FIELD_SERVER,
     '\x80', 0, 0},
    {"first non-ASCII byte of a field", form_case().with(FORM_FIELD_CITY, "\xE4\xF6"), 1,
     FORM_FIELD_CITY, '\xE4', 0, 0},
    {"owner before e-mail",
     form_case().with(FORM_FIELD_OWNER, "\xFF").with(FORM_FIELD_EMAIL, "\xE4"), 1, FORM_FIELD_OWNER,
     '\xFF', 0, 0},
    {"only in the composed address reports the street", form_case().with_address("Praha \xE4"), 1,
     FORM_FIELD_STREET, '\xE4', 0, 0},
    {"slash then umlaut in the company: umlaut first",
     form_case().with(FORM_FIELD_COMPANY, "A/B" + kAUmlaut), 1, FORM_FIELD_COMPANY, '\xE4', 0, 0},
    {"umlaut then slash in the company: umlaut first",
     form_case().with(FORM_FIELD_COMPANY, kAUmlaut + "A/B"), 1, FORM_FIELD_COMPANY, '\xE4', 0, 0},

    // Code 2: a file-name character in company or ICO.
    {"slash in the company", form_case().with(FORM_FIELD_COMPANY, "A/B"), 2, FORM_FIELD_COMPANY,
     '/', 0, 0},
    {"asterisk in the ICO", form_case().with(FORM_FIELD_ICO, "123*"), 2, FORM_FIELD_ICO, '*', 0, 0},
    {"first forbidden character of the company", form_case().with(FORM_FIELD_COMPANY, "a|b\\c"), 2,
     FORM_FIELD_COMPANY, '|', 0, 0},
    {"ICO character before department non-ASCII",
     form_case().with(FORM_FIELD_ICO, "1?").with(FORM_FIELD_DEPARTMENT, "\xE4"), 2, FORM_FIELD_ICO,
     '?', 0, 0},
    {"owner non-ASCII before a company character",
     form_case().with(FORM_FIELD_OWNER, "\xE4").with(FORM_FIELD_COMPANY, "a:b"), 1,
     FORM_FIELD_OWNER, '\xE4', 0, 0},
    {"colon in the company before an over-long server",
     form_case().with(FORM_FIELD_COMPANY, "a:b").with(FORM_FIELD_SERVER, bytes(65)), 2,
     FORM_FIELD_COMPANY, ':', 0, 0},
    {"ICO character before an address non-ASCII",
     form_case().with(FORM_FIELD_ICO, "<1>").with_address("\xE4"), 2, FORM_FIELD_ICO, '<', 0, 0},

    // Code 5: company, separator and ICO together.
    {"company 57 and empty ICO is 64",
     form_case().with(FORM_FIELD_COMPANY, bytes(57)).with(FORM_FIELD_ICO, ""), 0, 0, 0, 0, 0},
    {"company 49 and ICO 8 is 64",
     form_case().with(FORM_FIELD_COMPANY, bytes(49)).with(FORM_FIELD_ICO, bytes(8)), 0, 0, 0, 0, 0},
    {"company 50 and ICO 8 is 65",
     form_case().with(FORM_FIELD_COMPANY, bytes(50)).with(FORM_FIELD_ICO, bytes(8)), 5,
     FORM_FIELD_COMPANY, 0, 65, 64},
    {"company 58 and empty ICO is 65",
     form_case().with(FORM_FIELD_COMPANY, bytes(58)).with(FORM_FIELD_ICO, ""), 5,
     FORM_FIELD_COMPANY, 0, 65, 64},
    {"company and ICO too long before an empty server",
     form_case().with(FORM_FIELD_COMPANY, bytes(60)).with(FORM_FIELD_SERVER, ""), 5,
     FORM_FIELD_COMPANY, 0, 75, 64},

    // Codes 3 and 4: the server.
    {"server of 64", form_case().with(FORM_FIELD_SERVER, bytes(64)), 0, 0, 0, 0, 0},
    {"server of 65", form_case().with(FORM_FIELD_SERVER, bytes(65)), 4, FORM_FIELD_SERVER, 0, 65,
     64},
    {"empty server", form_case().with(FORM_FIELD_SERVER, ""), 3, FORM_FIELD_SERVER, 0, 0, 64},
    {"empty server before an over-long department",
     form_case().with(FORM_FIELD_SERVER, "").with(FORM_FIELD_DEPARTMENT, bytes(65)), 3,
     FORM_FIELD_SERVER, 0, 0, 64},
    {"long server before a long department",
     form_case().with(FORM_FIELD_SERVER, bytes(65)).with(FORM_FIELD_DEPARTMENT, bytes(65)), 4,
     FORM_FIELD_SERVER, 0, 65, 64},

    // Code 6: the department.
    {"department of 64", form_case().with(FORM_FIELD_DEPARTMENT, bytes(64)), 0, 0, 0, 0, 0},
    {"department of 65", form_case().with(FORM_FIELD_DEPARTMENT, bytes(65)), 6,
     FORM_FIELD_DEPARTMENT, 0, 65, 64},
    {"long department before a long address",
     form_case().with(FORM_FIELD_DEPARTMENT, bytes(65)).with_address(bytes(129)), 6,
     FORM_FIELD_DEPARTMENT, 0, 65, 64},

    // Code 7: the composed address, not its parts.
    {"address of 128", form_case().with_address(bytes(128)), 0, 0, 0, 0, 0},
    {"address of 129", form_case().with_address(bytes(129)), 7, FORM_FIELD_STREET, 0, 129, 128},
    {"long street alone has no rule", form_case().with(FORM_FIELD_STREET, bytes(300)), 0, 0, 0, 0,
     0},
    {"long address before a long e-mail",
     form_case().with_address(bytes(129)).with(FORM_FIELD_EMAIL, bytes(129)), 7, FORM_FIELD_STREET,
     0, 129, 128},

    // Code 8: the e-mail.
    {"e-mail of 128", form_case().with(FORM_FIELD_EMAIL, bytes(128)), 0, 0, 0, 0, 0},
    {"e-mail of 129", form_case().with(FORM_FIELD_EMAIL, bytes(129)), 8, FORM_FIELD_EMAIL, 0, 129,
     128},

    // No limit of its own.
    {"long owner's name", form_case().with(FORM_FIELD_OWNER, bytes(500)), 0, 0, 0, 0, 0},
};

// EXPECT rather than ASSERT lets every row run after a failure, and SCOPED_TRACE tags each failure
// with the row's name.
TEST(CheckFormFields, ReportsTheFirstViolatedRule) {
  for (const check_row& row : kRows) {
    SCOPED_TRACE(row.name);
    const field_check_result result = row.input.check();
    EXPECT_EQ(result.code, row.code);
    EXPECT_EQ(result.field_index, row.field_index);
    EXPECT_EQ(result.bad_char, row.bad_char);
    EXPECT_EQ(result.length, row.length);
    EXPECT_EQ(result.limit, row.limit);
  }
}

// Each of the nine characters, placed after an allowed byte, must be reported under its own field
// in both company and ICO.
TEST(CheckFormFields, EachForbiddenFileNameCharacterInCompanyAndIco) {
  // The escapes yield nine characters; the backslash and the double quote are the two written as
  // escapes.
  for (const char forbidden : std::string("\\/:*?\"<>|")) {
    for (const int32_t field : {FORM_FIELD_COMPANY, FORM_FIELD_ICO}) {
      SCOPED_TRACE(std::string(1, forbidden) + " in field " + std::to_string(field));
      const field_check_result result =
          form_case().with(field, std::string("a") + forbidden).check();
      EXPECT_EQ(result.code, FIELD_CHECK_FILE_NAME_CHARACTER);
      EXPECT_EQ(result.field_index, field);
      EXPECT_EQ(result.bad_char, forbidden);
    }
  }
}

// Null pointers for fields and address behave like empty strings: with only the server given the
// form passes, and with all nine null the empty-server rule fires with length 0 and limit 64.
TEST(CheckFormFields, MissingValuesCountAsEmpty) {
  const char* const fields[FORM_FIELD_COUNT] = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, "server"};
  field_check_result result{};
  EXPECT_EQ(check_form_fields(fields, nullptr, &result), FIELD_CHECK_OK);

  // The empty initializer value-initialises all nine pointers to null.
  const char* const no_server[FORM_FIELD_COUNT] = {};
  EXPECT_EQ(check_form_fields(no_server, nullptr, &result), FIELD_CHECK_SERVER_EMPTY);
  EXPECT_EQ(result.field_index, FORM_FIELD_SERVER);
  EXPECT_EQ(result.length, 0u);
  EXPECT_EQ(result.limit, 64);
}

}  // namespace
