/*
 * Prepares a scratch folder with the fixture CA files under "ca" and an output folder holding one
 * certificate of our own. That certificate is made by the engine's own subject and extension
 * builders and signed with the fixture CA key. reset clears every other output between runs.
 * crl_signed_by and certificate_signed_by parse what a run produced and accept it only when its
 * issuer is the fixture CA's subject and the CA's public key verifies its signature.
 */
#include "fuzz/support/register_harness.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "engine/ca_file_names.h"
#include "engine/certificate.h"
#include "fuzz/support/issuance_harness.h"

namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = QUILLON_FUZZ_FIXTURES;
// Seconds in a day, used for the validity window around FUZZ_NOW.
constexpr int64_t DAY = 86400;

// Fixture file and the name the register looks for.
struct fixture_file {
  const char* fixture;
  const char* installed;
};
constexpr fixture_file FIXTURE_FILES[] = {
    {"cacert.pem", CA_CERT_FILE_NAME_NARROW},
    {"cakey.pem", CA_KEY_FILE_NAME_NARROW},
    {"cakey.pass", CA_PASSPHRASE_FILE_NAME_NARROW},
};

// Setup failures abort through fuzz_violation with the prefix "harness: ".
void require(bool done, const char* what) {
  if (!done) {
    fuzz_violation(std::string("harness: ") + what);
  }
}

X509* read_ca_certificate() {
  const std::string pem = read_bytes(FIXTURES / "cacert.pem");
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  // The caller owns the returned certificate; the constructor's copy is freed in the destructor.
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  require(certificate != nullptr, "cannot read the fixture CA certificate");
  return certificate;
}

EVP_PKEY* read_ca_key() {
  const std::string pass_file = read_bytes(FIXTURES / "cakey.pass");
  std::string passphrase = pass_file.substr(0, pass_file.find_first_of("\r\n"));
  const std::string pem = read_bytes(FIXTURES / "cakey.pem");
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  // With no callback, OpenSSL uses the last argument as the passphrase text. Only the first line
  // of the pass file, up to CR or LF, is passed.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, passphrase.data());
  BIO_free(bio);
  require(key != nullptr, "cannot open the fixture CA key");
  return key;
}

// Our certificate as issuance makes it, over a key of its own (not an RSA one: it only has to be
// a public key).
std::string our_certificate_pem(X509* ca_certificate) {
  EVP_PKEY* ca_key = read_ca_key();
  EVP_PKEY* client_key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  char message[GEN_ERROR_MESSAGE_SIZE];
  char details[GEN_ERROR_DETAILS_SIZE];
  gen_error error{message, details};
  BIGNUM* serial = nullptr;
  // The serial is parsed from the hex text OUR_CERTIFICATE_SERIAL into a BIGNUM and copied into
  // the certificate's serial; the BIGNUM is freed afterwards.
  require(client_key != nullptr && certificate != nullptr &&
              X509_set_version(certificate, X509_VERSION_3) == 1 &&
              BN_hex2bn(&serial, OUR_CERTIFICATE_SERIAL) != 0 &&
              BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate)) != nullptr,
          "our certificate's serial");
  BN_free(serial);
  // Validity runs from 365 days before FUZZ_NOW to 9 × 365 days after it, 3650 days in all, so the
  // certificate is current at FUZZ_NOW.
  require(build_subject_name(certificate, "fuzz.example.cz", "Ours", "12345678", ".",
                             "Dlouha 5, Praha, 110 00", "it@ours.cz", &error) == 1 &&
              X509_set_issuer_name(certificate, X509_get_subject_name(ca_certificate)) == 1 &&
              ASN1_TIME_set(X509_getm_notBefore(certificate),
                            static_cast<time_t>(FUZZ_NOW - 365 * DAY)) != nullptr &&
              ASN1_TIME_set(X509_getm_notAfter(certificate),
                            static_cast<time_t>(FUZZ_NOW + 9 * 365 * DAY)) != nullptr &&
              X509_set_pubkey(certificate, client_key) == 1,
          "our certificate's subject and validity");
  require(add_client_extensions(certificate, ca_certificate, &error) == 1,
          "our certificate's extensions");
  // Signed with SHA-256 by the fixture CA key, so certificate_signed_by accepts it.
  require(X509_sign(certificate, ca_key, EVP_sha256()) > 0, "our certificate's signature");
  BIO* bio = BIO_new(BIO_s_mem());
  require(bio != nullptr && PEM_write_bio_X509(bio, certificate) == 1, "our certificate as PEM");
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  // BIO_get_mem_data points into the BIO's own memory, so the bytes are copied into a string
  // before the BIO is freed.
  std::string pem(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  X509_free(certificate);
  EVP_PKEY_free(client_key);
  EVP_PKEY_free(ca_key);
  return pem;
}

}  // namespace

