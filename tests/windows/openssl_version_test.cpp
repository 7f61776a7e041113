// The OpenSSL linked into the Windows programs is the release the build chose, asked of the
// library at run time rather than taken from the headers compiled against.
#include <string>

#include <gtest/gtest.h>
#include <openssl/crypto.h>

namespace {

TEST(OpenSslVersionTest, LinkedLibraryIsTheChosenRelease) {
  const std::string reported = OpenSSL_version(OPENSSL_VERSION);
  const std::string expected_start = std::string("OpenSSL ") + QUILLON_CHOSEN_OPENSSL_VERSION + " ";
  EXPECT_EQ(reported.compare(0, expected_start.size(), expected_start), 0)
      << "reported \"" << reported << "\", chosen " << QUILLON_CHOSEN_OPENSSL_VERSION;
}

}  // namespace
