#include "register/register_session.h"

#include <cerrno>
#include <string>

#include <openssl/err.h>

#include "engine/ca_file_names.h"
#include "engine/output_commit.h"
#include "platform/cp1250.h"
#include "register/register_texts.h"

register_session::~register_session() {
  for (const uncommitted_file& file : uncommitted) {
    platform_remove_held_file(file.held);
    platform_release_file(file.held);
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
    ansi_folder[0] = '\0';
  }
  const std::string detail = std::string(CP1250("výstupní složka neexistuje: ")) + ansi_folder;
  return register_failure(session->error, register_step::read_output_folder, detail.c_str());
}

bool lock_output_folder(register_session* session, const wchar_t* output_folder,
                        register_step step) {
  std::string detail;
  session->lock = take_output_folder_lock(output_folder, &detail);
  return session->lock != nullptr || register_failure(session->error, step, detail.c_str());
}

bool write_uncommitted_file(register_session* session, BIO* bio, const wchar_t* path,
                            register_step step) {
  uncommitted_file file{path, {}, nullptr};
  if (write_mem_bio_file(bio, path, session->error, register_step_text(step), &file.identity,
                         &file.held) != 1) {
    return false;
  }
  session->uncommitted.push_back(std::move(file));
  return true;
}

uncommitted_file* find_uncommitted_file(register_session* session, const wchar_t* path) {
  for (uncommitted_file& file : session->uncommitted) {
    if (file.path == path) {
      return &file;
    }
  }
  return nullptr;
}

bool read_uncommitted_file(const uncommitted_file& file, std::size_t capacity,
                           std::vector<unsigned char>* out_contents) {
  out_contents->resize(capacity);
  std::size_t len = 0;
  if (!platform_read_held_file(file.held, out_contents->data(), capacity, &len)) {
    return false;
  }
  out_contents->resize(len);
  return true;
}

int commit_uncommitted_file(register_session* session, const wchar_t* path, const wchar_t* to,
                            bool replacing) {
  uncommitted_file* file = find_uncommitted_file(session, path);
  if (file == nullptr) {
    errno = ENOENT;
    return -1;
  }
  const int renamed = replacing ? platform_rename_held_file_replacing(file->held, to)
                                : platform_rename_held_file(file->held, to);
  if (renamed == 0) {
    forget_uncommitted_file(session, path);
  }
  return renamed;
}

void forget_uncommitted_file(register_session* session, const wchar_t* path) {
  for (auto it = session->uncommitted.begin(); it != session->uncommitted.end(); ++it) {
    if (it->path == path) {
      platform_release_file(it->held);
      session->uncommitted.erase(it);
      return;
    }
  }
}

bool still_the_file(const wchar_t* path, const platform_file_identity& identity) {
  platform_file_identity current;
  return platform_identity_of_path(path, &current) && platform_same_file(current, identity);
}
