// Windows file systems ignore case: "TxlaneAcme…" and "TxlaneACME…" are one customer's files,
// as issuance backs them up as one.
#include <gtest/gtest.h>

#include "register/customer_files.h"
#include "register/register.h"
#include "tests/support/register_folder.h"

namespace {

// A fixed clock lets the folder, the orders and read_overview all agree on which second is now.
constexpr int64_t NOW = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr int64_t DAY = 86400;
constexpr int64_t YEAR = 365 * DAY;

TEST(CustomerCaseWin32, NamesThatDifferInCaseAreOneCustomer) {
  // Each row pairs two file names that must map to one customer, and name labels any failure
  // through SCOPED_TRACE.
  struct name_row {
    const char* name;
    const wchar_t* first;
    const wchar_t* second;
  };
  // The ASCII row's second name also carries a backup time suffix, so case folding and backup
  // stripping are checked together. The Czech row checks that folding reaches beyond ASCII.
  const name_row rows[] = {
      {"ASCII letters", L"TxlaneAcme1.pem", L"TxlaneACME1.pem.1767225600"},
      {"Czech letters", L"Txlane\u010Cesk\u00E1 s\u016Fl1.pem",
       L"Txlane\u010CESK\u00C1 S\u016EL1.pem"},
  };
  for (const name_row& row : rows) {
    SCOPED_TRACE(row.name);
    std::wstring first;
    std::wstring second;
    ASSERT_TRUE(customer_of_file(row.first, &first));
    ASSERT_TRUE(customer_of_file(row.second, &second));
    EXPECT_EQ(first, second);
  }
}

// One company is spelled in two cases, so on this platform the renewal replaces the earlier
// certificate.
TEST(CustomerCaseWin32, TheEarlierCertificateUnderAnotherCaseIsSuperseded) {
  register_folder folder(NOW);
  client_certificate_order earlier;
  earlier.subject.company = "Acme";
  earlier.serial_hex = "0E01";
  earlier.not_before = NOW - YEAR;
  earlier.not_after = NOW + 30 * DAY;
  // A nonzero backup_time files this certificate under a backup name. The zero below keeps the
  // renewed one as the current file.
  earlier.backup_time = NOW - DAY;
  folder.add_certificate(earlier);
  client_certificate_order renewed = earlier;
  renewed.subject.company = "ACME";
  renewed.serial_hex = "0E02";
  renewed.not_before = NOW - DAY;
  renewed.not_after = NOW + 9 * YEAR;
  renewed.backup_time = 0;
  folder.add_certificate(renewed);

  register_overview overview;
  ASSERT_TRUE(folder.read_overview(NOW, &overview));
  // Both certificates stay listed, and only their states differ.
  ASSERT_EQ(overview.certificates.size(), 2u);
  for (const issued_certificate& certificate : overview.certificates) {
    SCOPED_TRACE(certificate.serial);
    EXPECT_STREQ(certificate_state_name(certificate.state),
                 certificate.serial == "0E01" ? "superseded" : "valid");
  }
}

}  // namespace
