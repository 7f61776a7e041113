// RAND_set_rand_method is deprecated in OpenSSL 3 but still honoured by RAND_bytes; it is the
// one way to hand the password generator chosen bytes without touching the engine.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "engine/pkcs12_package.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include "platform/cp1250.h"
#include "tests/support/issuance_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t BLOCK_SIZE = 64;
const std::string kAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";

using block = std::vector<unsigned char>;

// Requests of exactly one password block take the next scripted block, and fail once the
// script is used up; every other request is served by the library's own generator.
struct scripted_random {
  std::vector<block> blocks;
  std::size_t next = 0;
  int block_requests = 0;
};
scripted_random* g_script = nullptr;

int scripted_bytes(unsigned char* buffer, int length) {
  if (g_script != nullptr && length == static_cast<int>(BLOCK_SIZE)) {
    ++g_script->block_requests;
    if (g_script->next == g_script->blocks.size()) {
      return 0;
    }
    std::memcpy(buffer, g_script->blocks[g_script->next++].data(), BLOCK_SIZE);
    return 1;
  }
  return RAND_OpenSSL()->bytes(buffer, length);
}

int library_seed(const void* buffer, int length) { return RAND_OpenSSL()->seed(buffer, length); }
int library_add(const void* buffer, int length, double entropy) {
  return RAND_OpenSSL()->add(buffer, length, entropy);
}
int library_status() { return RAND_OpenSSL()->status(); }

const RAND_METHOD kScriptedMethod = {library_seed, scripted_bytes, nullptr,
                                     library_add,  scripted_bytes, library_status};

class ScriptedRandomTest : public testing::Test {
 protected:
  void SetUp() override {
    // A real run draws from the library's generator (the key pair) before the password. Without
    // that, OpenSSL's exit handler sets up the generator's global state anew and leaks it.
    unsigned char warm_up = 0;
    ASSERT_EQ(RAND_bytes(&warm_up, 1), 1);
    ASSERT_EQ(RAND_set_rand_method(&kScriptedMethod), 1);
    g_script = &script_;
  }
  void TearDown() override {
    g_script = nullptr;
    RAND_set_rand_method(nullptr);
  }

  int draw_password() {
    message_[0] = '\0';
    return generate_p12_password(&error_);
  }

