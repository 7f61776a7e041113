/*
 * Runs the form's values through the shared request rules in two passes and stops at the first
 * violation. The first pass applies every character rule, field by field and then to the composed
 * address. The second applies every length rule in a fixed order. Each failure goes through
 * report, which overwrites the whole result so that the members not belonging to the code stay 0.
 * report also returns the code, so the caller can test it directly.
 */
#include "form/field_check.h"

#include <cstring>

namespace {

const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

// Only company and IČO become part of the output file name, so only they get the file-name
// character scan.
bool names_output_file(std::size_t field_index) {
  return field_index == FORM_FIELD_COMPANY || field_index == FORM_FIELD_ICO;
}

// Lengths beyond 32 bits cannot come from a dialog; they are pinned rather than wrapped.
uint32_t length_of(std::size_t length) {
  // For example, a length of 5,000,000,000 is stored as 4294967295.
  return length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
}

int32_t report(field_check_result* out_result, field_check_code code, int32_t field_index,
               char bad_char, std::size_t length, int32_t limit) {
  *out_result = field_check_result{code, field_index, bad_char, length_of(length), limit};
  return code;
}

int32_t report_character(field_check_result* out_result, field_check_code code,
                         std::size_t field_index, char bad_char) {
  return report(out_result, code, static_cast<int32_t>(field_index), bad_char, 0, 0);
}

int32_t report_length(field_check_result* out_result, field_check_code code, int32_t field_index,
                      std::size_t length, int32_t limit) {
  return report(out_result, code, field_index, '\0', length, limit);
}

// The comparison is strictly greater, so a value of exactly the limit passes: 64 bytes is accepted
// and 65 refused.
bool exceeds(std::size_t length, int32_t limit) { return length > static_cast<std::size_t>(limit); }

}  // namespace

int32_t check_form_fields(const char* const (&fields)[FORM_FIELD_COUNT], const char* address,
                          field_check_result* out_result) {
  *out_result = field_check_result{};

  // A field's whole ASCII scan comes before its file-name scan, and both before the next field.
  for (std::size_t index = 0; index < FORM_FIELD_COUNT; ++index) {
    // A null value is read as empty, so it passes every character rule and counts as length 0
    // below.
    const char* value = or_empty(fields[index]);
    if (const char* bad = find_non_ascii(value)) {
      return report_character(out_result, FIELD_CHECK_NON_ASCII, index, *bad);
    }
    if (!names_output_file(index)) {
      continue;
    }
    if (const char* bad = find_file_name_forbidden(value)) {
      return report_character(out_result, FIELD_CHECK_FILE_NAME_CHARACTER, index, *bad);
    }
  }
  // The address is built from street, city and PSČ; the street stands for it.
  if (const char* bad = find_non_ascii(or_empty(address))) {
    return report_character(out_result, FIELD_CHECK_NON_ASCII, FORM_FIELD_STREET, *bad);
  }

  // The organisation entry is company, separator and IČO joined, so the limit applies to the sum.
  // For example, "ACME" (4) plus ", ICO: " (7, sizeof minus the terminator) plus "12345678" (8)
  // gives 19.
  const std::size_t company_ico_len = std::strlen(or_empty(fields[FORM_FIELD_COMPANY])) +
                                      (sizeof COMPANY_ICO_SEPARATOR - 1) +
                                      std::strlen(or_empty(fields[FORM_FIELD_ICO]));
  if (exceeds(company_ico_len, SUBJECT_ENTRY_LIMIT)) {
    return report_length(out_result, FIELD_CHECK_COMPANY_ICO_TOO_LONG, FORM_FIELD_COMPANY,
                         company_ico_len, SUBJECT_ENTRY_LIMIT);
  }
  const std::size_t server_len = std::strlen(or_empty(fields[FORM_FIELD_SERVER]));
  // An empty server is refused before its upper limit is checked; the result then carries length 0
  // and the subject limit.
  if (server_len == 0) {
    return report_length(out_result, FIELD_CHECK_SERVER_EMPTY, FORM_FIELD_SERVER, 0,
                         SUBJECT_ENTRY_LIMIT);
  }
  if (exceeds(server_len, SUBJECT_ENTRY_LIMIT)) {
    return report_length(out_result, FIELD_CHECK_SERVER_TOO_LONG, FORM_FIELD_SERVER, server_len,
                         SUBJECT_ENTRY_LIMIT);
  }
  const std::size_t department_len = std::strlen(or_empty(fields[FORM_FIELD_DEPARTMENT]));
  if (exceeds(department_len, SUBJECT_ENTRY_LIMIT)) {
    return report_length(out_result, FIELD_CHECK_DEPARTMENT_TOO_LONG, FORM_FIELD_DEPARTMENT,
                         department_len, SUBJECT_ENTRY_LIMIT);
  }
  const std::size_t address_len = std::strlen(or_empty(address));
  // The address has its own, larger limit of 128 and is reported against the street field.
  if (exceeds(address_len, ADDRESS_LIMIT)) {
    return report_length(out_result, FIELD_CHECK_ADDRESS_TOO_LONG, FORM_FIELD_STREET, address_len,
                         ADDRESS_LIMIT);
  }
  const std::size_t email_len = std::strlen(or_empty(fields[FORM_FIELD_EMAIL]));
  if (exceeds(email_len, EMAIL_LIMIT)) {
    return report_length(out_result, FIELD_CHECK_EMAIL_TOO_LONG, FORM_FIELD_EMAIL, email_len,
                         EMAIL_LIMIT);
  }
  return FIELD_CHECK_OK;
}
