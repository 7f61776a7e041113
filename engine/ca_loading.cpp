#include "engine/ca_loading.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "diag/trace.h"
#include "engine/issuance_run.h"
#include "platform/cp1250.h"
#include "platform/owned_file.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t PASSPHRASE_LENGTH = CA_KEY_PASSPHRASE_SIZE - 1;
constexpr std::size_t MAGIC_LENGTH = sizeof PROTECTED_PASSPHRASE_MAGIC - 1;
// A blob of the system's data protection for 32 bytes takes a few hundred.
constexpr long PASSPHRASE_FILE_SIZE_LIMIT = 4096;

// The entropy that binds a protected passphrase to this use: a blob another program protected,
// or one of ours for another purpose, does not open under it.
constexpr char PROTECTION_PURPOSE[] = "Quillon: CA key passphrase (cakey.pass), form 1";
constexpr wchar_t PROTECTION_DESCRIPTION[] = L"Quillon cakey.pass";

const char* ca_cert_step() { return CP1250("Načtení certifikátu certifikační autority"); }
const char* ca_key_step() { return CP1250("Načtení klíče certifikační autority"); }

bool is_alphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_protected_form(const unsigned char* contents, std::size_t len) {
  return len >= MAGIC_LENGTH &&
         std::memcmp(contents, PROTECTED_PASSPHRASE_MAGIC, MAGIC_LENGTH) == 0;
}

bool fail_passphrase(gen_error* error, const char* detail) {
  set_gen_error(error, ca_key_step(), detail);
  return false;
}

bool take_plain_passphrase(const unsigned char* text, std::size_t len, char* out_passphrase) {
  if (!is_valid_plain_passphrase(text, len)) {
    return false;
  }
  std::memcpy(out_passphrase, text, PASSPHRASE_LENGTH);
  out_passphrase[PASSPHRASE_LENGTH] = '\0';
  return true;
}

// Opens the system's blob after the magic; the passphrase inside must be a plain one.
bool open_protected_passphrase(const unsigned char* contents, std::size_t len, char* out_passphrase,
                               gen_error* error) {
  unsigned char opened[PASSPHRASE_LENGTH + 3];
  std::size_t opened_len = 0;
  const unprotect_result result =
      platform_unprotect_secret(contents + MAGIC_LENGTH, len - MAGIC_LENGTH, PROTECTION_PURPOSE,
                                opened, sizeof opened, &opened_len);
  const bool valid = result == unprotect_result::opened &&
                     take_plain_passphrase(opened, opened_len, out_passphrase);
  OPENSSL_cleanse(opened, sizeof opened);
  if (valid) {
    return true;
  }
  switch (result) {
    case unprotect_result::other_account:
      return fail_passphrase(
          error, CP1250("heslo klíče v cakey.pass je chráněno pro jiný účet nebo jiný počítač"));
    case unprotect_result::unavailable:
      return fail_passphrase(
          error, CP1250("chráněné heslo klíče v cakey.pass lze otevřít jen ve Windows"));
    case unprotect_result::opened:
    case unprotect_result::too_long:
    case unprotect_result::damaged:
      break;
  }
  return fail_passphrase(
      error, CP1250("chráněné heslo klíče v cakey.pass je poškozené nebo patří jinému programu"));
}

// The deployment setting is kept out of the program: it lies in cakey.pass beside the CA key.
bool read_passphrase_setting(ca_material* ca, const wchar_t* ca_key_path, gen_error* error) {
  platform_path path;
  const wchar_t* last_separator = std::wcsrchr(ca_key_path, PLATFORM_PATH_SEPARATOR);
  const std::size_t folder_len =
      last_separator != nullptr ? static_cast<std::size_t>(last_separator - ca_key_path) + 1 : 0;
  if (!platform_build_path(path,
                           {std::wstring_view(ca_key_path, folder_len), CA_PASSPHRASE_FILE_NAME})) {
    return fail_passphrase(error,
                           CP1250("cesta k souboru s heslem klíče (cakey.pass) je příliš dlouhá"));
  }
  passphrase_form form = passphrase_form::plain;
  if (!read_ca_passphrase_file(path, ca->passphrase_setting, &form, error)) {
    return false;
  }
  ca->passphrase = ca->passphrase_setting;
  return true;
}

// A read-only memory BIO over one file's contents; it is freed right after the PEM read.
BIO* open_reading_bio(const unsigned char* contents, std::size_t len) {
  return BIO_new_mem_buf(contents, static_cast<int>(len));
}

void release_reading_bio(ca_material* ca) {
  BIO_free(ca->reading_bio);
  ca->reading_bio = nullptr;
}

}  // namespace

