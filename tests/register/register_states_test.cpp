// The states of a folder's certificates, from one folder prepared with certificates at chosen
// dates, serials and signers: current files and backups, ours and foreign, one of them revoked.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/cp1250.h"
#include "register/register.h"
#include "tests/support/register_folder.h"

namespace {

namespace fs = std::filesystem;

// 2026-01-01 00:00:00 UTC.
constexpr int64_t NOW = 1767225600;
constexpr int64_t DAY = 86400;
constexpr int64_t YEAR = 365 * DAY;

client_subject customer(const std::string& company) {
  client_subject subject;
  subject.company = company;
  return subject;
}

struct state_row {
  const char* name;
  client_certificate_order order;
  certificate_state state;
};

client_certificate_order order(const std::string& company, const std::string& serial,
                               int64_t not_before, int64_t not_after, int64_t backup_time = 0,
                               client_signer signer = client_signer::register_ca) {
  client_certificate_order out;
  out.subject = customer(company);
  out.serial_hex = serial;
  out.not_before = not_before;
  out.not_after = not_after;
  out.backup_time = backup_time;
  out.signer = signer;
  return out;
}

// The serials revoked before the folder is read.
const char* const kRevoked[] = {"0A01", "0A02"};

static const state_row kStateRows[] = {
    // A current certificate far from its end.
    {"valid", order("Valid", "0101", NOW - YEAR, NOW + 9 * YEAR), certificate_state::valid},
    // Ends in 30 days: expiring.
    {"expiring in 30 days", order("Soon", "0201", NOW - YEAR, NOW + 30 * DAY),
     certificate_state::expiring},
    // Ends exactly 90 days on: still within the window.
    {"expiring at the window's end", order("Edge", "0301", NOW - YEAR, NOW + 90 * DAY),
     certificate_state::expiring},
    // One second past the window.
    {"valid just past the window", order("Past", "0302", NOW - YEAR, NOW + 90 * DAY + 1),
     certificate_state::valid},
    // Ended a second ago.
    {"expired", order("Gone", "0401", NOW - YEAR, NOW - 1), certificate_state::expired},
    // Ends this very second: still valid until its end, so expiring.
    {"ends now", order("Now", "0402", NOW - YEAR, NOW), certificate_state::expiring},
    // A renewed customer: the backup is still valid, so it is superseded...
    {"renewed: the earlier, still valid",
     order("Renewed", "0501", NOW - 2 * YEAR, NOW + 8 * YEAR,
           /*backup_time=*/NOW - YEAR),
     certificate_state::superseded},
    // ...and the newer current one is valid.
    {"renewed: the newer", order("Renewed", "0502", NOW - YEAR, NOW + 9 * YEAR),
     certificate_state::valid},
    // A backup that ended already is expired rather than superseded.
    {"renewed: an ended backup",
     order("Renewed", "0503", NOW - 12 * YEAR, NOW - 2 * YEAR,
           /*backup_time=*/NOW - 2 * YEAR),
     certificate_state::expired},
    // Superseded comes before expiring: an old one about to end is only superseded.
    {"renewed early: the earlier, ending soon",
     order("Early", "0601", NOW - 10 * YEAR, NOW + 10 * DAY, /*backup_time=*/NOW - DAY),
     certificate_state::superseded},
    {"renewed early: the newer", order("Early", "0602", NOW - DAY, NOW + 10 * YEAR),
     certificate_state::valid},
    // "Newer" is the later start, whatever the file names: a backup that starts later wins.
    {"the newer one under a backup name",
     order("Swapped", "0701", NOW - DAY, NOW + 10 * YEAR, /*backup_time=*/NOW - DAY),
     certificate_state::valid},
    {"the older one under the current name", order("Swapped", "0702", NOW - YEAR, NOW + 9 * YEAR),
     certificate_state::superseded},
    // On the CRL: revoked, before anything else of ours.
    {"revoked", order("Revoked", "0A01", NOW - YEAR, NOW + 9 * YEAR), certificate_state::revoked},
    // Revoked and ended: revoked comes first.
    {"revoked and expired",
     order("RevokedOld", "0A02", NOW - 3 * YEAR, NOW - YEAR, /*backup_time=*/NOW - YEAR),
     certificate_state::revoked},
    // Another key under our CA's name: the signature tells.
    {"foreign, same CA name",
     order("Forged", "0A01", NOW - YEAR, NOW + 9 * YEAR, 0, client_signer::foreign_ca_same_name),
     certificate_state::foreign},
    // Another CA's certificate, newer than ours for the same customer: it supersedes nothing.
    {"foreign, other CA, newer",
     order("Mixed", "0B01", NOW - DAY, NOW + 10 * DAY, /*backup_time=*/NOW - DAY,
           client_signer::foreign_ca_other_name),
     certificate_state::foreign},
    {"ours beside a newer foreign one", order("Mixed", "0B02", NOW - YEAR, NOW + 9 * YEAR),
     certificate_state::valid},
};

class RegisterStatesTest : public testing::Test {
 protected:
  register_folder folder_{NOW};
  char message_[GEN_ERROR_MESSAGE_SIZE] = "";
  char details_[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error error_{message_, details_};
};

TEST_F(RegisterStatesTest, EachCertificateTakesTheFirstStateThatApplies) {
  for (const state_row& row : kStateRows) {
    folder_.add_certificate(row.order);
  }
  for (const char* serial : kRevoked) {
    written_files published;
    ASSERT_EQ(revoke_certificate(folder_.location(), serial, revocation_reason::key_compromise,
                                 /*confirmed_unknown=*/false, REGISTER_CRL_DAYS, NOW - DAY,
                                 &published, &error_),
              revocation_result::revoked)
        << message_;
  }

  register_overview overview;
  ASSERT_TRUE(read_register(folder_.location(), REGISTER_EXPIRING_DAYS, NOW, &overview, &error_))
      << message_;
  std::map<std::wstring, const issued_certificate*> by_file;
  for (const issued_certificate& certificate : overview.certificates) {
    by_file[certificate.file] = &certificate;
  }
  ASSERT_EQ(by_file.size(), std::size(kStateRows));
  for (const state_row& row : kStateRows) {
    SCOPED_TRACE(row.name);
    const fs::path name = register_folder::file_name(row.order.subject, row.order.backup_time);
    const auto found = by_file.find(name.wstring());
    ASSERT_NE(found, by_file.end());
    EXPECT_EQ(certificate_state_name(found->second->state), certificate_state_name(row.state));
    EXPECT_EQ(found->second->serial, row.order.serial_hex);
  }
  EXPECT_TRUE(overview.unreadable.empty());
  EXPECT_TRUE(overview.crl.published);
  EXPECT_EQ(overview.crl.revoked_count, 2u);
  EXPECT_EQ(overview.crl.number, "2");
}

TEST_F(RegisterStatesTest, ShowsTheSubjectAndValidityAsIssued) {
  client_certificate_order certificate = order("ACME", "00C0FFEE", NOW - YEAR, NOW + 9 * YEAR);
  certificate.subject.email = "it@acme.cz";
  certificate.subject.server = "server.acme.cz";
  folder_.add_certificate(certificate);
  // A company whose name holds the separator text itself: the last one divides.
  client_certificate_order odd = order("Odd, ICO: Name", "1234", NOW - YEAR, NOW + 9 * YEAR);
  odd.subject.ico = "87654321";
  folder_.add_certificate(odd);

  register_overview overview;
  ASSERT_TRUE(read_register(folder_.location(), 30, NOW, &overview, &error_)) << message_;
  ASSERT_EQ(overview.certificates.size(), 2u);
  const issued_certificate& acme = overview.certificates[0];
  EXPECT_EQ(acme.serial, "C0FFEE");
  EXPECT_EQ(acme.company, "ACME");
  EXPECT_EQ(acme.ico, "12345678");
  EXPECT_EQ(acme.email, "it@acme.cz");
  EXPECT_EQ(acme.server, "server.acme.cz");
  EXPECT_EQ(acme.not_before, NOW - YEAR);
  EXPECT_EQ(acme.not_after, NOW + 9 * YEAR);
  EXPECT_EQ(acme.file, L"TxlaneACME12345678.pem");
  const issued_certificate& odd_one = overview.certificates[1];
  EXPECT_EQ(odd_one.company, "Odd, ICO: Name");
  EXPECT_EQ(odd_one.ico, "87654321");
  EXPECT_FALSE(overview.crl.published);
}

// What a hostile subject could do to a terminal, a spreadsheet or the dialog: C1 controls (as
// issuance's Latin-1 reading of a byte makes them) and bidirectional controls (in a UTF8String
// that another tool wrote) arrive as '?'.
TEST_F(RegisterStatesTest, ControlsInTheSubjectArriveAsQuestionMarks) {
  client_certificate_order latin1 = order(
      "Csi\x9B"
      "2J",
      "0F01", NOW - YEAR, NOW + 9 * YEAR);
  latin1.subject.server = "srv\x85.cz";
  // A file name of its own: the byte is no UTF-8, which a POSIX folder listing leaves out.
  write_file(folder_.output_folder() / "TxlaneCsi12345678.pem",
             pem_certificate(folder_.make_certificate(latin1).get()));
  client_certificate_order utf8 = order("Bidi", "0F02", NOW - YEAR, NOW + 9 * YEAR);
  x509_ptr certificate = folder_.make_certificate(utf8);
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  const int company = X509_NAME_get_index_by_NID(subject, NID_organizationName, -1);
  ASSERT_GE(company, 0);
  X509_NAME_ENTRY_free(X509_NAME_delete_entry(subject, company));
  const std::string overridden =
      "ACME \xE2\x80\xAE"
      "exe.txt\xE2\x81\xA6, ICO: 12345678";
  ASSERT_EQ(X509_NAME_add_entry_by_NID(subject, NID_organizationName, MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(overridden.c_str()),
                                       -1, -1, 0),
            1);
  ASSERT_GT(X509_sign(certificate.get(), folder_.ca().key.get(), EVP_sha256()), 0);
  write_file(folder_.output_folder() / register_folder::file_name(utf8.subject),
             pem_certificate(certificate.get()));

  register_overview overview;
  ASSERT_TRUE(read_register(folder_.location(), 30, NOW, &overview, &error_)) << message_;
  ASSERT_EQ(overview.certificates.size(), 2u);
  const issued_certificate& bidi = overview.certificates[0];
  EXPECT_EQ(bidi.company, "ACME ?exe.txt?");
  EXPECT_EQ(bidi.ico, "12345678");
  EXPECT_STREQ(certificate_state_name(bidi.state), "valid");
  const issued_certificate& csi = overview.certificates[1];
  EXPECT_EQ(csi.company, "Csi?2J");
  EXPECT_EQ(csi.server, "srv?.cz");
  EXPECT_STREQ(certificate_state_name(csi.state), "valid");
}

TEST_F(RegisterStatesTest, TheWindowOfExpiringIsTheCallersChoice) {
  folder_.add_certificate(order("Soon", "01", NOW - YEAR, NOW + 30 * DAY));
  struct window_row {
    const char* name;
    int days;
    certificate_state state;
  };
  static const window_row kWindows[] = {
      {"29 days: not yet", 29, certificate_state::valid},
      {"30 days: within", 30, certificate_state::expiring},
      {"no window", 0, certificate_state::valid},
  };
  for (const window_row& row : kWindows) {
    SCOPED_TRACE(row.name);
    register_overview overview;
    ASSERT_TRUE(read_register(folder_.location(), row.days, NOW, &overview, &error_)) << message_;
    ASSERT_EQ(overview.certificates.size(), 1u);
    EXPECT_EQ(certificate_state_name(overview.certificates[0].state),
              certificate_state_name(row.state));
  }
}

TEST_F(RegisterStatesTest, AnEmptyOutputFolderHoldsNothing) {
  register_overview overview;
  ASSERT_TRUE(read_register(folder_.location(), 90, NOW, &overview, &error_)) << message_;
  EXPECT_TRUE(overview.certificates.empty());
  EXPECT_FALSE(overview.crl.published);
}

// A mistyped folder must never start an empty register or an empty CRL that would replace the
// real one on the servers: only issuance makes the output folder.
TEST_F(RegisterStatesTest, EveryCommandFailsOnAMissingOutputFolderNamingIt) {
  struct command_row {
    const char* name;
    bool (*run)(const register_location& location, gen_error* error);
  };
  static const command_row kRows[] = {
      // list
      {"reading the register",
       [](const register_location& location, gen_error* error) {
         register_overview overview;
         return read_register(location, 90, NOW, &overview, error);
       }},
      // revoke --force: a serial nobody has, confirmed
      {"revoking",
       [](const register_location& location, gen_error* error) {
         written_files published;
         return revoke_certificate(location, "0A0B", revocation_reason::key_compromise,
                                   /*confirmed_unknown=*/true, 30, NOW, &published,
                                   error) == revocation_result::revoked;
       }},
      // crl
      {"publishing the CRL",
       [](const register_location& location, gen_error* error) {
         written_files published;
         return publish_crl(location, 30, NOW, &published, error);
       }},
      // notices
      {"writing the notices",
       [](const register_location& location, gen_error* error) {
         written_files drafts;
         std::vector<notice_failure> failures;
         return write_expiry_notices(location, 90, NOW, &drafts, &failures, error);
       }},
  };
  fs::remove_all(folder_.output_folder());
  const std::string expected = std::string(CP1250("Čtení výstupní složky (výstupní složka "
                                                  "neexistuje: ")) +
                               folder_.output_folder().string() + ")";
  for (const command_row& row : kRows) {
    SCOPED_TRACE(row.name);
    message_[0] = '\0';
    EXPECT_FALSE(row.run(folder_.location(), &error_));
    EXPECT_EQ(std::string(message_), expected);
    EXPECT_FALSE(fs::exists(folder_.output_folder()));
  }
}

TEST_F(RegisterStatesTest, AMissingCaCertificateIsTheStepThatFails) {
  fs::remove(folder_.ca_folder() / "cacert.dll");
  register_overview overview;
  EXPECT_FALSE(read_register(folder_.location(), 90, NOW, &overview, &error_));
  EXPECT_EQ(std::string(message_).rfind(CP1250("Načtení certifikátu certifikační autority"), 0), 0u)
      << message_;
}

TEST(CertificateStateNames, NamesAndCzechLabels) {
  struct name_row {
    certificate_state state;
    const char* name;
    const char* label;
  };
  const name_row rows[] = {
      {certificate_state::foreign, "foreign", CP1250("cizí (nevydala naše CA)")},
      {certificate_state::revoked, "revoked", CP1250("zrušený")},
      {certificate_state::expired, "expired", CP1250("prošlý")},
      {certificate_state::superseded, "superseded", CP1250("nahrazený, ale stále platný")},
      {certificate_state::expiring, "expiring", CP1250("končí platnost")},
      {certificate_state::valid, "valid", CP1250("platný")},
  };
  for (const name_row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(certificate_state_name(row.state), row.name);
    EXPECT_STREQ(certificate_state_label(row.state), row.label);
  }
}

TEST(CzechDate, DayMonthYearWithoutLeadingZeros) {
  struct date_row {
    const char* name;
    int64_t seconds;
    const char* text;
  };
  static const date_row kDates[] = {
      {"the epoch", 0, "1. 1. 1970"},
      {"a December day", 1797206400, "14. 12. 2026"},
      {"the last second of a day", 1767225599, "31. 12. 2025"},
      {"a leap day", 1709164800, "29. 2. 2024"},
      {"past 2038", 2524608000, "1. 1. 2050"},
  };
  for (const date_row& row : kDates) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(czech_date(row.seconds), row.text);
  }
}

}  // namespace
