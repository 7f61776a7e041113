// Everything one call of generate_certificate_ex owns. Stages fill it; finish_run releases it in
// a fixed order on every path, so a new failure path cannot skip the cleanup.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "diag/gen_error.h"
#include "engine/ca_loading.h"
#include "engine/file_commit.h"
#include "engine/generator.h"
#include "platform/platform.h"

// The six data strings of a request, in argument order.
struct subject_values {
  const char* server;
  const char* company;
  const char* ico;
  const char* department;
  const char* address;
  const char* email;
};

// One output's names, and the file of ours staged for them: read back, renamed and withdrawn
// through its hold, so that the file checked is the file published and cleanup never deletes a
// file that another process put under the same name.
struct output_file {
  platform_path final_path = {};
  platform_path temporary_path = {};
  staged_file* staged = nullptr;  // owned by the run's commit set
};

// The CA part (passphrase, CA files and objects) is loaded as the register loads it.
struct issuance_run : ca_material {
  gen_error error{};
  int result = 0;
  int64_t now = 0;

  EVP_PKEY* key_pair = nullptr;
  BIGNUM* serial = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509) * ca_chain = nullptr;
  PKCS12* p12 = nullptr;
  BIO* p12_bio = nullptr;
  BIO* pem_bio = nullptr;

  commit_set commit;  // the output folder's lock and the staged files
  output_file p12_file;
  output_file pem_file;
};

// Records the run's failed stage and returns false, so that a stage ends with
// `return fail_stage(...)`. `detail` as for set_gen_error.
inline bool fail_stage(issuance_run* run, const char* step, const char* detail) {
  set_gen_error(&run->error, step, detail);
  return false;
}

// The single exit: temporary files and the output folder's lock, password, objects, file
// contents, error queue.
int finish_run(issuance_run* run);