std::string read_bytes(const fs::path& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    fuzz_violation("cannot open " + path.string());
  }
  char buffer[4096];
  ssize_t got = 0;
  // Reads in 4096-byte pieces until read returns 0 at end of file; a negative return aborts after
  // the descriptor is closed.
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  if (got < 0) {
    fuzz_violation("cannot read " + path.string());
  }
  return bytes;
}

register_harness::register_harness()
    : folder_(make_scratch_folder()),
      output_(folder_ / "out"),
      output_wide_(output_.wstring()),
      ca_wide_((folder_ / "ca").wstring()),
      ca_certificate_(read_ca_certificate()) {
  // Both folders must exist before the fixture files and our certificate are written into them.
  fs::create_directory(folder_ / "ca");
  fs::create_directory(output_);
  for (const fixture_file& file : FIXTURE_FILES) {
    const std::string contents = read_bytes(FIXTURES / file.fixture);
    write_bytes(folder_ / "ca" / file.installed, reinterpret_cast<const uint8_t*>(contents.data()),
                contents.size());
  }
  // Our certificate sits in the output folder under OUR_CERTIFICATE_FILE, the one entry reset
  // keeps.
  const std::string ours = our_certificate_pem(ca_certificate_);
  write_bytes(output_ / OUR_CERTIFICATE_FILE, reinterpret_cast<const uint8_t*>(ours.data()),
              ours.size());
}

register_harness::~register_harness() {
  X509_free(ca_certificate_);
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

// Plain system calls: a stream would allocate and fill its buffer on every run.
void register_harness::write_bytes(const fs::path& path, const uint8_t* data, std::size_t size) {
  // O_TRUNC replaces any earlier contents, and a new file is created owner-only.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    fuzz_violation("cannot open " + path.string());
  }
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  if (close(fd) != 0 || !written) {
    fuzz_violation("cannot write " + path.string());
  }
}

void register_harness::reset() const {
  // Everything but our certificate is removed, folders included, so each run starts from the same
  // output folder.
  for (const auto& entry : fs::directory_iterator(output_)) {
    if (entry.path().filename() != OUR_CERTIFICATE_FILE) {
      fs::remove_all(entry.path());
    }
  }
}

void fuzz_error::check_terminated() const {
  // Each text must hold a NUL within its buffer size.
  if (std::memchr(message.get(), '\0', GEN_ERROR_MESSAGE_SIZE) == nullptr) {
    fuzz_violation("message not terminated within its buffer");
  }
  if (std::memchr(details.get(), '\0', GEN_ERROR_DETAILS_SIZE) == nullptr) {
    fuzz_violation("details not terminated within its buffer");
  }
}

X509_CRL* crl_signed_by(const std::string& der, X509* ca_certificate) {
  const auto* data = reinterpret_cast<const unsigned char*>(der.data());
  // d2i parses DER and advances the pointer; a parse failure gives null, which counts as not
  // signed.
  X509_CRL* crl = d2i_X509_CRL(nullptr, &data, static_cast<long>(der.size()));
  const bool signed_by_ca =
      crl != nullptr &&
      X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(ca_certificate)) == 0 &&
      X509_CRL_verify(crl, X509_get0_pubkey(ca_certificate)) == 1;
  // Clears the errors that a failed parse, name match or verification left on OpenSSL's queue, so
  // they do not carry into the next run.
  ERR_clear_error();
  if (!signed_by_ca) {
    X509_CRL_free(crl);
    return nullptr;
  }
  // The caller owns and frees the returned CRL.
  return crl;
}

X509* certificate_signed_by(const std::string& pem, X509* ca_certificate) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificate = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  const bool signed_by_ca = certificate != nullptr &&
                            X509_NAME_cmp(X509_get_issuer_name(certificate),
                                          X509_get_subject_name(ca_certificate)) == 0 &&
                            X509_verify(certificate, X509_get0_pubkey(ca_certificate)) == 1;
  ERR_clear_error();
  if (!signed_by_ca) {
    X509_free(certificate);
    return nullptr;
  }
  // The caller owns and frees the returned certificate.
  return certificate;
}

bool starts_with(const char* text, const char* prefix) {
  // An empty prefix matches every text.
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
