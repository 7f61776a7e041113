// A register folder for tests: a test CA installed in a CA folder and, beside it, the output
// folder with client certificates issued as the engine issues them (same subject layout and
// extensions), at chosen dates and serials, signed by the test CA or by a foreign one, and written
// as Txlane<company><IČO>.pem or as its backup Txlane<company><IČO>.pem.<time>.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "register/register.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_ca.h"

struct openssl_free_crl {
  void operator()(X509_CRL* crl) const { X509_CRL_free(crl); }
};
using x509_crl_ptr = std::unique_ptr<X509_CRL, openssl_free_crl>;

// The customer data of a request; an ordinary customer unless a test changes one.
struct client_subject {
  std::string server = "server.example.cz";
  std::string company = "ACME";
  std::string ico = "12345678";
  std::string department = ".";
  std::string address = "Dlouha 5, Praha, 110 00";
  std::string email = "it@acme.cz";
};

// Who signs a client certificate.
enum class client_signer {
  register_ca,            // the CA installed in the CA folder
  foreign_ca_same_name,   // another key under the same CA name: only the signature tells
  foreign_ca_other_name,  // another CA altogether
};

struct client_certificate_order {
  client_subject subject;
  std::string serial_hex = "01";
  int64_t not_before = 0;
  int64_t not_after = 0;
  client_signer signer = client_signer::register_ca;
  int64_t backup_time = 0;  // 0: the current file; else the backup made at that time
};

class register_folder {
 public:
  // The CA is valid from ten years before `now` to ten years after it; its key is the shared
  // test key of `ca_key_name`.
  explicit register_folder(int64_t now, const std::string& ca_key_name = "ca");

  const test_ca& ca() const { return ca_; }
  std::filesystem::path ca_folder() const { return folder_.path() / "ca"; }
  std::filesystem::path output_folder() const { return folder_.path() / "Norvik Textlane"; }
  std::filesystem::path crl_folder() const { return output_folder() / "CRL"; }
  std::filesystem::path crl_der() const { return crl_folder() / "textlane.crl"; }
  std::filesystem::path crl_pem() const { return crl_folder() / "textlane.crl.pem"; }
  std::filesystem::path scratch() const { return folder_.path(); }

  // Points into strings this object keeps.
  register_location location() const { return {output_dir_.c_str(), ca_dir_.c_str()}; }

  // The register as read at `now` with the default window for "expiring"; a failure carries the
  // register's message.
  testing::AssertionResult read_overview(int64_t now, register_overview* out_overview) const;

  // Issues the certificate and writes it into the output folder; returns its path.
  std::filesystem::path add_certificate(const client_certificate_order& order);

  // The certificate alone.
  x509_ptr make_certificate(const client_certificate_order& order) const;

  // "Txlane<company><IČO>.pem", or "….pem.<backup_time>" for a backup.
  static std::string file_name(const client_subject& subject, int64_t backup_time = 0);

 private:
  const test_ca& signer_of(client_signer signer) const;

  scratch_folder folder_;
  test_ca ca_;
  test_ca foreign_same_name_;
  test_ca foreign_other_name_;
  std::wstring output_dir_;
  std::wstring ca_dir_;
};

// The DER CRL in a file, or null.
x509_crl_ptr read_der_crl(const std::filesystem::path& path);

// The PEM CRL in a file, or null.
x509_crl_ptr read_pem_crl(const std::filesystem::path& path);

// The CRL's number in decimal, empty when it carries none.
std::string crl_number_text(X509_CRL* crl);
