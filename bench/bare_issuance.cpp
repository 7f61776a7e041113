/*
 * Runs one certificate issuance directly on OpenSSL and times each stage with a steady clock.
 * time_bare_issuance calls the stages in order. load_ca reads and decrypts the CA, and
 * sign_certificate builds and signs the certificate. create_pkcs12 packs it with its key and the
 * CA certificate and also produces its PEM. parse_pkcs12 opens the result again, and then both
 * files are written and synced, followed by their folder. OpenSSL objects are held in unique_ptr
 * aliases whose deleters are the library's free functions, and any failed step throws through
 * require.
 */
#include "bench/bare_issuance.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/conf.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

namespace fs = std::filesystem;
using bench_clock = std::chrono::steady_clock;

// The engine's values, so that both sign and pack the same certificate the same way.
constexpr char FRIENDLY_NAME[] = "Norvik Textlane";
constexpr char P12_PASSWORD[] = "bare23456789";
constexpr int PKCS12_ITERATIONS = 2048;
constexpr int PKCS12_NO_MAC_YET = -1;
constexpr int PKCS12_NO_KEY_USAGE = 0;
// Drawn by BN_rand with BN_RAND_TOP_ANY, so the serial is non-negative and below 2^159, and may
// have fewer bits.
constexpr int SERIAL_BITS = 159;
constexpr long BACKDATE_SECONDS = 300;
constexpr int VALIDITY_DAYS = 3650;
constexpr char EXTENSION_SECTION[] = "default";  // where entries before any section header go
constexpr std::size_t READ_BLOCK_SIZE = 4096;

// The free function is a template argument, so each pointer alias carries a stateless deleter and
// stores no function pointer beside the object.
template <auto free_function>
struct freed_by {
  template <typename T>
  void operator()(T* object) const {
    free_function(object);
  }
};
using bio_ptr = std::unique_ptr<BIO, freed_by<BIO_free>>;
using bignum_ptr = std::unique_ptr<BIGNUM, freed_by<BN_free>>;
using conf_ptr = std::unique_ptr<CONF, freed_by<NCONF_free>>;
using key_ptr = std::unique_ptr<EVP_PKEY, freed_by<EVP_PKEY_free>>;
using pkcs12_ptr = std::unique_ptr<PKCS12, freed_by<PKCS12_free>>;
using x509_ptr = std::unique_ptr<X509, freed_by<X509_free>>;

// Frees the stack and every certificate in it, for a chain whose certificates the caller owns, as
// PKCS12_parse hands them back.
void free_certificates(STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); }
using certificates_ptr = std::unique_ptr<STACK_OF(X509), freed_by<free_certificates>>;

// Holds only borrowed certificates.
void free_stack_only(STACK_OF(X509) * certificates) { sk_X509_free(certificates); }
using chain_ptr = std::unique_ptr<STACK_OF(X509), freed_by<free_stack_only>>;

// Every OpenSSL step goes through here: a false result becomes a runtime_error naming the step.
void require(bool done, const char* step) {
  if (!done) {
    throw std::runtime_error(std::string("bare issuance: ") + step + " failed");
  }
}

