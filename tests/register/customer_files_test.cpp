// Which of a customer's certificates is the newest when two start in the same second: the files
// decide, as issuance names them.
#include "register/customer_files.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "register/register.h"
#include "tests/support/register_folder.h"

namespace {

constexpr int64_t NOW = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr int64_t DAY = 86400;
constexpr int64_t YEAR = 365 * DAY;

issued_certificate issued(const wchar_t* file, int64_t not_before) {
  issued_certificate certificate;
  certificate.file = file;
  certificate.not_before = not_before;
  return certificate;
}

TEST(IssuedAfter, TheLaterStartThenTheFileIssuanceWroteLater) {
  struct order_row {
    const char* name;
    issued_certificate later;
    issued_certificate earlier;
  };
  const order_row rows[] = {
      // The start of validity decides first, whatever the names.
      {"a later start under a backup name", issued(L"TxlaneA1.pem.1767225000", NOW),
       issued(L"TxlaneA1.pem", NOW - 1)},
      // The same second: the current file is newer than any backup.
      {"current over backup", issued(L"TxlaneA1.pem", NOW),
       issued(L"TxlaneA1.pem.1767225600", NOW)},
      // Two backups of one second: the later time is newer.
      {"later backup", issued(L"TxlaneA1.pem.1767225601", NOW),
       issued(L"TxlaneA1.pem.1767225600", NOW)},
      // Times are numbers, not texts: ten digits after nine.
      {"more digits", issued(L"TxlaneA1.pem.1000000000", NOW),
       issued(L"TxlaneA1.pem.999999999", NOW)},
      // Leading zeros do not count.
      {"leading zeros", issued(L"TxlaneA1.pem.12", NOW), issued(L"TxlaneA1.pem.0011", NOW)},
  };
  for (const order_row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(issued_after(row.later, row.earlier));
    EXPECT_FALSE(issued_after(row.earlier, row.later));
  }
  // Nothing is issued after itself.
  const issued_certificate same = issued(L"TxlaneA1.pem", NOW);
  EXPECT_FALSE(issued_after(same, same));
  // Files of two base names in one second are in no order: a name is no proof of who renewed.
  const issued_certificate one = issued(L"TxlaneA1.pem", NOW);
  const issued_certificate other = issued(L"TxlaneB1.pem.1767225600", NOW);
  EXPECT_FALSE(issued_after(one, other));
  EXPECT_FALSE(issued_after(other, one));
}

TEST(CustomerOfFile, ACustomersFileAndItsBackupsShareOneCustomer) {
  std::wstring current;
  std::wstring backup;
  ASSERT_TRUE(customer_of_file(L"TxlaneACME12345678.pem", &current));
  ASSERT_TRUE(customer_of_file(L"TxlaneACME12345678.pem.1767225600", &backup));
  EXPECT_EQ(current, backup);
  std::wstring other;
  ASSERT_TRUE(customer_of_file(L"TxlaneACME87654321.pem", &other));
  EXPECT_NE(current, other);
  for (const wchar_t* name : {L"TxlaneACME12345678.p12", L"ACME12345678.pem",
                              L"TxlaneACME12345678.pem.tmp", L"TxlaneACME12345678.pem."}) {
    std::wstring customer;
    EXPECT_FALSE(customer_of_file(name, &customer));
  }
}

client_certificate_order order(const std::string& company, const std::string& serial,
                               int64_t not_before, int64_t backup_time) {
  client_certificate_order out;
  out.subject.company = company;
  out.serial_hex = serial;
  out.not_before = not_before;
  out.not_after = NOW + 30 * DAY;
  out.backup_time = backup_time;
  return out;
}

// Two issuances within one second: notBefore is the same for both (now minus 300 s), and the
// first certificate went to the backup name that second.
TEST(SameSecondRenewal, OnlyTheNewestFileOfTheSecondIsCurrent) {
  struct tie_row {
    const char* name;
    client_certificate_order order;
    certificate_state state;
  };
  const int64_t started = NOW - DAY - 300;
  const tie_row rows[] = {
      {"issued first, now the backup", order("Twice", "0C01", started, NOW - DAY),
       certificate_state::superseded},
      {"issued second, the current file", order("Twice", "0C02", started, 0),
       certificate_state::expiring},
      // An older current file, and two backups of one second with a later start.
      {"an older current file", order("Thrice", "0D01", NOW - YEAR, 0),
       certificate_state::superseded},
      {"the earlier backup of the second", order("Thrice", "0D02", started, 999999999),
       certificate_state::superseded},
      {"the later backup of the second", order("Thrice", "0D03", started, 1000000000),
       certificate_state::expiring},
  };
  register_folder folder(NOW);
  for (const tie_row& row : rows) {
    folder.add_certificate(row.order);
  }
  register_overview overview;
  ASSERT_TRUE(folder.read_overview(NOW, &overview));
  std::map<std::string, certificate_state> by_serial;
  for (const issued_certificate& certificate : overview.certificates) {
    by_serial[certificate.serial] = certificate.state;
  }
  ASSERT_EQ(by_serial.size(), std::size(rows));
  for (const tie_row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(certificate_state_name(by_serial.at(row.order.serial_hex)),
                 certificate_state_name(row.state));
  }

  // And the notices: one draft for the customer who renewed twice within the second.
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error error{message, details};
  written_files drafts;
  std::vector<notice_failure> failures;
  ASSERT_TRUE(write_expiry_notices(folder.location(), REGISTER_EXPIRING_DAYS, NOW, &drafts,
                                   &failures, &error))
      << message;
  std::set<std::string> names;
  for (const std::wstring& path : drafts) {
    names.insert(std::filesystem::path(path).filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"TxlaneThrice12345678_0D03.eml",
                                          "TxlaneTwice12345678_0C02.eml"}));
}

}  // namespace
