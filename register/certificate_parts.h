// A certificate as the register reads it: the signed body, its algorithm and signature, with the
// subject's public key kept as undecoded bytes. OpenSSL 3.0 builds a decoder chain for every
// public key it decodes, which would be most of the time a listing takes; the register never
// needs the key, only the CA's signature over the body.
#pragma once

#include <cstddef>

#include <openssl/asn1.h>
#include <openssl/x509.h>

// TBSCertificate (RFC 5280, 4.1), its encoding kept for the signature check.
struct certificate_body {
  ASN1_INTEGER* version;
  ASN1_INTEGER* serial;
  X509_ALGOR* signature;
  X509_NAME* issuer;
  X509_VAL* validity;
  X509_NAME* subject;
  ASN1_TYPE* public_key;
  ASN1_BIT_STRING* issuer_unique_id;
  ASN1_BIT_STRING* subject_unique_id;
  STACK_OF(X509_EXTENSION) * extensions;
  ASN1_ENCODING encoding;
};

struct certificate_parts {
  certificate_body* body;
  X509_ALGOR* algorithm;
  ASN1_BIT_STRING* signature;
};

DECLARE_ASN1_ITEM(certificate_body)
DECLARE_ASN1_FUNCTIONS(certificate_parts)

// The first PEM certificate in `contents`, or null.
certificate_parts* read_certificate_parts(const unsigned char* contents, std::size_t len);

// The CA's name as issuer, the same algorithm inside and outside the body, and the CA's
// signature over the body: what X509_verify checks, and the issuer besides.
bool certificate_issued_by(const certificate_parts* certificate, X509* ca_certificate);
