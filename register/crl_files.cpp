#include "register/crl_files.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "engine/file_reading.h"
#include "platform/cp1250.h"
#include "register/register_steps.h"
#include "register/register_texts.h"
#include "register/utc_time.h"

namespace {

constexpr std::size_t TIME_SUFFIX_SIZE = 40;

bool starts_with(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::wstring& text, const std::wstring& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// textlane.crl.pem, a backup of either form or a copy: what a folder holds once a CRL was
// published, besides textlane.crl itself.
bool is_earlier_crl_file(const std::wstring& name) {
  const std::wstring pem = CRL_PEM_FILE_NAME;
  if (name == pem) {
    return true;
  }
  for (const std::wstring& published : {pem, std::wstring(CRL_FILE_NAME)}) {
    const std::wstring backup_prefix = published + L".";
    if (starts_with(name, backup_prefix) && name.size() > backup_prefix.size() &&
        is_digit(name[backup_prefix.size()])) {
      return true;
    }
  }
  const std::wstring copy_prefix = CRL_COPY_PREFIX;
  return starts_with(name, copy_prefix) && ends_with(name, CRL_COPY_SUFFIX) &&
         name.size() > copy_prefix.size() && is_digit(name[copy_prefix.size()]);
}

std::wstring time_suffix(int64_t now, int attempt) {
  char suffix[TIME_SUFFIX_SIZE];
  if (attempt == 1) {
    std::snprintf(suffix, sizeof suffix, "%" PRId64, now);
  } else {
    std::snprintf(suffix, sizeof suffix, "%" PRId64 "-%d", now, attempt);
  }
  return std::wstring(suffix, suffix + std::strlen(suffix));
}

bool fail_reading(gen_error* error, const char* detail) {
  return register_failure(error, register_step::read_crl, detail);
}

// Longer runs of digits would not fit the time; such a name carries none.
constexpr std::size_t TIME_DIGITS_LIMIT = 18;
constexpr std::size_t ATTEMPT_DIGITS_LIMIT = 9;

// "<digits>" or "<digits>-<digits>", each run at most `limit` long: false for anything else.
bool parse_time_suffix(const std::wstring& text, int64_t* out_time) {
  const std::size_t dash = text.find(L'-');
  const std::wstring time = text.substr(0, dash);
  const std::wstring attempt = dash == std::wstring::npos ? L"0" : text.substr(dash + 1);
  for (const auto& [digits, limit] :
       {std::pair{&time, TIME_DIGITS_LIMIT}, std::pair{&attempt, ATTEMPT_DIGITS_LIMIT}}) {
    if (digits->empty() || digits->size() > limit ||
        !std::all_of(digits->begin(), digits->end(), is_digit)) {
      return false;
    }
  }
  *out_time = 0;
  for (const wchar_t c : time) {
    *out_time = *out_time * 10 + (c - L'0');
  }
  return true;
}

// The publishing clock's time that a backup's or a copy's name carries: "<name>.<time>[-n]" or
// "textlane-<time>[-n].crl". False for textlane.crl.pem and for any name that carries none in
// that form: such a file could hold anything and is read.
bool time_in_name(const std::wstring& name, int64_t* out_time) {
  const std::wstring pem_backup = std::wstring(CRL_PEM_FILE_NAME) + L".";
  const std::wstring der_backup = std::wstring(CRL_FILE_NAME) + L".";
  const std::wstring copy_prefix = CRL_COPY_PREFIX;
  const std::wstring copy_suffix = CRL_COPY_SUFFIX;
  if (starts_with(name, pem_backup)) {
    return parse_time_suffix(name.substr(pem_backup.size()), out_time);
  }
  if (starts_with(name, der_backup)) {
    return parse_time_suffix(name.substr(der_backup.size()), out_time);
  }
  if (starts_with(name, copy_prefix) && ends_with(name, copy_suffix) &&
      name.size() > copy_prefix.size() + copy_suffix.size()) {
    return parse_time_suffix(
        name.substr(copy_prefix.size(), name.size() - copy_prefix.size() - copy_suffix.size()),
        out_time);
  }
  return false;
}

// One of the other CRL forms in the folder that verifies against the CA.
struct other_crl {
  std::wstring name;
  X509_CRL* crl;
  bool der;  // read as DER: it can be copied over textlane.crl as it is
};

// The other CRL forms read from the folder, and the files at CRL names that are none of ours.
struct other_crls {
  other_crls() = default;
  ~other_crls() {
    for (other_crl& other : verified) {
      X509_CRL_free(other.crl);
    }
  }
  other_crls(const other_crls&) = delete;
  other_crls& operator=(const other_crls&) = delete;

  std::vector<other_crl> verified;
  std::vector<std::wstring> ignored;
};

// DER or PEM, whatever the name says: a backup is named after the form it was.
X509_CRL* parse_crl(const unsigned char* contents, std::size_t len, bool* out_der) {
  const unsigned char* der = contents;
  X509_CRL* crl = d2i_X509_CRL(nullptr, &der, static_cast<long>(len));
  *out_der = crl != nullptr;
  if (crl == nullptr) {
    BIO* bio = BIO_new_mem_buf(contents, static_cast<int>(len));
    crl = bio != nullptr ? PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
  }
  ERR_clear_error();
  return crl;
}

// A file that is not our own plain file, cannot be read or does not verify is no evidence of a
// revocation: null.
X509_CRL* read_verified_crl(const wchar_t* path, X509* ca_certificate, bool* out_der) {
  if (platform_inspect_path(path) != path_kind::own_plain_file) {
    return nullptr;
  }
  std::size_t len = 0;
  file_read_failure failure = file_read_failure::none;
  unsigned char* contents = read_regular_file(path, CRL_FILE_SIZE_LIMIT, &len, &failure);
  X509_CRL* crl = contents != nullptr ? parse_crl(contents, len, out_der) : nullptr;
  OPENSSL_free(contents);
  if (crl != nullptr && !crl_issued_by(crl, ca_certificate)) {
    X509_CRL_free(crl);
    crl = nullptr;
  }
  return crl;
}

// The CRL forms in the folder but textlane.crl: with `since`, only those whose name does not say
// that they were published or replaced before that time (the publishing clock's time is in each
// backup's and copy's name, and no CRL is issued before its predecessor), so that a register with
// years of history reads a handful of files; without it, all of them.
bool read_other_crls(const crl_paths& paths, X509* ca_certificate, const int64_t* since,
                     other_crls* out, gen_error* error) {
  std::vector<std::wstring> names;
  if (!platform_list_folder(paths.folder, &names)) {
    return fail_reading(error, std::strerror(errno));
  }
  std::sort(names.begin(), names.end());
  for (const std::wstring& name : names) {
    int64_t named_time = 0;
    platform_path path;
    if (!is_earlier_crl_file(name) ||
        (since != nullptr && time_in_name(name, &named_time) && named_time < *since) ||
        !platform_path_in_folder(path, paths.folder, name.c_str())) {
      continue;
    }
    bool der = false;
    X509_CRL* crl = read_verified_crl(path, ca_certificate, &der);
    if (crl != nullptr) {
      out->verified.push_back({name, crl, der});
    } else {
      out->ignored.push_back(name);
    }
  }
  return true;
}

// -1, 0 or 1 as a's number is below, equal to or above b's; no number counts as below any.
int compare_numbers(X509_CRL* a, X509_CRL* b) {
  BIGNUM* first = crl_number(a);
  BIGNUM* second = crl_number(b);
  const int order = first == nullptr    ? (second == nullptr ? 0 : -1)
                    : second == nullptr ? 1
                                        : BN_cmp(first, second);
  BN_free(first);
  BN_free(second);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// The newest: the highest number, then the DER form (it can be copied over textlane.crl as it
// is), then the later this update.
bool newer_than(const other_crl& a, const other_crl& b) {
  const int numbers = compare_numbers(a.crl, b.crl);
  if (numbers != 0) {
    return numbers > 0;
  }
  if (a.der != b.der) {
    return a.der;
  }
  return ASN1_TIME_compare(X509_CRL_get0_lastUpdate(a.crl), X509_CRL_get0_lastUpdate(b.crl)) > 0;
}

// True when `crl` holds an entry that `published` lacks.
bool holds_entry_missing_from(X509_CRL* crl, X509_CRL* published) {
  const STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(crl);
  for (int i = 0; i < sk_X509_REVOKED_num(entries); ++i) {
    X509_REVOKED* match = nullptr;
    if (X509_CRL_get0_by_serial(
            published, &match, X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(entries, i))) !=
        1) {
      return true;
    }
  }
  return false;
}

std::string ansi_name(const std::wstring& name) {
  char ansi[PLATFORM_PATH_SIZE];
  return platform_wide_to_ansi(name.c_str(), ansi, static_cast<int>(sizeof ansi)) != 0
             ? std::string(ansi)
             : std::string();
}

// Null when there is none.
const other_crl* newest_of(const std::vector<other_crl>& crls) {
  const other_crl* newest = nullptr;
  for (const other_crl& other : crls) {
    if (newest == nullptr || newer_than(other, *newest)) {
      newest = &other;
    }
  }
  return newest;
}

// What the published CRL does not answer for: the newest CRL with a higher number, else the
// newest holding an entry it lacks; null when it answers for all.
const other_crl* newer_than_published(const std::vector<other_crl>& others, X509_CRL* published) {
  const other_crl* newest = newest_of(others);
  if (newest != nullptr && compare_numbers(newest->crl, published) > 0) {
    return newest;
  }
  const other_crl* holding_more = nullptr;
  for (const other_crl& other : others) {
    if (holds_entry_missing_from(other.crl, published) &&
        (holding_more == nullptr || newer_than(other, *holding_more))) {
      holding_more = &other;
    }
  }
  return holding_more;
}

// How `source` becomes textlane.crl again: a DER file is copied over it as it is; a PEM one,
// copied, would not even be read, so the way to convert it is named.
std::string restore_from(const other_crl& source) {
  const std::string name = ansi_name(source.name);
  if (source.der) {
    return name;
  }
  return name + CP1250(" převodem do podoby DER (ve složce CRL: openssl crl -in ") + name +
         " -outform DER -out textlane.crl)";
}

bool refuse_older_crl(const other_crl& newest, gen_error* error) {
  const std::string detail =
      std::string(CP1250("soubor textlane.crl je starší než jiný seznam této certifikační "
                         "autority ve složce CRL, nelze ho rozšířit; obnovte ho ze souboru ")) +
      restore_from(newest);
  return fail_reading(error, detail.c_str());
}

// A CRL put back from an earlier one would be extended as if it were the newest, and the
// revocations after it lost: the published CRL must be the newest of all and hold every entry
// any of them holds. Only what could be newer is read; should something be, the whole folder is
// read for the newest file to restore (a CRL recovered from a clock that ran ahead was issued
// before the one it replaced, and so was whatever followed it).
bool check_published_is_newest(const crl_paths& paths, X509* ca_certificate, X509_CRL* published,
                               std::vector<std::wstring>* out_ignored, gen_error* error) {
  int64_t issued = 0;
  const bool dated = seconds_of_asn1_time(X509_CRL_get0_lastUpdate(published), &issued);
  other_crls candidates;
  if (!read_other_crls(paths, ca_certificate, dated ? &issued : nullptr, &candidates, error)) {
    return false;
  }
  *out_ignored = candidates.ignored;
  const other_crl* newer = newer_than_published(candidates.verified, published);
  if (newer == nullptr) {
    return true;
  }
  other_crls all;
  if (!read_other_crls(paths, ca_certificate, nullptr, &all, error)) {
    return false;
  }
  const other_crl* newest = newer_than_published(all.verified, published);
  return refuse_older_crl(newest != nullptr ? *newest : *newer, error);
}

// Without the current CRL, its revocations would be lost on the next publication: a folder that
// holds a CRL of ours under another name is refused, naming the newest of them to restore.
// Files at CRL names that are none of ours are no such evidence.
bool check_nothing_was_published(const crl_paths& paths, X509* ca_certificate,
                                 std::vector<std::wstring>* out_ignored, gen_error* error) {
  other_crls others;
  if (!read_other_crls(paths, ca_certificate, nullptr, &others, error)) {
    return false;
  }
  *out_ignored = others.ignored;
  const other_crl* newest = newest_of(others.verified);
  if (newest == nullptr) {
    return true;
  }
  const std::string detail =
      CP1250(
          "chybí soubor textlane.crl, ve složce CRL jsou jen jeho zálohy nebo podoba PEM; "
          "obnovte ho ze zálohy, nejnovější je ") +
      restore_from(*newest);
  return fail_reading(error, detail.c_str());
}

// The published CRL cannot be extended (`problem`) and so the last number is unknown: the newest
// CRL of ours elsewhere in the folder is named to restore it from, or, when there is none, what
// is left to do.
bool refuse_unknown_number(const crl_paths& paths, X509* ca_certificate, const char* problem,
                           gen_error* error) {
  other_crls others;
  if (!read_other_crls(paths, ca_certificate, nullptr, &others, error)) {
    return false;
  }
  const other_crl* newest = newest_of(others.verified);
  const std::string detail =
      std::string(problem) +
      (newest != nullptr
           ? CP1250("; obnovte ho ze souboru ") + restore_from(*newest)
           : std::string(CP1250(
                 "; ve složce CRL není jiný seznam této certifikační autority: obnovte ho ze "
                 "zálohy složky CRL, nebo ho přesuňte jinam a vydejte nový seznam (začne číslem "
                 "1, zrušení je pak třeba zopakovat)")));
  return fail_reading(error, detail.c_str());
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

bool compose_time_stamped_path(wchar_t* out_path, const wchar_t* final_path, int64_t now,
                               int attempt) {
  return platform_build_path(out_path, {final_path, L".", time_suffix(now, attempt)});
}

bool compose_crl_copy_path(wchar_t* out_path, const wchar_t* crl_folder, int64_t now, int attempt) {
  const std::wstring name = CRL_COPY_PREFIX + time_suffix(now, attempt) + CRL_COPY_SUFFIX;
  return platform_path_in_folder(out_path, crl_folder, name.c_str());
}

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
  published->ignored.clear();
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
    return fail_reading(error, register_text_cp1250(IDS_CRL_FOLDER_NOT_OURS));
  }
  if (!read_published_file(paths.der, &out_published->der, error)) {
    return false;
  }
  if (!out_published->der.present) {
    return check_nothing_was_published(paths, ca_certificate, &out_published->ignored, error);
  }
  const unsigned char* der = out_published->der.contents;
  X509_CRL* crl = d2i_X509_CRL(nullptr, &der, static_cast<long>(out_published->der.contents_len));
  const char* problem = nullptr;
  if (crl == nullptr) {
    problem = CP1250("soubor textlane.crl není seznam zrušených certifikátů");
  } else if (!crl_issued_by(crl, ca_certificate)) {
    problem = CP1250("seznam nepodepsala tato certifikační autorita, nelze ho rozšířit");
  } else {
    BIGNUM* number = crl_number(crl);
    if (number == nullptr) {
      problem = CP1250("seznam nemá číslo seznamu, nelze ho rozšířit");
    }
    BN_free(number);
  }
  if (problem != nullptr) {
    X509_CRL_free(crl);
    return refuse_unknown_number(paths, ca_certificate, problem, error);
  }
  // Kept from here on, so that a reader can show what servers are given even when the folder
  // holds something newer.
  out_published->crl = crl;
  return check_published_is_newest(paths, ca_certificate, crl, &out_published->ignored, error) &&
         (!with_pem || read_published_file(paths.pem, &out_published->pem, error));
}

void describe_crl(X509_CRL* crl, int64_t now, crl_status* out_status) {
  *out_status = crl_status{};
  out_status->published = true;
  BIGNUM* number = crl_number(crl);
  char* decimal = number != nullptr ? BN_bn2dec(number) : nullptr;
  out_status->number = decimal != nullptr ? decimal : "";
  OPENSSL_free(decimal);
  BN_free(number);
  out_status->starts_in_future =
      seconds_of_asn1_time(X509_CRL_get0_lastUpdate(crl), &out_status->this_update) &&
      out_status->this_update > now;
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
