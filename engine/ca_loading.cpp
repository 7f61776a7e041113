#include "engine/ca_loading.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "diag/trace.h"
#include "platform/cp1250.h"
#include "platform/owned_file.h"
#include "platform/platform.h"

namespace {

constexpr wchar_t PASSPHRASE_FILE_NAME[] = L"cakey.pass";
constexpr std::size_t PASSPHRASE_LENGTH = CA_KEY_PASSPHRASE_SIZE - 1;

const char* ca_cert_step() { return CP1250("Načtení certifikátu certifikační autority"); }
const char* ca_key_step() { return CP1250("Načtení klíče certifikační autority"); }

bool is_alphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// 32 alphanumeric characters, then at most one line end (LF or CR LF).
bool is_valid_passphrase_file(const unsigned char* contents, std::size_t len) {
  if (len < PASSPHRASE_LENGTH) {
    return false;
  }
  for (std::size_t i = 0; i < PASSPHRASE_LENGTH; ++i) {
    if (!is_alphanumeric(contents[i])) {
      return false;
    }
  }
  const unsigned char* rest = contents + PASSPHRASE_LENGTH;
  const std::size_t rest_len = len - PASSPHRASE_LENGTH;
  return rest_len == 0 || (rest_len == 1 && rest[0] == '\n') ||
         (rest_len == 2 && rest[0] == '\r' && rest[1] == '\n');
}

// The deployment setting is kept out of the program: it lies in cakey.pass beside the CA key.
bool read_passphrase_setting(issuance_run* run, const wchar_t* ca_key_path) {
  platform_path path;
  const wchar_t* last_separator = std::wcsrchr(ca_key_path, PLATFORM_PATH_SEPARATOR);
  const std::size_t folder_len =
      last_separator != nullptr ? static_cast<std::size_t>(last_separator - ca_key_path) + 1 : 0;
  if (!platform_build_path(path,
                           {std::wstring_view(ca_key_path, folder_len), PASSPHRASE_FILE_NAME})) {
    return fail_stage(run, ca_key_step(),
                      CP1250("cesta k souboru s heslem klíče (cakey.pass) je příliš dlouhá"));
  }

  owned_file file(platform_open_regular_file(path));
  if (!file) {
    return fail_stage(run, ca_key_step(),
                      CP1250("soubor s heslem klíče (cakey.pass) nelze otevřít"));
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0);  // no stream buffer may keep the passphrase
  unsigned char contents[PASSPHRASE_LENGTH + 3];
  const std::size_t len = std::fread(contents, 1, sizeof contents, file.get());
  const bool valid = is_valid_passphrase_file(contents, len);
  if (valid) {
    std::memcpy(run->passphrase_setting, contents, PASSPHRASE_LENGTH);
    run->passphrase_setting[PASSPHRASE_LENGTH] = '\0';
    run->passphrase = run->passphrase_setting;
  }
  OPENSSL_cleanse(contents, sizeof contents);
  if (!valid) {
    return fail_stage(run, ca_key_step(),
                      CP1250("soubor s heslem klíče (cakey.pass) nemá platný obsah"));
  }
  return true;
}

// A read-only memory BIO over one file's contents; the run frees it right after the PEM read.
BIO* open_reading_bio(const unsigned char* contents, std::size_t len) {
  return BIO_new_mem_buf(contents, static_cast<int>(len));
}

void release_reading_bio(issuance_run* run) {
  BIO_free(run->reading_bio);
  run->reading_bio = nullptr;
}

}  // namespace

unsigned char* read_input_file(const wchar_t* path, std::size_t* out_len, gen_error* error,
                               const char* step) {
  const char* unreadable = CP1250("soubor nelze přečíst nebo je příliš velký");
  owned_file file(platform_open_regular_file(path));
  if (!file) {
    // EINVAL: a FIFO, device or folder, which would block the read or never end.
    set_gen_error(error, step, errno == EINVAL ? unreadable : std::strerror(errno));
    return nullptr;
  }
  // Straight into our buffer: a stream buffer would go back to the heap with the bytes in it.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  const long size = std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : -1;
  if (size < 0 || size > CA_FILE_SIZE_LIMIT || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    set_gen_error(error, step, unreadable);
    return nullptr;
  }
  const auto len = static_cast<std::size_t>(size);
  auto* contents = static_cast<unsigned char*>(OPENSSL_malloc(len > 0 ? len : 1));
  if (contents == nullptr || std::fread(contents, 1, len, file.get()) != len) {
    OPENSSL_clear_free(contents, len);
    set_gen_error(error, step, CP1250("chyba čtení souboru"));
    return nullptr;
  }
  *out_len = len;
  return contents;
}

bool load_certificate_authority(issuance_run* run, const generator_params* request) {
  trace("generate_certificate_ex - CA");

  run->ca_cert_file =
      read_input_file(request->ca_cert_path, &run->ca_cert_file_len, &run->error, ca_cert_step());
  if (run->ca_cert_file == nullptr) {
    return false;
  }
  run->reading_bio = open_reading_bio(run->ca_cert_file, run->ca_cert_file_len);
  if (run->reading_bio != nullptr) {
    run->ca_certificate = PEM_read_bio_X509(run->reading_bio, nullptr, nullptr, nullptr);
  }
  if (run->ca_certificate == nullptr) {
    return fail_stage(run, ca_cert_step(), GEN_ERROR_OPENSSL_REASON);
  }
  release_reading_bio(run);

  run->ca_key_file =
      read_input_file(request->ca_key_path, &run->ca_key_file_len, &run->error, ca_key_step());
  if (run->ca_key_file == nullptr) {
    return false;
  }
  if (run->passphrase == nullptr && !read_passphrase_setting(run, request->ca_key_path)) {
    return false;
  }
  run->reading_bio = open_reading_bio(run->ca_key_file, run->ca_key_file_len);
  if (run->reading_bio != nullptr) {
    // No callback: the library takes the passphrase as a NUL-terminated text.
    run->ca_key = PEM_read_bio_PrivateKey(run->reading_bio, nullptr, nullptr,
                                          const_cast<char*>(run->passphrase));
  }
  if (run->ca_key == nullptr) {
    return fail_stage(run, ca_key_step(), GEN_ERROR_OPENSSL_REASON);
  }
  release_reading_bio(run);

  if (X509_check_private_key(run->ca_certificate, run->ca_key) != 1) {
    return fail_stage(run, CP1250("Klíč certifikační autority neodpovídá jejímu certifikátu"),
                      GEN_ERROR_OPENSSL_REASON);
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
