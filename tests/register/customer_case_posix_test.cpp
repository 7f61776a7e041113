// POSIX file systems tell case apart: "TxlaneAcme…" and "TxlaneACME…" are two customers' files,
// as they were before, each with a current certificate of its own.
#include <gtest/gtest.h>

#include "register/customer_files.h"
#include "register/register.h"
#include "tests/support/register_folder.h"

namespace {

constexpr int64_t NOW = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr int64_t DAY = 86400;
constexpr int64_t YEAR = 365 * DAY;

TEST(CustomerCasePosix, NamesThatDifferInCaseAreTwoCustomers) {
  std::wstring first;
  std::wstring second;
  ASSERT_TRUE(customer_of_file(L"TxlaneAcme1.pem", &first));
  ASSERT_TRUE(customer_of_file(L"TxlaneACME1.pem", &second));
  EXPECT_NE(first, second);

  register_folder folder(NOW);
  client_certificate_order acme;
  acme.subject.company = "Acme";
  acme.serial_hex = "0E01";
  acme.not_before = NOW - YEAR;
  acme.not_after = NOW + 9 * YEAR;
  folder.add_certificate(acme);
  client_certificate_order upper = acme;
  upper.subject.company = "ACME";
  upper.serial_hex = "0E02";
  upper.not_before = NOW - DAY;
  folder.add_certificate(upper);

  register_overview overview;
  ASSERT_TRUE(folder.read_overview(NOW, &overview));
  ASSERT_EQ(overview.certificates.size(), 2u);
  for (const issued_certificate& certificate : overview.certificates) {
    SCOPED_TRACE(certificate.serial);
    EXPECT_STREQ(certificate_state_name(certificate.state), "valid");
  }
}

}  // namespace
