// Retiring renewed customers' predecessors: which certificates count as superseded and still
// valid, of one customer or of all, and their revocation with reason superseded in one CRL,
// never touching a current certificate, and refusing when the folder changed after the question.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/x509v3.h>

#include "platform/cp1250.h"
#include "platform/platform.h"
#include "register/register.h"
#include "register/text_encoding.h"
#include "tests/support/register_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t NOW = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr int64_t DAY = 86400;
constexpr int64_t YEAR = 365 * DAY;

// The reason code of the entry for `serial_hex`: -1 without the extension, -2 without the entry.
long reason_of(X509_CRL* crl, const std::string& serial_hex) {
  BIGNUM* value = nullptr;
  BN_hex2bn(&value, serial_hex.c_str());
  ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(value, nullptr);
  BN_free(value);
  X509_REVOKED* entry = nullptr;
  const int found = X509_CRL_get0_by_serial(crl, &entry, serial);
  ASN1_INTEGER_free(serial);
  if (found != 1) {
    return -2;
  }
  auto* code = static_cast<ASN1_ENUMERATED*>(
      X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, nullptr, nullptr));
  const long reason = code != nullptr ? ASN1_ENUMERATED_get(code) : -1;
  ASN1_ENUMERATED_free(code);
  return reason;
}

std::vector<std::string> serials_of(const std::vector<issued_certificate>& certificates) {
  std::vector<std::string> serials;
  for (const issued_certificate& certificate : certificates) {
    serials.push_back(certificate.serial);
  }
  std::sort(serials.begin(), serials.end());
  return serials;
}

constexpr long REASON_SUPERSEDED = 4;
constexpr long NOT_LISTED = -2;

class SupersededRevocationTest : public testing::Test {
 protected:
  // ACME renewed twice (two working predecessors), Beta renewed once, Gama renewed after its
  // predecessor expired, Delta never renewed, and a foreign certificate under Beta's name that
  // starts last.
  void SetUp() override {
    add("ACME", "A1", NOW - 3 * YEAR, NOW + YEAR, NOW - 2 * YEAR);
    add("ACME", "A2", NOW - 2 * YEAR, NOW + 2 * YEAR, NOW - YEAR);
    add("ACME", "A3", NOW - YEAR, NOW + 3 * YEAR);
    add("Beta", "B1", NOW - 2 * YEAR, NOW + YEAR, NOW - 30 * DAY);
    add("Beta", "B2", NOW - 30 * DAY, NOW + 3 * YEAR);
    add("Gama", "C1", NOW - 4 * YEAR, NOW - DAY, NOW - YEAR);
    add("Gama", "C2", NOW - YEAR, NOW + 2 * YEAR);
    add("Delta", "D1", NOW - YEAR, NOW + 2 * YEAR);
    add("Beta", "F1", NOW - DAY, NOW + 3 * YEAR, NOW - DAY, client_signer::foreign_ca_other_name);
  }

  void add(const std::string& company, const std::string& serial, int64_t not_before,
           int64_t not_after, int64_t backup_time = 0,
           client_signer signer = client_signer::register_ca) {
    client_certificate_order order;
    order.subject.company = company;
    order.serial_hex = serial;
    order.not_before = not_before;
    order.not_after = not_after;
    order.backup_time = backup_time;
    order.signer = signer;
    folder_.add_certificate(order);
  }

  gen_error error() { return gen_error{message_, details_}; }

  register_overview overview() {
    register_overview read;
    EXPECT_TRUE(folder_.read_overview(NOW, &read));
    return read;
  }

  revocation_result revoke(const std::string& customer_serial,
                           const std::vector<std::string>* confirmed,
                           std::vector<issued_certificate>* out_revoked) {
    gen_error record = error();
    published_.clear();
    return revoke_superseded(folder_.location(), customer_serial, confirmed, REGISTER_CRL_DAYS, NOW,
                             out_revoked, &published_, &record);
  }

  register_folder folder_{NOW};
  written_files published_;
  char message_[GEN_ERROR_MESSAGE_SIZE] = "";
  char details_[GEN_ERROR_DETAILS_SIZE] = "";
};

