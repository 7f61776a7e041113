/*
 * Builds test CAs and server certificates with OpenSSL over RSA keys cached per name, turns keys
 * and certificates into PEM, and writes the CA files. make_test_ca and issue_server_certificate
 * each take a key from shared_rsa_key, fill a version 3 certificate, add extensions through
 * add_extension after the public key is set, and sign last. install_ca_files writes the
 * certificate with write_file, and the encrypted key and its passphrase with write_private_file.
 */
#include "tests/support/test_ca.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "platform/platform.h"

// Encrypts cakey.dll and is also written as cakey.pass, so install_ca_files always writes a
// matching pair.
const char TEST_CA_PASSPHRASE[] = "Qu1llonTestPassphrase0123456789A";

namespace {

// The context names the certificate as both issuer and subject, so "hash" for the subject key
// identifier is taken from its own public key, which must already be set.
void add_extension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr || X509_add_ext(certificate, extension, -1) != 1) {
    throw std::runtime_error("test CA extension");
  }
  // X509_add_ext stores a copy, so the local extension is freed here.
  X509_EXTENSION_free(extension);
}

// Takes ownership of a memory BIO: copies out what was written into it, then frees the BIO.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return text;
}

}  // namespace

EVP_PKEY* shared_rsa_key(const std::string& name) {
  static std::map<std::string, pkey_ptr> keys;
  // operator[] adds an empty entry for a new name; if generation throws, the entry stays empty and
  // the next call tries again.
  auto& key = keys[name];
  if (!key) {
    key.reset(EVP_RSA_gen(2048));
    if (!key) {
      throw std::runtime_error("test key generation");
    }
  }
  // The map keeps the key for the whole process, and callers only borrow the pointer.
  return key.get();
}

test_ca make_test_ca(int64_t not_before, int64_t not_after, const std::string& key_name,
                     const std::string& common_name) {
  EVP_PKEY* key = shared_rsa_key(key_name);
  // The extra reference belongs to the returned test_ca, whose pkey_ptr frees it while the map
  // keeps its own.
  EVP_PKEY_up_ref(key);
  test_ca ca{x509_ptr(X509_new()), pkey_ptr(key)};
  X509* certificate = ca.certificate.get();
  X509_set_version(certificate, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 4242);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("CZ"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Quillon Tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  // The issuer equals the subject, which makes the certificate self-signed.
  X509_set_issuer_name(certificate, name);
  ASN1_TIME_set(X509_getm_notBefore(certificate), static_cast<time_t>(not_before));
  ASN1_TIME_set(X509_getm_notAfter(certificate), static_cast<time_t>(not_after));
  X509_set_pubkey(certificate, key);
  add_extension(certificate, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(certificate, NID_subject_key_identifier, "hash");
  if (X509_sign(certificate, key, EVP_sha256()) <= 0) {
    throw std::runtime_error("test CA signature");
  }
  return ca;
}

x509_ptr issue_server_certificate(const test_ca& ca, EVP_PKEY* key, const std::string& common_name,
                                  int64_t not_before, int64_t not_after) {
  x509_ptr server(X509_new());
  X509* certificate = server.get();
  X509_set_version(certificate, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 4343);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  X509_set_issuer_name(certificate, X509_get_subject_name(ca.certificate.get()));
  ASN1_TIME_set(X509_getm_notBefore(certificate), static_cast<time_t>(not_before));
  ASN1_TIME_set(X509_getm_notAfter(certificate), static_cast<time_t>(not_after));
  X509_set_pubkey(certificate, key);
  add_extension(certificate, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(certificate, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  add_extension(certificate, NID_ext_key_usage, "serverAuth");
  const std::string alt_name = "DNS:" + common_name + ",IP:127.0.0.1";
  add_extension(certificate, NID_subject_alt_name, alt_name.c_str());
  // The certificate is signed with the CA's key, not with the server key.
  if (X509_sign(certificate, ca.key.get(), EVP_sha256()) <= 0) {
    throw std::runtime_error("test server certificate signature");
  }
  return server;
}

std::string pem_private_key(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher is given, so the PEM is unencrypted.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  return bio_text(bio);
}

std::string pem_certificate(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  return bio_text(bio);
}

std::string pem_encrypted_key(EVP_PKEY* key, const char* passphrase) {
  BIO* bio = BIO_new(BIO_s_mem());
  // The passphrase must be NUL-terminated, because its length is counted with char_traits.
  PEM_write_bio_PKCS8PrivateKey(bio, key, EVP_aes_256_cbc(), passphrase,
                                static_cast<int>(std::char_traits<char>::length(passphrase)),
                                nullptr, nullptr);
  return bio_text(bio);
}

void install_ca_files(const std::filesystem::path& folder, const test_ca& ca) {
  write_file(folder / "cacert.dll", pem_certificate(ca.certificate.get()));
  // As the guides ask: the key and its passphrase readable by the operator alone.
  write_private_file(folder / "cakey.dll", pem_encrypted_key(ca.key.get(), TEST_CA_PASSPHRASE));
  write_private_file(folder / "cakey.pass", std::string(TEST_CA_PASSPHRASE) + "\n");
}

void write_private_file(const std::filesystem::path& path, const std::string& contents) {
  // remove returns false without throwing when the file is absent, so a first write works too, and
  // platform_create_new_file always starts from no file.
  std::filesystem::remove(path);
  FILE* file = platform_create_new_file(path.wstring().c_str());
  const bool written =
      file != nullptr &&
      platform_write_file(file, contents.data(), contents.size()) == contents.size() &&
      platform_close_file(file) == 0;
  // Fails when the file cannot be created, when fewer bytes are written or when the close fails;
  // the later steps are skipped once an earlier one fails.
  if (!written) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

void write_file(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // The stream state is checked after the write, so a failed open and a failed write both throw.
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::string read_file(const std::filesystem::path& path) {
  // The open is not checked: a missing file returns an empty string instead of throwing.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}
