#include "register/crl_commit.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "engine/ca_loading.h"
#include "engine/output_commit.h"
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
  platform_file_identity identity;  // of the new file, once written
  platform_path backup = {};        // where the earlier form is copied to
  bool in_place = false;
};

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

// A crashed run's temporary file, or whatever was planted under its name, gives way (a link as
// a link); a folder under the name stays and makes the exclusive create fail.
bool write_temporary(register_session* session, crl_form* form) {
  platform_remove(form->temporary);
  if (!write_uncommitted_file(session, form->bio, form->temporary, register_step::write_crl)) {
    return false;
  }
  form->identity = find_uncommitted_file(session, form->temporary)->identity;
  return true;
}

// What the disk gives back through the hold is exactly what was written, and it is the CRL that
// was built.
bool read_back_and_verify(register_session* session, const crl_form& form, bool pem) {
  char* written = nullptr;
  const long written_len = BIO_get_mem_data(form.bio, &written);
  const auto expected_len = static_cast<std::size_t>(written_len);
  std::vector<unsigned char> contents;
  const uncommitted_file* file = find_uncommitted_file(session, form.temporary);
  // One byte more than written, so that a file that grew is seen to differ.
  const bool same_bytes =
      file != nullptr && read_uncommitted_file(*file, expected_len + 1, &contents) &&
      contents.size() == expected_len && std::memcmp(contents.data(), written, expected_len) == 0;
  X509_CRL* read_back = nullptr;
  if (same_bytes) {
    BIO* bio = BIO_new_mem_buf(contents.data(), static_cast<int>(expected_len));
    const unsigned char* der = contents.data();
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
bool keep_copy(register_session* session, const crl_paths& paths, int64_t now, wchar_t* out_copy) {
  for (int attempt = 1; attempt <= BACKUP_NAME_ATTEMPTS; ++attempt) {
    if (!compose_crl_copy_path(out_copy, paths.folder, now, attempt)) {
      return fail(session, register_step::write_crl, register_text_cp1250(IDS_PATH_TOO_LONG));
    }
    if (platform_inspect_path(out_copy) != path_kind::absent) {
      continue;
    }
    const crl_form copy{out_copy, nullptr, session->der_bio, nullptr, {}};
    return write_uncommitted_file(session, session->der_bio, out_copy, register_step::write_crl) &&
           read_back_and_verify(session, copy, /*pem=*/false);
  }
  return fail(session, register_step::write_crl, register_text_cp1250(IDS_BACKUP_NAMES_TAKEN));
}

// Copies of the earlier forms under one time-stamped suffix that neither name has taken yet.
// They stay uncommitted until a new form is in place, so that a failure before leaves no trace.
bool back_up_earlier(register_session* session, crl_form* forms, std::size_t count, int64_t now) {
  for (int attempt = 1; attempt <= BACKUP_NAME_ATTEMPTS; ++attempt) {
    bool free = true;
    for (std::size_t i = 0; i < count; ++i) {
      if (!compose_time_stamped_path(forms[i].backup, forms[i].final, now, attempt)) {
        return fail(session, register_step::back_up_crl, register_text_cp1250(IDS_PATH_TOO_LONG));
      }
      free = free && platform_inspect_path(forms[i].backup) == path_kind::absent;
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
      const bool written = copy != nullptr && write_uncommitted_file(session, copy, forms[i].backup,
                                                                     register_step::back_up_crl);
      BIO_free(copy);
      if (!written) {
        return false;
      }
    }
    return true;
  }
  return fail(session, register_step::back_up_crl, register_text_cp1250(IDS_BACKUP_NAMES_TAKEN));
}

// The earlier file is replaced only while it is still the one that was read and backed up; where
// there was none, nothing may have appeared meanwhile.
bool put_in_place(register_session* session, crl_form* form) {
  const bool replacing = form->earlier->present;
  if (replacing && !still_the_file(form->final, form->earlier->identity)) {
    return fail(session, register_step::save_crl, CP1250("předchozí soubor byl mezitím nahrazen"));
  }
  if (commit_uncommitted_file(session, form->temporary, form->final, replacing) != 0) {
    return fail(session, register_step::save_crl, std::strerror(errno));
  }
  form->in_place = true;
  return true;
}

// Puts the earlier form back where the new one was put in place and still is. The failure that
// led here stays the one reported; what this step meets is left out of it.
void take_back(crl_form* form) {
  if (!form->in_place || !still_the_file(form->final, form->identity)) {
    return;
  }
  if (!form->earlier->present) {
    platform_remove(form->final);
    return;
  }
  char message[GEN_ERROR_MESSAGE_SIZE];
  char details[GEN_ERROR_DETAILS_SIZE];
  gen_error unreported{message, details};
  platform_file_identity restored_identity;
  platform_held_file* restored = nullptr;
  BIO* copy =
      BIO_new_mem_buf(form->earlier->contents, static_cast<int>(form->earlier->contents_len));
  platform_remove(form->temporary);
  if (copy != nullptr &&
      write_mem_bio_file(copy, form->temporary, &unreported,
                         register_step_text(register_step::save_crl), &restored_identity,
                         &restored) == 1 &&
      platform_rename_held_file_replacing(restored, form->final) != 0) {
    platform_remove_held_file(restored);
  }
  platform_release_file(restored);
  BIO_free(copy);
}

}  // namespace

bool commit_crl(register_session* session, const crl_paths& paths, int64_t now,
                written_files* out_published) {
  crl_form forms[] = {
      {paths.der_temporary, paths.der, nullptr, &session->published.der, {}},
      {paths.pem_temporary, paths.pem, nullptr, &session->published.pem, {}},
  };
  if (!prepare_folder(session, paths) || !encode(session)) {
    return false;
  }
  forms[0].bio = session->der_bio;
  forms[1].bio = session->pem_bio;
  platform_path copy = {};
  platform_path recovered_copy = {};
  if (!write_temporary(session, &forms[0]) || !write_temporary(session, &forms[1]) ||
      !read_back_and_verify(session, forms[0], /*pem=*/false) ||
      !read_back_and_verify(session, forms[1], /*pem=*/true) ||
      !back_up_earlier(session, forms, 2, now)) {
    return false;
  }
  const bool published =
      put_in_place(session, &forms[0]) && put_in_place(session, &forms[1]) &&
      keep_copy(session, paths, now, copy) &&
      (session->recovered_this_update == 0 ||
       keep_copy(session, paths, session->recovered_this_update, recovered_copy)) &&
      (platform_flush_folder(paths.folder) == 0 ||
       fail(session, register_step::save_crl, std::strerror(errno)));
  if (forms[0].in_place) {
    // The earlier CRL's copies stay, whatever follows: they may be all that is left of it.
    for (const crl_form& form : forms) {
      forget_uncommitted_file(session, form.backup);
    }
  }
  if (!published) {
    take_back(&forms[1]);
    take_back(&forms[0]);
    return false;
  }
  forget_uncommitted_file(session, copy);
  forget_uncommitted_file(session, recovered_copy);
  out_published->push_back(paths.der);
  out_published->push_back(paths.pem);
  return true;
}