TEST_F(SupersededRevocationTest, TheSupersededOfOneCustomerOrOfAll) {
  const register_overview read = overview();
  struct choice_row {
    const char* name;
    std::string customer_serial;
    std::vector<std::string> expected;
  };
  const choice_row rows[] = {
      // Named by the current certificate: both working predecessors.
      {"ACME by its current certificate", "A3", {"A1", "A2"}},
      // Named by a predecessor: the same customer.
      {"ACME by a predecessor", "A1", {"A1", "A2"}},
      // The foreign certificate under Beta's name supersedes nothing and is never listed.
      {"Beta", "B2", {"B1"}},
      // An expired predecessor is no longer superseded.
      {"Gama, predecessor expired", "C2", {}},
      // Never renewed.
      {"Delta", "D1", {}},
      // A foreign serial names no customer of ours.
      {"foreign", "F1", {}},
      // A serial that is not in the folder.
      {"unknown serial", "EE", {}},
      // Every customer.
      {"all", "", {"A1", "A2", "B1"}},
  };
  for (const choice_row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(serials_of(superseded_certificates(read, row.customer_serial)), row.expected);
  }
}

TEST_F(SupersededRevocationTest, OneCustomersPredecessorsGoInOneCrlWithReasonSuperseded) {
  std::vector<issued_certificate> revoked;
  ASSERT_EQ(revoke("a3", nullptr, &revoked), revocation_result::revoked) << message_;
  EXPECT_EQ(serials_of(revoked), (std::vector<std::string>{"A1", "A2"}));
  ASSERT_EQ(published_.size(), 2u);

  const x509_crl_ptr crl = read_der_crl(folder_.crl_der());
  ASSERT_TRUE(crl);
  EXPECT_EQ(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(crl.get())), 2);
  const struct {
    const char* serial;
    long reason;
  } entries[] = {
      {"A1", REASON_SUPERSEDED}, {"A2", REASON_SUPERSEDED}, {"A3", NOT_LISTED},
      {"B1", NOT_LISTED},        {"B2", NOT_LISTED},        {"D1", NOT_LISTED},
  };
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.serial);
    EXPECT_EQ(reason_of(crl.get(), entry.serial), entry.reason);
  }
  // The current certificate stays as it was.
  for (const issued_certificate& certificate : overview().certificates) {
    if (certificate.serial == "A3") {
      EXPECT_EQ(certificate.state, certificate_state::valid);
    }
  }
}

TEST_F(SupersededRevocationTest, EveryCustomerThenNothingLeft) {
  std::vector<issued_certificate> revoked;
  ASSERT_EQ(revoke("", nullptr, &revoked), revocation_result::revoked) << message_;
  EXPECT_EQ(serials_of(revoked), (std::vector<std::string>{"A1", "A2", "B1"}));
  const std::string first = read_file(folder_.crl_der());

  revoked.clear();
  EXPECT_EQ(revoke("", nullptr, &revoked), revocation_result::nothing_to_revoke);
  EXPECT_TRUE(revoked.empty());
  EXPECT_TRUE(published_.empty());
  EXPECT_NE(std::string(message_).find(CP1250("nic se nezměnilo")), std::string::npos) << message_;
  EXPECT_EQ(read_file(folder_.crl_der()), first);
}

TEST_F(SupersededRevocationTest, WhatWasConfirmedMustStillBeWhatIsRevoked) {
  struct confirmed_row {
    const char* name;
    std::vector<std::string> confirmed;
    revocation_result result;
  };
  const confirmed_row rows[] = {
      // A question that listed one predecessor fewer than the folder now holds.
      {"one more since the question", {"A1"}, revocation_result::failed},
      // A question that listed the current certificate.
      {"the current one listed", {"A1", "A2", "A3"}, revocation_result::failed},
      // Exactly what the folder holds, in any order.
      {"as asked", {"A2", "A1"}, revocation_result::revoked},
  };
  for (const confirmed_row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<issued_certificate> revoked;
    EXPECT_EQ(revoke("A3", &row.confirmed, &revoked), row.result) << message_;
    EXPECT_EQ(fs::exists(folder_.crl_der()), row.result == revocation_result::revoked);
    EXPECT_EQ(revoked.size(), row.result == revocation_result::revoked ? 2u : 0u);
  }
}

