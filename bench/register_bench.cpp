// Benchmark of the register on a large output folder: `list` (read_register) over 10,000
// certificates with backups, one revocation on top of a CRL of 10,000 entries against the bare
// steps it cannot avoid (opening the CA key, reading the CRL, one CA signature, the commit), one
// revocation beside the CRL folder's history of 2,000 publications against one without, and the
// peak memory of reading as the folder grows. Rounds interleave the measurements.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "bench/child_process.h"
#include "bench/disk_scratch.h"
#include "bench/openssl_heap.h"
#include "bench/statistics.h"
#include "bench/targets.h"
#include "cli/register_cli.h"
#include "engine/ca_file_names.h"
#include "engine/ca_loading.h"
#include "engine/certificate.h"
#include "register/register.h"

namespace {

namespace fs = std::filesystem;
using bench_clock = std::chrono::steady_clock;
using samples = std::vector<double>;

// Timed rounds without --rounds. The loop also runs a warm-up round before them.
constexpr int DEFAULT_ROUNDS = 10;
constexpr int64_t DAY = 86400;
// 365 days of seconds, with no leap days.
constexpr int64_t YEAR = 365 * DAY;

// The folder: every fifth certificate is the backup of a renewed customer's earlier one.
constexpr std::size_t FOLDER_CERTIFICATES = 10000;
// Each block of five holds four customers' current certificates and, fifth, the backup of the
// block's first customer. 10,000 certificates are 2,000 blocks: 8,000 customers and 2,000 backups.
constexpr std::size_t CERTIFICATES_PER_BLOCK = 5;
// Memory is measured at each of these sizes as the folder grows.
constexpr std::size_t GROWTH_STEPS[] = {2500, 5000, 10000};
// Entries on the CRL of the revocation measurements.
constexpr std::size_t CRL_ENTRIES = 10000;
// Length of each random serial on the generated CRLs.
constexpr int SERIAL_BYTES = 16;

// Targets.
constexpr double LIST_LIMIT_MS = 1000.0;
// The revocation may take this many times its bare steps: it also reads the CRL's PEM form,
// looks the serial up among the folder's certificates, copies the entries into a new CRL and
// compares every one of them after the read-back.
constexpr double REVOCATION_FACTOR = 2.0;
// A revocation beside this many earlier publications (two backups and a copy each) may take this
// many times one without them, on the same CRL: the history reads only what could be newer.
constexpr std::size_t HISTORY_PUBLICATIONS = 2000;
// Entries of the CRL published in both the history folder and the folder without history.
constexpr std::size_t HISTORY_CRL_ENTRIES = 2000;
constexpr double HISTORY_FACTOR = 1.5;
// Per-certificate memory at the largest folder against the smallest.
constexpr double MEMORY_PER_CERTIFICATE_TOLERANCE = 0.25;

// Also written in clear to the CA's passphrase file, without a trailing newline.
constexpr char CA_PASSPHRASE[] = "QuillonBenchPassphrase0123456789";
constexpr char CA_NAME[] = "Quillon Register Bench CA";

// An X.509v3 extension as its NID and a configuration string.
struct extension_value {
  int nid;
  const char* value;
};

// The subject key identifier "hash" needs the subject certificate in the X509V3 context, which
// add_extensions supplies.
constexpr extension_value CA_EXTENSIONS[] = {
    {NID_basic_constraints, "critical,CA:TRUE"},
    {NID_key_usage, "critical,keyCertSign,cRLSign"},
    {NID_subject_key_identifier, "hash"},
};

// Turns a false result into an exception carrying what, e.g. "CRL signature".
void check(bool done, const char* what) {
  if (!done) {
    throw std::runtime_error(what);
  }
}

double elapsed_ms(bench_clock::time_point from, bench_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// User and system time of this process, so that a busy machine's waits can be told apart.
double cpu_time_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall time of work() in milliseconds. Any exception propagates untimed.
template <typename Work>
double time_ms(Work work) {
  const auto begin = bench_clock::now();
  work();
  return elapsed_ms(begin, bench_clock::now());
}

// Binary mode writes text byte for byte. The final check also catches a file that failed to open.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

// Reads the whole file. The stream check catches a file that could not be opened.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return text;
}

// The data belongs to the BIO, so it is copied into a string before the BIO is freed.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(len));
}

// Adds each extension through the engine's add_cert_extension. Throws on the first failure.
void add_extensions(X509* certificate, X509* issuer, const extension_value* extensions,
                    std::size_t count) {
  char message[GEN_ERROR_MESSAGE_SIZE];
  char details[GEN_ERROR_DETAILS_SIZE];
  gen_error error{message, details};
  X509V3_CTX context;
  // Issuer and subject set in the context let values such as "hash" and "keyid" be computed.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  for (std::size_t i = 0; i < count; ++i) {
    check(add_cert_extension(certificate, &context, extensions[i].nid, extensions[i].value,
                             &error) == 1,
          "certificate extension");
  }
}

