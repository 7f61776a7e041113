/*
 * Checks the client certificate that an issuance produces, and the subject building behind it.
 * CertificateTest issues one certificate per suite at a fixed time in SetUpTestSuite and keeps it,
 * with its CA, in static members for every test. These tests check the version and serial, the
 * subject entries and their string types, the issuer and signature, the validity period and the
 * extensions. SubjectNameTest calls build_subject_name on its own, with one request field varied.
 * It checks which ASN.1 string type is chosen, the length limits and that the default string mask
 * is restored. KeyPairSeamTest checks that engine_set_key_pair makes runs reuse a given key until
 * it is cleared.
 */
#include "engine/certificate.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509v3.h>

#include "engine/test_seams.h"
#include "platform/cp1250.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/issuance_fixture.h"

namespace {

// 2026-01-01 00:00:00 UTC.
constexpr int64_t REFERENCE_NOW = 1767225600;

// Copies exactly ASN1_STRING_length bytes, so the result does not depend on the entry data being
// NUL-terminated.
std::string entry_text(const X509_NAME_ENTRY* entry) {
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                     static_cast<std::size_t>(ASN1_STRING_length(data)));
}

// The expected NID, value and ASN.1 string type of one subject entry.
struct subject_row {
  int nid;
  const char* value;
  int asn1_type;
};

// The subject of the ordinary customer, entry by entry in certificate order.
static const subject_row kSubjectRows[] = {
    {NID_countryName, "CZ", V_ASN1_PRINTABLESTRING},
    {NID_stateOrProvinceName, ".", V_ASN1_PRINTABLESTRING},
    {NID_localityName, "Dlouha 5, Praha, 110 00", V_ASN1_PRINTABLESTRING},
    {NID_organizationName, "ACME, ICO: 12345678", V_ASN1_PRINTABLESTRING},
    {NID_organizationalUnitName, ".", V_ASN1_PRINTABLESTRING},
    {NID_commonName, "server.example.cz", V_ASN1_PRINTABLESTRING},
    {NID_pkcs9_emailAddress, "it@acme.cz", V_ASN1_IA5STRING},
};

struct extension_row {
  int nid;
  bool critical;
};

// Listed in the order the extensions must appear in the certificate, since the test indexes both
// by position.
static const extension_row kExtensionRows[] = {
    {NID_basic_constraints, /*critical=*/true},
    {NID_key_usage, true},
    {NID_ext_key_usage, false},
    {NID_subject_key_identifier, false},
    {NID_authority_key_identifier, false},
};

// One certificate issued for the whole suite at a fixed moment, checked element by element.
class CertificateTest : public testing::Test {
 protected:
  // The clock is fixed only while this function runs. Scene, CA, installed files and issuance must
  // come in this order, because issue reads the files that install_ca_files writes.
  static void SetUpTestSuite() {
    const fixed_clock clock(REFERENCE_NOW);
    scene_ = issuance_scene::make();
    // The CA is valid from one day before the fixed time to 20 years after, so the certificate's
    // ten-year period is not cut short by it.
    ca_ = new test_ca(make_test_ca(REFERENCE_NOW - ONE_DAY, REFERENCE_NOW + 20 * ONE_YEAR));
    install_ca_files(scene_->folder_.path(), *ca_);
    issued_ = scene_->issue();
    // Ownership passes to the raw static pointer, which TearDownTestSuite frees with X509_free.
    certificate_ = scene_->issued_certificate().release();
  }
  static void TearDownTestSuite() {
    X509_free(certificate_);
    delete ca_;
    scene_.reset();
  }
  // Every test fails with the engine's message if the shared issuance did not succeed, instead of
  // checking a null certificate.
  void SetUp() override { ASSERT_EQ(issued_, 1) << scene_->message(); }

  static std::unique_ptr<issuance_scene> scene_;
  static test_ca* ca_;
  static int issued_;
  static X509* certificate_;
};

std::unique_ptr<issuance_scene> CertificateTest::scene_;
test_ca* CertificateTest::ca_ = nullptr;
int CertificateTest::issued_ = 0;
X509* CertificateTest::certificate_ = nullptr;

