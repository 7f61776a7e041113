/*
 * Sets up issuance against generate_certificate_ex. The constructor installs a test CA as
 * cacert.dll and cakey.dll in the scratch folder. Each issue call then hands the stored paths, the
 * P12 format and the passphrase to the engine, whose message, details and output path land in the
 * scene's buffers. issued_certificate parses the committed .pem back.
 */
#include "tests/support/issuance_fixture.h"

#include <ctime>

#include <openssl/pem.h>

issuance_scene::issuance_scene()
    : ca_cert_path_((folder_.path() / "cacert.dll").wstring()),
      ca_key_path_((folder_.path() / "cakey.dll").wstring()),
      output_dir_(output_folder().wstring()) {
  // Wall-clock time, so the CA covers the run: it is valid from a day before to five years after.
  const auto now = static_cast<int64_t>(std::time(nullptr));
  install_ca(now - ONE_DAY, now + 5 * ONE_YEAR);
}

void issuance_scene::install_ca(int64_t not_before, int64_t not_after) {
  install_ca_files(folder_.path(), make_test_ca(not_before, not_after));
}

int issuance_scene::issue(const request_values& values, int32_t p12_format,
                          const char* passphrase) {
  const generator_params request{ca_cert_path_.c_str(), ca_key_path_.c_str(), passphrase,
                                 output_dir_.c_str(), p12_format};
  return generate_certificate_ex(&request, values.server, values.company, values.ico,
                                 values.department, values.address, values.email, message_,
                                 details_, out_path_);
}

x509_ptr issuance_scene::issued_certificate() const {
  const std::string pem = read_file(final_pem());
  // PEM contents that do not parse leave the pointer null.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  x509_ptr certificate(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return certificate;
}

bool issuance_scene::password_is_wiped() {
  for (const char c : p12_password) {
    if (c != '\0') {
      return false;
    }
  }
  return true;
}

// For example, step "open" with detail "denied" gives "open (denied)".
std::string with_detail(const char* step, const std::string& detail) {
  return std::string(step) + " (" + detail + ")";
}
