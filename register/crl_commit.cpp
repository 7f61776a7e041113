#include "register/crl_commit.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "engine/ca_loading.h"
#include "engine/file_commit.h"
#include "platform/cp1250.h"
#include "register/crl_building.h"
#include "register/register_steps.h"
#include "register/register_texts.h"

namespace {

// Backups and copies made within one second get "-2", "-3", ... after the time.
constexpr int BACKUP_NAME_ATTEMPTS = 100;

bool fail(register_session* session, register_step step, const char* detail) {
  return register_failure(session->error, step, detail);
}

// One form on its way: where it is written, where it goes, and what it replaces.
struct crl_form {
  const wchar_t* temporary;
  const wchar_t* final;
  BIO* bio;
  const published_file* earlier;
  staged_file* staged = nullptr;   // the new file, once written
  platform_path backup_path = {};  // where the earlier form is copied to
  staged_file* backup = nullptr;   // the copy, once written
  bool in_place = false;
};

staged_file* stage(register_session* session, BIO* bio, const wchar_t* path, register_step step) {
  return session->files.stage(path, bio, register_step_text(step), session->error);
}

bool prepare_folder(register_session* session, const crl_paths& paths) {
  if (platform_create_directory(paths.folder) == directory_result::failed) {
    return fail(session, register_step::write_crl, std::strerror(errno));
  }
  if (!platform_is_own_folder(paths.folder)) {
    return fail(session, register_step::write_crl, register_text_cp1250(IDS_CRL_FOLDER_NOT_OURS));
  }
  return true;
}

bool encode(register_session* session) {
  session->der_bio = BIO_new(BIO_s_mem());
  session->pem_bio = BIO_new(BIO_s_mem());
  if (session->der_bio == nullptr || session->pem_bio == nullptr ||
      i2d_X509_CRL_bio(session->der_bio, session->next_crl) != 1 ||
      PEM_write_bio_X509_CRL(session->pem_bio, session->next_crl) != 1) {
    return fail(session, register_step::write_crl, GEN_ERROR_OPENSSL_REASON);
  }
  return true;
}

bool write_temporary(register_session* session, crl_form* form) {
  remove_leftover(form->temporary);
  form->staged = stage(session, form->bio, form->temporary, register_step::write_crl);
  return form->staged != nullptr;
}

// What the disk gives back through the hold is exactly what was written, and it is the CRL that
// was built. The bytes compared equal, so the bytes parsed are the disk's.
bool read_back_and_verify(register_session* session, const staged_file& file, BIO* written_bio,
                          bool pem) {
  char* written = nullptr;
  const long written_len = BIO_get_mem_data(written_bio, &written);
  X509_CRL* read_back = nullptr;
  if (file.reads_back(written, static_cast<std::size_t>(written_len))) {
    BIO* bio = BIO_new_mem_buf(written, static_cast<int>(written_len));
    const auto* der = reinterpret_cast<const unsigned char*>(written);
    read_back =
        pem ? (bio != nullptr ? PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr) : nullptr)
            : d2i_X509_CRL(nullptr, &der, written_len);
    BIO_free(bio);
  }
  const bool verified = read_back != nullptr && crl_is_the_one_built(read_back, session->next_crl,
                                                                     session->ca.ca_certificate);
  X509_CRL_free(read_back);
  if (!verified) {
    return fail(session, register_step::check_crl,
                CP1250("zapsaný soubor se liší od vytvořeného seznamu nebo ho nelze ověřit"));
  }
  return true;
}

// The new CRL also under a time-stamped name of its own, kept once it is published: restoring
// both forms from their backups must not leave the newest CRL nowhere in the folder. Written and
// checked as the forms are, once both are in place, so that a reader of the folder never finds
// a CRL newer than the published one; uncommitted until the end.
bool keep_copy(register_session* session, const crl_paths& paths, int64_t now) {
  platform_path copy_path;
  for (int attempt = 1; attempt <= BACKUP_NAME_ATTEMPTS; ++attempt) {
    if (!compose_crl_copy_path(copy_path, paths.folder, now, attempt)) {
      return fail(session, register_step::write_crl, register_text_cp1250(IDS_PATH_TOO_LONG));
    }
    if (platform_inspect_path(copy_path) != path_kind::absent) {
      continue;
    }
    const staged_file* copy = stage(session, session->der_bio, copy_path, register_step::write_crl);
    return copy != nullptr && read_back_and_verify(session, *copy, session->der_bio, /*pem=*/false);
  }
  return fail(session, register_step::write_crl, register_text_cp1250(IDS_BACKUP_NAMES_TAKEN));
}