// The CA files as issuance finds them, the key encrypted as an operator's is.
struct bench_ca {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ~bench_ca() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

// Makes a self-signed CA valid from ten years before now to ten years after. It writes the
// certificate, the key as AES-256-CBC encrypted PKCS#8, and the passphrase into folder under the
// engine's file names.
void make_ca(const fs::path& folder, int64_t now, bench_ca* out_ca) {
  out_ca->key = EVP_RSA_gen(2048);
  out_ca->certificate = X509_new();
  X509* certificate = out_ca->certificate;
  check(out_ca->key != nullptr && certificate != nullptr, "CA key");
  X509_set_version(certificate, X509_VERSION_3);
  // Serial 1. Client serials start at 0x1000000.
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("CZ"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(CA_NAME), -1, -1, 0);
  // Issuer equals subject, which makes the certificate self-signed.
  X509_set_issuer_name(certificate, name);
  ASN1_TIME_set(X509_getm_notBefore(certificate), static_cast<time_t>(now - 10 * YEAR));
  ASN1_TIME_set(X509_getm_notAfter(certificate), static_cast<time_t>(now + 10 * YEAR));
  X509_set_pubkey(certificate, out_ca->key);
  // Extensions are added before the signature, which covers them.
  add_extensions(certificate, certificate, CA_EXTENSIONS, std::size(CA_EXTENSIONS));
  check(X509_sign(certificate, out_ca->key, EVP_sha256()) > 0, "CA signature");

  BIO* cert_pem = BIO_new(BIO_s_mem());
  BIO* key_pem = BIO_new(BIO_s_mem());
  // With no callback, OpenSSL's default callback takes the last argument as the passphrase.
  check(PEM_write_bio_X509(cert_pem, certificate) == 1 &&
            PEM_write_bio_PKCS8PrivateKey(key_pem, out_ca->key, EVP_aes_256_cbc(), nullptr, 0,
                                          nullptr, const_cast<char*>(CA_PASSPHRASE)) == 1,
        "CA files");
  write_text(folder / CA_CERT_FILE_NAME_NARROW, bio_text(cert_pem));
  write_text(folder / CA_KEY_FILE_NAME_NARROW, bio_text(key_pem));
  write_text(folder / CA_PASSPHRASE_FILE_NAME_NARROW, CA_PASSPHRASE);
  BIO_free(cert_pem);
  BIO_free(key_pem);
}

// One certificate of the folder, as issuance would have written it.
struct folder_entry {
  std::string base_name;  // Txlane<company><IČO>
  int64_t backup_time;    // 0: the current file
  std::string pem;
};

// The certificates in an order whose every prefix of whole blocks has the folder's mix: four
// customers, the first of them renewed, so one backup.
std::vector<folder_entry> make_certificates(const bench_ca& ca, EVP_PKEY* client_key, int64_t now) {
  // The whole folder is built in memory first, so the growth steps can write it out in prefixes.
  std::vector<folder_entry> entries;
  char message[GEN_ERROR_MESSAGE_SIZE];
  char details[GEN_ERROR_DETAILS_SIZE];
  gen_error error{message, details};
  for (std::size_t i = 0; i < FOLDER_CERTIFICATES; ++i) {
    const std::size_t block = i / CERTIFICATES_PER_BLOCK;
    const std::size_t within = i % CERTIFICATES_PER_BLOCK;
    const bool backup = within == CERTIFICATES_PER_BLOCK - 1;
    // Maps certificates to customers. For i = 7, block 1 and within 2 give customer 6. For i = 9,
    // the backup, within 4 points back to within 0 and so customer 4, the same customer as i = 5.
    const std::size_t customer = block * (CERTIFICATES_PER_BLOCK - 1) + (backup ? 0 : within);
    char company[32];
    char ico[16];
    // Customer 6 becomes company "Customer00006" with IČO "10000006".
    std::snprintf(company, sizeof company, "Customer%05zu", customer);
    std::snprintf(ico, sizeof ico, "%08zu", 10000000 + customer);
    // Backups start three years ago. Current certificates start a year ago plus i seconds, so no
    // two share a start.
    const int64_t not_before = backup ? now - 3 * YEAR : now - YEAR + static_cast<int64_t>(i);
    X509* certificate = X509_new();
    // Serial 0x1000000 + i, which in hex is 01000000 for i = 0 and 01000001 for i = 1. These are
    // the serials the revocations use.
    check(certificate != nullptr && X509_set_version(certificate, X509_VERSION_3) == 1 &&
              ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate), 0x1000000 + i) == 1,
          "client serial");
    // The engine's own subject builder, with the same fields for every certificate except company
    // and IČO.
    check(build_subject_name(certificate, "server.example.cz", company, ico, ".",
                             "Dlouha 5, Praha, 110 00", "it@example.cz", &error) == 1 &&
              X509_set_issuer_name(certificate, X509_get_subject_name(ca.certificate)) == 1 &&
              ASN1_TIME_set(X509_getm_notBefore(certificate), static_cast<time_t>(not_before)) &&
              ASN1_TIME_set(X509_getm_notAfter(certificate),
                            static_cast<time_t>(not_before + 10 * YEAR)) &&
              X509_set_pubkey(certificate, client_key) == 1,
          "client subject");
    check(add_client_extensions(certificate, ca.certificate, &error) == 1, "client extensions");
    // All certificates carry the one shared client public key. Only the CA signs them.
    check(X509_sign(certificate, ca.key, EVP_sha256()) > 0, "client signature");
    BIO* pem = BIO_new(BIO_s_mem());
    check(PEM_write_bio_X509(pem, certificate) == 1, "client PEM");
    // A backup's time is two years ago, appended to its file names by write_entry.
    entries.push_back(
        {std::string("Txlane") + company + ico, backup ? now - 2 * YEAR : 0, bio_text(pem)});
    BIO_free(pem);
    X509_free(certificate);
  }
  return entries;
}

