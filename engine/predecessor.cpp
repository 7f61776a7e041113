/*
 * Reads a customer's earlier certificate back into the form's values for a renewal.
 * read_predecessor parses the .pem and loads the CA certificate. It accepts only a certificate
 * whose issuer name matches the CA and whose signature verifies under the CA key. It then takes
 * each subject value that issuance writes, requiring one printable ASCII entry per field. Last,
 * the .p12 of the same name is read only far enough to see the cipher of its encrypted safe, which
 * needs no password. Everything read is held in one predecessor_reading, so each return frees it.
 */
#include "engine/predecessor.h"

#include <cstring>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "engine/ca_loading.h"
#include "engine/file_reading.h"
#include "engine/request_rules.h"

namespace {

// A certificate file holds one certificate of about 2 KB; a .p12 of ours about 4 KB.
constexpr long PREDECESSOR_FILE_LIMIT = 65536;

// Separates street, city and postal code inside the locality entry.
constexpr char ADDRESS_SEPARATOR[] = ", ";

// What one reading owns; the destructor releases all of it.
struct predecessor_reading {
  // OpenSSL's frees accept null members. Clearing the error queue keeps failed parses here from
  // lingering for a later error report.
  ~predecessor_reading() {
    X509_free(certificate);
    OPENSSL_free(pem_file);
    PKCS12_free(p12);
    OPENSSL_free(p12_file);
    release_ca_material(&ca);
    ERR_clear_error();
  }

  ca_material ca;
  unsigned char* pem_file = nullptr;
  X509* certificate = nullptr;
  unsigned char* p12_file = nullptr;
  PKCS12* p12 = nullptr;
};

X509* parse_pem_certificate(const unsigned char* contents, std::size_t len) {
  // The limit is checked before the length becomes an int for the memory BIO; only the first PEM
  // certificate in the file is parsed.
  if (len > static_cast<std::size_t>(PREDECESSOR_FILE_LIMIT)) {
    return nullptr;
  }
  BIO* bio = BIO_new_mem_buf(contents, static_cast<int>(len));
  X509* certificate = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  return certificate;
}

bool issued_by(X509* certificate, X509* ca_certificate) {
  // Issuer name and signature must both hold; the name alone would also accept a certificate
  // signed by another key under the same name. A CA certificate without a readable public key
  // gives false.
  EVP_PKEY* ca_key = X509_get0_pubkey(ca_certificate);
  return ca_key != nullptr &&
         X509_NAME_cmp(X509_get_issuer_name(certificate), X509_get_subject_name(ca_certificate)) ==
             0 &&
         X509_verify(certificate, ca_key) == 1;
}

// Printable 7-bit ASCII, as issuance writes every value: no control character, nothing the
// transliteration would have changed.
bool printable_ascii(const std::string& text) {
  for (const char c : text) {
    // A tab (0x09) or any byte of a UTF-8 sequence (above 0x7E) rejects the whole value.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
      return false;
    }
  }
  return true;
}

// The subject's only entry of `nid` as bytes; false when absent, repeated or not printable.
bool single_entry(X509_NAME* name, int nid, std::string* out_text) {
  // The second search starts after the first hit, so any later entry of the same nid counts as a
  // repeat.
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0 || X509_NAME_get_index_by_NID(name, nid, index) >= 0) {
    return false;
  }
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  // Issuance writes Printable, Teletex or IA5 strings; a BMP or UTF-8 string was not ours.
  const int type = ASN1_STRING_type(data);
  if (type != V_ASN1_PRINTABLESTRING && type != V_ASN1_T61STRING && type != V_ASN1_IA5STRING) {
    return false;
  }
  out_text->assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                   static_cast<std::size_t>(ASN1_STRING_length(data)));
  // The limit counts bytes, which equal characters once the value is 7-bit.
  return out_text->size() <= PREDECESSOR_TEXT_LIMIT && printable_ascii(*out_text);
}

bool read_subject(X509* certificate, predecessor_values* out_values) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  std::string organisation;
  std::string address;
  // Stops at the first entry that fails; the caller discards a partly filled record.
  if (!single_entry(subject, NID_organizationName, &organisation) ||
      !single_entry(subject, NID_organizationalUnitName, &out_values->department) ||
      !single_entry(subject, NID_commonName, &out_values->server) ||
      !single_entry(subject, NID_pkcs9_emailAddress, &out_values->email) ||
      !single_entry(subject, NID_localityName, &address) ||
      !split_address(address, &out_values->street, &out_values->city, &out_values->postal_code) ||
      out_values->postal_code.size() > PREDECESSOR_POSTAL_CODE_LIMIT) {
    return false;
  }
  // The last separator counts, as a company name may hold the text itself.
  const std::size_t separator = organisation.rfind(COMPANY_ICO_SEPARATOR);
  // An organisation without the separator was not written by issuance.
  if (separator == std::string::npos) {
    return false;
  }
  out_values->company = organisation.substr(0, separator);
  out_values->ico = organisation.substr(separator + std::strlen(COMPANY_ICO_SEPARATOR));
  return true;
}

// "….pem" -> "….p12", "….pem.<time>" -> "….p12.<time>".
bool p12_path_of(const std::wstring& pem_path, std::wstring* out_path) {
  const std::size_t at = pem_path.rfind(L".pem");
  if (at == std::wstring::npos) {
    return false;
  }
  *out_path = pem_path;
  out_path->replace(at, 4, L".p12");
  return true;
}

