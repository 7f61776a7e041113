// Loading the CA: its certificate and encrypted key, read from the files beside the executable,
// the key opened with its passphrase and both checked against each other and the clock. The
// register loads the CA the same way, without an issuance run.
#pragma once

#include <cstddef>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "diag/gen_error.h"
#include "platform/platform.h"

// The CA files beside the executable; the key's passphrase lies beside the key in cakey.pass.
constexpr wchar_t CA_CERT_FILE_NAME[] = L"cacert.dll";
constexpr wchar_t CA_KEY_FILE_NAME[] = L"cakey.dll";

// The key's passphrase beside the key, plain or protected by the system.
constexpr wchar_t CA_PASSPHRASE_FILE_NAME[] = L"cakey.pass";

// CA files larger than this are refused.
constexpr long CA_FILE_SIZE_LIMIT = 1048576;

// 32 alphanumeric characters and a terminator.
constexpr std::size_t CA_KEY_PASSPHRASE_SIZE = 33;

// The CA as one caller loads it: the files' contents, the objects made from them and the
// passphrase. release_ca_material frees all of it and wipes the key file and the passphrase.
struct ca_material {
  const char* passphrase = nullptr;  // the caller's own, or passphrase_setting
  char passphrase_setting[CA_KEY_PASSPHRASE_SIZE] = {};

  unsigned char* ca_cert_file = nullptr;
  std::size_t ca_cert_file_len = 0;
  unsigned char* ca_key_file = nullptr;
  std::size_t ca_key_file_len = 0;

  BIO* reading_bio = nullptr;
  X509* ca_certificate = nullptr;
  EVP_PKEY* ca_key = nullptr;
};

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

// Why read_regular_file gave nothing.
enum class file_read_failure { none, not_opened, not_regular_or_too_large, read_error };

// Reads a whole regular file (nothing else is opened, so nothing blocks) of at most `limit`
// bytes into a heap buffer (at least 1 byte) that the caller releases with OPENSSL_free, or
// OPENSSL_clear_free when it holds a secret.
// Null with `out_failure` set, and errno from the open when it was not opened (EINVAL for anything
// but a regular file), EFBIG when it was larger than `limit`.
unsigned char* read_regular_file(const wchar_t* path, long limit, std::size_t* out_len,
                                 file_read_failure* out_failure);

// The same for a CA file of at most CA_FILE_SIZE_LIMIT bytes. Null after recording the failure
// under `step`.
unsigned char* read_input_file(const wchar_t* path, std::size_t* out_len, gen_error* error,
                               const char* step);

// Reads the CA certificate (PEM) into `ca`.
bool load_ca_certificate(ca_material* ca, const wchar_t* ca_cert_path, gen_error* error);

// Opens the encrypted CA key with ca->passphrase, or when that is null with the deployment
// setting in cakey.pass beside the key, and checks that it belongs to the loaded certificate.
bool load_ca_key(ca_material* ca, const wchar_t* ca_key_path, gen_error* error);

// Frees the objects, then the file contents, wiping the key file and the passphrase.
void release_ca_material(ca_material* ca);

struct issuance_run;
struct generator_params;

// Issuance's loading: certificate and key, and a CA that outlives the next 24 hours.
bool load_certificate_authority(issuance_run* run, const generator_params* request);