// Its .pem and, beside it, a .p12 of the same name: the register lists it but never opens it.
void write_entry(const fs::path& folder, const folder_entry& entry) {
  const std::string suffix =
      entry.backup_time != 0 ? "." + std::to_string(entry.backup_time) : std::string();
  write_text(folder / (entry.base_name + ".pem" + suffix), entry.pem);
  write_text(folder / (entry.base_name + ".p12" + suffix), "");
}

// A CRL of `count` revocations with 16-byte serials and every reason code, signed by the CA.
X509_CRL* make_large_crl(const bench_ca& ca, int64_t now, std::size_t count) {
  // -1 leaves an entry without a reason extension. Reasons cycle by index, e.g. entry 7 takes
  // kReasons[2].
  static const int kReasons[] = {-1, 1, 3, 4, 5};
  X509_CRL* crl = X509_CRL_new();
  check(crl != nullptr && X509_CRL_set_version(crl, X509_CRL_VERSION_2) == 1 &&
            X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca.certificate)) == 1,
        "CRL header");
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char bytes[SERIAL_BYTES];
    check(RAND_bytes(bytes, sizeof bytes) == 1, "CRL serial");
    // Clears the top bit so the serial is positive, and sets the next one so the first byte is
    // non-zero and the number keeps all 16 bytes.
    bytes[0] = static_cast<unsigned char>((bytes[0] & 0x7F) | 0x40);
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    X509_REVOKED* entry = X509_REVOKED_new();
    ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(number, nullptr);
    // Each entry is one second older than the one before, so dates differ.
    ASN1_TIME* date = ASN1_TIME_set(nullptr, static_cast<time_t>(now - static_cast<int64_t>(i)));
    const int reason = kReasons[i % std::size(kReasons)];
    ASN1_ENUMERATED* code = ASN1_ENUMERATED_new();
    // The reason extension is encoded from code only when reason is not negative. The entry passes
    // to the CRL through add0.
    check(entry != nullptr && serial != nullptr && date != nullptr && code != nullptr &&
              X509_REVOKED_set_serialNumber(entry, serial) == 1 &&
              X509_REVOKED_set_revocationDate(entry, date) == 1 &&
              (reason < 0 || (ASN1_ENUMERATED_set(code, reason) == 1 &&
                              X509_REVOKED_add1_ext_i2d(entry, NID_crl_reason, code, 0, 0) == 1)) &&
              X509_CRL_add0_revoked(crl, entry) == 1,
          "CRL entry");
    // The set and add1 calls keep their own copies, so these locals are freed on every entry.
    ASN1_ENUMERATED_free(code);
    ASN1_TIME_free(date);
    ASN1_INTEGER_free(serial);
    BN_free(number);
  }
  // lastUpdate a day ago and nextUpdate 179 days ahead: a 180-day window published yesterday.
  ASN1_TIME* this_update = ASN1_TIME_set(nullptr, static_cast<time_t>(now - DAY));
  ASN1_TIME* next_update = ASN1_TIME_set(nullptr, static_cast<time_t>(now + 179 * DAY));
  ASN1_INTEGER* crl_number = ASN1_INTEGER_new();
  X509V3_CTX context;
  // The context names the CA certificate as issuer and the CRL, so "keyid" takes the CA's subject
  // key identifier.
  X509V3_set_ctx(&context, ca.certificate, nullptr, nullptr, crl, 0);
  X509_EXTENSION* key_id =
      X509V3_EXT_conf_nid(nullptr, &context, NID_authority_key_identifier, "keyid");
  check(this_update != nullptr && next_update != nullptr && crl_number != nullptr &&
            key_id != nullptr && X509_CRL_set1_lastUpdate(crl, this_update) == 1 &&
            X509_CRL_set1_nextUpdate(crl, next_update) == 1 &&
            ASN1_INTEGER_set(crl_number, static_cast<long>(count)) == 1 &&
            X509_CRL_add1_ext_i2d(crl, NID_crl_number, crl_number, 0, 0) == 1 &&
            X509_CRL_add_ext(crl, key_id, -1) == 1 && X509_CRL_sort(crl) == 1 &&
            X509_CRL_sign(crl, ca.key, EVP_sha256()) > 0,
        "CRL signature");
  X509_EXTENSION_free(key_id);
  ASN1_INTEGER_free(crl_number);
  ASN1_TIME_free(this_update);
  ASN1_TIME_free(next_update);
  return crl;
}

// The same CRL in both encodings the register publishes.
struct crl_forms {
  std::string der;
  std::string pem;
};

// DER and PEM of crl. Throws if either encoding fails.
crl_forms encode_crl(X509_CRL* crl) {
  BIO* der = BIO_new(BIO_s_mem());
  BIO* pem = BIO_new(BIO_s_mem());
  check(der != nullptr && pem != nullptr && i2d_X509_CRL_bio(der, crl) == 1 &&
            PEM_write_bio_X509_CRL(pem, crl) == 1,
        "CRL encoding");
  crl_forms forms{bio_text(der), bio_text(pem)};
  BIO_free(der);
  BIO_free(pem);
  return forms;
}

// The CRL folder as the register publishes it, and nothing else in it.
void install_crl(const fs::path& output_folder, const crl_forms& forms) {
  const fs::path folder = output_folder / "CRL";
  fs::remove_all(folder);
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all);
  write_text(folder / "textlane.crl", forms.der);
  write_text(folder / "textlane.crl.pem", forms.pem);
}

