// What one call of the register owns. The destructor is the single exit and runs in a fixed
// order: the files of ours that were not committed, the output folder's lock (its commit set), the
// CA (key file and passphrase wiped), the CRLs and buffers, the error queue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include "diag/gen_error.h"
#include "engine/ca_loading.h"
#include "engine/file_commit.h"
#include "platform/platform.h"
#include "register/crl_files.h"
#include "register/register_steps.h"
#include "register/register_types.h"

struct register_session {
  explicit register_session(gen_error* error_record) : error(error_record) {}
  ~register_session();
  register_session(const register_session&) = delete;
  register_session& operator=(const register_session&) = delete;

  gen_error* error;
  ca_material ca;
  commit_set files;  // the output folder's lock and the files written and not yet committed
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
