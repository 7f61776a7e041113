/*
 * Rewrites cakey.pass in place into its system-protected form, after proving the passphrase before
 * and after the change. protect_ca_passphrase first composes the four paths. It then takes the
 * plain passphrase from the request or from the file and checks that it opens the CA key. Next it
 * protects the passphrase, reads the protected bytes back as issuance would and opens the key with
 * the result. Only then are the bytes committed over cakey.pass through a temporary file. Each
 * step records its own failure in `error` and ends the chain, and the stack copy of the passphrase
 * is cleansed on every path.
 */
#include "engine/passphrase_protection.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <openssl/bio.h>
#include <openssl/crypto.h>

#include "engine/ca_file_names.h"
#include "engine/ca_loading.h"
#include "engine/file_commit.h"
#include "engine/passphrase_file.h"
#include "platform/cp1250.h"

namespace {

// Appended to cakey.pass's own name, so the temporary file is written in the CA folder beside the
// file it replaces.
constexpr wchar_t TEMPORARY_SUFFIX[] = L".tmp";

const char* protect_step() { return CP1250("Ochrana hesla klíče certifikační autority"); }
const char* check_step() { return CP1250("Kontrola chráněného hesla klíče certifikační autority"); }

struct protection_paths {
  platform_path cert;
  platform_path key;
  platform_path passphrase;
  platform_path temporary;
};

// A failure of any one of the four compositions is reported as a CA folder path that is too long,
// under the protection step.
bool compose_paths(const wchar_t* ca_folder, protection_paths* out_paths, gen_error* error) {
  if (platform_path_in_folder(out_paths->cert, ca_folder, CA_CERT_FILE_NAME) &&
      platform_path_in_folder(out_paths->key, ca_folder, CA_KEY_FILE_NAME) &&
      platform_path_in_folder(out_paths->passphrase, ca_folder, CA_PASSPHRASE_FILE_NAME) &&
      platform_path_in_folder(out_paths->temporary, ca_folder, CA_PASSPHRASE_FILE_NAME,
                              TEMPORARY_SUFFIX)) {
    return true;
  }
  set_gen_error(error, protect_step(),
                CP1250("cesta ke složce certifikační autority je příliš dlouhá"));
  return false;
}

// The passphrase must open the CA key and the key must belong to the CA certificate.
bool opens_ca_key(const protection_paths& paths, const char* passphrase, gen_error* error) {
  ca_material ca;
  ca.passphrase = passphrase;
  // The certificate is loaded first and the key into the same material; && stops at the first
  // failure, whose reason stays in `error`.
  const bool opened =
      load_ca_certificate(&ca, paths.cert, error) && load_ca_key(&ca, paths.key, error);
  // Released whether loading succeeded or not, so a load that stopped halfway frees what it had
  // taken.
  release_ca_material(&ca);
  return opened;
}

bool protect(const char* passphrase, protection_scope scope,
             std::vector<unsigned char>* out_contents, gen_error* error) {
  if (protected_passphrase_contents(passphrase, scope, out_contents)) {
    return true;
  }
  // errno is read right after the failed call; ENOSYS gets the message that the passphrase stays
  // unprotected, any other code its system text.
  set_gen_error(error, protect_step(),
                errno == ENOSYS ? CP1250("tento systém nemá ochranu dat, heslo zůstává nechráněné")
                                : std::strerror(errno));
  return false;
}

// The protected form, read as issuance will read it, gives the same passphrase and opens the key.
bool check_protected_form(const protection_paths& paths, const std::vector<unsigned char>& contents,
                          const char* passphrase, gen_error* error) {
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  // A separate gen_error collects the reason for a failed read or key load, which becomes the
  // detail under check_step; an empty message after a failure means the form or the passphrase did
  // not match.
  gen_error check{message, details};
  char opened[CA_KEY_PASSPHRASE_SIZE] = {};
  passphrase_form form = passphrase_form::plain;
  // The bytes must read back in the protected form, not merely parse. All 33 bytes, terminator
  // included, are compared with CRYPTO_memcmp, whose time does not depend on where they differ.
  const bool same =
      ca_passphrase_from_contents(contents.data(), contents.size(), opened, &form, &check) &&
      form == passphrase_form::protected_by_system &&
      CRYPTO_memcmp(opened, passphrase, CA_KEY_PASSPHRASE_SIZE) == 0;
  // The key is opened with the passphrase recovered from the blob, not the caller's, so the stored
  // form itself is shown to work.
  const bool opens = same && opens_ca_key(paths, opened, &check);
  OPENSSL_cleanse(opened, sizeof opened);
  if (opens) {
    return true;
  }
  set_gen_error(error, check_step(),
                message[0] != '\0' ? message : CP1250("chráněná podoba dává jiné heslo"));
  return false;
}

passphrase_protection_result commit(const protection_paths& paths, const wchar_t* ca_folder,
                                    const std::vector<unsigned char>& contents,
                                    replaced_bytes* out_plain_bytes, gen_error* error) {
  // BIO_new_mem_buf reads the vector's bytes in place without copying; the BIO is freed before
  // `contents` goes out of scope.
  BIO* bio = BIO_new_mem_buf(contents.data(), static_cast<int>(contents.size()));
  if (bio == nullptr) {
    set_gen_error(error, CP1250("Zápis chráněného hesla klíče"), GEN_ERROR_OPENSSL_REASON);
    return passphrase_protection_result::failed;
  }
  const replacing_commit_steps steps{CP1250("Zápis chráněného hesla klíče"),
                                     CP1250("Uložení chráněného hesla klíče")};
  replacing_outcome outcome;
  const bool committed = commit_replacing_file(bio, paths.temporary, paths.passphrase, ca_folder,
                                               steps, &outcome, error);
  BIO_free(bio);
  *out_plain_bytes = outcome.earlier;
  if (committed) {
    return passphrase_protection_result::protected_now;
  }
  // A replacement whose folder flush failed still counts as protected, though not durably; without
  // a replacement cakey.pass is as it was.
  return outcome.replaced ? passphrase_protection_result::protected_unflushed
                          : passphrase_protection_result::failed;
}

enum class passphrase_source { plain, already_protected, failed };

// The plain passphrase from the operator, or else from cakey.pass.
passphrase_source take_passphrase(const passphrase_protection_request& request,
                                  const protection_paths& paths, char* out_passphrase,
                                  gen_error* error) {
  // With no operator passphrase, the file's form decides: plain goes on to protection, protected
  // is left alone.
  if (request.passphrase == nullptr) {
    passphrase_form form = passphrase_form::plain;
    if (!read_ca_passphrase_file(paths.passphrase, out_passphrase, &form, error)) {
      return passphrase_source::failed;
    }
    return form == passphrase_form::plain ? passphrase_source::plain
                                          : passphrase_source::already_protected;
  }
  const auto* given = reinterpret_cast<const unsigned char*>(request.passphrase);
  if (!is_valid_plain_passphrase(given, std::strlen(request.passphrase))) {
    set_gen_error(error, protect_step(),
                  CP1250("heslo musí mít 32 písmen bez diakritiky a číslic"));
    return passphrase_source::failed;
  }
  // Only the first 32 characters are copied, so a trailing line end that is_valid_plain_passphrase
  // accepts is dropped: 32 characters plus "\r\n" become 32 characters and a terminator.
  std::memcpy(out_passphrase, request.passphrase, CA_KEY_PASSPHRASE_SIZE - 1);
  out_passphrase[CA_KEY_PASSPHRASE_SIZE - 1] = '\0';
  return passphrase_source::plain;
}

}  // namespace