bool is_valid_plain_passphrase(const unsigned char* text, std::size_t len) {
  if (len < PASSPHRASE_LENGTH) {
    return false;
  }
  for (std::size_t i = 0; i < PASSPHRASE_LENGTH; ++i) {
    if (!is_alphanumeric(text[i])) {
      return false;
    }
  }
  const unsigned char* rest = text + PASSPHRASE_LENGTH;
  const std::size_t rest_len = len - PASSPHRASE_LENGTH;
  return rest_len == 0 || (rest_len == 1 && rest[0] == '\n') ||
         (rest_len == 2 && rest[0] == '\r' && rest[1] == '\n');
}

bool ca_passphrase_from_contents(const unsigned char* contents, std::size_t len,
                                 char* out_passphrase, passphrase_form* out_form,
                                 gen_error* error) {
  if (is_protected_form(contents, len)) {
    *out_form = passphrase_form::protected_by_system;
    return open_protected_passphrase(contents, len, out_passphrase, error);
  }
  *out_form = passphrase_form::plain;
  return take_plain_passphrase(contents, len, out_passphrase) ||
         fail_passphrase(error, CP1250("soubor s heslem klíče (cakey.pass) nemá platný obsah"));
}

bool read_ca_passphrase_file(const wchar_t* path, char* out_passphrase, passphrase_form* out_form,
                             gen_error* error) {
  std::size_t len = 0;
  file_read_failure failure = file_read_failure::none;
  unsigned char* contents = read_regular_file(path, PASSPHRASE_FILE_SIZE_LIMIT, &len, &failure);
  bool read = false;
  switch (failure) {
    case file_read_failure::none:
      read = ca_passphrase_from_contents(contents, len, out_passphrase, out_form, error);
      break;
    case file_read_failure::not_opened:
      fail_passphrase(error, CP1250("soubor s heslem klíče (cakey.pass) nelze otevřít"));
      break;
    case file_read_failure::not_regular_or_too_large:
      // A FIFO, device or folder is no file to open; a file too large is no passphrase.
      fail_passphrase(error, errno == EFBIG
                                 ? CP1250("soubor s heslem klíče (cakey.pass) nemá platný obsah")
                                 : CP1250("soubor s heslem klíče (cakey.pass) nelze otevřít"));
      break;
    case file_read_failure::read_error:
      fail_passphrase(error, CP1250("soubor s heslem klíče (cakey.pass) nemá platný obsah"));
      break;
  }
  OPENSSL_clear_free(contents, len);
  return read;
}

bool protected_passphrase_contents(const char* passphrase, protection_scope scope,
                                   std::vector<unsigned char>* out_contents) {
  std::vector<unsigned char> blob;
  if (!platform_protect_secret(passphrase, PASSPHRASE_LENGTH, PROTECTION_PURPOSE,
                               PROTECTION_DESCRIPTION, scope, &blob)) {
    return false;
  }
  out_contents->assign(PROTECTED_PASSPHRASE_MAGIC, PROTECTED_PASSPHRASE_MAGIC + MAGIC_LENGTH);
  out_contents->insert(out_contents->end(), blob.begin(), blob.end());
  return true;
}

ca_secret_exposure inspect_ca_secret_exposure(const wchar_t* ca_folder) {
  ca_secret_exposure exposure;
  platform_path key_path;
  platform_path passphrase_path;
  if (!platform_path_in_folder(key_path, ca_folder, CA_KEY_FILE_NAME) ||
      !platform_path_in_folder(passphrase_path, ca_folder, CA_PASSPHRASE_FILE_NAME)) {
    return exposure;
  }
  exposure.key_readable_by_others = platform_file_readers(key_path) == file_readers::others;
  exposure.passphrase_readable_by_others =
      platform_file_readers(passphrase_path) == file_readers::others;
  if (platform_has_data_protection()) {
    std::size_t len = 0;
    file_read_failure failure = file_read_failure::none;
    unsigned char* contents =
        read_regular_file(passphrase_path, PASSPHRASE_FILE_SIZE_LIMIT, &len, &failure);
    exposure.passphrase_plain = contents != nullptr && !is_protected_form(contents, len);
    OPENSSL_clear_free(contents, len);
  }
  return exposure;
}

unsigned char* read_regular_file(const wchar_t* path, long limit, std::size_t* out_len,
                                 file_read_failure* out_failure) {
  owned_file file(platform_open_regular_file(path));
  if (!file) {
    // EINVAL: a FIFO, device or folder, which would block the read or never end.
    *out_failure = errno == EINVAL ? file_read_failure::not_regular_or_too_large
                                   : file_read_failure::not_opened;
    return nullptr;
  }
  // Straight into our buffer: a stream buffer would go back to the heap with the bytes in it.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  const long size = std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : -1;
  if (size < 0 || size > limit || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    errno = EFBIG;
    *out_failure = file_read_failure::not_regular_or_too_large;
    return nullptr;
  }
  const auto len = static_cast<std::size_t>(size);
  auto* contents = static_cast<unsigned char*>(OPENSSL_malloc(len > 0 ? len : 1));
  if (contents == nullptr || std::fread(contents, 1, len, file.get()) != len) {
    OPENSSL_clear_free(contents, len);
    *out_failure = file_read_failure::read_error;
    return nullptr;
  }
  *out_failure = file_read_failure::none;
  *out_len = len;
  return contents;
}

