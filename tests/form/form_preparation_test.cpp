/*
 * Tests prepare_form_values, which edits a form_values in place and returns true, or returns false
 * and writes a user message. On success, accented letters are reduced to plain ASCII, an empty
 * company takes the owner, an empty server takes the company, an empty department becomes ".", and
 * the address is rebuilt. Missing required values come back together in one message: a header
 * followed by one line per value. ICO is required only for the TC and MC customer types. Character
 * and length failures are turned into text by field_check_message, which the last test also calls
 * directly.
 */
#include "form/form_preparation.h"

#include <string>

#include <gtest/gtest.h>

#include "form/string_table.h"
#include "platform/cp1250.h"

namespace {

// A complete form as a user might type it, with Czech letters.
form_values typed_form() {
  // Every required value is filled, and the accented letters exercise the ASCII reduction.
  form_values values;
  values.owner = CP1250("Jan Novák");
  values.company = CP1250("Pekárna Ústí s.r.o.");
  values.ico = "12345678";
  values.department = CP1250("Účtárna");
  values.street = CP1250("Dlouhá 5");
  values.city = "Praha";
  values.postal_code = "110 00";
  values.email = "jan@pekarna.cz";
  // An accented server is accepted and reduced, not rejected.
  values.server = CP1250("pekárna.cz");
  // One of the customer types for which an empty ICO is reported as missing.
  values.customer_type = CUSTOMER_TYPE_TC;
  return values;
}

// Bundles the return flag, the edited copy and the message so each test can check all three at
// once.
struct prepared {
  bool ready;
  form_values values;
  std::string message;
};

// Taking values by value leaves the caller's form untouched. The message is seeded with "stale",
// so a failing row's exact-match comparison shows the text is replaced rather than appended to. On
// success the message is dropped, so no test depends on what success does to it.
prepared prepare(form_values values) {
  std::string message = "stale";
  const bool ready = prepare_form_values(&values, &message);
  return {ready, values, ready ? std::string() : message};
}

// The address is street, city and postal code joined by ", ".
TEST(PrepareFormValues, TransliteratesAndComposesTheAddress) {
  const prepared result = prepare(typed_form());
  ASSERT_TRUE(result.ready) << result.message;
  EXPECT_EQ(result.values.owner, "Jan Novak");
  EXPECT_EQ(result.values.company, "Pekarna Usti s.r.o.");
  EXPECT_EQ(result.values.ico, "12345678");
  EXPECT_EQ(result.values.department, "Uctarna");
  EXPECT_EQ(result.values.street, "Dlouha 5");
  EXPECT_EQ(result.values.email, "jan@pekarna.cz");
  EXPECT_EQ(result.values.server, "pekarna.cz");
  EXPECT_EQ(result.values.address, "Dlouha 5, Praha, 110 00");
}

// An existing address is overwritten, not appended to.
TEST(PrepareFormValues, AddressReplacesWhatTheMemberHeld) {
  form_values values = typed_form();
  values.address = "old address that must go";
  const prepared result = prepare(values);
  ASSERT_TRUE(result.ready);
  EXPECT_EQ(result.values.address, "Dlouha 5, Praha, 110 00");
}

// Builds the expected text as the header resource followed by each missing-value resource in the
// order given. That order must match the order in which prepare_form_values lists them: owner,
// street, city, postal code, ICO, e-mail.
std::string missing_message(std::initializer_list<int> ids) {
  std::string text = load_string(IDS_CANNOT_GENERATE);
  for (const int id : ids) {
    text += load_string(id);
  }
  return text;
}

struct missing_row {
  const char* name;
  form_values input;
  std::string message;
};

// A pointer to member lets one helper blank any string field of an otherwise complete form.
form_values with_empty(std::string form_values::*member) {
  form_values values = typed_form();
  values.*member = "";
  return values;
}

// A default-constructed form_values with only the customer type set, so every string member starts
// empty.
form_values all_empty(int32_t type) {
  form_values values;
  values.customer_type = type;
  return values;
}

// Company, server and department never appear among the missing values because defaults fill them;
// only the ICO line depends on the customer type.
TEST(PrepareFormValues, ListsEveryMissingValueInOneMessage) {
  static const missing_row kRows[] = {
      {"everything empty", all_empty(CUSTOMER_TYPE_TC),
       missing_message({IDS_MISSING_OWNER, IDS_MISSING_STREET, IDS_MISSING_CITY,
                        IDS_MISSING_POSTAL_CODE, IDS_MISSING_ICO, IDS_MISSING_EMAIL})},
      {"everything empty, customer type MC", all_empty(CUSTOMER_TYPE_MC),
       missing_message({IDS_MISSING_OWNER, IDS_MISSING_STREET, IDS_MISSING_CITY,
                        IDS_MISSING_POSTAL_CODE, IDS_MISSING_ICO, IDS_MISSING_EMAIL})},
      {"everything empty, customer type Ostatni: no ICO line", all_empty(CUSTOMER_TYPE_OTHER),
       missing_message({IDS_MISSING_OWNER, IDS_MISSING_STREET, IDS_MISSING_CITY,
                        IDS_MISSING_POSTAL_CODE, IDS_MISSING_EMAIL})},
      {"everything empty, no customer type: no ICO line", all_empty(CUSTOMER_TYPE_NONE),
       missing_message({IDS_MISSING_OWNER, IDS_MISSING_STREET, IDS_MISSING_CITY,
                        IDS_MISSING_POSTAL_CODE, IDS_MISSING_EMAIL})},
      {"owner only", with_empty(&form_values::owner), missing_message({IDS_MISSING_OWNER})},
      {"street only", with_empty(&form_values::street), missing_message({IDS_MISSING_STREET})},
      {"city only", with_empty(&form_values::city), missing_message({IDS_MISSING_CITY})},
      {"postal code only", with_empty(&form_values::postal_code),
       missing_message({IDS_MISSING_POSTAL_CODE})},
      {"ICO only", with_empty(&form_values::ico), missing_message({IDS_MISSING_ICO})},
      {"e-mail only", with_empty(&form_values::email), missing_message({IDS_MISSING_EMAIL})},
  };
  for (const missing_row& row : kRows) {
    SCOPED_TRACE(row.name);
    const prepared result = prepare(row.input);
    EXPECT_FALSE(result.ready);
    EXPECT_EQ(result.message, row.message);
  }
}

// With owner, company, server and department all empty, only the owner line appears, since company
// and server derive from the owner and department becomes a dot; the literal pins the exact
// resource text.
TEST(PrepareFormValues, MissingOwnerAloneNamesNothingElse) {
  form_values values = typed_form();
  values.owner = "";
  values.company = "";
  values.server = "";
  values.department = "";
  const prepared result = prepare(values);
  EXPECT_FALSE(result.ready);
  EXPECT_EQ(
      result.message,
      std::string(CP1250("Certifikát nelze vygenerovat:\n  Musíte zadat jméno vlastníka.\n")));
}

// Whitespace-only values count as present, and the address is composed from them untrimmed: " " +
// ", " + " " + ", " + " " gives " ,  ,  ".
TEST(PrepareFormValues, BlanksCountAsAValue) {
  form_values values = typed_form();
  values.owner = "   ";
  values.street = " ";
  values.city = " ";
  values.postal_code = " ";
  values.ico = " ";
  values.email = " ";
  const prepared result = prepare(values);
  EXPECT_TRUE(result.ready) << result.message;
  EXPECT_EQ(result.values.address, " ,  ,  ");
}

struct defaults_row {
  const char* name;
  const char* owner;
  const char* company;
  const char* server;
  const char* expected_company;
  const char* expected_server;
};

// Defaults chain: an empty company copies the owner, then an empty server copies the resulting
// company, both after ASCII reduction; a typed server is only reduced, never replaced.
TEST(PrepareFormValues, FillsCompanyAndServerDefaults) {
  static const defaults_row kRows[] = {
      {"company and server from the owner", CP1250("Účetní oddělení"), "", "", "Ucetni oddeleni",
       "Ucetni oddeleni"},
      {"server from the company", "Jan", CP1250("Pekárna Ústí"), "", "Pekarna Usti",
       "Pekarna Usti"},
      {"typed server only transliterated", "Jan", "ACME", CP1250("Žďár.cz"), "ACME", "Zdar.cz"},
      {"company from the owner, typed server kept", "Jan", "", "srv", "Jan", "srv"},
  };
  for (const defaults_row& row : kRows) {
    SCOPED_TRACE(row.name);
    form_values values = typed_form();
    values.owner = row.owner;
    values.company = row.company;
    values.server = row.server;
    const prepared result = prepare(values);
    ASSERT_TRUE(result.ready) << result.message;
    EXPECT_EQ(result.values.company, row.expected_company);
    EXPECT_EQ(result.values.server, row.expected_server);
  }
}

// An empty department is replaced with "." rather than reported.
TEST(PrepareFormValues, EmptyDepartmentBecomesADot) {
  const prepared result = prepare(with_empty(&form_values::department));
  ASSERT_TRUE(result.ready) << result.message;
  EXPECT_EQ(result.values.department, ".");
}

// For the Other and None customer types, an empty ICO is neither reported nor filled in.
TEST(PrepareFormValues, EmptyIcoAcceptedForOtherCustomerTypes) {
  for (const int32_t type : {CUSTOMER_TYPE_OTHER, CUSTOMER_TYPE_NONE}) {
    // SCOPED_TRACE accepts any streamable value, so the numeric type labels each iteration.
    SCOPED_TRACE(type);
    form_values values = with_empty(&form_values::ico);
    values.customer_type = type;
    const prepared result = prepare(values);
    ASSERT_TRUE(result.ready) << result.message;
    EXPECT_EQ(result.values.ico, "");
  }
}

// Even when ICO is optional, a given value is still reduced to ASCII.
TEST(PrepareFormValues, IcoTransliteratedForOtherCustomerTypes) {
  form_values values = typed_form();
  values.ico = CP1250("č1");
  values.customer_type = CUSTOMER_TYPE_OTHER;
  const prepared result = prepare(values);
  ASSERT_TRUE(result.ready) << result.message;
  EXPECT_EQ(result.values.ico, "c1");
}

struct check_message_row {
  const char* name;
  form_values input;
  std::string message;
};

// Same pattern as with_empty, but sets an arbitrary value on a complete form.
form_values with(std::string form_values::*member, std::string value) {
  form_values values = typed_form();
  values.*member = std::move(value);
  return values;
}

// Company is left empty so the owner's text is copied into it and checked under company rules. A
// typed server keeps the server from inheriting the bad text, so the first failure is reported
// under the owner's field name.
form_values company_from_owner(std::string owner) {
  form_values values = typed_form();
  values.owner = std::move(owner);
  values.company = "";
  values.server = "srv";
  return values;
}

// Both tails start with the closing quote of the quoted bad byte. Code 1 messages use the first
// and code 2 messages the second, each after a prefix naming the field.
const char* kNonAsciiTail = CP1250(
    "‘.\n\nPovolena jsou jen písmena bez diakritiky, číslice a běžné znaky (českou "
    "diakritiku program odstraní sám).");
const char* kFileNameTail = CP1250(
    "‘.\n\nZ tohoto pole se tvoří název souboru certifikátu, nesmí proto obsahovat znaky "
    "\\ / : * ? \" < > |");

// Default ICO is 8 bytes, so a 50-byte company gives 50+7+8 = 65. The street row composes
// 100+2+20+2+6 = 130 bytes of address while no single field breaks a rule.
TEST(PrepareFormValues, TurnsTheFirstFailedRuleIntoItsMessage) {
  static const check_message_row kRows[] = {
      {"L caron in the owner's name", with(&form_values::owner, CP1250("Ľubo")),
       CP1250("Pole Jméno vlastníka certifikátu obsahuje nepovolený znak ‚Ľ") +
           std::string(kNonAsciiTail)},
      {"l caron in the company", with(&form_values::company, CP1250("Kráľ")),
       CP1250("Pole Firma obsahuje nepovolený znak ‚ľ") + std::string(kNonAsciiTail)},
      {"German umlaut in the city", with(&form_values::city, CP1250("Köln")),
       CP1250("Pole Město obsahuje nepovolený znak ‚ö") + std::string(kNonAsciiTail)},
      {"euro sign in the e-mail", with(&form_values::email, CP1250("€@x.cz")),
       "Pole Email obsahuje nepovolen\xFD znak \x82\x80" + std::string(kNonAsciiTail)},
      {"slash in a typed company", with(&form_values::company, "A/B"),
       CP1250("Pole Firma obsahuje nepovolený znak ‚/") + std::string(kFileNameTail)},
      {"slash in the owner's name taken as company", company_from_owner("A/B"),
       CP1250("Pole Jméno vlastníka certifikátu obsahuje nepovolený znak ‚/") +
           std::string(kFileNameTail)},
      {"l caron in the owner's name taken as company", company_from_owner(CP1250("ľ")),
       CP1250("Pole Jméno vlastníka certifikátu obsahuje nepovolený znak ‚ľ") +
           std::string(kNonAsciiTail)},
      {"question mark in the ICO", with(&form_values::ico, "12?"),
       CP1250("Pole IČO obsahuje nepovolený znak ‚?") + std::string(kFileNameTail)},
      {"server of 65", with(&form_values::server, std::string(65, 's')),
       CP1250("Název serveru je příliš dlouhý (65 znaků, nejvýše 64).\n\nPokud pole Server není "
              "vyplněno, použije se název firmy.")},
      {"company 50 and ICO 8", with(&form_values::company, std::string(50, 'c')),
       CP1250("Název firmy spolu s IČO je příliš dlouhý (65 znaků, nejvýše 64 včetně oddělovače "
              "\", ICO: \").")},
      {"department of 65", with(&form_values::department, std::string(65, 'd')),
       CP1250("Pole Oddělení je příliš dlouhé (65 znaků, nejvýše 64).")},
      {"street 100, city 20, postal code 6",
       [] {
         // An immediately invoked lambda builds this one row inline, keeping the table a single
         // static initializer.
         form_values values = typed_form();
         values.street = std::string(100, 's');
         values.city = std::string(20, 'c');
         values.postal_code = "110 00";
         return values;
       }(),
       CP1250("Adresa (ulice, město a PSČ dohromady) je příliš dlouhá (130 znaků, nejvýše 128).")},
      {"e-mail of 129", with(&form_values::email, std::string(129, 'e')),
       CP1250("Pole Email je příliš dlouhé (129 znaků, nejvýše 128).")},
  };
  for (const check_message_row& row : kRows) {
    SCOPED_TRACE(row.name);
    const prepared result = prepare(row.input);
    EXPECT_FALSE(result.ready);
    EXPECT_EQ(result.message, row.message);
  }
}

// The flag mirrors the case where the company was taken from the owner and changes only how the
// company field is named.
struct result_message_row {
  const char* name;
  field_check_result result;
  bool company_from_owner;
  std::string message;
};

// Every code, straight from a check result; code 3 cannot come out of a complete form.
TEST(FieldCheckMessage, EveryCode) {
  // The flag renames only the company field: the ICO row keeps its own name, and the code 5 text
  // is the same either way. Lengths are printed as unsigned, so the largest 32-bit value appears
  // in full.
  static const result_message_row kRows[] = {
      {"code 1, street for the address",
       {1, FORM_FIELD_STREET, '\xE4', 0, 0},
       false,
       CP1250("Pole Ulice obsahuje nepovolený znak ‚ä") + std::string(kNonAsciiTail)},
      {"code 1, postal code",
       {1, FORM_FIELD_POSTAL_CODE, '\xA7', 0, 0},
       false,
       CP1250("Pole PSČ obsahuje nepovolený znak ‚§") + std::string(kNonAsciiTail)},
      {"code 1, department",
       {1, FORM_FIELD_DEPARTMENT, '\x9A', 0, 0},
       false,
       CP1250("Pole Oddělení obsahuje nepovolený znak ‚š") + std::string(kNonAsciiTail)},
      {"code 1, server",
       {1, FORM_FIELD_SERVER, '\xFF', 0, 0},
       false,
       CP1250("Pole Server obsahuje nepovolený znak ‚˙") + std::string(kNonAsciiTail)},
      {"code 2, company",
       {2, FORM_FIELD_COMPANY, '"', 0, 0},
       false,
       CP1250("Pole Firma obsahuje nepovolený znak ‚\"") + std::string(kFileNameTail)},
      {"code 2, company from owner",
       {2, FORM_FIELD_COMPANY, '\\', 0, 0},
       true,
       CP1250("Pole Jméno vlastníka certifikátu obsahuje nepovolený znak ‚\\") +
           std::string(kFileNameTail)},
      {"code 2, ICO not renamed",
       {2, FORM_FIELD_ICO, '|', 0, 0},
       true,
       CP1250("Pole IČO obsahuje nepovolený znak ‚|") + std::string(kFileNameTail)},
      {"code 3",
       {3, FORM_FIELD_SERVER, 0, 0, 64},
       false,
       CP1250("Certifikát nelze vygenerovat:\n  Musíte zadat server.\n")},
      {"code 4",
       {4, FORM_FIELD_SERVER, 0, 65, 64},
       false,
       CP1250("Název serveru je příliš dlouhý (65 znaků, nejvýše 64).\n\nPokud pole Server není "
              "vyplněno, použije se název firmy.")},
      {"code 5 from owner",
       {5, FORM_FIELD_COMPANY, 0, 300, 64},
       true,
       CP1250("Název firmy spolu s IČO je příliš dlouhý (300 znaků, nejvýše 64 včetně "
              "oddělovače \", ICO: \").")},
      {"code 6",
       {6, FORM_FIELD_DEPARTMENT, 0, 1000, 64},
       false,
       CP1250("Pole Oddělení je příliš dlouhé (1000 znaků, nejvýše 64).")},
      {"code 7",
       {7, FORM_FIELD_STREET, 0, 129, 128},
       false,
       CP1250("Adresa (ulice, město a PSČ dohromady) je příliš dlouhá (129 znaků, nejvýše 128).")},
      {"code 8",
       {8, FORM_FIELD_EMAIL, 0, 4294967295u, 128},
       false,
       CP1250("Pole Email je příliš dlouhé (4294967295 znaků, nejvýše 128).")},
  };
  // The message depends only on the result and the flag, so no form is needed to produce it.
  for (const result_message_row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(field_check_message(row.result, row.company_from_owner), row.message);
  }
}

}  // namespace
