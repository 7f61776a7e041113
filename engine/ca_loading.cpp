/*
 * Loads the CA into a ca_material. Each file is read whole into memory by read_input_file and
 * parsed from a read-only memory BIO kept in reading_bio, and that BIO is freed once the object
 * exists. The certificate must be loaded first, because load_ca_key checks the key against
 * ca_certificate. When no passphrase is set, load_ca_key reads it from cakey.pass in the key's
 * folder. A failure is recorded in the caller's gen_error and leaves whatever was loaded in the
 * material, for release_ca_material to free and wipe.
 */
#include "engine/ca_loading.h"

#include <cerrno>
#include <cstring>
#include <cwchar>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "diag/trace.h"
#include "engine/file_reading.h"
#include "engine/issuance_run.h"
#include "platform/cp1250.h"
#include "platform/platform.h"

namespace {

const char* ca_cert_step() { return CP1250("Načtení certifikátu certifikační autority"); }

// The deployment setting is kept out of the program: it lies in cakey.pass beside the CA key.
bool read_passphrase_setting(ca_material* ca, const wchar_t* ca_key_path, gen_error* error) {
  platform_path path;
  // The folder is everything up to and including the last separator: if the separator is '\\', the
  // path a\\cakey.dll gives folder_len 2. A path with no separator gives an empty folder, so the
  // file name stands alone.
  const wchar_t* last_separator = std::wcsrchr(ca_key_path, PLATFORM_PATH_SEPARATOR);
  const std::size_t folder_len =
      last_separator != nullptr ? static_cast<std::size_t>(last_separator - ca_key_path) + 1 : 0;
  // A joined path that does not fit is refused with a text of its own under the key step; it is
  // never cut.
  if (!platform_build_path(path,
                           {std::wstring_view(ca_key_path, folder_len), CA_PASSPHRASE_FILE_NAME})) {
    set_gen_error(error, ca_key_step(),
                  CP1250("cesta k souboru s heslem klíče (cakey.pass) je příliš dlouhá"));
    return false;
  }
  passphrase_form form = passphrase_form::plain;
  if (!read_ca_passphrase_file(path, ca->passphrase_setting, &form, error)) {
    return false;
  }
  // From here on the key is opened with the setting just read, the buffer that release_ca_material
  // wipes.
  ca->passphrase = ca->passphrase_setting;
  return true;
}

// A read-only memory BIO over one file's contents; it is freed right after the PEM read.
BIO* open_reading_bio(const unsigned char* contents, std::size_t len) {
  // The length is narrowed to int for the library; reading refuses files over CA_FILE_SIZE_LIMIT,
  // 1048576 bytes, which fits.
  return BIO_new_mem_buf(contents, static_cast<int>(len));
}

void release_reading_bio(ca_material* ca) {
  BIO_free(ca->reading_bio);
  ca->reading_bio = nullptr;
}

}  // namespace

const char* ca_key_step() { return CP1250("Načtení klíče certifikační autority"); }

unsigned char* read_input_file(const wchar_t* path, std::size_t* out_len, gen_error* error,
                               const char* step) {
  file_read_failure failure = file_read_failure::none;
  unsigned char* contents = read_regular_file(path, CA_FILE_SIZE_LIMIT, out_len, &failure);
  // Each failure kind gets its own detail under the caller's step, with errno's text only when the
  // file could not be opened; the contents pointer is returned as read_regular_file gave it.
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
  // Also reached when no BIO could be made, since ca_certificate is still null then. A BIO that
  // was made stays in reading_bio for release_ca_material.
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
  // A passphrase the caller set beforehand is used as it is; only a null one makes this read
  // cakey.pass.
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

  // Needs ca_certificate from load_ca_certificate and the key just parsed; anything other than 1
  // counts as a mismatch.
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

  // The key file's bytes are overwritten before they are freed; the certificate file is only
  // freed.
  OPENSSL_clear_free(ca->ca_key_file, ca->ca_key_file_len);
  ca->ca_key_file = nullptr;
  OPENSSL_free(ca->ca_cert_file);
  ca->ca_cert_file = nullptr;
  // The whole setting buffer is wiped, whether or not passphrase pointed at it.
  OPENSSL_cleanse(ca->passphrase_setting, sizeof ca->passphrase_setting);
  ca->passphrase = nullptr;
}

bool load_certificate_authority(issuance_run* run, const generator_params* request) {
  trace("generate_certificate_ex - CA");

  // Short-circuiting keeps the order: the key is loaded only after the certificate has loaded,
  // because load_ca_key needs it.
  if (!load_ca_certificate(run, request->ca_cert_path, &run->error) ||
      !load_ca_key(run, request->ca_key_path, &run->error)) {
    return false;
  }

  // The CA must outlive the next 24 hours; 0 (not comparable) counts as expired.
  constexpr int64_t ONE_DAY = 86400;
  // Stored in the run, so that the later validity window starts from the same instant that was
  // checked here.
  run->now = platform_time64();
  time_t one_day_ahead = static_cast<time_t>(run->now + ONE_DAY);
  // A notAfter earlier than now + 86400 gives -1 and fails. With now at 1000, the CA must last
  // past 87400.
  if (X509_cmp_time(X509_get0_notAfter(run->ca_certificate), &one_day_ahead) <= 0) {
    return fail_stage(run, CP1250("Platnost certifikační autority skončila"), GEN_ERROR_NO_DETAIL);
  }
  return true;
}
