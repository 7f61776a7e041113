// What the dialog does with its values when the user presses "Generuj": required values,
// defaults, transliteration, the composed address and the field rules, ending either in the
// values for the engine or in one Czech message. The dialog adds only the message box.
#pragma once

#include <cstdint>
#include <string>

#include "engine/customer_record.h"
#include "form/field_check.h"

// The customer-type radio buttons; CUSTOMER_TYPE_NONE when none is selected.
enum customer_type : int32_t {
  CUSTOMER_TYPE_NONE = -1,
  CUSTOMER_TYPE_TC = 0,
  CUSTOMER_TYPE_MC = 1,
  CUSTOMER_TYPE_OTHER = 2,
};

// The dialog's values, Windows-1250 bytes as typed. prepare_form_values fills the defaults,
// transliterates them and writes `address`.
struct form_values : customer_record {
  std::string owner;
  int32_t customer_type = CUSTOMER_TYPE_TC;
  std::string address;  // street, city and PSČ, composed here
};

// True: `values` hold what goes to the engine (server, company, IČO, department, address,
// e-mail). False: `out_message` holds the one text to show. Either way `values` may have been
// changed, so the caller starts every attempt from what the user typed.
bool prepare_form_values(form_values* values, std::string* out_message);

// The message for a failed field check; empty for code 0. `company_from_owner` names the owner's
// field for a company that was taken from it, since that is where the user typed the value.
std::string field_check_message(const field_check_result& result, bool company_from_owner);
