/*
 * Checks that trace writes nothing to stdout or stderr, whether it is given an integer, a string
 * or several string arguments.
 */
#include "diag/trace.h"

#include <gtest/gtest.h>

namespace {

TEST(Trace, WritesNothingWhateverItIsGiven) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  trace("generate_certificate_ex - RSA %d", 2048);
  trace("generate_certificate_ex - PKCS#12 %s", "AES-256");
  trace("%s %s %s", "a", "b", "c");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
