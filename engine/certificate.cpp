/*
 * Builds the customer's client certificate in an issuance_run. generate_key_pair fills key_pair.
 * build_certificate then creates the X509 and fills in a random serial, the subject from the
 * form's values, the CA's subject as issuer, a validity window, the public key and the fixed
 * client extensions. It signs the certificate with the CA key under SHA-256 and checks the
 * signature with the CA certificate's key. The run must already hold the CA certificate, the CA
 * key and now from loading. A failing stage records its step and stops the build, leaving what was
 * made in the run.
 */
#include "engine/certificate.h"

#include <cstdio>
#include <ctime>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "diag/trace.h"
#include "engine/request_rules.h"
#include "engine/seams_internal.h"
#include "platform/cp1250.h"
#include "platform/platform.h"

namespace {

// Holds the company, the separator and the ICO; snprintf cuts a longer join at 511 bytes.
constexpr std::size_t ORGANISATION_TEXT_SIZE = 512;
constexpr std::size_t ENTRY_STEP_TEXT_SIZE = 128;
constexpr int SERIAL_BITS = 159;  // below 2^159, so the DER integer never exceeds 20 octets
constexpr long BACKDATE_SECONDS = 300;
constexpr int VALIDITY_YEARS = 10;

// One subject entry: the short attribute name, its value and the field label shown when the
// library refuses the entry.
struct name_entry {
  const char* attribute;
  const char* value;
  const char* label;
};

struct extension_value {
  int nid;
  const char* value;
};

// Added in this order. The authority key identifier takes keyid and issuer from the CA certificate
// that the context names as issuer.
constexpr extension_value CLIENT_EXTENSIONS[] = {
    {NID_basic_constraints, "critical,CA:FALSE"},
    {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
    {NID_ext_key_usage, "clientAuth"},
    {NID_subject_key_identifier, "hash"},
    {NID_authority_key_identifier, "keyid,issuer"},
};

bool set_random_serial(issuance_run* run) {
  run->serial = BN_new();
  if (run->serial == nullptr) {
    return false;
  }
  // BN_RAND_TOP_ANY lets the top bit be 0, so a serial can be shorter than 159 bits; a zero draw
  // is repeated, so the serial is never zero.
  do {
    if (BN_rand(run->serial, SERIAL_BITS, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1) {
      return false;
    }
  } while (BN_is_zero(run->serial));
  // run->serial keeps the number, and its value is written into the certificate's own serialNumber
  // integer.
  return BN_to_ASN1_INTEGER(run->serial, X509_get_serialNumber(run->certificate)) != nullptr;
}

// notBefore five minutes back; notAfter the same local clock time ten years on, capped by the CA.
bool set_validity(issuance_run* run) {
  const char* step = CP1250("Výpočet platnosti certifikátu");
  std::tm local{};
  if (!platform_localtime64(run->now, &local)) {
    return fail_stage(run, step, GEN_ERROR_NO_DETAIL);
  }
  std::tm ten_years_on = local;
  ten_years_on.tm_year += VALIDITY_YEARS;
  // -1 lets the conversion work out daylight saving for the later date, so the clock time stays
  // the same even when the offset has changed.
  ten_years_on.tm_isdst = -1;
  const int64_t not_after = platform_mktime64(&ten_years_on);
  if (not_after == -1) {
    return fail_stage(run, step, GEN_ERROR_OPENSSL_REASON);
  }
  // notBefore is now minus 300 seconds, so a now of 1000000 gives 999700.
  if (ASN1_TIME_set(X509_getm_notBefore(run->certificate),
                    static_cast<time_t>(run->now - BACKDATE_SECONDS)) == nullptr ||
      ASN1_TIME_set(X509_getm_notAfter(run->certificate), static_cast<time_t>(not_after)) ==
          nullptr) {
    return fail_stage(run, step, GEN_ERROR_OPENSSL_REASON);
  }
  const ASN1_TIME* ca_not_after = X509_get0_notAfter(run->ca_certificate);
  // The ten-year notAfter is replaced by a copy of the CA's only when it lies past the CA's, so
  // the certificate ends no later than its issuer.
  if (ASN1_TIME_compare(X509_get0_notAfter(run->certificate), ca_not_after) > 0 &&
      X509_set1_notAfter(run->certificate, ca_not_after) != 1) {
    return fail_stage(run, step, GEN_ERROR_OPENSSL_REASON);
  }
  return true;
}

bool add_extensions(issuance_run* run) {
  return add_client_extensions(run->certificate, run->ca_certificate, &run->error) == 1;
}

// A fresh key pair, or another reference to the one a test set.
EVP_PKEY* make_key_pair() {
  // A test key pair is shared: up_ref gives the run a reference of its own, just as it has with a
  // fresh key.
  EVP_PKEY* premade = engine_test_key_pair();
  if (premade == nullptr) {
    return EVP_RSA_gen(RSA_KEY_BITS);
  }
  return EVP_PKEY_up_ref(premade) == 1 ? premade : nullptr;
}

}  // namespace

bool generate_key_pair(issuance_run* run) {
  trace("generate_certificate_ex - RSA %d", RSA_KEY_BITS);
  run->key_pair = make_key_pair();
  if (run->key_pair == nullptr) {
    return fail_stage(run, CP1250("Generování klíče RSA"), GEN_ERROR_OPENSSL_REASON);
  }
  return true;
}

bool build_certificate(issuance_run* run, const subject_values* values) {
  trace("generate_certificate_ex - certifikat");

  run->certificate = X509_new();
  // Version 3 is needed for the extensions that are added below.
  if (run->certificate == nullptr || X509_set_version(run->certificate, X509_VERSION_3) != 1) {
    return fail_stage(run, CP1250("Vytvoření certifikátu"), GEN_ERROR_OPENSSL_REASON);
  }
  if (!set_random_serial(run)) {
    return fail_stage(run, CP1250("Sériové číslo certifikátu"), GEN_ERROR_OPENSSL_REASON);
  }
  // build_subject_name records its own step and field label, so a failure is passed on without
  // fail_stage.
  if (!build_subject_name(run->certificate, values->server, values->company, values->ico,
                          values->department, values->address, values->email, &run->error)) {
    return false;
  }
  // The issuer is the CA certificate's subject name, set into the new certificate.
  if (X509_set_issuer_name(run->certificate, X509_get_subject_name(run->ca_certificate)) != 1) {
    return fail_stage(run, CP1250("Vydavatel certifikátu"), GEN_ERROR_OPENSSL_REASON);
  }
  if (!set_validity(run)) {
    return false;
  }
  if (X509_set_pubkey(run->certificate, run->key_pair) != 1) {
    return fail_stage(run, CP1250("Vložení veřejného klíče do certifikátu"),
                      GEN_ERROR_OPENSSL_REASON);
  }
  // Runs after the public key is set, because the subject key identifier "hash" is computed from
  // that key.
  if (!add_extensions(run)) {
    return false;
  }
  // Signed after every field and extension is in place, because a later change would not be
  // covered by the signature.
  if (X509_sign(run->certificate, run->ca_key, EVP_sha256()) <= 0) {
    return fail_stage(run, CP1250("Podpis certifikátu certifikační autoritou"),
                      GEN_ERROR_OPENSSL_REASON);
  }
  // The CA's public key is borrowed from its certificate.
  if (X509_verify(run->certificate, X509_get0_pubkey(run->ca_certificate)) != 1) {
    return fail_stage(run, CP1250("Ověření podpisu certifikátu"), GEN_ERROR_OPENSSL_REASON);
  }
  return true;
}

int build_subject_name(X509* certificate, const char* server, const char* company, const char* ico,
                       const char* department, const char* address, const char* email,
                       gen_error* error) {
  X509_NAME* name = X509_get_subject_name(certificate);
  char organisation[ORGANISATION_TEXT_SIZE];
  // For company ACME and ico 123, the O value is ACME, then COMPANY_ICO_SEPARATOR, then 123.
  std::snprintf(organisation, sizeof organisation, "%s%s%s", company, COMPANY_ICO_SEPARATOR, ico);

  // "nombstr" keeps BMPString and UTF8String out, so the entries are Printable, Teletex or IA5.
  if (ASN1_STRING_set_default_mask_asc("nombstr") != 1) {
    set_gen_error(error, CP1250("Nastavení kódování subjectu"), GEN_ERROR_OPENSSL_REASON);
    return 0;
  }
  const name_entry entries[] = {
      {"C", "CZ", CP1250("země")},
      {"ST", ".", CP1250("kraj")},
      {"L", address, CP1250("adresa")},
      {"O", organisation, CP1250("firma a IČO")},
      {"OU", department, CP1250("organizační jednotka")},
      {"CN", server, CP1250("server")},
      {"emailAddress", email, CP1250("e-mail")},
  };
  // Starts at 1. The first refusal stops the loop with 0, and its label has already been recorded.
  int added = 1;
  for (const name_entry& entry : entries) {
    added = add_name_entry(name, entry.attribute, entry.value, error, entry.label);
    if (!added) {
      break;
    }
  }
  // The mask is process-wide: give the library its default back whatever happened above.
  ASN1_STRING_set_default_mask_asc("utf8only");
  return added;
}

int add_name_entry(X509_NAME* name, const char* attribute, const char* value, gen_error* error,
                   const char* label) {
  // MBSTRING_ASC takes the value as single bytes; length -1 reads up to the NUL, loc -1 appends at
  // the end and set 0 starts a new RDN.
  if (X509_NAME_add_entry_by_txt(name, attribute, MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(value), -1, -1, 0) == 1) {
    return 1;
  }
  char step[ENTRY_STEP_TEXT_SIZE];
  // The step names the refused field by its label; a joined text longer than 127 bytes is cut.
  std::snprintf(step, sizeof step, "%s%s%s", CP1250("Neplatný údaj v poli "), label,
                CP1250(" (např. příliš dlouhý)"));
  set_gen_error(error, step, GEN_ERROR_OPENSSL_REASON);
  return 0;
}

int add_cert_extension(X509* certificate, X509V3_CTX* context, int nid, const char* value,
                       gen_error* error) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
  if (extension == nullptr) {
    set_gen_error(error, CP1250("Vytvoření rozšíření certifikátu"), GEN_ERROR_OPENSSL_REASON);
    return 0;
  }
  // X509_add_ext stores its own copy, so the extension made here is freed whether or not it was
  // added.
  const int added = X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
  if (added != 1) {
    set_gen_error(error, CP1250("Přidání rozšíření certifikátu"), GEN_ERROR_OPENSSL_REASON);
    return 0;
  }
  return 1;
}

int add_client_extensions(X509* certificate, X509* ca_certificate, gen_error* error) {
  X509V3_CTX context;
  // The CA certificate is the issuer and the new certificate the subject; no request, no CRL, no
  // flags.
  X509V3_set_ctx(&context, ca_certificate, certificate, nullptr, nullptr, 0);
  for (const extension_value& extension : CLIENT_EXTENSIONS) {
    if (add_cert_extension(certificate, &context, extension.nid, extension.value, error) != 1) {
      return 0;
    }
  }
  return 1;
}
