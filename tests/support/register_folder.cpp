/*
 * Sets up a register in a scratch folder: the constructor makes the register CA and two foreign
 * CAs, each valid ten years either side of `now`, creates the CA and output folders and installs
 * the register CA's files. make_certificate issues a client certificate through the engine's
 * build_subject_name and add_client_extensions and signs it with the CA the order picks.
 * add_certificate writes that certificate as PEM under file_name, and read_overview passes
 * location() to read_register.
 */
#include "tests/support/register_folder.h"

#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "engine/certificate.h"

namespace {

// 3652 days of 86400 seconds, or 315,532,800 s: ten years of 365 days plus two leap days.
constexpr int64_t TEN_YEARS = 3652 * 86400;

// Turns a failed OpenSSL step into a runtime_error named by `what`, so a test stops at the first
// step that broke.
void check(bool done, const char* what) {
  if (!done) {
    throw std::runtime_error(what);
  }
}

}  // namespace

testing::AssertionResult register_folder::read_overview(int64_t now,
                                                        register_overview* out_overview) const {
  // The buffers start empty, so a failure that leaves no message still prints a readable string.
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error error{message, details};
  if (!read_register(location(), REGISTER_EXPIRING_DAYS, now, out_overview, &error)) {
    return testing::AssertionFailure() << "read_register: " << message;
  }
  return testing::AssertionSuccess();
}

// Members initialize in declaration order, so folder_ exists before output_folder() and
// ca_folder() are called for the wide paths.
register_folder::register_folder(int64_t now, const std::string& ca_key_name)
    : ca_(make_test_ca(now - TEN_YEARS, now + TEN_YEARS, ca_key_name)),
      foreign_same_name_(make_test_ca(now - TEN_YEARS, now + TEN_YEARS, "foreign")),
      foreign_other_name_(
          make_test_ca(now - TEN_YEARS, now + TEN_YEARS, "foreign", "Some Other CA")),
      output_dir_(output_folder().wstring()),
      ca_dir_(ca_folder().wstring()) {
  // The folders must exist before install_ca_files runs, because its writes throw when they cannot
  // create a file.
  std::filesystem::create_directories(ca_folder());
  std::filesystem::create_directories(output_folder());
  install_ca_files(ca_folder(), ca_);
}

// register_ca breaks out to the final return, and so does any value outside the enum.
const test_ca& register_folder::signer_of(client_signer signer) const {
  switch (signer) {
    case client_signer::register_ca:
      break;
    case client_signer::foreign_ca_same_name:
      return foreign_same_name_;
    case client_signer::foreign_ca_other_name:
      return foreign_other_name_;
  }
  return ca_;
}

x509_ptr register_folder::make_certificate(const client_certificate_order& order) const {
  const test_ca& signer = signer_of(order.signer);
  x509_ptr certificate(X509_new());
  X509* raw = certificate.get();
  check(X509_set_version(raw, X509_VERSION_3) == 1, "client version");
  BIGNUM* serial = nullptr;
  // BN_hex2bn returns the count of hex digits it read, or 0 on failure; "01" gives serial 1.
  check(BN_hex2bn(&serial, order.serial_hex.c_str()) != 0 &&
            BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(raw)) != nullptr,
        "client serial");
  BN_free(serial);
  const client_subject& s = order.subject;
  char message[512];
  char details[8192];
  gen_error error{message, details};
  check(build_subject_name(raw, s.server.c_str(), s.company.c_str(), s.ico.c_str(),
                           s.department.c_str(), s.address.c_str(), s.email.c_str(), &error) == 1,
        "client subject");
  // The issuer is the signer's subject, so foreign_ca_same_name yields the register CA's issuer
  // name over a different key.
  check(X509_set_issuer_name(raw, X509_get_subject_name(signer.certificate.get())) == 1,
        "client issuer");
  check(ASN1_TIME_set(X509_getm_notBefore(raw), static_cast<time_t>(order.not_before)) != nullptr &&
            ASN1_TIME_set(X509_getm_notAfter(raw), static_cast<time_t>(order.not_after)) != nullptr,
        "client validity");
  // Every client certificate carries the one shared "client" key.
  check(X509_set_pubkey(raw, shared_rsa_key("client")) == 1, "client key");
  check(add_client_extensions(raw, signer.certificate.get(), &error) == 1, "client extensions");
  check(X509_sign(raw, signer.key.get(), EVP_sha256()) > 0, "client signature");
  return certificate;
}

std::filesystem::path register_folder::add_certificate(const client_certificate_order& order) {
  const x509_ptr certificate = make_certificate(order);
  const std::filesystem::path path = output_folder() / file_name(order.subject, order.backup_time);
  write_file(path, pem_certificate(certificate.get()));
  return path;
}

// With the default subject this gives "TxlaneACME12345678.pem" for backup_time 0 and
// "TxlaneACME12345678.pem.1000" for 1000.
std::string register_folder::file_name(const client_subject& subject, int64_t backup_time) {
  std::string name = "Txlane" + subject.company + subject.ico + ".pem";
  if (backup_time != 0) {
    name += "." + std::to_string(backup_time);
  }
  return name;
}

// A missing or empty file reads as an empty string, which parses to null.
x509_crl_ptr read_der_crl(const std::filesystem::path& path) {
  const std::string der = read_file(path);
  const auto* data = reinterpret_cast<const unsigned char*>(der.data());
  return x509_crl_ptr(d2i_X509_CRL(nullptr, &data, static_cast<long>(der.size())));
}

x509_crl_ptr read_pem_crl(const std::filesystem::path& path) {
  const std::string pem = read_file(path);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  x509_crl_ptr crl(PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return crl;
}

// Decodes the crl_number extension and prints it through a BIGNUM, so values past 64 bits print
// whole; a number 7 gives "7".
std::string crl_number_text(X509_CRL* crl) {
  auto* number =
      static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl, NID_crl_number, nullptr, nullptr));
  if (number == nullptr) {
    return "";
  }
  BIGNUM* value = ASN1_INTEGER_to_BN(number, nullptr);
  char* text = BN_bn2dec(value);
  std::string out = text;
  OPENSSL_free(text);
  BN_free(value);
  ASN1_INTEGER_free(number);
  return out;
}
