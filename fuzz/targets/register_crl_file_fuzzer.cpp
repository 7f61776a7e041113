// Any bytes as the published CRL (CRL/textlane.crl) of an output folder that holds one certificate
// of ours. Reading the register succeeds only on a CRL that our CA signed, and then shows exactly
// its revocations; otherwise it fails at the CRL's step with a message. Publishing a fresh CRL
// extends only such a CRL (next number, every entry kept, the earlier one kept as a backup), and
// after a failure the CRL folder is as it was.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include <openssl/bn.h>
#include <openssl/x509v3.h>

#include "fuzz/support/issuance_harness.h"
#include "fuzz/support/register_harness.h"
#include "platform/cp1250.h"

namespace {

namespace fs = std::filesystem;

const char* read_crl_step() { return CP1250("Načtení seznamu zrušených certifikátů"); }

std::set<std::string> serials_of(X509_CRL* crl) {
  std::set<std::string> serials;
  const STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(crl);
  for (int i = 0; i < sk_X509_REVOKED_num(entries); ++i) {
    BIGNUM* serial = ASN1_INTEGER_to_BN(
        X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(entries, i)), nullptr);
    char* hex = serial != nullptr ? BN_bn2hex(serial) : nullptr;
    serials.insert(hex != nullptr ? hex : "?");
    OPENSSL_free(hex);
    BN_free(serial);
  }
  return serials;
}

// The CRL number, or -1 when it carries none or one too large to follow here.
long long number_of(X509_CRL* crl) {
  auto* number =
      static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl, NID_crl_number, nullptr, nullptr));
  const long long value = number != nullptr ? ASN1_INTEGER_get(number) : -1;
  ASN1_INTEGER_free(number);
  return value;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The overview shows our certificate revoked exactly when the CRL lists it.
void check_overview(const register_overview& overview, X509_CRL* crl) {
  const std::set<std::string> revoked = serials_of(crl);
  if (!overview.crl.published || overview.crl.revoked_count != revoked.size()) {
    fuzz_violation("the overview does not describe the CRL that was read");
  }
  if (overview.certificates.size() != 1) {
    fuzz_violation("the overview lost or invented a certificate");
  }
  const bool listed = revoked.count(OUR_CERTIFICATE_SERIAL) != 0;
  const certificate_state state = overview.certificates.front().state;
  if ((state == certificate_state::revoked) != listed ||
      (!listed && state != certificate_state::valid)) {
    fuzz_violation(std::string("our certificate shown as ") + certificate_state_name(state));
  }
}

// A fresh CRL on top of one that verified: the next number, the same entries, the input kept.
void check_extension(const register_harness& harness, X509_CRL* earlier, const std::string& input) {
  const std::string published = read_bytes(harness.crl_folder() / "textlane.crl");
  X509_CRL* next = crl_signed_by(published, harness.ca_certificate());
  if (next == nullptr) {
    fuzz_violation("the published CRL does not verify");
  }
  const long long earlier_number = number_of(earlier);
  if (earlier_number >= 0 && earlier_number < (1LL << 62) &&
      number_of(next) != earlier_number + 1) {
    fuzz_violation("the CRL number did not grow by one");
  }
  if (serials_of(next) != serials_of(earlier)) {
    fuzz_violation("a fresh CRL changed the revocations");
  }
  X509_CRL_free(next);
  bool kept = false;
  for (const std::string& name : names_in(harness.crl_folder())) {
    kept = kept || (name.rfind("textlane.crl.", 0) == 0 && name != "textlane.crl.pem" &&
                    name.rfind("textlane.crl.pem.", 0) != 0 &&
                    read_bytes(harness.crl_folder() / name) == input);
  }
  if (!kept) {
    fuzz_violation("the earlier CRL was not kept as a backup");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const register_harness harness;
  const std::string input(reinterpret_cast<const char*>(data), size);
  fs::create_directory(harness.crl_folder());
  fs::permissions(harness.crl_folder(), fs::perms::owner_all);
  register_harness::write_bytes(harness.crl_folder() / "textlane.crl", data, size);
  X509_CRL* oracle = crl_signed_by(input, harness.ca_certificate());

  fuzz_error read_error;
  register_overview overview;
  if (!read_register(harness.location(), REGISTER_EXPIRING_DAYS, FUZZ_NOW, &overview,
                     &read_error.record)) {
    fuzz_violation(std::string("the list failed on a CRL: ") + read_error.message.get());
  }
  read_error.check_terminated();
  // The list always opens; a CRL it cannot use is its problem, at the CRL's step.
  const bool read = overview.crl.problem.empty();
  if (read && oracle == nullptr) {
    fuzz_violation("a CRL that our CA did not sign was read");
  }
  if (read) {
    check_overview(overview, oracle);
  } else if (!starts_with(overview.crl.problem.c_str(), read_crl_step())) {
    fuzz_violation("a problem at an unexpected step: " + overview.crl.problem);
  }

  const std::set<std::string> before = names_in(harness.crl_folder());
  fuzz_error publish_error;
  written_files written;
  const bool published =
      publish_crl(harness.location(), REGISTER_CRL_DAYS, FUZZ_NOW, &written, &publish_error.record);
  publish_error.check_terminated();
  if (published && !read) {
    fuzz_violation("a CRL that could not be read was extended");
  }
  if (published) {
    check_extension(harness, oracle, input);
  } else if (publish_error.message[0] == '\0' || !written.empty() ||
             names_in(harness.crl_folder()) != before ||
             read_bytes(harness.crl_folder() / "textlane.crl") != input) {
    fuzz_violation("a failed publication changed the CRL folder or said nothing");
  }
  X509_CRL_free(oracle);
  harness.reset();
  return 0;
}