// The CRL folder after HISTORY_PUBLICATIONS publications, each a minute apart and all before the
// published CRL: both backups and the copy of each, holding an earlier CRL of ours. Returns every
// name written.
std::vector<std::string> install_history(const fs::path& output_folder, const crl_forms& published,
                                         const crl_forms& earlier, int64_t published_at) {
  // The published forms come first, the history files are added beside them.
  install_crl(output_folder, published);
  const fs::path folder = output_folder / "CRL";
  std::vector<std::string> names;
  for (std::size_t i = 0; i < HISTORY_PUBLICATIONS; ++i) {
    // Publication i is (2,000 - i) minutes before published_at: i = 0 is 120,000 seconds earlier,
    // i = 1999 one minute earlier.
    const std::string time =
        std::to_string(published_at - static_cast<int64_t>(HISTORY_PUBLICATIONS - i) * 60);
    // Three files per publication, two backups and a copy, so 6,000 files in all.
    for (const auto& [name, contents] : {std::pair{"textlane.crl." + time, &earlier.der},
                                         std::pair{"textlane.crl.pem." + time, &earlier.pem},
                                         std::pair{"textlane-" + time + ".crl", &earlier.der}}) {
      write_text(folder / name, *contents);
      names.push_back(name);
    }
  }
  return names;
}

// Back to what install_history left: what a revocation added goes, the published forms return.
void reset_history(const fs::path& output_folder, const crl_forms& published,
                   const std::vector<std::string>& history) {
  const fs::path folder = output_folder / "CRL";
  std::vector<fs::path> added;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!std::binary_search(history.begin(), history.end(), name)) {
      added.push_back(entry.path());
    }
  }
  // Removed after the scan, so the directory is not changed while it is being iterated.
  for (const fs::path& path : added) {
    fs::remove(path);
  }
  // Restores the published forms, which the revocation replaced.
  write_text(folder / "textlane.crl", published.der);
  write_text(folder / "textlane.crl.pem", published.pem);
}

// The buffers are declared before record, so they are initialised before record takes their
// addresses.
struct register_error {
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error record{message, details};
};

// The location keeps only the c_str pointers, so both wide strings must outlive it.
register_location location_of(const std::wstring& output_folder, const std::wstring& ca_folder) {
  return {output_folder.c_str(), ca_folder.c_str()};
}

// Returns the number of certificates read_register reports. Throws with its message on failure.
std::size_t list_folder(const register_location& location, int64_t now) {
  register_error error;
  register_overview overview;
  if (!read_register(location, REGISTER_EXPIRING_DAYS, now, &overview, &error.record)) {
    throw std::runtime_error(std::string("read_register failed: ") + error.message);
  }
  return overview.certificates.size();
}

// Runs the command-line "list --csv" in-process. streams collects its output, and only a failure
// surfaces through err.
void list_as_csv(const fs::path& output_folder, const fs::path& ca_folder, int64_t now) {
  cli_streams streams;
  if (run_register_cli({L"--folder", output_folder.wstring(), L"--ca-dir", ca_folder.wstring(),
                        L"list", L"--csv"},
                       now, &streams) != EXIT_STATUS_SUCCESS) {
    throw std::runtime_error("list --csv failed: " + streams.err);
  }
}

// By serial alone, as the command line does; with the file the list showed it in, as the dialog
// does.
void revoke(const register_location& location, const std::string& serial, int64_t now,
            const std::wstring& listed_file = std::wstring()) {
  register_error error;
  written_files published;
  const revocation_result result =
      listed_file.empty()
          ? revoke_certificate(location, serial, revocation_reason::key_compromise, false,
                               REGISTER_CRL_DAYS, now, &published, &error.record)
          : revoke_listed_certificate(location, listed_file, serial,
                                      revocation_reason::key_compromise, false, REGISTER_CRL_DAYS,
                                      now, &published, &error.record);
  if (result != revocation_result::revoked) {
    throw std::runtime_error(std::string("revocation failed: ") + error.message);
  }
}

// The steps a revocation cannot avoid, done bare with OpenSSL and POSIX calls.
struct bare_series {
  samples open_ca;
  samples read_crl;
  samples sign;
  samples commit;
  samples total;
};

// Exclusive create, write, flush, close.
void write_durably(const fs::path& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  check(fd >= 0, "bare commit: create");
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  check(written && fsync(fd) == 0 && close(fd) == 0, "bare commit: write");
}

// Flushing the folder itself makes the renames durable.
void flush_folder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  check(fd >= 0 && fsync(fd) == 0 && close(fd) == 0, "bare commit: folder flush");
}

// Returns null on malformed input. d2i advances only the local pointer copy.
X509_CRL* crl_of_der(const std::string& der) {
  const auto* data = reinterpret_cast<const unsigned char*>(der.data());
  return d2i_X509_CRL(nullptr, &data, static_cast<long>(der.size()));
}

// Parses the first PEM CRL in the text, or returns null.
X509_CRL* crl_of_pem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509_CRL* crl = PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return crl;
}