// A suite of its own, out of memcheck by its name (tests/CMakeLists.txt): it issues its own
// certificate again, and the issuer check makes a second CA key.
using CertificateMultiIssuanceTest = CertificateTest;

// The serial must be positive, non-zero and at most 159 bits, so its DER content takes no more
// than 20 octets.
TEST_F(CertificateMultiIssuanceTest, IsAVersion3CertificateWithAShortNonZeroSerial) {
  EXPECT_EQ(X509_get_version(certificate_), X509_VERSION_3);
  const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate_);
  BIGNUM* number = ASN1_INTEGER_to_BN(serial, nullptr);
  ASSERT_NE(number, nullptr);
  EXPECT_FALSE(BN_is_zero(number));
  EXPECT_FALSE(BN_is_negative(number));
  EXPECT_LE(BN_num_bits(number), 159);
  BN_free(number);
  // Tag and one length octet, then the content octets.
  const int der_len = i2d_ASN1_INTEGER(serial, nullptr);
  // With at most 20 content octets, the length fits in the single short-form octet. A 20-octet
  // serial gives der_len 22.
  EXPECT_LE(der_len - 2, 20);
}

TEST_F(CertificateTest, SubjectHoldsTheSevenEntriesInOrderWithTheirStringTypes) {
  const X509_NAME* subject = X509_get_subject_name(certificate_);
  ASSERT_EQ(X509_NAME_entry_count(subject), 7);
  for (int i = 0; i < 7; ++i) {
    const subject_row& row = kSubjectRows[i];
    SCOPED_TRACE(OBJ_nid2sn(row.nid));
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
    EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), row.nid);
    EXPECT_EQ(entry_text(entry), row.value);
    EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(entry)), row.asn1_type);
    // One attribute per relative distinguished name.
    EXPECT_EQ(X509_NAME_ENTRY_set(entry), i);
  }
}

TEST_F(CertificateMultiIssuanceTest, IssuerIsTheCaSubjectAndTheCaKeySignedIt) {
  EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(certificate_),
                          X509_get_subject_name(ca_->certificate.get())),
            0);
  EXPECT_EQ(X509_get_signature_nid(certificate_), NID_sha256WithRSAEncryption);
  EXPECT_EQ(X509_verify(certificate_, ca_->key.get()), 1);
  // A signature check against an unrelated RSA key must fail, so a result of 1 above cannot come
  // from a check that accepts any key.
  EXPECT_EQ(X509_verify(certificate_, shared_rsa_key("other ca")), 0);
  const EVP_PKEY* key = X509_get0_pubkey(certificate_);
  EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
}

TEST_F(CertificateMultiIssuanceTest, ValidFromFiveMinutesAgoForTenYears) {
  // notBefore is set 300 seconds, five minutes, before the fixed issuance time.
  EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notBefore(certificate_),
                                 static_cast<time_t>(REFERENCE_NOW - 300)),
            0);
  // Ten calendar years in whatever zone the machine is in: 3652 days plus at most a day's shift.
  int days = 0;
  int seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate_),
                           X509_get0_notAfter(certificate_)),
            1);
  // From 2026-01-01, ten years hold two leap days, 2028 and 2032, so 3650 + 2 = 3652 days. The
  // bounds allow one day either side.
  EXPECT_GE(days, 3651);
  EXPECT_LE(days, 3653);
}

