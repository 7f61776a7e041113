// What one call of the register owns. The destructor is the single exit and runs in a fixed
// order: the files of ours that were not committed, the output folder's lock, the CA (key file
// and passphrase wiped), the CRLs and buffers, the error queue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include "diag/gen_error.h"
#include "engine/ca_loading.h"
#include "platform/platform.h"
#include "register/crl_files.h"
#include "register/register_steps.h"
#include "register/register_types.h"

// A file this call wrote and has not committed: held from its creation (on Windows nobody else
// can open it meanwhile) and deleted through the hold at the exit.
struct uncommitted_file {
  std::wstring path;
  platform_file_identity identity;
  platform_held_file* held;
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
  // A recovery's: the this update of the CRL from a clock that ran ahead, under whose time the
  // new CRL is kept as well.
  int64_t recovered_this_update = 0;
  BIO* der_bio = nullptr;
  BIO* pem_bio = nullptr;
};

// Loads the CA certificate from the CA folder, and with `with_key` its key as issuance opens it.
bool load_register_ca(register_session* session, const register_location& location, bool with_key);

// Fails, naming the folder, when the output folder is missing: only issuance makes it, so that a
// mistyped folder never starts an empty register or CRL.
bool check_output_folder(register_session* session, const wchar_t* output_folder);

// Takes the lock that issuance takes on the output folder, so that no commit of either runs
// meanwhile. Failures are recorded under `step`.
bool lock_output_folder(register_session* session, const wchar_t* output_folder,
                        register_step step);

// Writes the BIO's contents to a new file of ours at `path` (exclusive, flushed) and keeps it
// held as uncommitted.
bool write_uncommitted_file(register_session* session, BIO* bio, const wchar_t* path,
                            register_step step);

// The uncommitted file at `path`, or null.
uncommitted_file* find_uncommitted_file(register_session* session, const wchar_t* path);

// Reads an uncommitted file through its hold: at most `capacity` bytes. False when it cannot be
// read.
bool read_uncommitted_file(const uncommitted_file& file, std::size_t capacity,
                           std::vector<unsigned char>* out_contents);

// Renames an uncommitted file through its hold to `to`, replacing what bears `to` only when
// `replacing`; it is then committed and let go. 0, or -1 with errno.
int commit_uncommitted_file(register_session* session, const wchar_t* path, const wchar_t* to,
                            bool replacing);

// The file at `path` is committed where it lies (a backup meant to stay): let go, never deleted.
void forget_uncommitted_file(register_session* session, const wchar_t* path);

// True when `path` still names the file with `identity` (no link followed).
bool still_the_file(const wchar_t* path, const platform_file_identity& identity);
