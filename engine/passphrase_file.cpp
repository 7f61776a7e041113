/*
 * Obtains the CA key's passphrase from the contents of cakey.pass, which come in one of two forms.
 * In the plain form the file holds the passphrase as fixed-length ASCII letters and digits,
 * optionally followed by LF or CRLF. In the protected form it holds a magic prefix followed by a
 * system data-protection blob bound to a purpose entropy. read_ca_passphrase_file reads the file,
 * and ca_passphrase_from_contents picks the form by the prefix. A protected blob, once opened,
 * must still pass the plain check. Every failure is recorded under the CA key step, and buffers
 * that held the secret are wiped.
 */
#include "engine/passphrase_file.h"

#include <cerrno>
#include <cstring>

#include <openssl/crypto.h>

#include "engine/ca_file_names.h"
#include "engine/ca_loading.h"
#include "engine/file_reading.h"
#include "platform/cp1250.h"

namespace {

// The passphrase's character count, without its terminator.
constexpr std::size_t PASSPHRASE_LENGTH = CA_KEY_PASSPHRASE_SIZE - 1;
// The magic's length without the literal's terminator; only these bytes are compared and written.
constexpr std::size_t MAGIC_LENGTH = sizeof PROTECTED_PASSPHRASE_MAGIC - 1;
// A blob of the system's data protection for 32 bytes takes a few hundred.
constexpr long PASSPHRASE_FILE_SIZE_LIMIT = 4096;

// The entropy that binds a protected passphrase to this use: a blob another program protected,
// or one of ours for another purpose, does not open under it.
constexpr char PROTECTION_PURPOSE[] = "Quillon: CA key passphrase (cakey.pass), form 1";
// Stored with the blob as its description; unlike the purpose, it takes no part in opening it.
constexpr wchar_t PROTECTION_DESCRIPTION[] = L"Quillon cakey.pass";

// ASCII ranges only, independent of the C locale, unlike isalnum.
bool is_alphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Contents shorter than the magic are taken as plain and then fail the plain check.
bool is_protected_form(const unsigned char* contents, std::size_t len) {
  return len >= MAGIC_LENGTH &&
         std::memcmp(contents, PROTECTED_PASSPHRASE_MAGIC, MAGIC_LENGTH) == 0;
}

// Always false, so callers can return it or chain it after ||.
bool fail_passphrase(gen_error* error, const char* detail) {
  set_gen_error(error, ca_key_step(), detail);
  return false;
}

bool take_plain_passphrase(const unsigned char* text, std::size_t len, char* out_passphrase) {
  if (!is_valid_plain_passphrase(text, len)) {
    return false;
  }
  // Copies the passphrase characters alone; any line end is dropped and a terminator added.
  std::memcpy(out_passphrase, text, PASSPHRASE_LENGTH);
  out_passphrase[PASSPHRASE_LENGTH] = '\0';
  return true;
}

// Opens the system's blob after the magic; the passphrase inside must be a plain one.
bool open_protected_passphrase(const unsigned char* contents, std::size_t len, char* out_passphrase,
                               gen_error* error) {
  // Room for the longest valid plain form, the passphrase and CR LF, plus one byte.
  unsigned char opened[PASSPHRASE_LENGTH + 3];
  std::size_t opened_len = 0;
  const unprotect_result result =
      platform_unprotect_secret(contents + MAGIC_LENGTH, len - MAGIC_LENGTH, PROTECTION_PURPOSE,
                                opened, sizeof opened, &opened_len);
  // Opening alone is not enough: the opened bytes must also have the plain form.
  const bool valid = result == unprotect_result::opened &&
                     take_plain_passphrase(opened, opened_len, out_passphrase);
  // Wiped on every path, valid or not, before any return.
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
    // Opened bytes that are not a valid plain passphrase share the damaged message.
    case unprotect_result::opened:
    case unprotect_result::too_long:
    case unprotect_result::damaged:
      break;
  }
  return fail_passphrase(
      error, CP1250("chráněné heslo klíče v cakey.pass je poškozené nebo patří jinému programu"));
}

}  // namespace

// With N as PASSPHRASE_LENGTH, N letters or digits alone, followed by LF, or followed by CR LF are
// accepted; N-1 characters, N+1 characters, or a trailing lone CR are refused.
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
  // A file over the limit gives EFBIG rather than being read.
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
  // Contents are null on failure; on success the passphrase bytes are wiped as they are freed.
  OPENSSL_clear_free(contents, len);
  return read;
}

bool protected_passphrase_contents(const char* passphrase, protection_scope scope,
                                   std::vector<unsigned char>* out_contents) {
  std::vector<unsigned char> blob;
  // Only the passphrase characters are protected, with no line end, so the opened bytes pass the
  // plain check with nothing left over.
  if (!platform_protect_secret(passphrase, PASSPHRASE_LENGTH, PROTECTION_PURPOSE,
                               PROTECTION_DESCRIPTION, scope, &blob)) {
    return false;
  }
  // Magic first, then the blob: the layout that is_protected_form and open_protected_passphrase
  // read.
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
    // A path that does not fit returns the exposure as constructed, with nothing inspected.
    return exposure;
  }
  exposure.key_readable_by_others = platform_file_readers(key_path) == file_readers::others;
  exposure.passphrase_readable_by_others =
      platform_file_readers(passphrase_path) == file_readers::others;
  // Only where the system offers data protection is a plain file counted as exposed; elsewhere
  // passphrase_plain keeps its initial value.
  if (platform_has_data_protection()) {
    std::size_t len = 0;
    file_read_failure failure = file_read_failure::none;
    unsigned char* contents =
        read_regular_file(passphrase_path, PASSPHRASE_FILE_SIZE_LIMIT, &len, &failure);
    // A file that cannot be read is not counted as plain.
    exposure.passphrase_plain = contents != nullptr && !is_protected_form(contents, len);
    OPENSSL_clear_free(contents, len);
  }
  return exposure;
}