TEST_F(CertificateTest, CarriesTheFiveClientExtensionsInOrder) {
  ASSERT_EQ(X509_get_ext_count(certificate_), 5);
  for (int i = 0; i < 5; ++i) {
    const extension_row& row = kExtensionRows[i];
    SCOPED_TRACE(OBJ_nid2sn(row.nid));
    X509_EXTENSION* extension = X509_get_ext(certificate_, i);
    EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), row.nid);
    EXPECT_EQ(X509_EXTENSION_get_critical(extension) == 1, row.critical);
  }
  X509* certificate = certificate_;
  // Computes the cached extension flags.
  EXPECT_EQ(X509_check_ca(certificate), 0);
  EXPECT_EQ(X509_get_key_usage(certificate),
            static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT));
  EXPECT_EQ(X509_get_extended_key_usage(certificate), static_cast<uint32_t>(XKU_SSL_CLIENT));
  // The extended key usage allows TLS client use and rules out TLS server use.
  EXPECT_EQ(X509_check_purpose(certificate, X509_PURPOSE_SSL_CLIENT, 0), 1);
  EXPECT_EQ(X509_check_purpose(certificate, X509_PURPOSE_SSL_SERVER, 0), 0);

  // The subject key identifier is the SHA-1 of the public key, the authority key identifier
  // the CA's own.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  // X509_pubkey_digest hashes the subject public key bits, which is what the subject key
  // identifier is compared with.
  ASSERT_EQ(X509_pubkey_digest(certificate, EVP_sha1(), digest, &digest_len), 1);
  const ASN1_OCTET_STRING* subject_key_id = X509_get0_subject_key_id(certificate);
  ASSERT_NE(subject_key_id, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(subject_key_id)),
                        static_cast<std::size_t>(ASN1_STRING_length(subject_key_id))),
            std::string(reinterpret_cast<const char*>(digest), digest_len));
  const ASN1_OCTET_STRING* authority_key_id = X509_get0_authority_key_id(certificate);
  ASSERT_NE(authority_key_id, nullptr);
  EXPECT_EQ(
      ASN1_OCTET_STRING_cmp(authority_key_id, X509_get0_subject_key_id(ca_->certificate.get())), 0);
  // "keyid,issuer" adds the CA's issuer and serial only when the CA has no key identifier.
  EXPECT_EQ(X509_get0_authority_issuer(certificate), nullptr);
  EXPECT_EQ(X509_get0_authority_serial(certificate), nullptr);
  // X509_V_OK means the CA's subject and key identifier agree with the certificate's issuer and
  // authority key identifier.
  EXPECT_EQ(X509_check_issued(ca_->certificate.get(), certificate), X509_V_OK);
}

// build_subject_name alone, on a fresh certificate: no key generation needed.
class SubjectNameTest : public testing::Test {
 protected:
  // Each call starts from a new empty certificate and clears the message, so no earlier row's
  // entries or error text carry over.
  int build(const request_values& values) {
    certificate_.reset(X509_new());
    message_[0] = '\0';
    return build_subject_name(certificate_.get(), values.server, values.company, values.ico,
                              values.department, values.address, values.email, &error_);
  }

  // Returns the data of the first entry with this NID, or null when the subject has no such entry.
  const ASN1_STRING* entry_data(int nid) const {
    const X509_NAME* name = X509_get_subject_name(certificate_.get());
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    return index < 0 ? nullptr : X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  }

  x509_ptr certificate_;
  char message_[GEN_ERROR_MESSAGE_SIZE] = "";
  char details_[GEN_ERROR_DETAILS_SIZE] = "";
  // Must be declared after message_ and details_, because members are initialised in declaration
  // order and error_ points into both buffers.
  gen_error error_{message_, details_};
};

// A request, the subject entry it affects and the ASN.1 string type that entry must receive.
struct encoding_row {
  const char* name;
  request_values values;
  int nid;
  int asn1_type;
};

// The ordinary customer with one string set to `value`.
request_values customer_with(const char* request_values::*field, const char* value) {
  // Starts from the default request_values, the ordinary customer, and replaces the one field
  // named by the member pointer.
  request_values values;
  values.*field = value;
  return values;
}

