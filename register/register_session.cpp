/*
 * Implements the session's teardown and the three steps a command takes before touching the
 * register: loading the CA, checking that the output folder exists, and locking it. Each step
 * records its failure through register_failure under a register step and returns false, so callers
 * chain them with && and stop at the first failure. The destructor then releases whatever the
 * session had acquired by then.
 */
#include "register/register_session.h"

#include <cerrno>
#include <string>

#include <openssl/err.h>

#include "engine/ca_file_names.h"
#include "platform/cp1250.h"
#include "register/register_texts.h"

// Pointers never set are still null, and the OpenSSL free functions do nothing on null, so any
// command that stopped early still tears down here; clearing the error queue last keeps this
// call's entries from reaching the next one.
register_session::~register_session() {
  files.release();
  release_ca_material(&ca);
  release_published_crl(&published);
  BN_free(serial);
  X509_CRL_free(next_crl);
  BIO_free(der_bio);
  BIO_free(pem_bio);
  ERR_clear_error();
}

// Both paths are built before anything is read, so a CA folder too long for either path fails
// without opening a file; the key is loaded only with `with_key`, and only after the certificate
// loaded.
bool load_register_ca(register_session* session, const register_location& location, bool with_key) {
  platform_path cert_path;
  platform_path key_path;
  if (!platform_path_in_folder(cert_path, location.ca_folder, CA_CERT_FILE_NAME) ||
      !platform_path_in_folder(key_path, location.ca_folder, CA_KEY_FILE_NAME)) {
    return register_failure(session->error, register_step::load_ca_certificate,
                            register_text_cp1250(IDS_PATH_TOO_LONG));
  }
  return load_ca_certificate(&session->ca, cert_path, session->error) &&
         (!with_key || load_ca_key(&session->ca, key_path, session->error));
}

bool check_output_folder(register_session* session, const wchar_t* output_folder) {
  if (platform_file_exists(output_folder)) {
    return true;
  }
  char ansi_folder[2 * PLATFORM_PATH_SIZE];
  if (platform_wide_to_ansi(output_folder, ansi_folder, static_cast<int>(sizeof ansi_folder)) ==
      0) {
    // When conversion fails, the buffer is emptied so that the detail ends with an empty name
    // instead of unset bytes.
    ansi_folder[0] = '\0';
  }
  const std::string detail = std::string(CP1250("výstupní složka neexistuje: ")) + ansi_folder;
  return register_failure(session->error, register_step::read_output_folder, detail.c_str());
}

bool lock_output_folder(register_session* session, const wchar_t* output_folder,
                        register_step step) {
  std::string detail;
  // The lock's own detail becomes the failure's detail; because register_failure returns false,
  // the whole expression is false.
  return session->files.lock(output_folder, &detail) ||
         register_failure(session->error, step, detail.c_str());
}
