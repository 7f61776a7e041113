#include "register/register_session.h"

#include <cerrno>
#include <cstring>

#include <openssl/err.h>

#include "engine/output_commit.h"
#include "platform/cp1250.h"

namespace {

// As issuance waits: long enough for a commit of another instance to finish.
constexpr unsigned OUTPUT_LOCK_WAIT_MS = 5000;

}  // namespace

register_session::~register_session() {
  for (const uncommitted_file& file : uncommitted) {
    if (still_the_file(file.path.c_str(), file.identity)) {
      platform_remove(file.path.c_str());
    }
  }
  platform_unlock_folder(lock);
  release_ca_material(&ca);
  release_published_crl(&published);
  BN_free(serial);
  X509_CRL_free(next_crl);
  BIO_free(der_bio);
  BIO_free(pem_bio);
  ERR_clear_error();
}

bool load_register_ca(register_session* session, const register_location& location, bool with_key) {
  platform_path cert_path;
  platform_path key_path;
  if (!platform_path_in_folder(cert_path, location.ca_folder, CA_CERT_FILE_NAME) ||
      !platform_path_in_folder(key_path, location.ca_folder, CA_KEY_FILE_NAME)) {
    set_gen_error(session->error, CP1250("Načtení certifikátu certifikační autority"),
                  CP1250("cesta je příliš dlouhá"));
    return false;
  }
  return load_ca_certificate(&session->ca, cert_path, session->error) &&
         (!with_key || load_ca_key(&session->ca, key_path, session->error));
}

bool lock_output_folder(register_session* session, const wchar_t* output_folder, const char* step) {
  if (platform_create_directory(output_folder) == directory_result::failed) {
    set_gen_error(session->error, CP1250("Vytvoření výstupního adresáře"), GEN_ERROR_NO_DETAIL);
    return false;
  }
  session->lock = platform_lock_folder(output_folder, OUTPUT_LOCK_WAIT_MS);
  if (session->lock != nullptr) {
    return true;
  }
  set_gen_error(session->error, step,
                errno == EWOULDBLOCK
                    ? CP1250("výstupní složku právě používá jiná instance programu")
                    : std::strerror(errno));
  return false;
}

bool write_uncommitted_file(register_session* session, BIO* bio, const wchar_t* path,
                            const char* step) {
  uncommitted_file file{path, {}};
  if (write_mem_bio_file(bio, path, session->error, step, &file.identity) != 1) {
    return false;
  }
  session->uncommitted.push_back(std::move(file));
  return true;
}

void forget_uncommitted_file(register_session* session, const wchar_t* path) {
  for (auto it = session->uncommitted.begin(); it != session->uncommitted.end(); ++it) {
    if (it->path == path) {
      session->uncommitted.erase(it);
      return;
    }
  }
}

bool uncommitted_identity(const register_session* session, const wchar_t* path,
                          platform_file_identity* out_identity) {
  for (const uncommitted_file& file : session->uncommitted) {
    if (file.path == path) {
      *out_identity = file.identity;
      return true;
    }
  }
  return false;
}

bool still_the_file(const wchar_t* path, const platform_file_identity& identity) {
  platform_file_identity current;
  return platform_identity_of_path(path, &current) && platform_same_file(current, identity);
}
