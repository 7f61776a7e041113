/*
 * Packs one issuance run's key, certificate and CA certificate as PKCS#12 and PEM, and can verify
 * a written package afterwards. package_pkcs12 draws a fresh password into the global
 * p12_password. It then builds the package with the cipher and MAC digest chosen for the format
 * and leaves the DER package and the PEM certificate in memory BIOs on the run.
 * check_written_package parses DER bytes back with a password and compares the key, certificate
 * and chain with what was issued.
 */
#include "engine/pkcs12_package.h"

#include <climits>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>

#include "diag/trace.h"
#include "platform/cp1250.h"

// Overwritten by each generate_p12_password call; P12_PASSWORD_SIZE must exceed PASSWORD_LENGTH,
// as the terminator goes at index 12.
char p12_password[P12_PASSWORD_SIZE];

namespace {

constexpr int PASSWORD_LENGTH = 12;
constexpr int RANDOM_BLOCK_SIZE = 64;
constexpr char PASSWORD_ALPHABET[] = "abcdefghjkmnpqrstuvwxyz23456789";
// With 31 characters, 256 % 31 is 8, so FIRST_BIASED_BYTE is 248 and the bytes 0–247 map eight
// times onto each character.
constexpr int ALPHABET_SIZE = sizeof PASSWORD_ALPHABET - 1;
// Bytes from here up would favour the first characters of the alphabet.
constexpr int FIRST_BIASED_BYTE = 256 - 256 % ALPHABET_SIZE;

constexpr char FRIENDLY_NAME[] = "Norvik Textlane";
constexpr int PKCS12_ITERATIONS = 2048;
// Minus one iteration makes PKCS12_create_ex add no MAC, so that PKCS12_set_mac can add one with
// the digest chosen here.
constexpr int PKCS12_NO_MAC_YET = -1;
constexpr int PKCS12_NO_KEY_USAGE = 0;

struct pkcs12_protection {
  int nid;  // the same for the key bag and the certificate safe
  const EVP_MD* mac_digest;
  const char* name;
};

// Every format other than P12_FORMAT_3DES gets AES-256 with a SHA-256 MAC.
pkcs12_protection choose_protection(int32_t p12_format) {
  if (p12_format == P12_FORMAT_3DES) {
    return {NID_pbe_WithSHA1And3_Key_TripleDES_CBC, EVP_sha1(), "3DES"};
  }
  return {NID_aes_256_cbc, EVP_sha256(), "AES-256"};
}

}  // namespace

// Draws by rejection: a byte of 248 or more is skipped, and a new 64-byte block is drawn when a
// block runs out. For example, byte 40 gives 40 % 31 = 9, 'k', and byte 250 is dropped. Returns 1
// or 0, and the block is cleansed either way.
int generate_p12_password(gen_error* error) {
  unsigned char block[RANDOM_BLOCK_SIZE];
  int made = 0;
  while (made < PASSWORD_LENGTH) {
    if (RAND_bytes(block, RANDOM_BLOCK_SIZE) != 1) {
      set_gen_error(error, CP1250("Generování hesla"), GEN_ERROR_OPENSSL_REASON);
      OPENSSL_cleanse(block, sizeof block);
      return 0;
    }
    for (int i = 0; i < RANDOM_BLOCK_SIZE && made < PASSWORD_LENGTH; ++i) {
      if (block[i] < FIRST_BIASED_BYTE) {
        p12_password[made++] = PASSWORD_ALPHABET[block[i] % ALPHABET_SIZE];
      }
    }
  }
  p12_password[PASSWORD_LENGTH] = '\0';
  OPENSSL_cleanse(block, sizeof block);
  return 1;
}

bool package_pkcs12(issuance_run* run, int32_t p12_format) {
  if (!generate_p12_password(&run->error)) {
    return false;
  }

  const pkcs12_protection protection = choose_protection(p12_format);
  trace("generate_certificate_ex - PKCS#12 %s", protection.name);

  const char* create_step = CP1250("Vytvoření PKCS#12");
  run->ca_chain = sk_X509_new_null();
  // The chain holds just the CA certificate, the single entry that check_written_package later
  // expects.
  if (run->ca_chain == nullptr || sk_X509_push(run->ca_chain, run->ca_certificate) <= 0) {
    return fail_stage(run, create_step, GEN_ERROR_OPENSSL_REASON);
  }
  // One nid protects both the key bag and the certificate safe. AES-256-CBC is a cipher, so
  // OpenSSL wraps it in PBES2, while the 3DES nid is a PKCS#12 PBE by itself.
  run->p12 = PKCS12_create_ex(p12_password, FRIENDLY_NAME, run->key_pair, run->certificate,
                              run->ca_chain, protection.nid, protection.nid, PKCS12_ITERATIONS,
                              PKCS12_NO_MAC_YET, PKCS12_NO_KEY_USAGE, nullptr, nullptr);
  if (run->p12 == nullptr) {
    return fail_stage(run, create_step, GEN_ERROR_OPENSSL_REASON);
  }
  // A password length of -1 takes the string's length; a null salt of length 0 has OpenSSL draw a
  // random salt of its default size.
  if (PKCS12_set_mac(run->p12, p12_password, -1, nullptr, 0, PKCS12_ITERATIONS,
                     protection.mac_digest) != 1) {
    return fail_stage(run, CP1250("Zabezpečení PKCS#12 (MAC)"), GEN_ERROR_OPENSSL_REASON);
  }

  run->p12_bio = BIO_new(BIO_s_mem());
  run->pem_bio = BIO_new(BIO_s_mem());
  if (run->p12_bio == nullptr || run->pem_bio == nullptr ||
      i2d_PKCS12_bio(run->p12_bio, run->p12) != 1 ||
      PEM_write_bio_X509(run->pem_bio, run->certificate) != 1) {
    return fail_stage(run, CP1250("Serializace certifikátu"), GEN_ERROR_OPENSSL_REASON);
  }
  return true;
}

package_check check_written_package(const unsigned char* der, std::size_t der_len,
                                    const char* password, X509* certificate, EVP_PKEY* key,
                                    X509* ca_certificate) {
  const unsigned char* cursor = der;
  PKCS12* p12 =
      der_len <= LONG_MAX ? d2i_PKCS12(nullptr, &cursor, static_cast<long>(der_len)) : nullptr;
  EVP_PKEY* read_key = nullptr;
  X509* read_certificate = nullptr;
  STACK_OF(X509)* read_chain = nullptr;
  package_check check = package_check::does_not_open;
  // PKCS12_parse checks the MAC before it decrypts the two bags.
  if (p12 != nullptr && cursor == der + der_len &&
      PKCS12_parse(p12, password, &read_key, &read_certificate, &read_chain) == 1) {
    // Anything but exactly this key, this certificate and one chain entry equal to the CA
    // certificate is other_contents.
    const bool as_issued =
        read_key != nullptr && read_certificate != nullptr && EVP_PKEY_eq(read_key, key) == 1 &&
        X509_cmp(read_certificate, certificate) == 0 && sk_X509_num(read_chain) == 1 &&
        X509_cmp(sk_X509_value(read_chain, 0), ca_certificate) == 0;
    check = as_issued ? package_check::as_issued : package_check::other_contents;
  }
  // These frees accept null, so every outcome shares them.
  EVP_PKEY_free(read_key);
  X509_free(read_certificate);
  sk_X509_pop_free(read_chain, X509_free);
  PKCS12_free(p12);
  return check;
}
