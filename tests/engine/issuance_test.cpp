#include <ctime>

#include <gtest/gtest.h>

#include "diag/gen_error.h"
#include "engine/generator.h"
#include "platform/platform.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_ca.h"

namespace {

class IssuanceTest : public testing::Test {
 protected:
  void SetUp() override {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    install_ca_files(folder_.path(), make_test_ca(now - 86400, now + 5 * 365 * 86400));
    ca_cert_ = (folder_.path() / "cacert.dll").wstring();
    ca_key_ = (folder_.path() / "cakey.dll").wstring();
    output_ = (folder_.path() / "Norvik Textlane").wstring();
  }

  int issue(int32_t p12_format) {
    const generator_params request{ca_cert_.c_str(), ca_key_.c_str(), nullptr, output_.c_str(),
                                   p12_format};
    return generate_certificate_ex(&request, "server.example.cz", "ACME", "12345678", ".",
                                   "Dlouha 5, Praha, 110 00", "it@acme.cz", message_, details_,
                                   out_path_);
  }

  scratch_folder folder_;
  std::wstring ca_cert_;
  std::wstring ca_key_;
  std::wstring output_;
  char message_[GEN_ERROR_MESSAGE_SIZE] = "stale";
  char details_[GEN_ERROR_DETAILS_SIZE] = "stale";
  wchar_t out_path_[260] = L"stale";
};

TEST_F(IssuanceTest, CommitsBothFilesInEitherFormat) {
  for (const int32_t format : {P12_FORMAT_AES256, P12_FORMAT_3DES}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(issue(format), 1) << message_;
    EXPECT_STREQ(message_, "");
    EXPECT_STREQ(details_, "");
    EXPECT_EQ(std::wstring(out_path_),
              output_ + PLATFORM_PATH_SEPARATOR + L"TxlaneACME12345678.p12");
    EXPECT_EQ(std::string(p12_password).size(), 12u);
  }
}

}  // namespace