  scripted_random script_;
  char message_[GEN_ERROR_MESSAGE_SIZE] = "";
  char details_[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error error_{message_, details_};
};

// A block that starts with `head` and is filled up with `filler`.
block make_block(std::vector<unsigned char> head, unsigned char filler) {
  head.resize(BLOCK_SIZE, filler);
  return head;
}

struct mapping_row {
  const char* name;
  std::vector<block> blocks;
  const char* password;
  int block_requests;
};

TEST_F(ScriptedRandomTest, MapsAcceptedBytesModulo31AndSkipsTheBiasedOnes) {
  const mapping_row rows[] = {
      {"0 and 31 give a, 30 and 247 give 9, 248 to 255 give nothing",
       /*blocks=*/
       {make_block({0, 31, 30, 247, 248, 249, 250, 251, 252, 253, 254, 255, 1, 2, 3, 4, 5, 6, 7, 8},
                   0)},
       /*password=*/"aa99bcdefghj",
       /*block_requests=*/1},
      {"a block with five accepted bytes draws a second one",
       {make_block({255, 0, 248, 1, 250, 2, 251, 3, 252, 4}, 255),
        make_block({5, 36, 67, 98, 129, 160, 191, 100}, 0)},
       "abcdefffffff",
       2},
      {"a block of nothing but biased bytes gives nothing",
       {make_block({}, 248), make_block({}, 255), make_block({10, 11}, 12)},
       "mnpppppppppp",
       3},
      {"only the first twelve accepted bytes of a block count",
       {make_block({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 15)},
       "bcdefghjkmnp",
       1},
  };
  for (const mapping_row& row : rows) {
    SCOPED_TRACE(row.name);
    script_ = scripted_random{row.blocks};
    ASSERT_EQ(draw_password(), 1);
    EXPECT_EQ(std::string(p12_password, 13), std::string(row.password) + '\0');
    EXPECT_EQ(script_.block_requests, row.block_requests);
  }
}

TEST_F(ScriptedRandomTest, EveryAcceptedByteValueIndexesTheAlphabet) {
  for (int first = 0; first < 248; first += 12) {
    block bytes;
    for (int value = first; value < first + 12; ++value) {
      bytes.push_back(static_cast<unsigned char>(value < 248 ? value : 0));
    }
    script_ = scripted_random{{make_block(bytes, 0)}};
    ASSERT_EQ(draw_password(), 1);
    for (int i = 0; i < 12 && first + i < 248; ++i) {
      EXPECT_EQ(p12_password[i], kAlphabet[static_cast<std::size_t>((first + i) % 31)])
          << "byte " << first + i;
    }
  }
}

TEST_F(ScriptedRandomTest, AFailingSecondBlockFailsTheStep) {
  script_ = scripted_random{{make_block({0, 1, 2, 3, 4}, 255)}};
  EXPECT_EQ(draw_password(), 0);
  EXPECT_EQ(script_.block_requests, 2);
  EXPECT_STREQ(message_, CP1250("Generování hesla"));
}

// Several issuances: the suite name leaves them out of memcheck (tests/CMakeLists.txt).
class ScriptedRandomRunMultiIssuanceTest : public ScriptedRandomTest {
 protected:
  issuance_scene scene_;
};

TEST_F(ScriptedRandomRunMultiIssuanceTest, AFailingSecondBlockLeavesThePasswordZeroed) {
  g_script = nullptr;
  scene_.issue();  // a good run first, so that there is a password to lose
  ASSERT_EQ(std::strlen(p12_password), 12u) << scene_.message();
  script_ = scripted_random{{make_block({0, 1, 2, 3, 4}, 255)}};
  g_script = &script_;
  EXPECT_EQ(scene_.issue(), 0);
  EXPECT_EQ(scene_.message(), CP1250("Generování hesla"));
  EXPECT_EQ(script_.block_requests, 2);
  EXPECT_TRUE(issuance_scene::password_is_wiped());
  EXPECT_STREQ(scene_.out_path_, L"");
}

TEST(Password, RealDrawsUseTheWholeAlphabetAndNothingElse) {
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error error{message, details};
  std::string seen;
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(generate_p12_password(&error), 1);
    ASSERT_EQ(std::strlen(p12_password), 12u);
    for (int k = 0; k < 12; ++k) {
      ASSERT_NE(kAlphabet.find(p12_password[k]), std::string::npos) << p12_password;
      if (seen.find(p12_password[k]) == std::string::npos) {
        seen += p12_password[k];
      }
    }
  }
  EXPECT_EQ(seen.size(), kAlphabet.size());
}

// The .p12 and .pem of one run in each format, read back in process.
struct format_row {
  const char* name;
  int32_t p12_format;
  int bag_algorithm;  // outer algorithm of the key bag and the certificate safe
  int bag_cipher;     // the PBES2 cipher, or NID_undef
  int mac_digest;
};

static const format_row kFormatRows[] = {
    {"AES-256", P12_FORMAT_AES256, /*bag_algorithm=*/NID_pbes2, /*bag_cipher=*/NID_aes_256_cbc,
     /*mac_digest=*/NID_sha256},
    {"3DES", P12_FORMAT_3DES, NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_undef, NID_sha1},
};

struct p12_deleter {
  void operator()(PKCS12* p12) const { PKCS12_free(p12); }
};

// The PKCS#12 salts and the PBKDF2 digest are the library's defaults. The Windows build links
// OpenSSL 3.5 and the native one Debian's 3.0; OpenSSL 3.2 made the PBKDF2 salt 16 bytes (8
// before), so the two builds write different key bags and certificate safes.
constexpr int PKCS12_SALT_BYTES = 8;  // the MAC and the older PKCS#12 algorithms, on every line
constexpr int PBKDF2_SALT_BYTES_BEFORE_3_2 = 8;
constexpr int PBKDF2_SALT_BYTES_SINCE_3_2 = 16;

int linked_pbkdf2_salt_len() {
  const bool before_3_2 = OPENSSL_version_major() == 3 && OPENSSL_version_minor() < 2;
  return before_3_2 ? PBKDF2_SALT_BYTES_BEFORE_3_2 : PBKDF2_SALT_BYTES_SINCE_3_2;
}

// The cipher, digest, salt length and iteration count of a password-based algorithm.
void expect_pbe(const X509_ALGOR* algorithm, const format_row& row) {
  ASSERT_EQ(OBJ_obj2nid(algorithm->algorithm), row.bag_algorithm);
  const ASN1_TYPE* type = algorithm->parameter;
  if (row.bag_algorithm != NID_pbes2) {
    PBEPARAM* pbe =
        static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), type));
    ASSERT_NE(pbe, nullptr);
    EXPECT_EQ(ASN1_STRING_length(pbe->salt), PKCS12_SALT_BYTES);
    EXPECT_EQ(ASN1_INTEGER_get(pbe->iter), 2048);
    PBEPARAM_free(pbe);
    return;
  }
  PBE2PARAM* pbe2 =
      static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), type));
  ASSERT_NE(pbe2, nullptr);
  EXPECT_EQ(OBJ_obj2nid(pbe2->encryption->algorithm), row.bag_cipher);
  EXPECT_EQ(OBJ_obj2nid(pbe2->keyfunc->algorithm), NID_id_pbkdf2);
  PBKDF2PARAM* kdf = static_cast<PBKDF2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
  ASSERT_NE(kdf, nullptr);
  ASSERT_EQ(ASN1_TYPE_get(kdf->salt), V_ASN1_OCTET_STRING);
  EXPECT_EQ(ASN1_STRING_length(kdf->salt->value.octet_string), linked_pbkdf2_salt_len());
  EXPECT_EQ(ASN1_INTEGER_get(kdf->iter), 2048);
  // An absent digest would mean HMAC-SHA1.
  ASSERT_NE(kdf->prf, nullptr);
  EXPECT_EQ(OBJ_obj2nid(kdf->prf->algorithm), NID_hmacWithSHA256);
  PBKDF2PARAM_free(kdf);
  PBE2PARAM_free(pbe2);
}

