// Issuing through generate_certificate_ex: a scratch folder with an installed test CA, the output
// folder "Norvik Textlane" beside it, and the caller's buffers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "diag/gen_error.h"
#include "engine/generator.h"
#include "platform/platform.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_ca.h"

constexpr int64_t ONE_DAY = 86400;
constexpr int64_t ONE_YEAR = 365 * ONE_DAY;

// The files that a run commits for the ordinary customer, and contents that stand for the files of
// an earlier run.
inline const std::string kP12 = "TxlaneACME12345678.p12";
inline const std::string kPem = "TxlaneACME12345678.pem";
inline const std::string kOldP12 = "old p12 contents";
inline const std::string kOldPem = "old pem contents";

// The six data strings of a request; an ordinary customer unless a test changes one.
struct request_values {
  const char* server = "server.example.cz";
  const char* company = "ACME";
  const char* ico = "12345678";
  const char* department = ".";
  const char* address = "Dlouha 5, Praha, 110 00";
  const char* email = "it@acme.cz";
};

class issuance_scene {
 public:
  issuance_scene();

  // Replaces the installed CA by one valid from `not_before` to `not_after`.
  void install_ca(int64_t not_before, int64_t not_after);

  // One run with the request's paths; a null passphrase selects cakey.pass.
  int issue(const request_values& values = {}, int32_t p12_format = P12_FORMAT_AES256,
            const char* passphrase = nullptr);

  // The certificate of the committed .pem, or null.
  x509_ptr issued_certificate() const;

  std::filesystem::path output_folder() const { return folder_.path() / "Norvik Textlane"; }
  std::filesystem::path final_p12() const { return output_folder() / kP12; }
  std::filesystem::path final_pem() const { return output_folder() / kPem; }

  std::string message() const { return message_; }
  std::string details() const { return details_; }
  std::wstring out_path() const { return out_path_; }

  // True when every byte of p12_password is zero.
  static bool password_is_wiped();

  // For tests that issue once for the whole suite.
  static std::unique_ptr<issuance_scene> make() { return std::make_unique<issuance_scene>(); }

  scratch_folder folder_;
  std::wstring ca_cert_path_;
  std::wstring ca_key_path_;
  std::wstring output_dir_;
  char message_[GEN_ERROR_MESSAGE_SIZE] = "stale";
  char details_[GEN_ERROR_DETAILS_SIZE] = "stale";
  wchar_t out_path_[PLATFORM_PATH_SIZE] = L"stale";
};

class IssuanceTest : public testing::Test, public issuance_scene {};

// "step (detail)" as the engine composes a message.
std::string with_detail(const char* step, const std::string& detail);