passphrase_protection_result protect_ca_passphrase(const passphrase_protection_request& request,
                                                   replaced_bytes* out_plain_bytes,
                                                   gen_error* error) {
  *out_plain_bytes = replaced_bytes::left;
  protection_paths paths;
  char passphrase[CA_KEY_PASSPHRASE_SIZE] = {};
  std::vector<unsigned char> contents;
  passphrase_protection_result result = passphrase_protection_result::failed;
  if (compose_paths(request.ca_folder, &paths, error)) {
    // A passphrase given by the operator takes the plain branch without reading cakey.pass, so
    // even a protected file is replaced once that passphrase opens the key.
    switch (take_passphrase(request, paths, passphrase, error)) {
      case passphrase_source::already_protected:
        result = passphrase_protection_result::already_protected;
        break;
      case passphrase_source::plain:
        // Nothing is written until both checks against the key have passed, so a failure in any of
        // the three leaves cakey.pass untouched.
        if (opens_ca_key(paths, passphrase, error) &&
            protect(passphrase, request.scope, &contents, error) &&
            check_protected_form(paths, contents, passphrase, error)) {
          result = commit(paths, request.ca_folder, contents, out_plain_bytes, error);
        }
        break;
      case passphrase_source::failed:
        break;
    }
  }
  OPENSSL_cleanse(passphrase, sizeof passphrase);
  return result;
}