unsigned char* read_input_file(const wchar_t* path, std::size_t* out_len, gen_error* error,
                               const char* step) {
  file_read_failure failure = file_read_failure::none;
  unsigned char* contents = read_regular_file(path, CA_FILE_SIZE_LIMIT, out_len, &failure);
  switch (failure) {
    case file_read_failure::none:
      break;
    case file_read_failure::not_opened:
      set_gen_error(error, step, std::strerror(errno));
      break;
    case file_read_failure::not_regular_or_too_large:
      set_gen_error(error, step, CP1250("soubor nelze přečíst nebo je příliš velký"));
      break;
    case file_read_failure::read_error:
      set_gen_error(error, step, CP1250("chyba čtení souboru"));
      break;
  }
  return contents;
}

bool load_ca_certificate(ca_material* ca, const wchar_t* ca_cert_path, gen_error* error) {
  ca->ca_cert_file = read_input_file(ca_cert_path, &ca->ca_cert_file_len, error, ca_cert_step());
  if (ca->ca_cert_file == nullptr) {
    return false;
  }
  ca->reading_bio = open_reading_bio(ca->ca_cert_file, ca->ca_cert_file_len);
  if (ca->reading_bio != nullptr) {
    ca->ca_certificate = PEM_read_bio_X509(ca->reading_bio, nullptr, nullptr, nullptr);
  }
  if (ca->ca_certificate == nullptr) {
    set_gen_error(error, ca_cert_step(), GEN_ERROR_OPENSSL_REASON);
    return false;
  }
  release_reading_bio(ca);
  return true;
}

bool load_ca_key(ca_material* ca, const wchar_t* ca_key_path, gen_error* error) {
  ca->ca_key_file = read_input_file(ca_key_path, &ca->ca_key_file_len, error, ca_key_step());
  if (ca->ca_key_file == nullptr) {
    return false;
  }
  if (ca->passphrase == nullptr && !read_passphrase_setting(ca, ca_key_path, error)) {
    return false;
  }
  ca->reading_bio = open_reading_bio(ca->ca_key_file, ca->ca_key_file_len);
  if (ca->reading_bio != nullptr) {
    // No callback: the library takes the passphrase as a NUL-terminated text.
    ca->ca_key = PEM_read_bio_PrivateKey(ca->reading_bio, nullptr, nullptr,
                                         const_cast<char*>(ca->passphrase));
  }
  if (ca->ca_key == nullptr) {
    set_gen_error(error, ca_key_step(), GEN_ERROR_OPENSSL_REASON);
    return false;
  }
  release_reading_bio(ca);

  if (X509_check_private_key(ca->ca_certificate, ca->ca_key) != 1) {
    set_gen_error(error, CP1250("Klíč certifikační autority neodpovídá jejímu certifikátu"),
                  GEN_ERROR_OPENSSL_REASON);
    return false;
  }
  return true;
}

void release_ca_material(ca_material* ca) {
  release_reading_bio(ca);
  X509_free(ca->ca_certificate);
  ca->ca_certificate = nullptr;
  EVP_PKEY_free(ca->ca_key);
  ca->ca_key = nullptr;

  OPENSSL_clear_free(ca->ca_key_file, ca->ca_key_file_len);
  ca->ca_key_file = nullptr;
  OPENSSL_free(ca->ca_cert_file);
  ca->ca_cert_file = nullptr;
  OPENSSL_cleanse(ca->passphrase_setting, sizeof ca->passphrase_setting);
  ca->passphrase = nullptr;
}

bool load_certificate_authority(issuance_run* run, const generator_params* request) {
  trace("generate_certificate_ex - CA");

  if (!load_ca_certificate(run, request->ca_cert_path, &run->error) ||
      !load_ca_key(run, request->ca_key_path, &run->error)) {
    return false;
  }

  // The CA must outlive the next 24 hours; 0 (not comparable) counts as expired.
  constexpr int64_t ONE_DAY = 86400;
  run->now = platform_time64();
  time_t one_day_ahead = static_cast<time_t>(run->now + ONE_DAY);
  if (X509_cmp_time(X509_get0_notAfter(run->ca_certificate), &one_day_ahead) <= 0) {
    return fail_stage(run, CP1250("Platnost certifikační autority skončila"), GEN_ERROR_NO_DETAIL);
  }
  return true;
}