TEST_F(SupersededRevocationTest, ACustomerNotInTheFolderIsRefused) {
  const struct {
    const char* name;
    const char* customer_serial;
    const char* detail;
  } rows[] = {
      // Nobody's serial.
      {"unknown", "EE", CP1250("ve výstupní složce není")},
      // A foreign certificate is nobody's of ours.
      {"foreign", "F1", CP1250("ve výstupní složce není")},
      // Not a serial at all.
      {"malformed", "xyz", CP1250("neplatné sériové číslo")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<issued_certificate> revoked;
    EXPECT_EQ(revoke(row.customer_serial, nullptr, &revoked), revocation_result::failed);
    EXPECT_NE(std::string(message_).find(row.detail), std::string::npos) << message_;
    EXPECT_FALSE(fs::exists(folder_.crl_folder()));
  }
}

// A customer is who the subject names (organisation and e-mail), and a serial is one certificate
// however many files carry it: files copied by hand or planted under a customer's name, and two
// customers whose data spell one file name, retire nothing that the operator did not renew.
struct folder_file {
  client_certificate_order order;
  std::string copy_as;  // also copied by hand to this name within the output folder
};

client_certificate_order issued(const char* company, const char* ico, const char* email,
                                const char* serial, int64_t not_before, int64_t not_after,
                                int64_t backup_time = 0) {
  client_certificate_order order;
  order.subject.company = company;
  order.subject.ico = ico;
  order.subject.email = email;
  order.serial_hex = serial;
  order.not_before = not_before;
  order.not_after = not_after;
  order.backup_time = backup_time;
  return order;
}

// Whether this platform's file system, and so the register, ignores the case of names.
bool names_ignore_case() { return platform_file_name_key(L"a") == platform_file_name_key(L"A"); }

std::set<std::string> drafted_serials(const written_files& drafts) {
  std::set<std::string> serials;
  for (const std::wstring& path : drafts) {
    const std::string name = fs::path(path).filename().string();
    serials.insert(name.substr(name.rfind('_') + 1, name.size() - name.rfind('_') - 5));
  }
  return serials;
}

TEST(CustomerIdentityTest, OnlyACustomersOwnLaterCertificateSupersedesOne) {
  struct identity_row {
    const char* name;
    std::vector<folder_file> files;
    std::vector<std::string> superseded;  // what retiring every customer's predecessors revokes
    std::vector<std::string> current;     // never superseded, never on the CRL
    std::set<std::string> notified;       // an expiry draft within 90 days
    std::vector<std::pair<std::string, std::string>> copies;  // a copy and its original
    std::vector<std::vector<std::string>> shared_names;       // the files of a shared name
  };
  const int64_t same_second = NOW - DAY - 300;
  const bool one_customer_in_any_case = names_ignore_case();
  const identity_row rows[] = {
      // The current file copied by hand under a backup name: the same certificate twice.
      {"a hand copy of the current file",
       {{issued("ACME", "12345678", "it@acme.cz", "A1", NOW - YEAR, NOW + 30 * DAY),
         "TxlaneACME12345678.pem.20251231"}},
       {},
       {"A1"},
       {"A1"},
       {{"TxlaneACME12345678.pem.20251231", "TxlaneACME12345678.pem"}},
       {}},
      // "Acme1" without IČO and "Acme" with IČO 1 spell one file name; issuance backed the first
      // up when it wrote the second.
      {"a company ending in a digit and a company with that IČO",
       {{issued("Acme1", "", "it@acme.cz", "E1", NOW - YEAR, NOW + 30 * DAY, NOW - DAY), ""},
        {issued("Acme", "1", "it@acme.cz", "E2", NOW - DAY, NOW + 3 * YEAR), ""}},
       {},
       {"E1", "E2"},
       {"E1"},
       {},
       {{"TxlaneAcme1.pem", "TxlaneAcme1.pem.1767139200"}}},
      // Two private customers of one name, told apart by their e-mail.
      {"two private customers of one name",
       {{issued("Jan Novak", "", "jan@novak.cz", "F1", NOW - YEAR, NOW + 30 * DAY, NOW - DAY), ""},
        {issued("Jan Novak", "", "novak@example.cz", "F2", NOW - DAY, NOW + 3 * YEAR), ""}},
       {},
       {"F1", "F2"},
       {"F1"},
       {},
       {{"TxlaneJan Novak.pem", "TxlaneJan Novak.pem.1767139200"}}},
      // Another customer's newer certificate planted under the victim's backup name; that
      // customer's own predecessor is still retired.
      {"another customer's certificate planted under a customer's name",
       {{issued("Victim", "12345678", "it@victim.cz", "B1", NOW - YEAR, NOW + 30 * DAY), ""},
        {issued("Other", "12345678", "it@other.cz", "C1", NOW - 2 * YEAR, NOW + YEAR, NOW - DAY),
         ""},
        {issued("Other", "12345678", "it@other.cz", "C2", NOW - DAY, NOW + 3 * YEAR),
         "TxlaneVictim12345678.pem.1767225000"}},
       {"C1"},
       {"B1", "C2"},
       {"B1"},
       {{"TxlaneVictim12345678.pem.1767225000", "TxlaneOther12345678.pem"}},
       {{"TxlaneVictim12345678.pem", "TxlaneVictim12345678.pem.1767225000"}}},
      // A renewal as issuance writes it.
      {"a genuine renewal",
       {{issued("ACME", "12345678", "it@acme.cz", "D1", NOW - YEAR, NOW + 30 * DAY, NOW - DAY), ""},
        {issued("ACME", "12345678", "it@acme.cz", "D2", NOW - DAY, NOW + 3 * YEAR), ""}},
       {"D1"},
       {"D2"},
       {},
       {},
       {}},
      // A renewal that changed the company's letter case: one customer where names ignore case,
      // two where they do not.
      {"a renewal with the company's case changed",
       {{issued("Acme", "12345678", "it@acme.cz", "0E01", NOW - YEAR, NOW + 30 * DAY, NOW - DAY),
         ""},
        {issued("ACME", "12345678", "it@acme.cz", "0E02", NOW - DAY, NOW + 3 * YEAR), ""}},
       one_customer_in_any_case ? std::vector<std::string>{"0E01"} : std::vector<std::string>{},
       one_customer_in_any_case ? std::vector<std::string>{"0E02"}
                                : std::vector<std::string>{"0E01", "0E02"},
       one_customer_in_any_case ? std::set<std::string>{} : std::set<std::string>{"0E01"},
       {},
       {}},
      // A renewal that changed the e-mail names another customer: both stay current.
      {"a renewal with another e-mail",
       {{issued("ACME", "12345678", "old@acme.cz", "0F01", NOW - YEAR, NOW + 30 * DAY, NOW - DAY),
         ""},
        {issued("ACME", "12345678", "new@acme.cz", "0F02", NOW - DAY, NOW + 3 * YEAR), ""}},
       {},
       {"0F01", "0F02"},
       {"0F01"},
       {},
       {{"TxlaneACME12345678.pem", "TxlaneACME12345678.pem.1767139200"}}},
      // Two issuances within one second, the current file copied under a backup name older than
      // the first one's: the copy makes the order of the second unknown, and nothing is retired.
      {"a copy that reorders one second",
       {{issued("ACME", "12345678", "it@acme.cz", "71", same_second, NOW + 3 * YEAR, NOW - DAY),
         ""},
        {issued("ACME", "12345678", "it@acme.cz", "72", same_second, NOW + 3 * YEAR),
         "TxlaneACME12345678.pem.1767100000"}},
       {},
       {"71", "72"},
       {},
       {{"TxlaneACME12345678.pem.1767100000", "TxlaneACME12345678.pem"}},
       {}},
      // A predecessor in two files is one certificate: revoked once.
      {"a copy of a predecessor",
       {{issued("ACME", "12345678", "it@acme.cz", "81", NOW - YEAR, NOW + YEAR, NOW - DAY),
         "TxlaneACME12345678.pem.1767000000"},
        {issued("ACME", "12345678", "it@acme.cz", "82", NOW - DAY, NOW + 3 * YEAR), ""}},
       {"81"},
       {"82"},
       {},
       {{"TxlaneACME12345678.pem.1767000000", "TxlaneACME12345678.pem.1767139200"}},
       {}},
  };
  for (const identity_row& row : rows) {
    SCOPED_TRACE(row.name);
    register_folder folder(NOW);
    for (const folder_file& file : row.files) {
      const fs::path written = folder.add_certificate(file.order);
      if (!file.copy_as.empty()) {
        fs::copy_file(written, folder.output_folder() / file.copy_as);
      }
    }
    register_overview read;
    ASSERT_TRUE(folder.read_overview(NOW, &read));
    for (const issued_certificate& certificate : read.certificates) {
      const bool current =
          std::count(row.current.begin(), row.current.end(), certificate.serial) != 0;
      EXPECT_EQ(certificate.state == certificate_state::superseded, !current)
          << certificate.serial << " in " << shown_file_name(certificate.file);
    }
    std::vector<std::pair<std::string, std::string>> copies;
    for (const issued_certificate& certificate : read.certificates) {
      if (!certificate.copy_of.empty()) {
        copies.emplace_back(shown_file_name(certificate.file),
                            shown_file_name(certificate.copy_of));
      }
    }
    EXPECT_EQ(copies, row.copies);
    std::vector<std::vector<std::string>> shared_names;
    for (const std::vector<std::wstring>& files : read.shared_names) {
      shared_names.emplace_back();
      for (const std::wstring& file : files) {
        shared_names.back().push_back(shown_file_name(file));
      }
    }
    EXPECT_EQ(shared_names, row.shared_names);
    EXPECT_EQ(serials_of(superseded_certificates(read, "")), row.superseded);
    // Named by any of its certificates, a customer's retirement leaves every current one alone.
    for (const std::string& serial : row.current) {
      for (const issued_certificate& offered : superseded_certificates(read, serial)) {
        EXPECT_EQ(std::count(row.current.begin(), row.current.end(), offered.serial), 0)
            << offered.serial << " offered for the customer of " << serial;
      }
    }

    char message[GEN_ERROR_MESSAGE_SIZE] = "";
    char details[GEN_ERROR_DETAILS_SIZE] = "";
    gen_error error{message, details};
    written_files drafts;
    std::vector<notice_failure> failures;
    ASSERT_TRUE(write_expiry_notices(folder.location(), REGISTER_EXPIRING_DAYS, NOW, &drafts,
                                     &failures, &error))
        << message;
    EXPECT_EQ(drafted_serials(drafts), row.notified);

    std::vector<issued_certificate> revoked;
    written_files published;
    EXPECT_EQ(
        revoke_superseded(folder.location(), "", nullptr, REGISTER_CRL_DAYS, NOW, &revoked,
                          &published, &error),
        row.superseded.empty() ? revocation_result::nothing_to_revoke : revocation_result::revoked)
        << message;
    EXPECT_EQ(serials_of(revoked), row.superseded);
    if (row.superseded.empty()) {
      EXPECT_FALSE(fs::exists(folder.crl_der()));
      continue;
    }
    const x509_crl_ptr crl = read_der_crl(folder.crl_der());
    ASSERT_TRUE(crl);
    EXPECT_EQ(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(crl.get())),
              static_cast<int>(row.superseded.size()));
    for (const std::string& serial : row.superseded) {
      EXPECT_EQ(reason_of(crl.get(), serial), REASON_SUPERSEDED) << serial;
    }
    for (const std::string& serial : row.current) {
      EXPECT_EQ(reason_of(crl.get(), serial), NOT_LISTED) << serial;
    }
  }
}

}  // namespace