// Opening the CA as issuance does, reading and verifying the DER CRL, the next CRL with one more
// entry signed once, and a commit that writes both forms and the backups durably, reads both
// forms back and verifies them, renames and flushes the folder.
void measure_bare_revocation(const fs::path& ca_folder, const fs::path& crl_folder,
                             const std::string& serial_hex, int64_t now, bare_series* out) {
  ca_material ca{};
  register_error error;
  const std::wstring cert_path = (ca_folder / CA_CERT_FILE_NAME_NARROW).wstring();
  const std::wstring key_path = (ca_folder / CA_KEY_FILE_NAME_NARROW).wstring();
  // Loads the CA certificate and decrypts its key with the engine's loading functions.
  const double open_ca = time_ms([&] {
    check(load_ca_certificate(&ca, cert_path.c_str(), &error.record) &&
              load_ca_key(&ca, key_path.c_str(), &error.record),
          "bare: open the CA");
  });

  X509_CRL* earlier = nullptr;
  std::string earlier_der;
  const double read_crl = time_ms([&] {
    earlier_der = read_text(crl_folder / "textlane.crl");
    earlier = crl_of_der(earlier_der);
    // The CRL must verify against the CA's public key.
    check(earlier != nullptr && X509_CRL_verify(earlier, X509_get0_pubkey(ca.ca_certificate)) == 1,
          "bare: read the CRL");
  });

  crl_forms next;
  const double sign = time_ms([&] {
    // A copy, so earlier stays unchanged for its backup.
    X509_CRL* crl = X509_CRL_dup(earlier);
    BIGNUM* number = nullptr;
    // BN_hex2bn returns 0 on failure. "01000000" gives 0x1000000.
    check(crl != nullptr && BN_hex2bn(&number, serial_hex.c_str()) != 0, "bare: next CRL");
    X509_REVOKED* entry = X509_REVOKED_new();
    ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(number, nullptr);
    ASN1_TIME* date = ASN1_TIME_set(nullptr, static_cast<time_t>(now));
    ASN1_TIME* next_update = ASN1_TIME_set(nullptr, static_cast<time_t>(now + 180 * DAY));
    check(entry != nullptr && serial != nullptr && date != nullptr && next_update != nullptr &&
              X509_REVOKED_set_serialNumber(entry, serial) == 1 &&
              X509_REVOKED_set_revocationDate(entry, date) == 1 &&
              X509_CRL_add0_revoked(crl, entry) == 1 && X509_CRL_set1_lastUpdate(crl, date) == 1 &&
              X509_CRL_set1_nextUpdate(crl, next_update) == 1 && X509_CRL_sort(crl) == 1 &&
              X509_CRL_sign(crl, ca.ca_key, EVP_sha256()) > 0,
          "bare: sign");
    next = encode_crl(crl);
    ASN1_TIME_free(next_update);
    ASN1_TIME_free(date);
    ASN1_INTEGER_free(serial);
    BN_free(number);
    X509_CRL_free(crl);
  });

  const double commit = time_ms([&] {
    const fs::path der = crl_folder / "textlane.crl";
    const fs::path pem = crl_folder / "textlane.crl.pem";
    const std::string backup = "." + std::to_string(now);
    // Both new forms go to .tmp names first. The published files are replaced only after the
    // read-back.
    write_durably(crl_folder / "textlane.crl.tmp", next.der);
    write_durably(crl_folder / "textlane.crl.pem.tmp", next.pem);
    // Both temporary files are read back from disk and verified before anything is renamed.
    X509_CRL* der_back = crl_of_der(read_text(crl_folder / "textlane.crl.tmp"));
    X509_CRL* pem_back = crl_of_pem(read_text(crl_folder / "textlane.crl.pem.tmp"));
    EVP_PKEY* ca_public = X509_get0_pubkey(ca.ca_certificate);
    check(der_back != nullptr && pem_back != nullptr && X509_CRL_verify(der_back, ca_public) == 1 &&
              X509_CRL_verify(pem_back, ca_public) == 1,
          "bare commit: read back");
    X509_CRL_free(der_back);
    X509_CRL_free(pem_back);
    // The DER backup reuses the bytes read earlier. The PEM backup reads the still-published PEM
    // file.
    write_durably(crl_folder / ("textlane.crl" + backup), earlier_der);
    write_durably(crl_folder / ("textlane.crl.pem" + backup), read_text(pem));
    // rename replaces the published files atomically. DER comes first, then PEM.
    check(std::rename((crl_folder / "textlane.crl.tmp").c_str(), der.c_str()) == 0 &&
              std::rename((crl_folder / "textlane.crl.pem.tmp").c_str(), pem.c_str()) == 0,
          "bare commit: rename");
    flush_folder(crl_folder);
  });
  X509_CRL_free(earlier);
  release_ca_material(&ca);

  out->open_ca.push_back(open_ca);
  out->read_crl.push_back(read_crl);
  out->sign.push_back(sign);
  out->commit.push_back(commit);
  // The sum of the four steps, the reference that the revocation target is judged against.
  out->total.push_back(open_ca + read_crl + sign + commit);
}

// The high-water mark of this process's own resident set, in KiB.
long peak_resident_kib() {
  // Scans /proc/self/status for the VmHWM token. Returns -1 when it cannot be read.
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    long value = 0;
    if (field == "VmHWM:" && status >> value) {
      return value;
    }
  }
  return -1;
}

// Child mode: read the register once and print the peak resident set (KiB), OpenSSL's heap peak
// above start-up (bytes) and the number of certificates read.
int run_memory_probe(const fs::path& ca_folder, const fs::path& output_folder) {
  // The allocator is installed before OPENSSL_init_crypto, so start-up allocations are counted and
  // then subtracted.
  if (!start_counting_openssl_heap()) {
    return 1;
  }
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  const std::size_t after_start_up = openssl_heap_in_use();
  reset_openssl_heap_peak();
  const std::wstring output = output_folder.wstring();
  const std::wstring ca = ca_folder.wstring();
  const std::size_t count =
      list_folder(location_of(output, ca), static_cast<int64_t>(time(nullptr)));
  // Three numbers in the order probe_memory reads them.
  std::printf("%ld %zu %zu\n", peak_resident_kib(), openssl_heap_peak() - after_start_up, count);
  return 0;
}

