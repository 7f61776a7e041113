// Retiring renewed customers' predecessors: which certificates count as superseded and still
// valid, of one customer or of all, and their revocation with reason superseded in one CRL,
// never touching a current certificate, and refusing when the folder changed after the question.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/x509v3.h>

#include "platform/cp1250.h"
#include "register/register.h"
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

}  // namespace