// Several issuances: the suite name leaves them out of memcheck (tests/CMakeLists.txt).
class Pkcs12ContentMultiIssuanceTest : public IssuanceTest {
 protected:
  std::unique_ptr<PKCS12, p12_deleter> read_p12() const {
    const std::string der = read_file(final_p12());
    const auto* data = reinterpret_cast<const unsigned char*>(der.data());
    return std::unique_ptr<PKCS12, p12_deleter>(
        d2i_PKCS12(nullptr, &data, static_cast<long>(der.size())));
  }
};

TEST_F(Pkcs12ContentMultiIssuanceTest, HoldsKeyCertificateAndCaUnderTheChosenProtection) {
  const x509_ptr ca_certificate = [this] {
    const std::string pem = read_file(folder_.path() / "cacert.dll");
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    x509_ptr certificate(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return certificate;
  }();
  for (const format_row& row : kFormatRows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(output_folder());
    ASSERT_EQ(issue({}, row.p12_format), 1) << message();
    const auto p12 = read_p12();
    ASSERT_TRUE(p12);

    // MAC: digest, iterations, and it holds only for the shown password.
    const ASN1_OBJECT* mac_oid = nullptr;
    const ASN1_OCTET_STRING* mac_salt = nullptr;
    const ASN1_INTEGER* mac_iterations = nullptr;
    const X509_ALGOR* mac_algorithm = nullptr;
    PKCS12_get0_mac(nullptr, &mac_algorithm, &mac_salt, &mac_iterations, p12.get());
    X509_ALGOR_get0(&mac_oid, nullptr, nullptr, mac_algorithm);
    EXPECT_EQ(OBJ_obj2nid(mac_oid), row.mac_digest);
    ASSERT_NE(mac_salt, nullptr);
    EXPECT_EQ(ASN1_STRING_length(mac_salt), PKCS12_SALT_BYTES);
    EXPECT_EQ(ASN1_INTEGER_get(mac_iterations), 2048);
    EXPECT_EQ(PKCS12_verify_mac(p12.get(), p12_password, -1), 1);
    EXPECT_EQ(PKCS12_verify_mac(p12.get(), "abcdefghjkmn", -1), 0);

    // Bags: the certificates in one encrypted safe, the key in a shrouded bag.
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12.get());
    ASSERT_NE(safes, nullptr);
    int shrouded_keys = 0;
    int encrypted_safes = 0;
    for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
      PKCS7* safe = sk_PKCS7_value(safes, i);
      const int type = OBJ_obj2nid(safe->type);
      STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
      if (type == NID_pkcs7_encrypted) {
        ++encrypted_safes;
        expect_pbe(safe->d.encrypted->enc_data->algorithm, row);
        bags = PKCS12_unpack_p7encdata(safe, p12_password, -1);
      } else {
        bags = PKCS12_unpack_p7data(safe);
      }
      ASSERT_NE(bags, nullptr);
      for (int k = 0; k < sk_PKCS12_SAFEBAG_num(bags); ++k) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, k);
        if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
          ++shrouded_keys;
          const X509_ALGOR* algorithm = nullptr;
          X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
          expect_pbe(algorithm, row);
        }
      }
      sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    EXPECT_EQ(shrouded_keys, 1);
    EXPECT_EQ(encrypted_safes, 1);

    // Contents: key, certificate with the friendly name, the CA as the only chain member.
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    ASSERT_EQ(PKCS12_parse(p12.get(), p12_password, &key, &certificate, &chain), 1);
    const x509_ptr pem_certificate = issued_certificate();
    ASSERT_TRUE(pem_certificate);
    EXPECT_EQ(X509_cmp(certificate, pem_certificate.get()), 0);
    EXPECT_EQ(X509_check_private_key(certificate, key), 1);
    int alias_len = 0;
    const unsigned char* alias = X509_alias_get0(certificate, &alias_len);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(alias), static_cast<std::size_t>(alias_len)),
        "Norvik Textlane");
    ASSERT_EQ(sk_X509_num(chain), 1);
    EXPECT_EQ(X509_cmp(sk_X509_value(chain, 0), ca_certificate.get()), 0);
    EVP_PKEY_free(key);
    X509_free(certificate);
    sk_X509_pop_free(chain, X509_free);

    // The .pem: one certificate block and nothing else.
    const std::string pem = read_file(final_pem());
    EXPECT_EQ(pem.find("-----BEGIN CERTIFICATE-----"), 0u);
    EXPECT_EQ(pem.find("-----BEGIN", 1), std::string::npos);
    EXPECT_EQ(pem.find("-----END CERTIFICATE-----\n"),
              pem.size() - std::strlen("-----END CERTIFICATE-----\n"));
  }
}

}  // namespace
