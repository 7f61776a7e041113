// The command line of quillon-register: what was asked, read from the arguments.
#pragma once

#include <string>
#include <vector>

#include "register/register_types.h"

enum class register_command { list, revoke, crl, notices, protect_passphrase, help };

struct command_request {
  register_command command = register_command::help;
  std::wstring folder;  // empty: the issuance tool's output folder
  std::wstring ca_dir;  // empty: the executable's folder
  int days = REGISTER_EXPIRING_DAYS;
  int crl_days = REGISTER_CRL_DAYS;
  bool csv = false;
  std::string serial;  // revoke --serial
  std::wstring file;   // revoke --file
  revocation_reason reason = revocation_reason::unspecified;
  bool reason_given = false;
  bool force = false;
  bool machine = false;     // protect-passphrase --machine
  bool from_stdin = false;  // protect-passphrase --stdin
  bool superseded = false;  // revoke --superseded
  bool recover = false;     // crl --recover
};

// Parses the arguments after the program's name. False with `out_problem` (UTF-8) on bad usage.
bool parse_command_line(const std::vector<std::wstring>& arguments, command_request* out_request,
                        std::string* out_problem);

// The usage text, UTF-8.
std::string usage_text();
