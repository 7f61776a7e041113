/*
 * Describes a certificate's layout to OpenSSL's ASN.1 templates, so d2i_certificate_parts decodes
 * one without decoding the subject's public key. read_certificate_parts turns the first PEM
 * certificate in a buffer into that structure, and certificate_issued_by checks it against a CA
 * certificate. Both clear OpenSSL's error queue before returning, so a failed parse or check
 * leaves no errors behind for later calls.
 */
#include "register/certificate_parts.h"

#include <climits>

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/pem.h>

// OpenSSL's template macros are C: their casts are theirs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

ASN1_SEQUENCE_enc(certificate_body, encoding, 0) =
    {
        ASN1_EXP_OPT(certificate_body, version, ASN1_INTEGER, 0),
        ASN1_SIMPLE(certificate_body, serial, ASN1_INTEGER),
        ASN1_SIMPLE(certificate_body, signature, X509_ALGOR),
        ASN1_SIMPLE(certificate_body, issuer, X509_NAME),
        ASN1_SIMPLE(certificate_body, validity, X509_VAL),
        ASN1_SIMPLE(certificate_body, subject, X509_NAME),
        ASN1_SIMPLE(certificate_body, public_key, ASN1_ANY),
        ASN1_IMP_OPT(certificate_body, issuer_unique_id, ASN1_BIT_STRING, 1),
        ASN1_IMP_OPT(certificate_body, subject_unique_id, ASN1_BIT_STRING, 2),
        ASN1_EXP_SEQUENCE_OF_OPT(certificate_body, extensions, X509_EXTENSION, 3),
} ASN1_SEQUENCE_END_enc(certificate_body, certificate_body)

        ASN1_SEQUENCE(certificate_parts) =
            {
                ASN1_SIMPLE(certificate_parts, body, certificate_body),
                ASN1_SIMPLE(certificate_parts, algorithm, X509_ALGOR),
                ASN1_SIMPLE(certificate_parts, signature, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(certificate_parts)

                IMPLEMENT_ASN1_FUNCTIONS(certificate_parts)

                    bool certificate_issued_by(const certificate_parts* certificate,
                                               X509* ca_certificate) {
  // A get0 result is borrowed from the CA certificate and is not freed here; it is null when the
  // CA's key cannot be obtained, which fails the check.
  EVP_PKEY* ca_key = X509_get0_pubkey(ca_certificate);
  const certificate_body* body = certificate->body;
  // The cheap name and algorithm comparisons run first; the signature check runs only if they
  // pass, over the body's retained encoding.
  const bool ours = ca_key != nullptr &&
                    X509_NAME_cmp(body->issuer, X509_get_subject_name(ca_certificate)) == 0 &&
                    X509_ALGOR_cmp(body->signature, certificate->algorithm) == 0 &&
                    ASN1_item_verify(ASN1_ITEM_rptr(certificate_body), certificate->algorithm,
                                     certificate->signature, body, ca_key) == 1;
  ERR_clear_error();
  return ours;
}

#pragma GCC diagnostic pop

certificate_parts* read_certificate_parts(const unsigned char* contents, std::size_t len) {
  // BIO_new_mem_buf takes an int length, so a longer buffer is refused instead of being cut short
  // by the cast.
  if (len > INT_MAX) {
    return nullptr;
  }
  BIO* bio = BIO_new_mem_buf(contents, static_cast<int>(len));
  unsigned char* der = nullptr;
  long der_len = 0;
  // On success der holds the decoded bytes of the first certificate-labelled PEM block; der is
  // freed below whether or not decoding succeeds.
  const bool found = bio != nullptr && PEM_bytes_read_bio(&der, &der_len, nullptr, PEM_STRING_X509,
                                                          bio, nullptr, nullptr) == 1;
  BIO_free(bio);
  certificate_parts* certificate = nullptr;
  if (found) {
    const unsigned char* cursor = der;
    // d2i advances the pointer it is given, so a separate cursor keeps der intact for
    // OPENSSL_free.
    certificate = d2i_certificate_parts(nullptr, &cursor, der_len);
  }
  OPENSSL_free(der);
  ERR_clear_error();
  return certificate;
}