// What one probe child reports.
struct memory_figure {
  std::size_t certificates;
  long peak_resident_kib;
  std::size_t openssl_heap_peak;
};

// Starts this program in --memory-probe mode on output_folder. The child's output file is the
// report, parsed in the child's print order. Throws if the child fails or prints too little.
memory_figure probe_memory(const fs::path& scratch, const fs::path& ca_folder,
                           const fs::path& output_folder) {
  const fs::path report = scratch / "memory-probe.txt";
  if (!run_program({"/proc/self/exe", "--memory-probe", ca_folder.string(), output_folder.string()},
                   report.string())) {
    throw std::runtime_error("memory probe failed on " + output_folder.string());
  }
  std::ifstream in(report);
  memory_figure figure{};
  if (!(in >> figure.peak_resident_kib >> figure.openssl_heap_peak >> figure.certificates)) {
    throw std::runtime_error("memory probe printed nothing");
  }
  return figure;
}

void print_row(const char* label, const samples& values) {
  const summary s = summarise(values);
  std::printf("  %-52s %9.2f %9.2f %9.2f %9.2f %9.2f\n", label, s.median, s.p10, s.p90, s.min,
              s.max);
}

// Median of the samples through the shared summarise.
double median(const samples& values) { return summarise(values).median; }

bool report_target(bool met, const std::string& text) {
  std::printf("%s  %s\n", met ? "PASS" : "FAIL", text.c_str());
  return met;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Samples of every measured series. Each round fills its own copy, and only rounds after the
// warm-up are appended.
struct timing_results {
  samples list;
  samples list_cpu;
  samples list_csv;
  samples revocation;
  samples revocation_in_folder;
  samples listed_revocation_in_folder;
  samples revocation_without_history;
  samples revocation_beside_history;
  bare_series bare;
};

// Appends all of from to the end of to.
void append(const samples& from, samples* to) { to->insert(to->end(), from.begin(), from.end()); }

// Merges one round's samples into the totals, series by series.
void append_round(const timing_results& round, timing_results* out) {
  append(round.list, &out->list);
  append(round.list_cpu, &out->list_cpu);
  append(round.list_csv, &out->list_csv);
  append(round.revocation, &out->revocation);
  append(round.revocation_in_folder, &out->revocation_in_folder);
  append(round.listed_revocation_in_folder, &out->listed_revocation_in_folder);
  append(round.revocation_without_history, &out->revocation_without_history);
  append(round.revocation_beside_history, &out->revocation_beside_history);
  append(round.bare.open_ca, &out->bare.open_ca);
  append(round.bare.read_crl, &out->bare.read_crl);
  append(round.bare.sign, &out->bare.sign);
  append(round.bare.commit, &out->bare.commit);
  append(round.bare.total, &out->bare.total);
}

int run_benchmark(int rounds) {
  // Declared first, so the scratch folder is removed after everything below, also when something
  // throws.
  const scratch_remover scratch{make_disk_scratch_folder("register-bench-")};
  const fs::path ca_folder = scratch.folder / "ca";
  const fs::path big_folder = scratch.folder / "Norvik Textlane";
  const fs::path small_folder = scratch.folder / "revocation";
  const fs::path empty_folder = scratch.folder / "empty";
  const fs::path plain_folder = scratch.folder / "no-history";
  const fs::path history_folder = scratch.folder / "history";
  for (const fs::path& folder :
       {ca_folder, big_folder, small_folder, empty_folder, plain_folder, history_folder}) {
    fs::create_directory(folder);
  }
  // One fixed time for the whole run. Every revocation, listing and backup name uses it.
  const int64_t now = static_cast<int64_t>(time(nullptr));
  std::printf("Quillon register benchmark: %d rounds, interleaved; %u cores; load average %s\n",
              rounds, std::thread::hardware_concurrency(), load_average().c_str());
  std::printf("scratch folder %s\n", scratch.folder.c_str());
  std::fflush(stdout);

  bench_ca ca;
  make_ca(ca_folder, now, &ca);
  // One key pair for all 10,000 certificates, so generation costs signatures rather than key
  // generation.
  EVP_PKEY* client_key = EVP_RSA_gen(2048);
  check(client_key != nullptr, "client key");
  std::vector<folder_entry> entries;
  const double generation = time_ms([&] { entries = make_certificates(ca, client_key, now); });
  EVP_PKEY_free(client_key);
  std::printf("%zu certificates made (one shared key pair, each signed by the CA) in %.1f s\n",
              entries.size(), generation / 1000.0);

  std::printf("\npeak memory of reading the register (separate processes)\n");
  // Reading an empty folder gives the baseline that each growth step subtracts.
  const memory_figure empty = probe_memory(scratch.folder, ca_folder, empty_folder);
  std::printf("  %6s certificates: peak resident set %6ld KiB, OpenSSL heap peak %7.1f KiB\n", "no",
              empty.peak_resident_kib, static_cast<double>(empty.openssl_heap_peak) / 1024.0);
  std::vector<double> per_certificate;
  std::size_t written = 0;
  // written carries over between steps, so each step adds only the new certificates. 2,500 is 500
  // whole blocks with the full mix.
  for (const std::size_t size : GROWTH_STEPS) {
    for (; written < size; ++written) {
      write_entry(big_folder, entries[written]);
    }
    const memory_figure figure = probe_memory(scratch.folder, ca_folder, big_folder);
    // The count includes backups, since every written .pem is expected.
    check(figure.certificates == size, "the probe read another number of certificates");
    // KiB above the empty folder per certificate, in bytes. E.g. 10,000 KiB more across 10,000
    // certificates is 1,024 bytes each.
    const double bytes = static_cast<double>(figure.peak_resident_kib - empty.peak_resident_kib) *
                         1024.0 / static_cast<double>(size);
    per_certificate.push_back(bytes);
    std::printf(
        "  %6zu certificates: peak resident set %6ld KiB, %6ld KiB above an empty folder, "
        "%5.0f bytes a certificate; OpenSSL heap peak %7.1f KiB\n",
        size, figure.peak_resident_kib, figure.peak_resident_kib - empty.peak_resident_kib, bytes,
        static_cast<double>(figure.openssl_heap_peak) / 1024.0);
  }

  // Built and encoded once, then reinstalled before each revocation so every revocation starts
  // from the same CRL.
  const std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> large_crl(
      make_large_crl(ca, now, CRL_ENTRIES), X509_CRL_free);
  const crl_forms large_forms = encode_crl(large_crl.get());
  // The one certificate of the revocation folder: the first customer's current one.
  write_entry(small_folder, entries[0]);
  const std::string small_serial = "01000000";
  // A current certificate of the big folder, not on the CRL.
  const std::string big_serial = "01000001";
  // The listed file for revoke_listed_certificate, as the list shows it.
  const std::wstring big_file = fs::path(entries[1].base_name + ".pem").wstring();
  // entries[1] is block 0's second certificate, so it is a current one, not a backup.
  check(entries[1].backup_time == 0, "the big folder's revoked certificate is a current one");
  const std::wstring big_wide = big_folder.wstring();
  const std::wstring small_wide = small_folder.wstring();
  const std::wstring ca_wide = ca_folder.wstring();
  // The locations point into the wide strings above, which live to the end of the function.
  const register_location big = location_of(big_wide, ca_wide);
  const register_location small = location_of(small_wide, ca_wide);
  // The CRL of 2,000 entries published a day ago; its history an empty CRL of ours before it.
  const std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> history_crl(
      make_large_crl(ca, now, HISTORY_CRL_ENTRIES), X509_CRL_free);
  const std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> earliest_crl(
      make_large_crl(ca, now - DAY, 0), X509_CRL_free);
  const crl_forms history_forms = encode_crl(history_crl.get());
  // Both folders hold the same single certificate and are revoked with the same serial, so only
  // the history differs.
  for (const fs::path& folder : {plain_folder, history_folder}) {
    write_entry(folder, entries[0]);
  }
  // The history times are minutes before now - DAY, so all predate the published CRL.
  std::vector<std::string> history =
      install_history(history_folder, history_forms, encode_crl(earliest_crl.get()), now - DAY);
  // Sorted for reset_history's binary_search. The two published names are inserted at their sorted
  // positions so that a reset keeps them.
  std::sort(history.begin(), history.end());
  for (const char* published : {"textlane.crl", "textlane.crl.pem"}) {
    history.insert(std::upper_bound(history.begin(), history.end(), published), published);
  }
  const std::wstring plain_wide = plain_folder.wstring();
  const std::wstring history_wide = history_folder.wstring();
  const register_location plain = location_of(plain_wide, ca_wide);
  const register_location beside_history = location_of(history_wide, ca_wide);

  timing_results results;
  // Round -1 is the warm-up. It measures everything but its samples are discarded.
  for (int round = -1; round < rounds; ++round) {
    timing_results round_results;
    // Fresh before each revocation: the previous one added an entry and backups.
    install_crl(small_folder, large_forms);
    round_results.revocation.push_back(time_ms([&] { revoke(small, small_serial, now); }));
    install_crl(small_folder, large_forms);
    // The bare steps run on an equally fresh CRL folder, so their backup names are free.
    measure_bare_revocation(ca_folder, small_folder / "CRL", small_serial, now,
                            &round_results.bare);
    // CPU time taken across the same call as the wall time, to separate work from waiting.
    const double cpu_before = cpu_time_ms();
    round_results.list.push_back(time_ms([&] { list_folder(big, now); }));
    round_results.list_cpu.push_back(cpu_time_ms() - cpu_before);
    round_results.list_csv.push_back(time_ms([&] { list_as_csv(big_folder, ca_folder, now); }));
    // The big folder gets the large CRL before each of its two revocations.
    install_crl(big_folder, large_forms);
    round_results.revocation_in_folder.push_back(time_ms([&] { revoke(big, big_serial, now); }));
    install_crl(big_folder, large_forms);
    round_results.listed_revocation_in_folder.push_back(
        time_ms([&] { revoke(big, big_serial, now, big_file); }));
    // Removed so the next round's listing reads the big folder without a CRL folder, as in the
    // first round.
    fs::remove_all(big_folder / "CRL");
    // The plain folder's CRL is replaced each round. The history folder is restored by
    // reset_history after its revocation.
    install_crl(plain_folder, history_forms);
    round_results.revocation_without_history.push_back(
        time_ms([&] { revoke(plain, small_serial, now); }));
    round_results.revocation_beside_history.push_back(
        time_ms([&] { revoke(beside_history, small_serial, now); }));
    reset_history(history_folder, history_forms, history);
    if (round >= 0) {  // the first round warms up
      append_round(round_results, &results);
    }
  }
  std::printf("load average after the rounds %s\n\n", load_average().c_str());

  std::printf("  %-52s %9s %9s %9s %9s %9s\n", "time in ms", "median", "p10", "p90", "min", "max");
  std::printf("10,000 certificates (8,000 customers, 2,000 backups; .p12 beside each .pem)\n");
  print_row("list: read_register", results.list);
  print_row("  its CPU time (user + system)", results.list_cpu);
  print_row("list --csv: the command's whole work, in-process", results.list_csv);
  std::printf("one revocation on a CRL of 10,000 entries\n");
  print_row("revoke_certificate, folder of one certificate", results.revocation);
  print_row("revoke_certificate, folder of 10,000 certificates", results.revocation_in_folder);
  print_row("revoke_listed_certificate, folder of 10,000", results.listed_revocation_in_folder);
  print_row("bare: open the CA key (as issuance does)", results.bare.open_ca);
  print_row("bare: read and verify the CRL (DER)", results.bare.read_crl);
  print_row("bare: next CRL, one CA signature, both encodings", results.bare.sign);
  print_row("bare: commit (write, flush, read back, backups, rename)", results.bare.commit);
  print_row("bare: all four", results.bare.total);
  std::printf("one revocation on a CRL of 2,000 entries, folder of one certificate\n");
  print_row("no earlier publications in the CRL folder", results.revocation_without_history);
  print_row("beside 2,000 earlier publications (6,000 files)", results.revocation_beside_history);

  std::printf("\ntargets\n");
  bool all_met = true;
  char text[256];
  // The list target compares the median read_register time with a fixed limit.
  const double list = median(results.list);
  std::snprintf(text, sizeof text, "list of 10,000 certificates %.2f ms <= %.0f ms", list,
                LIST_LIMIT_MS);
  all_met &= report_target(list <= LIST_LIMIT_MS, text);
  // Judges the revocation in the folder of one certificate against the sum of its bare steps.
  const target_result revocation =
      judge_against_floor(results.revocation, results.bare.total, REVOCATION_FACTOR);
  std::snprintf(text, sizeof text,
                "revocation on a CRL of 10,000 entries %.2f ms <= %.1f x its bare steps %.2f ms "
                "= %.2f ms",
                revocation.measured, REVOCATION_FACTOR, revocation.reference, revocation.limit);
  all_met &= report_target(revocation.met, text);
  // Judges the revocation beside the history against the one without, on the same 2,000-entry CRL.
  const target_result history_cost = judge_against_floor(
      results.revocation_beside_history, results.revocation_without_history, HISTORY_FACTOR);
  std::snprintf(text, sizeof text,
                "revocation beside 2,000 earlier publications %.2f ms <= %.1f x without them "
                "%.2f ms = %.2f ms",
                history_cost.measured, HISTORY_FACTOR, history_cost.reference, history_cost.limit);
  all_met &= report_target(history_cost.met, text);
  // The largest per-certificate figure may exceed the smallest by at most the tolerance, e.g.
  // 1,000 bytes allows up to 1,250.
  const auto [fewest, most] = std::minmax_element(per_certificate.begin(), per_certificate.end());
  std::snprintf(text, sizeof text,
                "memory per certificate from 2,500 to 10,000: %.0f to %.0f bytes, within %.0f %%",
                *fewest, *most, MEMORY_PER_CERTIFICATE_TOLERANCE * 100.0);
  all_met &= report_target(*most <= (1.0 + MEMORY_PER_CERTIFICATE_TOLERANCE) * *fewest, text);
  // Exit status 0 when every target is met, 2 otherwise. Errors give 1 through main.
  return all_met ? 0 : 2;
}

// The same folder for the register's dialog under Wine (scripts/bench-register-dialog.sh): the CA
// files in <folder>/ca, the 10,000 certificates with a .p12 beside each in
// <folder>/Norvik Textlane.
int make_folder(const fs::path& folder) {
  // create_directories also makes folder itself if needed. Existing folders are accepted.
  const fs::path ca_folder = folder / "ca";
  const fs::path output_folder = folder / "Norvik Textlane";
  fs::create_directories(ca_folder);
  fs::create_directories(output_folder);
  const int64_t now = static_cast<int64_t>(time(nullptr));
  bench_ca ca;
  make_ca(ca_folder, now, &ca);
  EVP_PKEY* client_key = EVP_RSA_gen(2048);
  check(client_key != nullptr, "client key");
  const std::vector<folder_entry> entries = make_certificates(ca, client_key, now);
  EVP_PKEY_free(client_key);
  for (const folder_entry& entry : entries) {
    write_entry(output_folder, entry);
  }
  std::printf("%zu certificates in %s\n", entries.size(), output_folder.c_str());
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: register_bench [--rounds N]   (N >= 1, default %d)\n"
               "       register_bench --make-folder DIR   (the folder alone, then exit)\n"
               "exit status: 0 all targets met, 2 a target missed, 1 error\n",
               DEFAULT_ROUNDS);
  return 1;
}

}  // namespace

// --memory-probe is the child mode that probe_memory starts, and --make-folder only builds the
// folder. An exception prints its text and gives exit status 1.
int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::strcmp(argv[1], "--memory-probe") == 0) {
      return run_memory_probe(argv[2], argv[3]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--make-folder") == 0) {
      return make_folder(argv[2]);
    }
    if (argc == 1) {
      return run_benchmark(DEFAULT_ROUNDS);
    }
    if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) {
      // atoi gives 0 for non-numeric text, which falls to usage.
      const int rounds = std::atoi(argv[2]);
      return rounds >= 1 ? run_benchmark(rounds) : usage();
    }
    return usage();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "register_bench: %s\n", error.what());
    return 1;
  }
}
