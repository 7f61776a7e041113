// What one call of the register owns. The destructor is the single exit and runs in a fixed
// order: the files of ours that were not committed, the output folder's lock, the CA (key file
// and passphrase wiped), the CRLs and buffers, the error queue.
#pragma once

#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include "diag/gen_error.h"
#include "engine/ca_loading.h"
#include "platform/platform.h"
#include "register/crl_files.h"
#include "register/register.h"

// A file this call wrote and has not committed: deleted at the exit while it is still ours.
struct uncommitted_file {
  std::wstring path;
  platform_file_identity identity;
};

struct register_session {
  explicit register_session(gen_error* error_record) : error(error_record) {}
  ~register_session();
  register_session(const register_session&) = delete;
  register_session& operator=(const register_session&) = delete;

  gen_error* error;
  ca_material ca;
  platform_folder_lock* lock = nullptr;
  std::vector<uncommitted_file> uncommitted;
  published_crl published;
  BIGNUM* serial = nullptr;  // the one to revoke
  X509_CRL* next_crl = nullptr;
  BIO* der_bio = nullptr;
  BIO* pem_bio = nullptr;
};

// Loads the CA certificate from the CA folder, and with `with_key` its key as issuance opens it.
bool load_register_ca(register_session* session, const register_location& location, bool with_key);

// Creates the output folder's last level when missing and takes the lock that issuance takes,
// so that no commit of either runs meanwhile. Failures are recorded under `step`.
bool lock_output_folder(register_session* session, const wchar_t* output_folder, const char* step);

// Writes the BIO's contents to a new file of ours at `path` (exclusive, flushed) and remembers it
// as uncommitted.
bool write_uncommitted_file(register_session* session, BIO* bio, const wchar_t* path,
                            const char* step);

// The file at `path` is committed (renamed away or meant to stay): the exit leaves it alone.
void forget_uncommitted_file(register_session* session, const wchar_t* path);

// The identity `path` had when it was written, or false when it is not uncommitted.
bool uncommitted_identity(const register_session* session, const wchar_t* path,
                          platform_file_identity* out_identity);

// True when `path` still names the file with `identity` (no link followed).
bool still_the_file(const wchar_t* path, const platform_file_identity& identity);
