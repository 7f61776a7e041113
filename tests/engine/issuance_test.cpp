/*
 * Checks that one issuance in each of the two PKCS#12 formats succeeds with empty messages,
 * returns the final .p12 path inside the output folder and gives a 12-character password.
 */
#include <gtest/gtest.h>

#include "tests/support/issuance_fixture.h"

namespace {

TEST_F(IssuanceTest, CommitsBothFilesInEitherFormat) {
  for (const int32_t format : {P12_FORMAT_AES256, P12_FORMAT_3DES}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(issue({}, format), 1) << message_;
    EXPECT_STREQ(message_, "");
    EXPECT_STREQ(details_, "");
    EXPECT_EQ(std::wstring(out_path_),
              output_dir_ + PLATFORM_PATH_SEPARATOR + L"TxlaneACME12345678.p12");
    EXPECT_EQ(std::string(p12_password).size(), 12u);
  }
}

}  // namespace
