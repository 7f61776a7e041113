#include "register/register_types.h"

#include <cstring>

#include "platform/cp1250.h"

namespace {

struct reason_name {
  revocation_reason reason;
  const char* name;
};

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
  return "";
}

const char* certificate_state_label(certificate_state state) {
  switch (state) {
    case certificate_state::foreign:
      return CP1250("cizí");
    case certificate_state::revoked:
      return CP1250("zrušený");
    case certificate_state::expired:
      return CP1250("prošlý");
    case certificate_state::superseded:
      return CP1250("nahrazený");
    case certificate_state::expiring:
      return CP1250("končí");
    case certificate_state::valid:
      return CP1250("platný");
  }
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

bool parse_revocation_reason(const char* name, revocation_reason* out_reason) {
  for (const reason_name& entry : kReasonNames) {
    if (std::strcmp(entry.name, name) == 0) {
      *out_reason = entry.reason;
      return true;
    }
  }
  return false;
}
