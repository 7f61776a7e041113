// A certification authority made by the tests themselves: RSA key, self-signed certificate with
// a chosen validity, and its files as the engine finds them beside the executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

struct openssl_free_x509 {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct openssl_free_pkey {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using x509_ptr = std::unique_ptr<X509, openssl_free_x509>;
using pkey_ptr = std::unique_ptr<EVP_PKEY, openssl_free_pkey>;

// The passphrase every test CA key is encrypted with (32 alphanumeric characters).
extern const char TEST_CA_PASSPHRASE[];

struct test_ca {
  x509_ptr certificate;
  pkey_ptr key;
};

// One RSA-2048 key per name and process, since key generation dominates a test's time.
EVP_PKEY* shared_rsa_key(const std::string& name);

// A self-signed CA certificate (CA:TRUE, keyCertSign) over the shared key of `key_name`,
// valid from `not_before` to `not_after` (seconds since 1970).
test_ca make_test_ca(int64_t not_before, int64_t not_after, const std::string& key_name = "ca",
                     const std::string& common_name = "Quillon Test CA");

// A TLS server certificate for `common_name` over `key`, signed by the CA.
x509_ptr issue_server_certificate(const test_ca& ca, EVP_PKEY* key, const std::string& common_name,
                                  int64_t not_before, int64_t not_after);

std::string pem_certificate(X509* certificate);

// The key as unencrypted PEM (PKCS#8).
std::string pem_private_key(EVP_PKEY* key);

// The key as encrypted PEM (PKCS#8, AES-256-CBC) under `passphrase`.
std::string pem_encrypted_key(EVP_PKEY* key, const char* passphrase);

// Writes cacert.dll, cakey.dll (encrypted with TEST_CA_PASSPHRASE) and cakey.pass into `folder`,
// the last two readable by their owner alone.
void install_ca_files(const std::filesystem::path& folder, const test_ca& ca);

void write_file(const std::filesystem::path& path, const std::string& contents);

// Replaces the file with a new one that only the current user can open (mode 0600, or a DACL
// granting the current user alone).
void write_private_file(const std::filesystem::path& path, const std::string& contents);
std::string read_file(const std::filesystem::path& path);
