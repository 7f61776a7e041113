// Which certificates of the folder count as ours: those the CA signed, whatever digest or padding
// it signed them with, and no certificate whose signature does not check out.
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "register/register.h"
#include "tests/support/register_folder.h"

namespace {

constexpr int64_t NOW = 1767225600;  // 2026-01-01 00:00:00 UTC
// Whole days in seconds, with 365 days to the year and no leap day.
constexpr int64_t YEAR = 365 * 86400;

// The sha256 and altered_signature cases keep the signature made at issuance, sha384 and rsa_pss
// are signed again with the CA key, and foreign_same_name comes from a different CA that carries
// the register CA's name.
enum class signing { sha256, sha384, rsa_pss, altered_signature, foreign_same_name };

struct signature_row {
  const char* name;
  const char* company;
  signing how;
  certificate_state state;
};

// Signs again with the CA key: a digest other than issuance's, or RSA-PSS.
void sign_again(X509* certificate, EVP_PKEY* ca_key, signing how) {
  // EVP_DigestSignInit fills key_context, which belongs to context, so the RSA-PSS padding set on
  // it applies to this signature; RSA-PSS is paired with SHA-256 here, and freeing context also
  // frees key_context.
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_PKEY_CTX* key_context = nullptr;
  const EVP_MD* digest = how == signing::sha384 ? EVP_sha384() : EVP_sha256();
  ASSERT_EQ(EVP_DigestSignInit(context, &key_context, digest, nullptr, ca_key), 1);
  if (how == signing::rsa_pss) {
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PSS_PADDING), 1);
  }
  // X509_sign_ctx writes both a new signature algorithm and a new signature into the certificate,
  // and returns the signature's length, which is above zero on success.
  ASSERT_GT(X509_sign_ctx(certificate, context), 0);
  EVP_MD_CTX_free(context);
}

TEST(CertificateSignatureTest, OursAreThoseTheCaSignedAndNoOther) {
  static const signature_row kRows[] = {
      // As issuance signs.
      {"SHA-256", "Sha256", signing::sha256, certificate_state::valid},
      {"SHA-384", "Sha384", signing::sha384, certificate_state::valid},
      // No separate digest algorithm in the signature's identifier.
      {"RSA-PSS", "Pss", signing::rsa_pss, certificate_state::valid},
      // One bit of the signature changed.
      {"altered signature", "Altered", signing::altered_signature, certificate_state::foreign},
      {"another key under the CA's name", "Forged", signing::foreign_same_name,
       certificate_state::foreign},
  };
  // One folder holds every row's certificate, so a single overview has to sort all five; the
  // company name is what gives each row its own file name.
  register_folder folder(NOW);
  for (const signature_row& row : kRows) {
    client_certificate_order order;
    order.subject.company = row.company;
    order.not_before = NOW - YEAR;
    order.not_after = NOW + 9 * YEAR;
    order.signer = row.how == signing::foreign_same_name ? client_signer::foreign_ca_same_name
                                                         : client_signer::register_ca;
    const x509_ptr certificate = folder.make_certificate(order);
    if (row.how == signing::sha384 || row.how == signing::rsa_pss) {
      sign_again(certificate.get(), folder.ca().key.get(), row.how);
    }
    if (row.how == signing::altered_signature) {
      const ASN1_BIT_STRING* signature = nullptr;
      X509_get0_signature(&signature, nullptr, certificate.get());
      // The getter returns a const view, so const_cast is needed to change byte 10 of the
      // signature in place, before the certificate is written out as PEM.
      const_cast<unsigned char*>(ASN1_STRING_get0_data(signature))[10] ^= 0x01;
    }
    write_file(folder.output_folder() / register_folder::file_name(order.subject),
               pem_certificate(certificate.get()));
  }

  register_overview overview;
  ASSERT_TRUE(folder.read_overview(NOW, &overview));
  // Foreign certificates are listed too, so each row shows up as exactly one entry.
  ASSERT_EQ(overview.certificates.size(), std::size(kRows));
  for (const signature_row& row : kRows) {
    SCOPED_TRACE(row.name);
    client_subject subject;
    subject.company = row.company;
    const std::string file = register_folder::file_name(subject);
    bool found = false;
    for (const issued_certificate& certificate : overview.certificates) {
      // The narrow file name is widened one char at a time, which matches only for names that are
      // plain ASCII.
      if (certificate.file == std::wstring(file.begin(), file.end())) {
        found = true;
        // Comparing through certificate_state_name makes a mismatch print readable state names
        // rather than enum values.
        EXPECT_EQ(certificate_state_name(certificate.state), certificate_state_name(row.state));
      }
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
