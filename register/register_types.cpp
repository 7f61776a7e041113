/*
 * Gives the register's enums their texts: fixed English names for states and revocation reasons,
 * and the operator's Czech state labels from the text table in Windows-1250. Reasons go through
 * one table in both directions, so a name parsed back gives the same reason. States use switches
 * over every enumerator.
 */
#include "register/register_types.h"

#include <cstring>

#include "register/register_texts.h"

namespace {

struct reason_name {
  revocation_reason reason;
  const char* name;
};

// Each offered reason once, with its RFC 5280 name; revocation_reason_name and
// parse_revocation_reason both search this table, which keeps the two functions inverse.
constexpr reason_name kReasonNames[] = {
    {revocation_reason::unspecified, "unspecified"},
    {revocation_reason::key_compromise, "keyCompromise"},
    {revocation_reason::affiliation_changed, "affiliationChanged"},
    {revocation_reason::superseded, "superseded"},
    {revocation_reason::cessation_of_operation, "cessationOfOperation"},
};

}  // namespace

const char* certificate_state_name(certificate_state state) {
  switch (state) {
    case certificate_state::foreign:
      return "foreign";
    case certificate_state::revoked:
      return "revoked";
    case certificate_state::expired:
      return "expired";
    case certificate_state::superseded:
      return "superseded";
    case certificate_state::expiring:
      return "expiring";
    case certificate_state::valid:
      return "valid";
  }
  // Reached only for a value outside the six enumerators, such as an integer cast to the enum.
  return "";
}

const char* certificate_state_label(certificate_state state) {
  switch (state) {
    case certificate_state::foreign:
      return register_text_cp1250(IDS_STATE_FOREIGN);
    case certificate_state::revoked:
      return register_text_cp1250(IDS_STATE_REVOKED);
    case certificate_state::expired:
      return register_text_cp1250(IDS_STATE_EXPIRED);
    case certificate_state::superseded:
      return register_text_cp1250(IDS_STATE_SUPERSEDED);
    case certificate_state::expiring:
      return register_text_cp1250(IDS_STATE_EXPIRING);
    case certificate_state::valid:
      return register_text_cp1250(IDS_STATE_VALID);
  }
  // Likewise reached only for a value outside the enumerators.
  return "";
}

const char* revocation_reason_name(revocation_reason reason) {
  for (const reason_name& entry : kReasonNames) {
    if (entry.reason == reason) {
      return entry.name;
    }
  }
  return "";
}

// Matching is exact and case-sensitive: "keyCompromise" parses and "keycompromise" does not. On
// failure `out_reason` keeps its value; `name` must not be null, since strcmp reads it.
bool parse_revocation_reason(const char* name, revocation_reason* out_reason) {
  for (const reason_name& entry : kReasonNames) {
    if (std::strcmp(entry.name, name) == 0) {
      *out_reason = entry.reason;
      return true;
    }
  }
  return false;
}
