#include "register/folder_certificates.h"

#include <cerrno>
#include <cstring>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/provider.h>

#include "engine/ca_loading.h"
#include "engine/request_rules.h"
#include "platform/cp1250.h"
#include "platform/platform.h"
#include "register/utc_time.h"

namespace {

constexpr wchar_t CERTIFICATE_SUFFIX[] = L".pem";

bool is_digits(const std::wstring& text, std::size_t from) {
  if (from >= text.size()) {
    return false;
  }
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') {
      return false;
    }
  }
  return true;
}

// A subject entry as UTF-8; control characters become '?' so that no list, CSV line or mail
// header can be broken by a hostile certificate.
std::string subject_entry(X509_NAME* name, int nid) {
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) {
    return "";
  }
  unsigned char* utf8 = nullptr;
  const int len =
      ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
  if (len < 0) {
    return "";
  }
  std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(len));
  OPENSSL_free(utf8);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = '?';
    }
  }
  return text;
}

// The organisation is company + ", ICO: " + IČO; the last separator counts, as a company name
// may hold the text itself.
void split_organisation(const std::string& organisation, issued_certificate* out_certificate) {
  const std::size_t separator = organisation.rfind(COMPANY_ICO_SEPARATOR);
  if (separator == std::string::npos) {
    out_certificate->company = organisation;
    return;
  }
  out_certificate->company = organisation.substr(0, separator);
  out_certificate->ico = organisation.substr(separator + std::strlen(COMPANY_ICO_SEPARATOR));
}

bool describe(X509* certificate, issued_certificate* out_certificate) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  split_organisation(subject_entry(subject, NID_organizationName), out_certificate);
  out_certificate->server = subject_entry(subject, NID_commonName);
  out_certificate->email = subject_entry(subject, NID_pkcs9_emailAddress);
  out_certificate->serial = serial_hex(X509_get0_serialNumber(certificate));
  return !out_certificate->serial.empty() &&
         seconds_of_asn1_time(X509_get0_notBefore(certificate), &out_certificate->not_before) &&
         seconds_of_asn1_time(X509_get0_notAfter(certificate), &out_certificate->not_after);
}

// The signed part checked against the signature with the CA's key, as X509_verify checks it, but
// with the digest fetched here: a certificate read without providers cannot fetch one itself.
bool signed_with_digest(X509* certificate, EVP_PKEY* ca_key, int digest_nid, int key_nid) {
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* algorithm = nullptr;
  X509_get0_signature(&signature, &algorithm, certificate);
  if (EVP_PKEY_type(key_nid) != EVP_PKEY_get_base_id(ca_key) || (signature->flags & 0x7) != 0) {
    return false;
  }
  unsigned char* signed_part = nullptr;
  const int signed_len = i2d_re_X509_tbs(certificate, &signed_part);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool verified = signed_len > 0 && context != nullptr &&
                        EVP_DigestVerifyInit_ex(context, nullptr, OBJ_nid2sn(digest_nid), nullptr,
                                                nullptr, ca_key, nullptr) == 1 &&
                        EVP_DigestVerify(context, ASN1_STRING_get0_data(signature),
                                         static_cast<std::size_t>(ASN1_STRING_length(signature)),
                                         signed_part, static_cast<std::size_t>(signed_len)) == 1;
  EVP_MD_CTX_free(context);
  OPENSSL_free(signed_part);
  return verified;
}

// Signatures without a separate digest (RSA-PSS, EdDSA) take X509_verify, on a copy of the
// certificate read with the default providers.
bool signed_without_digest(X509* certificate, EVP_PKEY* ca_key) {
  unsigned char* der = nullptr;
  const int der_len = i2d_X509(certificate, &der);
  const unsigned char* reading = der;
  X509* copy = der_len > 0 ? d2i_X509(nullptr, &reading, der_len) : nullptr;
  const bool verified = copy != nullptr && X509_verify(copy, ca_key) == 1;
  X509_free(copy);
  OPENSSL_free(der);
  return verified;
}

bool signed_with(X509* certificate, EVP_PKEY* ca_key) {
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* algorithm = nullptr;
  X509_get0_signature(&signature, &algorithm, certificate);
  const ASN1_OBJECT* algorithm_id = nullptr;
  X509_ALGOR_get0(&algorithm_id, nullptr, nullptr, algorithm);
  int digest_nid = NID_undef;
  int key_nid = NID_undef;
  if (X509_ALGOR_cmp(algorithm, X509_get0_tbs_sigalg(certificate)) != 0 ||
      OBJ_find_sigid_algs(OBJ_obj2nid(algorithm_id), &digest_nid, &key_nid) != 1) {
    return false;
  }
  return digest_nid != NID_undef ? signed_with_digest(certificate, ca_key, digest_nid, key_nid)
                                 : signed_without_digest(certificate, ca_key);
}