// PrintableString where every character allows it, TeletexString otherwise; e-mail is IA5.
static const encoding_row kEncodingRows[] = {
    {"host name", customer_with(&request_values::server, "www.acme-2.cz"), /*nid=*/NID_commonName,
     /*asn1_type=*/V_ASN1_PRINTABLESTRING},
    {"underscore in the server", customer_with(&request_values::server, "my_server.acme.cz"),
     NID_commonName, V_ASN1_T61STRING},
    {"at sign in the server", customer_with(&request_values::server, "it@acme"), NID_commonName,
     V_ASN1_T61STRING},
    {"every printable punctuation",
     customer_with(&request_values::department, "A-Z a'z (0+9), ./:=?"), NID_organizationalUnitName,
     V_ASN1_PRINTABLESTRING},
    {"ampersand in the department", customer_with(&request_values::department, "R&D"),
     NID_organizationalUnitName, V_ASN1_T61STRING},
    {"asterisk in the address", customer_with(&request_values::address, "Dlouha 5*"),
     NID_localityName, V_ASN1_T61STRING},
    {"organisation with colon", customer_with(&request_values::company, "ACME s.r.o."),
     NID_organizationName, V_ASN1_PRINTABLESTRING},
    {"plain e-mail", customer_with(&request_values::email, "it@acme.cz"), NID_pkcs9_emailAddress,
     V_ASN1_IA5STRING},
    {"e-mail without at sign", customer_with(&request_values::email, "postmaster"),
     NID_pkcs9_emailAddress, V_ASN1_IA5STRING},
};

TEST_F(SubjectNameTest, ChoosesTheStringTypeByTheCharacters) {
  for (const encoding_row& row : kEncodingRows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(build(row.values), 1) << message_;
    const ASN1_STRING* data = entry_data(row.nid);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(ASN1_STRING_type(data), row.asn1_type);
    // After every build, the library's global default string mask must be back to UTF8String only.
    EXPECT_EQ(ASN1_STRING_get_default_mask(), static_cast<unsigned long>(B_ASN1_UTF8STRING));
  }
}

struct entry_failure_row {
  const char* name;
  request_values values;
  const char* label;  // null: accepted
  const char* reason;
};

const std::string kChars64(64, 'a');
const std::string kChars65(65, 'a');
const std::string kChars128(128, 'a');
const std::string kChars129(129, 'a');
// ", ICO: 12345678" adds 15 characters to the company.
const std::string kCompany49(49, 'C');
const std::string kCompany50(50, 'C');

TEST_F(SubjectNameTest, RefusesEntriesOutsideTheirLengthsAndNamesTheField) {
  const entry_failure_row rows[] = {
      {"organisation text of 64 characters",
       customer_with(&request_values::company, kCompany49.c_str()),
       /*label=*/nullptr, /*reason=*/nullptr},
      {"organisation text of 65 characters",
       customer_with(&request_values::company, kCompany50.c_str()), CP1250("firma a IČO"),
       "string too long"},
      {"empty department", customer_with(&request_values::department, ""),
       CP1250("organizační jednotka"), "string too short"},
      {"department of 65 characters", customer_with(&request_values::department, kChars65.c_str()),
       CP1250("organizační jednotka"), "string too long"},
      {"server of 64 characters", customer_with(&request_values::server, kChars64.c_str()), nullptr,
       nullptr},
      {"server of 65 characters", customer_with(&request_values::server, kChars65.c_str()),
       CP1250("server"), "string too long"},
      {"empty server", customer_with(&request_values::server, ""), CP1250("server"),
       "string too short"},
      {"address of 128 characters", customer_with(&request_values::address, kChars128.c_str()),
       nullptr, nullptr},
      {"address of 129 characters", customer_with(&request_values::address, kChars129.c_str()),
       CP1250("adresa"), "string too long"},
      {"empty address", customer_with(&request_values::address, ""), CP1250("adresa"),
       "string too short"},
      {"e-mail of 128 characters", customer_with(&request_values::email, kChars128.c_str()),
       nullptr, nullptr},
      {"e-mail of 129 characters", customer_with(&request_values::email, kChars129.c_str()),
       CP1250("e-mail"), "string too long"},
      {"empty e-mail", customer_with(&request_values::email, ""), CP1250("e-mail"),
       "string too short"},
  };
  for (const entry_failure_row& row : rows) {
    SCOPED_TRACE(row.name);
    // build is run for every row, including the rows that are expected to succeed.
    const int built = build(row.values);
    // Whatever happened, the library's default mask is back.
    EXPECT_EQ(ASN1_STRING_get_default_mask(), static_cast<unsigned long>(B_ASN1_UTF8STRING));
    if (row.label == nullptr) {
      EXPECT_EQ(built, 1) << message_;
      // An accepted row must still produce all seven subject entries.
      EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(certificate_.get())), 7);
      continue;
    }
    EXPECT_EQ(built, 0);
    // The message names the field by its label inside the fixed step text, and the library's
    // reason follows as the detail.
    const std::string step =
        std::string(CP1250("Neplatný údaj v poli ")) + row.label + CP1250(" (např. příliš dlouhý)");
    EXPECT_EQ(std::string(message_), with_detail(step.c_str(), row.reason));
  }
}