// The cipher of one encrypted safe, from its algorithm identifier, which the .p12 keeps in clear.
int safe_cipher_nid(const X509_ALGOR* algorithm) {
  // A PKCS#12 PBE such as the 3DES one names its cipher directly; PBES2 carries the cipher inside
  // its parameters.
  const int nid = OBJ_obj2nid(algorithm->algorithm);
  if (nid != NID_pbes2) {
    return nid;
  }
  auto* pbes2 = static_cast<PBE2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
  // A parameter block that does not unpack gives NID_undef; PBE2PARAM_free accepts null.
  const int cipher = pbes2 != nullptr ? OBJ_obj2nid(pbes2->encryption->algorithm) : NID_undef;
  PBE2PARAM_free(pbes2);
  return cipher;
}

// The format whose cipher protects the .p12's encrypted safe; false when it shows neither.
bool p12_format_of(PKCS12* p12, int32_t* out_format) {
  STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
  bool seen = false;
  // Only encrypted safes name a cipher. The key travels as a shrouded bag in an unencrypted safe,
  // so the certificate safe's cipher shows the format, which package_pkcs12 sets the same for
  // both. The loop stops at the first cipher it recognises.
  for (int i = 0; i < sk_PKCS7_num(safes) && !seen; ++i) {
    PKCS7* safe = sk_PKCS7_value(safes, i);
    if (OBJ_obj2nid(safe->type) != NID_pkcs7_encrypted || safe->d.encrypted == nullptr) {
      continue;
    }
    const int cipher = safe_cipher_nid(safe->d.encrypted->enc_data->algorithm);
    if (cipher == NID_aes_256_cbc) {
      *out_format = P12_FORMAT_AES256;
      seen = true;
    } else if (cipher == NID_pbe_WithSHA1And3_Key_TripleDES_CBC) {
      *out_format = P12_FORMAT_3DES;
      seen = true;
    }
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  return seen;
}

// A failure here (no ".pem" in the path, a missing or oversized file, bytes that are not PKCS#12)
// only leaves p12_format at AES-256 and p12_format_seen false. The file and the parsed package
// stay in `reading` until its destructor frees them.
void read_p12_format(predecessor_reading* reading, const wchar_t* pem_path,
                     predecessor_values* out_values) {
  std::wstring p12_path;
  std::size_t p12_len = 0;
  file_read_failure failure = file_read_failure::none;
  if (!p12_path_of(pem_path, &p12_path)) {
    return;
  }
  reading->p12_file =
      read_regular_file(p12_path.c_str(), PREDECESSOR_FILE_LIMIT, &p12_len, &failure);
  const unsigned char* cursor = reading->p12_file;
  reading->p12 =
      cursor != nullptr ? d2i_PKCS12(nullptr, &cursor, static_cast<long>(p12_len)) : nullptr;
  if (reading->p12 != nullptr) {
    out_values->p12_format_seen = p12_format_of(reading->p12, &out_values->p12_format);
  }
}

}  // namespace

bool split_address(const std::string& address, std::string* out_street, std::string* out_city,
                   std::string* out_postal_code) {
  // Example: "Main 1, Brno, 60200" has last = 12 and before = 6, giving "Main 1", "Brno" and
  // "60200". Excluding last == 0 keeps last - 1 from wrapping.
  const std::size_t last = address.rfind(ADDRESS_SEPARATOR);
  if (last == std::string::npos || last == 0) {
    return false;
  }
  // Searching from last - 1 finds only a separator that begins before the last one, so "a, b"
  // fails.
  const std::size_t before = address.rfind(ADDRESS_SEPARATOR, last - 1);
  if (before == std::string::npos) {
    return false;
  }
  const std::size_t separator_len = sizeof ADDRESS_SEPARATOR - 1;
  *out_street = address.substr(0, before);
  *out_city = address.substr(before + separator_len, last - before - separator_len);
  *out_postal_code = address.substr(last + separator_len);
  return true;
}

predecessor_problem read_predecessor(const wchar_t* pem_path, const wchar_t* ca_cert_path,
                                     predecessor_values* out_values) {
  predecessor_reading reading;
  std::size_t pem_len = 0;
  file_read_failure failure = file_read_failure::none;
  reading.pem_file = read_regular_file(pem_path, PREDECESSOR_FILE_LIMIT, &pem_len, &failure);
  reading.certificate =
      reading.pem_file != nullptr ? parse_pem_certificate(reading.pem_file, pem_len) : nullptr;
  if (reading.certificate == nullptr) {
    return predecessor_problem::unreadable;
  }
  // The loader's message is dropped; only the kind of problem is returned.
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error error{message, details};
  if (!load_ca_certificate(&reading.ca, ca_cert_path, &error)) {
    return predecessor_problem::ca_unreadable;
  }
  if (!issued_by(reading.certificate, reading.ca.ca_certificate)) {
    return predecessor_problem::foreign;
  }
  // Built locally, so `out_values` is written only on success.
  predecessor_values values;
  if (!read_subject(reading.certificate, &values)) {
    return predecessor_problem::unusable;
  }
  // A .p12 that is missing or unreadable does not fail the reading.
  read_p12_format(&reading, pem_path, &values);
  *out_values = values;
  return predecessor_problem::none;
}