// OpenSSL 3.0 decodes a certificate's public key through its provider decoders as it reads it,
// which costs most of the time a folder of thousands takes; the register never uses that key. In
// a library context without providers the key is left undecoded.
class parsing_context {
 public:
  parsing_context()
      : context_(OSSL_LIB_CTX_new()),
        provider_(context_ != nullptr ? OSSL_PROVIDER_load(context_, "null") : nullptr) {}
  ~parsing_context() {
    OSSL_PROVIDER_unload(provider_);
    OSSL_LIB_CTX_free(context_);
  }
  parsing_context(const parsing_context&) = delete;
  parsing_context& operator=(const parsing_context&) = delete;

  // Null (the default context, keys decoded) when no such context could be made.
  OSSL_LIB_CTX* get() const { return provider_ != nullptr ? context_ : nullptr; }

 private:
  OSSL_LIB_CTX* context_;
  OSSL_PROVIDER* provider_;
};

}  // namespace

bool certificate_file_base_name(const std::wstring& name, std::wstring* out_base_name) {
  const std::size_t prefix_len = sizeof OUTPUT_BASE_NAME_PREFIX - 1;
  for (std::size_t i = 0; i < prefix_len; ++i) {
    if (i >= name.size() || name[i] != static_cast<wchar_t>(OUTPUT_BASE_NAME_PREFIX[i])) {
      return false;
    }
  }
  const std::wstring suffix = CERTIFICATE_SUFFIX;
  const std::size_t at = name.rfind(suffix);
  if (at == std::wstring::npos || at < prefix_len) {
    return false;
  }
  const std::size_t after = at + suffix.size();
  const bool current = after == name.size();
  const bool backup = after < name.size() && name[after] == L'.' && is_digits(name, after + 1);
  if (!current && !backup) {
    return false;
  }
  *out_base_name = name.substr(0, at);
  return true;
}

X509* read_certificate_file(const wchar_t* path, OSSL_LIB_CTX* context) {
  std::size_t len = 0;
  file_read_failure failure = file_read_failure::none;
  unsigned char* contents = read_regular_file(path, CERTIFICATE_FILE_SIZE_LIMIT, &len, &failure);
  if (contents == nullptr) {
    return nullptr;
  }
  X509* certificate = X509_new_ex(context, nullptr);
  BIO* bio = BIO_new_mem_buf(contents, static_cast<int>(len));
  // A failed decode frees the certificate and leaves null; without a PEM block it is untouched.
  if (bio == nullptr || PEM_read_bio_X509(bio, &certificate, nullptr, nullptr) == nullptr) {
    X509_free(certificate);
    certificate = nullptr;
  }
  BIO_free(bio);
  OPENSSL_free(contents);
  return certificate;
}

bool issued_by(X509* certificate, X509* ca_certificate) {
  EVP_PKEY* ca_key = X509_get0_pubkey(ca_certificate);
  const bool ours = ca_key != nullptr &&
                    X509_NAME_cmp(X509_get_issuer_name(certificate),
                                  X509_get_subject_name(ca_certificate)) == 0 &&
                    signed_with(certificate, ca_key);
  ERR_clear_error();
  return ours;
}

std::string serial_hex(const ASN1_INTEGER* serial) {
  BIGNUM* number = ASN1_INTEGER_to_BN(serial, nullptr);
  char* hex = number != nullptr ? BN_bn2hex(number) : nullptr;
  std::string text = hex != nullptr ? hex : "";
  OPENSSL_free(hex);
  BN_free(number);
  return text;
}

bool read_folder_certificates(const wchar_t* folder, X509* ca_certificate,
                              std::vector<folder_certificate>* out_certificates,
                              std::vector<std::wstring>* out_unreadable, gen_error* error) {
  std::vector<std::wstring> names;
  if (!platform_list_folder(folder, &names)) {
    if (errno == ENOENT) {
      return true;
    }
    set_gen_error(error, CP1250("Čtení výstupní složky"), std::strerror(errno));
    return false;
  }
  const parsing_context context;
  for (const std::wstring& name : names) {
    folder_certificate entry;
    if (!certificate_file_base_name(name, &entry.base_name)) {
      continue;
    }
    platform_path path;
    X509* certificate = platform_path_in_folder(path, folder, name.c_str())
                            ? read_certificate_file(path, context.get())
                            : nullptr;
    entry.shown.file = name;
    if (certificate != nullptr && describe(certificate, &entry.shown)) {
      entry.ours = issued_by(certificate, ca_certificate);
      out_certificates->push_back(std::move(entry));
    } else {
      out_unreadable->push_back(name);
    }
    X509_free(certificate);
  }
  ERR_clear_error();
  return true;
}
