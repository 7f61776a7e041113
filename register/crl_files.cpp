#include "register/crl_files.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "engine/ca_loading.h"
#include "platform/cp1250.h"
#include "register/utc_time.h"

namespace {

bool starts_with(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// textlane.crl.pem, or a backup of either form: what a folder holds once a CRL was published.
bool is_earlier_crl_file(const std::wstring& name) {
  const std::wstring pem = CRL_PEM_FILE_NAME;
  if (name == pem) {
    return true;
  }
  for (const std::wstring& published : {pem, std::wstring(CRL_FILE_NAME)}) {
    const std::wstring backup_prefix = published + L".";
    if (starts_with(name, backup_prefix) && name.size() > backup_prefix.size() &&
        name[backup_prefix.size()] >= L'0' && name[backup_prefix.size()] <= L'9') {
      return true;
    }
  }
  return false;
}

bool fail_reading(gen_error* error, const char* detail) {
  set_gen_error(error, read_crl_step(), detail);
  return false;
}

// Without the current CRL, its revocations would be lost on the next publication.
bool check_nothing_was_published(const crl_paths& paths, gen_error* error) {
  std::vector<std::wstring> names;
  if (!platform_list_folder(paths.folder, &names)) {
    return fail_reading(error, std::strerror(errno));
  }
  for (const std::wstring& name : names) {
    if (is_earlier_crl_file(name)) {
      return fail_reading(error, CP1250("chybí soubor textlane.crl, ve složce CRL jsou jen jeho "
                                        "zálohy nebo podoba PEM; obnovte ho ze zálohy"));
    }
  }
  return true;
}

// Our own plain file, read whole, with the identity it had while it was read.
bool read_published_file(const wchar_t* path, published_file* out_file, gen_error* error) {
  switch (platform_inspect_path(path)) {
    case path_kind::absent:
      return true;
    case path_kind::other:
      return fail_reading(error, CP1250("na místě seznamu je odkaz, složka nebo cizí soubor"));
    case path_kind::own_plain_file:
      break;
  }
  platform_file_identity before;
  platform_file_identity after;
  file_read_failure failure = file_read_failure::none;
  out_file->contents =
      platform_identity_of_path(path, &before)
          ? read_regular_file(path, CRL_FILE_SIZE_LIMIT, &out_file->contents_len, &failure)
          : nullptr;
  if (out_file->contents == nullptr) {
    return fail_reading(error, CP1250("soubor nelze přečíst nebo je příliš velký"));
  }
  if (!platform_identity_of_path(path, &after) || !platform_same_file(before, after)) {
    return fail_reading(error, CP1250("soubor byl během čtení nahrazen"));
  }
  out_file->present = true;
  out_file->identity = after;
  return true;
}

}  // namespace

const char* read_crl_step() { return CP1250("Načtení seznamu zrušených certifikátů"); }

bool compose_crl_paths(const wchar_t* output_folder, crl_paths* out_paths) {
  return platform_path_in_folder(out_paths->folder, output_folder, CRL_FOLDER_NAME) &&
         platform_path_in_folder(out_paths->der, out_paths->folder, CRL_FILE_NAME) &&
         platform_path_in_folder(out_paths->pem, out_paths->folder, CRL_PEM_FILE_NAME) &&
         platform_path_in_folder(out_paths->der_temporary, out_paths->folder, CRL_FILE_NAME,
                                 TEMPORARY_SUFFIX) &&
         platform_path_in_folder(out_paths->pem_temporary, out_paths->folder, CRL_PEM_FILE_NAME,
                                 TEMPORARY_SUFFIX);
}

void release_published_crl(published_crl* published) {
  X509_CRL_free(published->crl);
  published->crl = nullptr;
  for (published_file* file : {&published->der, &published->pem}) {
    OPENSSL_free(file->contents);
    *file = published_file{};
  }
}

bool crl_issued_by(X509_CRL* crl, X509* ca_certificate) {
  EVP_PKEY* ca_key = X509_get0_pubkey(ca_certificate);
  const bool ours =
      ca_key != nullptr &&
      X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(ca_certificate)) == 0 &&
      X509_CRL_verify(crl, ca_key) == 1;
  ERR_clear_error();
  return ours;
}

BIGNUM* crl_number(X509_CRL* crl) {
  auto* number =
      static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl, NID_crl_number, nullptr, nullptr));
  BIGNUM* value = number != nullptr ? ASN1_INTEGER_to_BN(number, nullptr) : nullptr;
  ASN1_INTEGER_free(number);
  return value;
}

bool read_published_crl(const crl_paths& paths, X509* ca_certificate, bool with_pem,
                        published_crl* out_published, gen_error* error) {
  if (!platform_file_exists(paths.folder)) {
    return true;
  }
  if (!platform_is_own_folder(paths.folder)) {
    return fail_reading(error, CP1250("na místě složky CRL je odkaz, soubor nebo cizí složka"));
  }
  if (!read_published_file(paths.der, &out_published->der, error)) {
    return false;
  }
  if (!out_published->der.present) {
    return check_nothing_was_published(paths, error);
  }
  const unsigned char* der = out_published->der.contents;
  out_published->crl =
      d2i_X509_CRL(nullptr, &der, static_cast<long>(out_published->der.contents_len));
  if (out_published->crl == nullptr) {
    return fail_reading(error, CP1250("soubor textlane.crl není seznam zrušených certifikátů"));
  }
  if (!crl_issued_by(out_published->crl, ca_certificate)) {
    return fail_reading(error,
                        CP1250("seznam nepodepsala tato certifikační autorita, nelze ho rozšířit"));
  }
  return !with_pem || read_published_file(paths.pem, &out_published->pem, error);
}

void describe_crl(X509_CRL* crl, int64_t now, crl_status* out_status) {
  *out_status = crl_status{};
  out_status->published = true;
  BIGNUM* number = crl_number(crl);
  char* decimal = number != nullptr ? BN_bn2dec(number) : nullptr;
  out_status->number = decimal != nullptr ? decimal : "";
  OPENSSL_free(decimal);
  BN_free(number);
  seconds_of_asn1_time(X509_CRL_get0_lastUpdate(crl), &out_status->this_update);
  const ASN1_TIME* next_update = X509_CRL_get0_nextUpdate(crl);
  if (next_update != nullptr && seconds_of_asn1_time(next_update, &out_status->next_update)) {
    out_status->lapsed = out_status->next_update <= now;
    out_status->lapses_soon =
        !out_status->lapsed &&
        out_status->next_update - now <= REGISTER_CRL_WARNING_DAYS * SECONDS_PER_DAY;
  }
  const STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
  out_status->revoked_count =
      revoked != nullptr ? static_cast<std::size_t>(sk_X509_REVOKED_num(revoked)) : 0;
}
