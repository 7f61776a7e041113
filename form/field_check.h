// The last gate before the certificate engine: 7-bit ASCII everywhere, no file-name characters
// in the values that name the output file, and the length limits of the subject entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/request_rules.h"

// Positions of the form values in the list given to check_form_fields; the result reports them.
enum form_field_index : int32_t {
  FORM_FIELD_OWNER = 0,
  FORM_FIELD_COMPANY = 1,
  FORM_FIELD_ICO = 2,
  FORM_FIELD_DEPARTMENT = 3,
  FORM_FIELD_STREET = 4,
  FORM_FIELD_CITY = 5,
  FORM_FIELD_POSTAL_CODE = 6,
  FORM_FIELD_EMAIL = 7,
  FORM_FIELD_SERVER = 8,
};
constexpr std::size_t FORM_FIELD_COUNT = 9;

// The rule that a check reports; 0 when every rule is met.
enum field_check_code : int32_t {
  FIELD_CHECK_OK = 0,
  FIELD_CHECK_NON_ASCII = 1,
  FIELD_CHECK_FILE_NAME_CHARACTER = 2,
  FIELD_CHECK_SERVER_EMPTY = 3,
  FIELD_CHECK_SERVER_TOO_LONG = 4,
  FIELD_CHECK_COMPANY_ICO_TOO_LONG = 5,
  FIELD_CHECK_DEPARTMENT_TOO_LONG = 6,
  FIELD_CHECK_ADDRESS_TOO_LONG = 7,
  FIELD_CHECK_EMAIL_TOO_LONG = 8,
};

// Outcome of check_form_fields. Fields that do not belong to the reported code are 0.
struct field_check_result {
  int32_t code;         // field_check_code
  int32_t field_index;  // form_field_index the violation is reported against
  char bad_char;        // the offending byte, codes 1 and 2
  uint32_t length;      // the measured length in bytes, codes 3 to 8
  int32_t limit;        // the limit that applies, codes 3 to 8
};

// Checks the nine values (in form_field_index order) and the composed address, and reports the
// first violation in a fixed order: every character rule before every length rule. A null value
// counts as empty. Returns the code, which is also stored in `out_result`.
int32_t check_form_fields(const char* const (&fields)[FORM_FIELD_COUNT], const char* address,
                          field_check_result* out_result);