// Copies of the earlier forms under one time-stamped suffix that neither name has taken yet.
// They stay uncommitted until a new form is in place, so that a failure before leaves no trace.
bool back_up_earlier(register_session* session, crl_form* forms, std::size_t count, int64_t now) {
  for (int attempt = 1; attempt <= BACKUP_NAME_ATTEMPTS; ++attempt) {
    bool free = true;
    for (std::size_t i = 0; i < count; ++i) {
      if (!compose_time_stamped_path(forms[i].backup_path, forms[i].final, now, attempt)) {
        return fail(session, register_step::back_up_crl, register_text_cp1250(IDS_PATH_TOO_LONG));
      }
      free = free && platform_inspect_path(forms[i].backup_path) == path_kind::absent;
    }
    if (!free) {
      continue;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!forms[i].earlier->present) {
        continue;
      }
      BIO* copy = BIO_new_mem_buf(forms[i].earlier->contents,
                                  static_cast<int>(forms[i].earlier->contents_len));
      forms[i].backup = copy != nullptr
                            ? stage(session, copy, forms[i].backup_path, register_step::back_up_crl)
                            : nullptr;
      BIO_free(copy);
      if (forms[i].backup == nullptr) {
        return false;
      }
    }
    return true;
  }
  return fail(session, register_step::back_up_crl, register_text_cp1250(IDS_BACKUP_NAMES_TAKEN));
}

// The earlier file is replaced only while it is still the one that was read and backed up; where
// there was none, nothing may have appeared meanwhile. In place, the new form is committed.
bool put_in_place(register_session* session, crl_form* form) {
  const bool replacing = form->earlier->present;
  if (replacing && !path_bears_file(form->final, form->earlier->identity)) {
    return fail(session, register_step::save_crl, CP1250("předchozí soubor byl mezitím nahrazen"));
  }
  if ((replacing ? form->staged->rename_replacing(form->final)
                 : form->staged->rename(form->final)) != 0) {
    return fail(session, register_step::save_crl, std::strerror(errno));
  }
  form->staged->keep();
  form->in_place = true;
  return true;
}

// Puts the earlier form back where the new one was put in place and still is. The failure that
// led here stays the one reported.
void take_back(register_session* session, const crl_form& form) {
  if (!form.in_place) {
    return;
  }
  const published_file& earlier = *form.earlier;
  session->files.take_back(*form.staged, form.temporary,
                           earlier.present ? earlier.contents : nullptr, earlier.contents_len,
                           register_step_text(register_step::save_crl));
}

}  // namespace

bool commit_crl(register_session* session, const crl_paths& paths, int64_t now,
                written_files* out_published) {
  crl_form forms[] = {
      {paths.der_temporary, paths.der, nullptr, &session->published.der},
      {paths.pem_temporary, paths.pem, nullptr, &session->published.pem},
  };
  if (!prepare_folder(session, paths) || !encode(session)) {
    return false;
  }
  forms[0].bio = session->der_bio;
  forms[1].bio = session->pem_bio;
  if (!write_temporary(session, &forms[0]) || !write_temporary(session, &forms[1]) ||
      !read_back_and_verify(session, *forms[0].staged, forms[0].bio, /*pem=*/false) ||
      !read_back_and_verify(session, *forms[1].staged, forms[1].bio, /*pem=*/true) ||
      !back_up_earlier(session, forms, 2, now)) {
    return false;
  }
  const bool published = put_in_place(session, &forms[0]) && put_in_place(session, &forms[1]) &&
                         keep_copy(session, paths, now) &&
                         (session->recovered_this_update == 0 ||
                          keep_copy(session, paths, session->recovered_this_update)) &&
                         (platform_flush_folder(paths.folder) == 0 ||
                          fail(session, register_step::save_crl, std::strerror(errno)));
  if (forms[0].in_place) {
    // The earlier CRL's copies stay, whatever follows: they may be all that is left of it.
    for (const crl_form& form : forms) {
      if (form.backup != nullptr) {
        form.backup->keep();
      }
    }
  }
  if (!published) {
    take_back(session, forms[1]);
    take_back(session, forms[0]);
    return false;
  }
  // The copies are kept as well.
  session->files.keep_all();
  out_published->push_back(paths.der);
  out_published->push_back(paths.pem);
  return true;
}