double elapsed_ms(bench_clock::time_point from, bench_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void close_stream(FILE* stream) { std::fclose(stream); }

std::string read_file(const fs::path& path) {
  std::unique_ptr<FILE, freed_by<close_stream>> file(std::fopen(path.c_str(), "rb"));
  require(file != nullptr, "opening a CA file");
  std::string contents;
  char block[READ_BLOCK_SIZE];
  std::size_t read_len = 0;
  // fread returns 0 both at end of file and on error; ferror afterwards tells the two apart.
  while ((read_len = std::fread(block, 1, sizeof block, file.get())) > 0) {
    contents.append(block, read_len);
  }
  require(std::ferror(file.get()) == 0, "reading a CA file");
  return contents;
}

bio_ptr memory_bio(const std::string& contents) {
  // BIO_new_mem_buf takes an int length, hence the bound. The BIO reads the string's buffer in
  // place, so the string must outlive it; callers pass named strings that live through the read.
  require(contents.size() <= INT_MAX, "a CA file's size");
  bio_ptr bio(BIO_new_mem_buf(contents.data(), static_cast<int>(contents.size())));
  require(bio != nullptr, "a memory BIO");
  return bio;
}

struct certificate_authority {
  x509_ptr certificate;
  key_ptr key;
};

certificate_authority load_ca(const bare_issuance_request& request) {
  certificate_authority ca;
  const std::string certificate_file = read_file(request.ca_cert);
  ca.certificate.reset(
      PEM_read_bio_X509(memory_bio(certificate_file).get(), nullptr, nullptr, nullptr));
  require(ca.certificate != nullptr, "reading the CA certificate");

  std::string passphrase = read_file(request.ca_passphrase);
  // Strips trailing CR and LF only: for "secret\r\n" find_last_not_of gives 5 and six characters
  // stay; a file of line ends alone becomes empty, since npos + 1 wraps to 0.
  passphrase.erase(passphrase.find_last_not_of("\r\n") + 1);
  const std::string key_file = read_file(request.ca_key);
  ca.key.reset(
      PEM_read_bio_PrivateKey(memory_bio(key_file).get(), nullptr, nullptr, passphrase.data()));
  require(ca.key != nullptr, "decrypting the CA key");
  return ca;
}

void set_subject(X509* certificate, const bare_issuance_request& request) {
  X509_NAME* name = X509_get_subject_name(certificate);
  for (const auto& [attribute, value] : request.subject) {
    require(X509_NAME_add_entry_by_txt(name, attribute.c_str(), MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                                       -1, 0) == 1,
            "a subject entry");
  }
}

void add_extensions(X509* certificate, X509* ca_certificate, const std::string& extensions) {
  conf_ptr conf(NCONF_new(nullptr));
  require(conf != nullptr, "an extension configuration");
  long error_line = 0;
  require(NCONF_load_bio(conf.get(), memory_bio(extensions).get(), &error_line) == 1,
          "reading the extensions");
  X509V3_CTX context;
  // With the CA as issuer and the new certificate as subject, extensions that refer to either key
  // can be built; the subject's public key must already be set, which sign_certificate does before
  // calling here.
  X509V3_set_ctx(&context, ca_certificate, certificate, nullptr, nullptr, 0);
  X509V3_set_nconf(&context, conf.get());
  require(X509V3_EXT_add_nconf(conf.get(), &context, EXTENSION_SECTION, certificate) == 1,
          "adding the extensions");
}

x509_ptr sign_certificate(const bare_issuance_request& request, const certificate_authority& ca) {
  x509_ptr certificate(X509_new());
  require(certificate != nullptr && X509_set_version(certificate.get(), X509_VERSION_3) == 1,
          "a new certificate");
  bignum_ptr serial(BN_new());
  require(serial != nullptr &&
              BN_rand(serial.get(), SERIAL_BITS, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
              BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) != nullptr,
          "the serial number");
  set_subject(certificate.get(), request);
  require(X509_set_issuer_name(certificate.get(), X509_get_subject_name(ca.certificate.get())) == 1,
          "the issuer");
  // Valid from five minutes before now, so a verifier whose clock lags slightly still accepts it,
  // until VALIDITY_DAYS after now.
  require(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -BACKDATE_SECONDS) != nullptr &&
              X509_time_adj_ex(X509_getm_notAfter(certificate.get()), VALIDITY_DAYS, 0, nullptr) !=
                  nullptr,
          "the validity");
  require(X509_set_pubkey(certificate.get(), request.key_pair) == 1, "the public key");
  add_extensions(certificate.get(), ca.certificate.get(), request.extensions);
  // Signing comes after every field and extension is set, since the signature covers only what is
  // there when it is made.
  require(X509_sign(certificate.get(), ca.key.get(), EVP_sha256()) > 0, "the signature");
  return certificate;
}

struct package_bytes {
  std::string p12;
  std::string pem;
};

std::string bio_contents(BIO* bio) {
  char* data = nullptr;
  // The pointer is into the BIO's own buffer, so the bytes are copied out before the BIO is freed.
  const long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(len));
}

