// cakey.pass, the CA key's passphrase beside the key: its two forms, reading either, and making
// the protected one. The deployment keeps the passphrase out of the program, so the key opens
// only where the file lies; the system's data protection can bind the file to one account or
// computer, so that a copy of the folder alone no longer opens the key.
#pragma once

#include <cstddef>
#include <vector>

#include "diag/gen_error.h"
#include "platform/platform.h"

// 32 alphanumeric characters and a terminator.
constexpr std::size_t CA_KEY_PASSPHRASE_SIZE = 33;

// cakey.pass holds the passphrase in one of two forms: plain, 32 alphanumeric characters and at
// most one line end; or protected by the system's data protection for the operator's account or
// for the computer, PROTECTED_PASSPHRASE_MAGIC followed by the system's blob. The magic cannot
// begin a plain file.
enum class passphrase_form { plain, protected_by_system };
constexpr char PROTECTED_PASSPHRASE_MAGIC[] = "Quillon-DPAPI-1\n";

// Reads cakey.pass at `path`, in either form, into `out_passphrase` (CA_KEY_PASSPHRASE_SIZE
// bytes); `out_form` tells which form it had. A failure is recorded as the key's loading fails,
// with a detail that says why (cannot be opened, protected for another account or computer,
// damaged).
bool read_ca_passphrase_file(const wchar_t* path, char* out_passphrase, passphrase_form* out_form,
                             gen_error* error);

// The same from contents already read.
bool ca_passphrase_from_contents(const unsigned char* contents, std::size_t len,
                                 char* out_passphrase, passphrase_form* out_form, gen_error* error);

// True for a plain passphrase as cakey.pass or standard input gives it: 32 alphanumeric
// characters, then at most one line end (LF or CR LF).
bool is_valid_plain_passphrase(const unsigned char* text, std::size_t len);

// The protected form of cakey.pass for `passphrase` (32 characters). False with errno: ENOSYS
// where the system has no data protection.
bool protected_passphrase_contents(const char* passphrase, protection_scope scope,
                                   std::vector<unsigned char>* out_contents);

// What lies open of the CA's secret in `ca_folder`: the passphrase in its plain form where the
// system could protect it, and the key or passphrase file readable by other accounts.
struct ca_secret_exposure {
  bool passphrase_plain = false;
  bool key_readable_by_others = false;
  bool passphrase_readable_by_others = false;
};
ca_secret_exposure inspect_ca_secret_exposure(const wchar_t* ca_folder);
