/*
 * Turns the dialog's raw values into engine input: required values, defaults, Czech
 * transliteration, the composed address, then the field rules. All missing values are collected
 * into one message before returning. Only when none is missing do the field rules run, and their
 * first violation becomes the message. field_check_message maps a check result back to a field
 * name and a string-table text.
 */
#include "form/form_preparation.h"

#include "form/string_table.h"
#include "form/transliteration.h"

namespace {

constexpr char DEFAULT_DEPARTMENT[] = ".";
constexpr char ADDRESS_SEPARATOR[] = ", ";

// The string-table id of each field's name, by form_field_index.
constexpr int FIELD_NAME_IDS[FORM_FIELD_COUNT] = {
    IDS_FIELD_OWNER, IDS_FIELD_COMPANY,     IDS_FIELD_ICO,   IDS_FIELD_DEPARTMENT, IDS_FIELD_STREET,
    IDS_FIELD_CITY,  IDS_FIELD_POSTAL_CODE, IDS_FIELD_EMAIL, IDS_FIELD_SERVER,
};

// Collects the lines of missing values under the heading; every required value is looked at.
class missing_values {
 public:
  // The message begins with the heading, and every missing value appends its own line after it.
  missing_values() : message_(load_string(IDS_CANNOT_GENERATE)) {}

  // Transliterates a present value, or notes the line for a missing one.
  void require(std::string& value, int missing_id) {
    if (value.empty()) {
      note(missing_id);
    } else {
      strip_czech_diacritics(value);
    }
  }

  // Also called directly for IČO, whose requirement depends on the customer type and not on
  // emptiness alone.
  void note(int missing_id) {
    message_ += load_string(missing_id);
    all_required_ = false;
  }

  bool all_required() const { return all_required_; }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
  bool all_required_ = true;
};

// IČO is required only for the TC and MC types; CUSTOMER_TYPE_OTHER and CUSTOMER_TYPE_NONE accept
// an empty one.
bool ico_required(int32_t type) { return type == CUSTOMER_TYPE_TC || type == CUSTOMER_TYPE_MC; }

std::string compose_address(const form_values& values) {
  // Example: "Dlouha 5", "Praha" and "110 00" give "Dlouha 5, Praha, 110 00".
  return values.street + ADDRESS_SEPARATOR + values.city + ADDRESS_SEPARATOR + values.postal_code;
}

}  // namespace

bool prepare_form_values(form_values* values, std::string* out_message) {
  missing_values missing;
  bool company_from_owner = false;

  missing.require(values->owner, IDS_MISSING_OWNER);
  // The server defaults from the company if one was typed, otherwise from the owner. If both are
  // empty, the owner is already noted as missing and the function returns before the check.
  if (values->server.empty()) {
    values->server = !values->company.empty() ? values->company : values->owner;
  }
  // Stripped on its own because the copied value may not be transliterated yet: the owner has
  // been, but the company has not.
  strip_czech_diacritics(values->server);
  missing.require(values->street, IDS_MISSING_STREET);
  missing.require(values->city, IDS_MISSING_CITY);
  missing.require(values->postal_code, IDS_MISSING_POSTAL_CODE);
  if (values->company.empty()) {
    // The owner was already transliterated by require, so the copy needs no second pass; the flag
    // lets the message name the owner's field.
    values->company = values->owner;
    company_from_owner = true;
  } else {
    strip_czech_diacritics(values->company);
  }
  if (ico_required(values->customer_type) && values->ico.empty()) {
    missing.note(IDS_MISSING_ICO);
  } else {
    strip_czech_diacritics(values->ico);
  }
  missing.require(values->email, IDS_MISSING_EMAIL);
  if (values->department.empty()) {
    values->department = DEFAULT_DEPARTMENT;
  } else {
    strip_czech_diacritics(values->department);
  }
  // Every required value has been looked at by now, so the message lists all missing ones at once.
  if (!missing.all_required()) {
    *out_message = missing.message();
    return false;
  }

  values->address = compose_address(*values);
  // The order must match form_field_index, since the check reports positions in this array. The
  // pointers stay valid only while these strings are not changed.
  const char* const fields[FORM_FIELD_COUNT] = {
      values->owner.c_str(),       values->company.c_str(), values->ico.c_str(),
      values->department.c_str(),  values->street.c_str(),  values->city.c_str(),
      values->postal_code.c_str(), values->email.c_str(),   values->server.c_str(),
  };
  field_check_result result{};
  if (check_form_fields(fields, values->address.c_str(), &result) == FIELD_CHECK_OK) {
    return true;
  }
  *out_message = field_check_message(result, company_from_owner);
  return false;
}

std::string field_check_message(const field_check_result& result, bool company_from_owner) {
  int32_t field_index = result.field_index;
  // A company copied from the owner was typed in the owner's field, so that field is the one
  // named.
  if (field_index == FORM_FIELD_COMPANY && company_from_owner) {
    field_index = FORM_FIELD_OWNER;
  }
  // An index outside the nine fields gets an empty name instead of reading past the table.
  const bool known_field = field_index >= 0 && field_index < static_cast<int32_t>(FORM_FIELD_COUNT);
  const char* field_name =
      known_field ? load_string(FIELD_NAME_IDS[static_cast<std::size_t>(field_index)]) : "";

  switch (result.code) {
    case FIELD_CHECK_NON_ASCII:
      return format_string(IDS_NON_ASCII_CHARACTER, {field_name, result.bad_char});
    case FIELD_CHECK_FILE_NAME_CHARACTER:
      return format_string(IDS_FILE_NAME_CHARACTER, {field_name, result.bad_char});
    case FIELD_CHECK_SERVER_EMPTY:
      // Built like the missing-values message, heading plus line, and not from a pattern.
      return std::string(load_string(IDS_CANNOT_GENERATE)) + load_string(IDS_MISSING_SERVER);
    case FIELD_CHECK_SERVER_TOO_LONG:
      return format_string(IDS_SERVER_TOO_LONG, {result.length, result.limit});
    case FIELD_CHECK_COMPANY_ICO_TOO_LONG:
      return format_string(IDS_COMPANY_ICO_TOO_LONG, {result.length, result.limit});
    case FIELD_CHECK_DEPARTMENT_TOO_LONG:
      return format_string(IDS_DEPARTMENT_TOO_LONG, {result.length, result.limit});
    case FIELD_CHECK_ADDRESS_TOO_LONG:
      return format_string(IDS_ADDRESS_TOO_LONG, {result.length, result.limit});
    case FIELD_CHECK_EMAIL_TOO_LONG:
      return format_string(IDS_EMAIL_TOO_LONG, {result.length, result.limit});
    default:
      // FIELD_CHECK_OK and any unknown code give an empty text.
      return std::string();
  }
}