package_bytes create_pkcs12(const bare_issuance_request& request, X509* certificate,
                            X509* ca_certificate) {
  // The stack only borrows the CA certificate, which the caller's certificate_authority owns, so
  // its deleter frees the stack alone.
  chain_ptr chain(sk_X509_new_null());
  require(chain != nullptr && sk_X509_push(chain.get(), ca_certificate) > 0, "the CA chain");
  // The MAC is left out here and added by PKCS12_set_mac, so that it uses request.mac_digest with
  // the same iteration count.
  pkcs12_ptr p12(PKCS12_create_ex(P12_PASSWORD, FRIENDLY_NAME, request.key_pair, certificate,
                                  chain.get(), request.pbe_nid, request.pbe_nid, PKCS12_ITERATIONS,
                                  PKCS12_NO_MAC_YET, PKCS12_NO_KEY_USAGE, nullptr, nullptr));
  require(p12 != nullptr, "creating the PKCS#12");
  // A password length of -1 has it counted up to the terminator; a null salt of length 0 lets
  // OpenSSL pick a random one.
  require(PKCS12_set_mac(p12.get(), P12_PASSWORD, -1, nullptr, 0, PKCS12_ITERATIONS,
                         request.mac_digest) == 1,
          "the PKCS#12 MAC");
  bio_ptr p12_bio(BIO_new(BIO_s_mem()));
  bio_ptr pem_bio(BIO_new(BIO_s_mem()));
  require(p12_bio != nullptr && pem_bio != nullptr &&
              i2d_PKCS12_bio(p12_bio.get(), p12.get()) == 1 &&
              PEM_write_bio_X509(pem_bio.get(), certificate) == 1,
          "serialising");
  return {bio_contents(p12_bio.get()), bio_contents(pem_bio.get())};
}

void parse_pkcs12(const std::string& der) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  pkcs12_ptr p12(d2i_PKCS12(nullptr, &cursor, static_cast<long>(der.size())));
  require(p12 != nullptr, "decoding the PKCS#12");
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* chain = nullptr;
  const int parsed = PKCS12_parse(p12.get(), P12_PASSWORD, &key, &certificate, &chain);
  // The outputs are adopted before the check, so whatever PKCS12_parse returned is freed even when
  // the check throws.
  const key_ptr key_owner(key);
  const x509_ptr certificate_owner(certificate);
  const certificates_ptr chain_owner(chain);
  require(parsed == 1 && key != nullptr && certificate != nullptr, "opening the PKCS#12");
}

// A descriptor closed on every path.
struct descriptor {
  int fd;
  ~descriptor() {
    if (fd >= 0) {
      close(fd);
    }
  }
};

void write_flushed_file(const fs::path& path, const std::string& contents) {
  descriptor file{
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR)};
  require(file.fd >= 0, "creating an output file");
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t len = write(file.fd, contents.data() + written, contents.size() - written);
    // A zero-length write or any error but EINTR throws; an interrupted write adds nothing and is
    // tried again.
    require(len > 0 || (len < 0 && errno == EINTR), "writing an output file");
    written += len > 0 ? static_cast<std::size_t>(len) : 0;
  }
  require(fsync(file.fd) == 0, "flushing an output file");
  // Closed explicitly so that a close failure is reported, then fd is set to -1 so that the
  // destructor does not close it a second time.
  require(close(file.fd) == 0, "closing an output file");
  file.fd = -1;
}

void flush_folder(const fs::path& folder) {
  // Syncing the directory makes the new directory entries durable, not just the files' contents.
  const descriptor handle{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  require(handle.fd >= 0 && fsync(handle.fd) == 0, "flushing the output folder");
}

}  // namespace

bare_issuance_times time_bare_issuance(const bare_issuance_request& request) {
  const fs::path p12_path = request.output_folder / "bare.p12";
  const fs::path pem_path = request.output_folder / "bare.pem";
  bare_issuance_times times{};

  // Each stage lies between two clock readings, which give its share; whole spans the first
  // reading to the last.
  const auto begin = bench_clock::now();
  const certificate_authority ca = load_ca(request);
  const auto ca_loaded = bench_clock::now();
  const x509_ptr certificate = sign_certificate(request, ca);
  const auto signed_at = bench_clock::now();
  const package_bytes package = create_pkcs12(request, certificate.get(), ca.certificate.get());
  const auto packed = bench_clock::now();
  parse_pkcs12(package.p12);
  const auto parsed = bench_clock::now();
  write_flushed_file(p12_path, package.p12);
  write_flushed_file(pem_path, package.pem);
  flush_folder(request.output_folder);
  const auto end = bench_clock::now();

  // The files are removed after end was read, so removal is not timed.
  fs::remove(p12_path);
  fs::remove(pem_path);
  times.ca_loading = elapsed_ms(begin, ca_loaded);
  times.certificate = elapsed_ms(ca_loaded, signed_at);
  times.pkcs12_creation = elapsed_ms(signed_at, packed);
  times.pkcs12_parse = elapsed_ms(packed, parsed);
  times.files = elapsed_ms(parsed, end);
  times.whole = elapsed_ms(begin, end);
  times.p12_len = package.p12.size();
  times.pem_len = package.pem.size();
  return times;
}