TEST_F(SubjectNameTest, OrganisationIsCompanyAndIco) {
  request_values values;
  values.company = "Pekarna U Mostu";
  values.ico = "87654321";
  ASSERT_EQ(build(values), 1) << message_;
  const ASN1_STRING* data = entry_data(NID_organizationName);
  ASSERT_NE(data, nullptr);
  // The organisation entry joins company and ICO as "company, ICO: number".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                        static_cast<std::size_t>(ASN1_STRING_length(data))),
            "Pekarna U Mostu, ICO: 87654321");
}

class OverlongOrganisationTest : public IssuanceTest {};

// The same length check as above, this time through a full run. The run must fail at the subject,
// restore the mask and write no output.
TEST_F(OverlongOrganisationTest, RunFailsAtTheSubjectAndRestoresTheMask) {
  request_values values;
  values.company = "A company whose name alone is longer than the entry allows";
  EXPECT_EQ(issue(values), 0);
  EXPECT_EQ(message(), with_detail(CP1250("Neplatný údaj v poli firma a IČO (např. příliš dlouhý)"),
                                   "string too long"));
  EXPECT_EQ(ASN1_STRING_get_default_mask(), static_cast<unsigned long>(B_ASN1_UTF8STRING));
  EXPECT_TRUE(password_is_wiped());
  EXPECT_FALSE(std::filesystem::exists(output_folder()));
}

// The fuzz targets hand every run one pre-made key pair; once it is cleared, each run makes its
// own.
class KeyPairSeamTest : public IssuanceTest {
 protected:
  // Clears the key pair so that tests run later generate their own keys again.
  void TearDown() override { engine_set_key_pair(nullptr); }

  // The public key of one run's certificate. The output folder is emptied first: runs within
  // one second would give their backups the same name.
  pkey_ptr issued_key() {
    std::filesystem::remove_all(output_folder());
    EXPECT_EQ(issue(), 1) << message();
    const x509_ptr certificate = issued_certificate();
    // X509_get_pubkey returns a new reference, which pkey_ptr takes over. A missing certificate
    // gives a null key, and the caller's ASSERT catches it.
    return pkey_ptr(certificate != nullptr ? X509_get_pubkey(certificate.get()) : nullptr);
  }
};

TEST_F(KeyPairSeamTest, RunsTakeTheSetKeyPairUntilItIsCleared) {
  // A key of the engine's own size, so runs that use it produce certificates of the expected form.
  const pkey_ptr key_pair(EVP_RSA_gen(RSA_KEY_BITS));
  ASSERT_NE(key_pair, nullptr);
  engine_set_key_pair(key_pair.get());
  // Twice, so that a run that released the caller's reference would show.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const pkey_ptr key = issued_key();
    ASSERT_NE(key, nullptr);
    // EVP_PKEY_eq returns 1 only when the certificate carries the very key that was set.
    EXPECT_EQ(EVP_PKEY_eq(key.get(), key_pair.get()), 1);
  }
  engine_set_key_pair(nullptr);
  const pkey_ptr key = issued_key();
  ASSERT_NE(key, nullptr);
  // After clearing, the run generates a fresh key, so it must differ from the one set before.
  EXPECT_NE(EVP_PKEY_eq(key.get(), key_pair.get()), 1);
}

}  // namespace
