// The CRL as OpenSSL reads it: version, issuer, times, number, authority key identifier,
// signature, entries and reason codes; revocation's outcomes; a CRL that does not verify.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509v3.h>

#include "platform/cp1250.h"
#include "register/register.h"
#include "tests/support/register_folder.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t NOW = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr int64_t DAY = 86400;
constexpr int64_t YEAR = 365 * DAY;

// Converts an ASN1_TIME to Unix seconds by measuring the days and seconds from an epoch time set
// to 0. For example, NOW is 20454 whole days after the epoch with 0 seconds left over, and 20454 ×
// 86400 = 1767225600.
int64_t seconds_of(const ASN1_TIME* time) {
  ASN1_TIME* epoch = ASN1_TIME_set(nullptr, 0);
  int days = 0;
  int seconds = 0;
  ASN1_TIME_diff(&days, &seconds, epoch, time);
  ASN1_TIME_free(epoch);
  return static_cast<int64_t>(days) * DAY + seconds;
}

// The reason code of the entry for `serial_hex`: -1 without the extension, -2 without the entry.
long reason_of(X509_CRL* crl, const std::string& serial_hex) {
  // The hex serial goes through a BIGNUM into an ASN1_INTEGER, because X509_CRL_get0_by_serial
  // looks entries up by ASN1_INTEGER. So "0ABC" finds the entry for the value 0xABC.
  BIGNUM* value = nullptr;
  BN_hex2bn(&value, serial_hex.c_str());
  ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(value, nullptr);
  BN_free(value);
  X509_REVOKED* entry = nullptr;
  const int found = X509_CRL_get0_by_serial(crl, &entry, serial);
  ASN1_INTEGER_free(serial);
  // Any result other than 1 counts as "no entry" and yields -2, which keeps it apart from -1 for
  // an entry that has no reasonCode.
  if (found != 1) {
    return -2;
  }
  // X509_REVOKED_get_ext_d2i gives nullptr when the entry has no reasonCode extension. That case
  // maps to -1, and freeing the null result does nothing.
  auto* code = static_cast<ASN1_ENUMERATED*>(
      X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, nullptr, nullptr));
  const long reason = code != nullptr ? ASN1_ENUMERATED_get(code) : -1;
  ASN1_ENUMERATED_free(code);
  return reason;
}

// The CRL at `from` with `number_hex` as its number (none when empty), signed again by the
// folder's CA, as DER at `to`: what a CA key in other hands, or an older version of the register,
// could have left.
void write_renumbered_crl(const register_folder& folder, const fs::path& from, const fs::path& to,
                          const std::string& number_hex) {
  // The source CRL must already carry a CRL number, because the ASSERT_GE below stops the helper
  // when it finds none. The old number is always removed before any new one is added.
  const x509_crl_ptr crl = read_der_crl(from);
  ASSERT_TRUE(crl);
  const int index = X509_CRL_get_ext_by_NID(crl.get(), NID_crl_number, -1);
  ASSERT_GE(index, 0);
  // X509_CRL_delete_ext hands the removed extension to the caller, so it is freed here rather than
  // leaked.
  X509_EXTENSION_free(X509_CRL_delete_ext(crl.get(), index));
  // An empty number_hex leaves the CRL with no number at all. This is how a CRL "without a number"
  // is made.
  if (!number_hex.empty()) {
    BIGNUM* value = nullptr;
    ASSERT_NE(BN_hex2bn(&value, number_hex.c_str()), 0);
    ASN1_INTEGER* number = BN_to_ASN1_INTEGER(value, nullptr);
    BN_free(value);
    // The new number is appended as a non-critical extension. A zero return from BN_hex2bn above
    // would have stopped the helper before this point.
    ASSERT_EQ(X509_CRL_add1_ext_i2d(crl.get(), NID_crl_number, number, 0, 0), 1);
    ASN1_INTEGER_free(number);
  }
  // Changing an extension invalidates the old signature. Re-signing with the folder's own CA key
  // and SHA-256 makes the result verify as a genuine CRL of that CA.
  ASSERT_GT(X509_CRL_sign(crl.get(), folder.ca().key.get(), EVP_sha256()), 0);
  unsigned char* der = nullptr;
  // With der set to nullptr, i2d_X509_CRL allocates the buffer itself. That buffer is released
  // with OPENSSL_free once its bytes have been copied into the file.
  const int len = i2d_X509_CRL(crl.get(), &der);
  ASSERT_GT(len, 0);
  write_file(to, std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(len)));
  OPENSSL_free(der);
}

// Each call shares message_ and details_ through error(), so message_ always holds the text of the
// most recent call. Tests read it straight after the call they are checking.
class CrlTest : public testing::Test {
 protected:
  gen_error error() { return gen_error{message_, details_}; }

  // Fails the test whenever publication is refused. Tests that expect a refusal therefore call
  // publish_crl directly instead of this helper.
  written_files publish(int crl_days = REGISTER_CRL_DAYS, int64_t now = NOW) {
    written_files published;
    gen_error record = error();
    EXPECT_TRUE(publish_crl(folder_.location(), crl_days, now, &published, &record)) << message_;
    return published;
  }

  // Returns the outcome without checking it. The defaults are unspecified, unconfirmed and at NOW,
  // so most tests pass only the serial.
  revocation_result revoke(const std::string& serial,
                           revocation_reason reason = revocation_reason::unspecified,
                           bool confirmed = false, int64_t now = NOW) {
    written_files published;
    gen_error record = error();
    return revoke_certificate(folder_.location(), serial, reason, confirmed, REGISTER_CRL_DAYS, now,
                              &published, &record);
  }

  // Each certificate runs from a year before NOW to nine years after it. That keeps it valid at
  // every time these tests read the register, the latest being NOW + 600 days.
  void add(const std::string& company, const std::string& serial,
           client_signer signer = client_signer::register_ca) {
    client_certificate_order order;
    order.subject.company = company;
    order.serial_hex = serial;
    order.not_before = NOW - YEAR;
    order.not_after = NOW + 9 * YEAR;
    order.signer = signer;
    folder_.add_certificate(order);
  }

  // The whole fixture works on one folder created at NOW. Any state one step leaves behind, such
  // as CRLs or backups, carries into the next step of the same test.
  register_folder folder_{NOW};
  char message_[GEN_ERROR_MESSAGE_SIZE] = "";
  char details_[GEN_ERROR_DETAILS_SIZE] = "";
};

TEST_F(CrlTest, AFirstCrlIsVersionTwoSignedByTheCaWithNumberOneAndNoEntries) {
  // A first publication with 30 days writes two files, DER first and then PEM. Its nextUpdate is
  // therefore NOW + 30 × 86400 = 1769817600.
  const written_files published = publish(/*crl_days=*/30);
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(fs::path(published[0]), folder_.crl_der());
  EXPECT_EQ(fs::path(published[1]), folder_.crl_pem());

  const x509_crl_ptr crl = read_der_crl(folder_.crl_der());
  ASSERT_TRUE(crl);
  X509* ca = folder_.ca().certificate.get();
  EXPECT_EQ(X509_CRL_get_version(crl.get()), X509_CRL_VERSION_2);
  EXPECT_EQ(X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(ca)), 0);
  // X509_CRL_verify returns 1 only when the signature checks out against the CA certificate's
  // public key.
  EXPECT_EQ(X509_CRL_verify(crl.get(), X509_get0_pubkey(ca)), 1);
  EXPECT_EQ(X509_CRL_get_signature_nid(crl.get()), NID_sha256WithRSAEncryption);
  EXPECT_EQ(seconds_of(X509_CRL_get0_lastUpdate(crl.get())), NOW);
  EXPECT_EQ(seconds_of(X509_CRL_get0_nextUpdate(crl.get())), NOW + 30 * DAY);
  EXPECT_EQ(crl_number_text(crl.get()), "1");
  // RFC 5280: without revoked certificates the list is absent.
  EXPECT_EQ(X509_CRL_get_REVOKED(crl.get()), nullptr);

  // The authority key identifier is the CA's own subject key identifier.
  auto* key_id = static_cast<AUTHORITY_KEYID*>(
      X509_CRL_get_ext_d2i(crl.get(), NID_authority_key_identifier, nullptr, nullptr));
  ASSERT_NE(key_id, nullptr);
  ASSERT_NE(key_id->keyid, nullptr);
  EXPECT_EQ(ASN1_OCTET_STRING_cmp(key_id->keyid, X509_get0_subject_key_id(ca)), 0);
  AUTHORITY_KEYID_free(key_id);

  // The PEM form is the same CRL.
  const x509_crl_ptr pem = read_pem_crl(folder_.crl_pem());
  ASSERT_TRUE(pem);
  // X509_CRL_cmp compares only the issuer names, while X509_CRL_match compares the CRLs as a
  // whole. Both are needed to show the PEM file holds the same CRL as the DER file.
  EXPECT_EQ(X509_CRL_cmp(pem.get(), crl.get()), 0);
  EXPECT_EQ(X509_CRL_match(pem.get(), crl.get()), 0);
}

TEST_F(CrlTest, EachReasonIsRecordedAndUnspecifiedHasNoExtension) {
  // The codes follow the CRLReason values of RFC 5280. The gaps left by caCompromise (2) and the
  // others show those reasons are not offered.
  struct reason_row {
    const char* name;
    revocation_reason reason;
    long code;  // -1: no reasonCode extension
  };
  static const reason_row kReasons[] = {
      {"unspecified: left out, as RFC 5280 asks", revocation_reason::unspecified, -1},
      {"keyCompromise", revocation_reason::key_compromise, 1},
      {"affiliationChanged", revocation_reason::affiliation_changed, 3},
      {"superseded", revocation_reason::superseded, 4},
      {"cessationOfOperation", revocation_reason::cessation_of_operation, 5},
  };
  std::vector<std::string> serials;
  for (const reason_row& row : kReasons) {
    // The serials are made from their index: "50", "51" and so on up to "54", one for each reason
    // row. Each gets its own certificate and is revoked once.
    serials.push_back("5" + std::to_string(serials.size()));
    add("Firm" + serials.back(), serials.back());
    ASSERT_EQ(revoke(serials.back(), row.reason), revocation_result::revoked) << message_;
  }
  const x509_crl_ptr crl = read_der_crl(folder_.crl_der());
  ASSERT_TRUE(crl);
  // Every revocation publishes a new CRL, and the first one starts at 1. Five rows therefore end
  // at number 5.
  EXPECT_EQ(crl_number_text(crl.get()), std::to_string(std::size(kReasons)));
  for (std::size_t i = 0; i < std::size(kReasons); ++i) {
    SCOPED_TRACE(kReasons[i].name);
    EXPECT_EQ(reason_of(crl.get(), serials[i]), kReasons[i].code);
  }
}

TEST_F(CrlTest, TheNumberOnlyGrowsAndEntriesSurviveEveryPublication) {
  add("ACME", "0ABC");
  // The CRL numbers run 1 from this publish, 2 from the revocation at NOW + DAY, and 3 from the
  // publish at NOW + 2 days. This publish is the one that replaces nothing.
  publish();
  // The lowercase "0abc" still matches the certificate added as "0ABC", so serials compare by
  // value and not by spelling.
  ASSERT_EQ(revoke("0abc", revocation_reason::key_compromise, false, NOW + DAY),
            revocation_result::revoked)
      << message_;
  publish(REGISTER_CRL_DAYS, NOW + 2 * DAY);
  const x509_crl_ptr crl = read_der_crl(folder_.crl_der());
  ASSERT_TRUE(crl);
  EXPECT_EQ(crl_number_text(crl.get()), "3");
  EXPECT_EQ(seconds_of(X509_CRL_get0_lastUpdate(crl.get())), NOW + 2 * DAY);
  ASSERT_EQ(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(crl.get())), 1);
  const X509_REVOKED* entry = sk_X509_REVOKED_value(X509_CRL_get_REVOKED(crl.get()), 0);
  // The entry keeps the revocation time NOW + DAY even after a later publication. Republishing
  // copies entries rather than re-dating them.
  EXPECT_EQ(seconds_of(X509_REVOKED_get0_revocationDate(entry)), NOW + DAY);
  EXPECT_EQ(reason_of(crl.get(), "0ABC"), 1);
  // Each publication kept the one before it.
  std::size_t backups = 0;
  for (const std::string& name : folder_entries(folder_.crl_folder())) {
    // Counts the names starting with "textlane.crl.", which are the timestamped backups of both
    // forms, and leaves out the live PEM file.
    if (name.rfind("textlane.crl.", 0) == 0 && name != "textlane.crl.pem") {
      ++backups;
    }
  }
  EXPECT_EQ(backups, 4u);  // two publications replaced a CRL, each in both forms
}

TEST_F(CrlTest, RevokingTwiceChangesNothingTheSecondTime) {
  add("ACME", "0ABC");
  ASSERT_EQ(revoke("0ABC"), revocation_result::revoked) << message_;
  const std::string der = read_file(folder_.crl_der());
  const std::string pem = read_file(folder_.crl_pem());
  const auto entries = folder_entries(folder_.crl_folder());

  // The colon-separated lowercase "0a:bc" and a different reason are still treated as the same
  // revocation. It is refused as already revoked and rewrites nothing.
  EXPECT_EQ(revoke("0a:bc", revocation_reason::key_compromise), revocation_result::already_revoked);
  EXPECT_NE(std::string(message_).find(CP1250("už je na seznamu")), std::string::npos) << message_;
  EXPECT_EQ(read_file(folder_.crl_der()), der);
  EXPECT_EQ(read_file(folder_.crl_pem()), pem);
  // The unchanged listing shows that no backup or copy was written either, not just that the two
  // live files kept their bytes.
  EXPECT_EQ(folder_entries(folder_.crl_folder()), entries);
}

TEST_F(CrlTest, ASerialNotAmongOurCertificatesNeedsConfirmation) {
  add("ACME", "0ABC");
  // "0DEF" exists only on a certificate from a different key under the same CA name. For
  // revocation that counts the same as a serial nobody holds.
  add("Forged", "0DEF", client_signer::foreign_ca_same_name);
  struct unknown_row {
    const char* name;
    std::string serial;
  };
  const unknown_row rows[] = {
      {"no certificate has it", "0123"},
      {"only a foreign certificate has it", "0DEF"},
  };
  for (const unknown_row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(revoke(row.serial), revocation_result::unknown_serial);
    // An unknown serial is refused before anything is written, so the CRL folder is not even
    // created.
    EXPECT_FALSE(fs::exists(folder_.crl_folder()));
  }
  // Confirming lets a serial the folder does not know be revoked anyway. The resulting CRL holds
  // only "0123", so "0ABC" reads as -2.
  EXPECT_EQ(revoke("0123", revocation_reason::cessation_of_operation, /*confirmed=*/true),
            revocation_result::revoked)
      << message_;
  const x509_crl_ptr crl = read_der_crl(folder_.crl_der());
  ASSERT_TRUE(crl);
  EXPECT_EQ(reason_of(crl.get(), "0123"), 5);
  EXPECT_EQ(reason_of(crl.get(), "0ABC"), -2);
}

TEST_F(CrlTest, AMalformedSerialIsRefusedBeforeAnythingIsRead) {
  // Rows cover an empty string, non-hex text, zero written two ways, an embedded space, a minus
  // sign, a "0x" prefix, and an 81-digit number.
  static const char* const kSerials[] = {"",
                                         "xyz",
                                         "0",
                                         "00:00",
                                         "12 34",
                                         "-1",
                                         "0x12",
                                         "123456789012345678901234567890123456789012345678901"
                                         "234567890123456789012345678901"};
  for (const char* serial : kSerials) {
    SCOPED_TRACE(serial);
    EXPECT_EQ(revoke(serial), revocation_result::failed);
    EXPECT_EQ(std::string(message_), std::string(CP1250("Zrušení certifikátu (neplatné sériové "
                                                        "číslo)")));
  }
  // None of the malformed serials got as far as the CRL folder, which still does not exist after
  // all eight refusals.
  EXPECT_FALSE(fs::exists(folder_.crl_folder()));
}

TEST_F(CrlTest, ACrlThatDoesNotVerifyIsNeverExtended) {
  add("ACME", "0ABC");
  publish();
  const std::string ours = read_file(folder_.crl_der());
  // Another CA's CRL, and a damaged signature of ours.
  register_folder other(NOW, "other CA");
  other.add_certificate(client_certificate_order{});
  written_files ignored;
  gen_error record = error();
  ASSERT_TRUE(publish_crl(other.location(), 30, NOW, &ignored, &record)) << message_;
  std::string damaged = ours;
  // Flipping the low bit of a byte five from the end changes the signature bytes. The file still
  // parses as a CRL but no longer verifies.
  damaged[damaged.size() - 5] = static_cast<char>(damaged[damaged.size() - 5] ^ 0x01);
  struct bad_row {
    const char* name;
    std::string contents;
  };
  const bad_row rows[] = {
      {"another CA's CRL", read_file(other.crl_der())},
      {"our CRL with a damaged signature", damaged},
      {"not a CRL", "garbage"},
      {"empty", ""},
  };
  for (const bad_row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(folder_.crl_der(), row.contents);
    // The folder is snapshotted after the bad file is written, so the final check shows refusals
    // add no backup or copy beside it.
    const auto entries = folder_entries(folder_.crl_folder());
    // The list opens without the CRL: no revocation is shown from it, and the problem says why.
    register_overview overview;
    gen_error list_error = error();
    ASSERT_TRUE(read_register(folder_.location(), 90, NOW, &overview, &list_error)) << message_;
    // rfind at position 0 returning 0 is a prefix test: the problem must begin with the
    // CRL-loading heading.
    EXPECT_EQ(overview.crl.problem.rfind(CP1250("Načtení seznamu zrušených certifikátů"), 0), 0u)
        << overview.crl.problem;
    EXPECT_FALSE(overview.crl.published);
    ASSERT_EQ(overview.certificates.size(), 1u);
    // With the CRL unusable, no revocation is read from it, so the certificate still shows as
    // valid rather than revoked.
    EXPECT_EQ(overview.certificates[0].state, certificate_state::valid);
    crl_status status;
    gen_error status_error = error();
    ASSERT_TRUE(read_crl_status(folder_.location(), NOW, &status, &status_error)) << message_;
    // read_crl_status must report the same problem text as the full register reading does.
    EXPECT_EQ(status.problem, overview.crl.problem);
    EXPECT_FALSE(status.published);
    EXPECT_EQ(revoke("0ABC"), revocation_result::failed);
    EXPECT_FALSE(publish_crl(folder_.location(), 30, NOW, &ignored, &record));
    EXPECT_EQ(read_file(folder_.crl_der()), row.contents);
    EXPECT_EQ(folder_entries(folder_.crl_folder()), entries);
  }
}

TEST_F(CrlTest, AMissingCrlWhoseBackupsRemainIsNotStartedAnew) {
  add("ACME", "0ABC");
  ASSERT_EQ(revoke("0ABC"), revocation_result::revoked) << message_;
  // After the revocation made CRL 1, this publish makes CRL 2. Replacing CRL 1 leaves its backups
  // beside it.
  publish();  // a backup of the first CRL now exists
  struct missing_row {
    const char* name;
    bool keep_pem;
    bool keep_backups;   // and the copies
    const char* newest;  // named as the one to restore: CRL 2, as DER where there is one
  };
  static const missing_row kRows[] = {
      {"backups and the PEM form remain", true, true,
       CP1250(", nejnovější je textlane-1767225600-2.crl")},
      {"only the PEM form remains", true, false, CP1250(", nejnovější je textlane.crl.pem")},
      {"only backups remain", false, true, CP1250(", nejnovější je textlane-1767225600-2.crl")},
  };
  // Every file of the published folder is captured once. Each row then rebuilds the folder from
  // this map without textlane.crl.
  std::map<std::string, std::string> published;
  for (const std::string& name : folder_entries(folder_.crl_folder())) {
    published[name] = read_file(folder_.crl_folder() / name);
  }
  for (const missing_row& row : kRows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder_.crl_folder());
    fs::create_directory(folder_.crl_folder());
    for (const auto& [name, contents] : published) {
      const bool is_pem = name == "textlane.crl.pem";
      // Anything that is neither textlane.crl nor its PEM form counts as a backup here, including
      // the textlane-….crl copies.
      const bool is_backup = name != "textlane.crl" && !is_pem;
      if ((is_pem && row.keep_pem) || (is_backup && row.keep_backups)) {
        write_file(folder_.crl_folder() / name, contents);
      }
    }
    const auto entries = folder_entries(folder_.crl_folder());
    written_files ignored;
    gen_error record = error();
    EXPECT_FALSE(publish_crl(folder_.location(), 30, NOW, &ignored, &record));
    EXPECT_NE(std::string(message_).find(CP1250("chybí soubor textlane.crl")), std::string::npos)
        << message_;
    EXPECT_NE(std::string(message_).find(row.newest), std::string::npos) << message_;
    // Even a confirmed revocation is refused while textlane.crl is missing, so it cannot start a
    // new CRL at number 1.
    EXPECT_EQ(revoke("0ABC", revocation_reason::unspecified, true), revocation_result::failed);
    const std::string refusal = message_;
    register_overview overview;
    ASSERT_TRUE(read_register(folder_.location(), 90, NOW, &overview, &record)) << message_;
    EXPECT_EQ(overview.crl.problem, refusal);
    EXPECT_EQ(folder_entries(folder_.crl_folder()), entries);
  }
}

// Revoke A (CRL 1), revoke B for a compromised key (CRL 2), then put earlier CRLs back as a
// restore from a backup or a sync client would: publishing on top would issue number 2 again
// without B, and B would show as valid.
TEST_F(CrlTest, AnEarlierCrlPutBackIsRefusedNamingTheNewestToRestore) {
  add("Alpha", "0A01");
  add("Beta", "0B02");
  ASSERT_EQ(revoke("0A01", revocation_reason::unspecified, false, NOW), revocation_result::revoked)
      << message_;
  ASSERT_EQ(revoke("0B02", revocation_reason::key_compromise, false, NOW + DAY),
            revocation_result::revoked)
      << message_;
  // Both forms of CRL 1 were backed up under 1767312000, which is NOW + 86400, the time the second
  // revocation replaced them.
  const std::string first_der = read_file(folder_.crl_folder() / "textlane.crl.1767312000");
  const std::string first_pem = read_file(folder_.crl_folder() / "textlane.crl.pem.1767312000");
  const std::string second_der = read_file(folder_.crl_der());
  const std::string second_pem = read_file(folder_.crl_pem());
  const std::string newest_copy = "textlane-1767312000.crl";
  // The copy named after that same time holds exactly CRL 2's bytes. That is why the refusal is
  // expected to name this file.
  ASSERT_EQ(read_file(folder_.crl_folder() / newest_copy), second_der);
  struct restore_row {
    const char* name;
    std::string der;  // what textlane.crl holds
    std::string pem;  // what textlane.crl.pem holds
  };
  const restore_row rows[] = {
      {"the DER backup of CRL 1 copied over textlane.crl", first_der, second_pem},
      {"both forms restored from their backups", first_der, first_pem},
  };
  for (const restore_row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(folder_.crl_der(), row.der);
    write_file(folder_.crl_pem(), row.pem);
    const auto entries = folder_entries(folder_.crl_folder());
    const std::string expected =
        std::string(CP1250("Načtení seznamu zrušených certifikátů (soubor textlane.crl je starší "
                           "než jiný seznam této certifikační autority ve složce CRL, nelze ho "
                           "rozšířit; obnovte ho ze souboru ")) +
        newest_copy + ")";
    written_files published;
    gen_error record = error();
    EXPECT_FALSE(publish_crl(folder_.location(), 30, NOW + 2 * DAY, &published, &record));
    EXPECT_EQ(std::string(message_), expected);
    // "0C03" is confirmed so that the unknown-serial check cannot be what refuses it. The refusal
    // must come from the out-of-date textlane.crl.
    EXPECT_EQ(revoke("0C03", revocation_reason::unspecified, true, NOW + 2 * DAY),
              revocation_result::failed);
    EXPECT_EQ(std::string(message_), expected);
    // The list shows what textlane.crl revokes, which is what servers are given, and the problem.
    register_overview overview;
    ASSERT_TRUE(read_register(folder_.location(), 90, NOW + 2 * DAY, &overview, &record))
        << message_;
    EXPECT_EQ(overview.crl.problem, expected);
    // The list reports number 1 because it reads textlane.crl as it stands, even though a newer
    // CRL sits in the folder.
    EXPECT_EQ(overview.crl.number, "1");
    EXPECT_EQ(folder_entries(folder_.crl_folder()), entries);
    EXPECT_EQ(read_file(folder_.crl_der()), row.der);
  }
  // The file named, put back, is extended: number 3, both revocations.
  write_file(folder_.crl_der(), read_file(folder_.crl_folder() / newest_copy));
  // Extending the restored CRL 2 gives number 3. Both entries survive: A still has no reasonCode
  // (-1), and B keeps keyCompromise (1).
  publish(REGISTER_CRL_DAYS, NOW + 2 * DAY);
  for (const x509_crl_ptr& crl :
       {read_der_crl(folder_.crl_der()), read_pem_crl(folder_.crl_pem())}) {
    ASSERT_TRUE(crl);
    EXPECT_EQ(crl_number_text(crl.get()), "3");
    EXPECT_EQ(reason_of(crl.get(), "0A01"), -1);
    EXPECT_EQ(reason_of(crl.get(), "0B02"), 1);
  }
}

// Other CRLs of our CA that a published one does not answer for: one with a higher number, one
// holding an entry it lacks, and a published CRL without a number at all.
TEST_F(CrlTest, APublishedCrlThatIsNotTheNewestOrHasNoNumberIsNeverExtended) {
  add("Alpha", "0A01");
  add("Beta", "0B02");
  ASSERT_EQ(revoke("0A01", revocation_reason::unspecified, false, NOW), revocation_result::revoked)
      << message_;
  ASSERT_EQ(revoke("0B02", revocation_reason::key_compromise, false, NOW + DAY),
            revocation_result::revoked)
      << message_;
  // Backup of CRL 1 made when the revocation at NOW + DAY replaced it.
  const fs::path first_backup = folder_.crl_folder() / "textlane.crl.1767312000";
  const std::string second_der = read_file(folder_.crl_der());
  struct other_row {
    const char* name;
    fs::path published_from;  // signed again with `published_number` as textlane.crl
    std::string published_number;
    std::string detail;
  };
  const std::string older = CP1250(
      "soubor textlane.crl je starší než jiný seznam této certifikační autority ve složce CRL, "
      "nelze ho rozšířit; obnovte ho ze souboru ");
  const other_row rows[] = {
      // CRL 1's entries under number 5: higher than every other, yet B's entry is missing.
      {"a higher number that lacks an entry", first_backup, "05",
       older + "textlane-1767312000.crl"},
      // CRL 1's entries under number 2, the same number as CRL 2.
      {"the same number without an entry", first_backup, "02", older + "textlane-1767312000.crl"},
      // CRL 2 itself without its number.
      {"no number", folder_.crl_der(), "",
       CP1250("seznam nemá číslo seznamu, nelze ho rozšířit; obnovte ho ze souboru "
              "textlane-1767312000.crl")},
  };
  for (const other_row& row : rows) {
    SCOPED_TRACE(row.name);
    // Restoring CRL 2 first gives each row the same start. It must come before re-signing, because
    // the "no number" row reads its source from textlane.crl itself.
    write_file(folder_.crl_der(), second_der);
    // The re-signed CRL is written into scratch and only then copied over textlane.crl.
    write_renumbered_crl(folder_, row.published_from, folder_.scratch() / "renumbered.crl",
                         row.published_number);
    write_file(folder_.crl_der(), read_file(folder_.scratch() / "renumbered.crl"));
    const auto entries = folder_entries(folder_.crl_folder());
    written_files published;
    gen_error record = error();
    // Each row is refused even when its number is higher than all the others, so the register also
    // checks for entries that are missing, not only for numbers.
    EXPECT_FALSE(publish_crl(folder_.location(), 30, NOW + 2 * DAY, &published, &record));
    EXPECT_EQ(std::string(message_),
              std::string(CP1250("Načtení seznamu zrušených certifikátů (")) + row.detail + ")");
    EXPECT_EQ(folder_entries(folder_.crl_folder()), entries);
  }
}

// A clock that went back must not publish a CRL that verifiers pass over for the earlier one.
TEST_F(CrlTest, ACrlIssuedBeforeItsPredecessorIsRefusedNamingBothTimes) {
  add("Alpha", "0A01");
  // CRL 1's thisUpdate is NOW + DAY, one day later than the revocation attempted next.
  publish(REGISTER_CRL_DAYS, NOW + DAY);  // the clock a day ahead
  const auto entries = folder_entries(folder_.crl_folder());
  const std::string der = read_file(folder_.crl_der());
  EXPECT_EQ(revoke("0A01", revocation_reason::key_compromise, false, NOW),
            revocation_result::failed);
  EXPECT_EQ(std::string(message_),
            std::string(CP1250("Vytvoření seznamu zrušených certifikátů (nový seznam by byl vydán "
                               "2026-01-01T00:00:00Z, dříve než předchozí seznam vydaný "
                               "2026-01-02T00:00:00Z; zkontrolujte hodiny počítače. Jdou-li "
                               "správně, šly napřed při vydání předchozího seznamu: vydejte nový "
                               "obnovou (quillon-register crl --recover, v okně registru "
                               "tlačítkem Vydat nový CRL))")));
  // The refused revocation left the folder and textlane.crl byte for byte as they were.
  EXPECT_EQ(folder_entries(folder_.crl_folder()), entries);
  EXPECT_EQ(read_file(folder_.crl_der()), der);
  // The same second is no earlier: two publications within one second both go out.
  ASSERT_EQ(revoke("0A01", revocation_reason::key_compromise, false, NOW + DAY),
            revocation_result::revoked)
      << message_;
}

// RFC 5280 caps the CRL number at 20 octets: 2^159 - 1 is the last one.
TEST_F(CrlTest, TheCrlNumberNeverGrowsPastTwentyOctets) {
  publish(REGISTER_CRL_DAYS, NOW);
  const std::string first = read_file(folder_.crl_der());
  struct number_row {
    const char* name;
    std::string published_hex;
    std::string next_decimal;  // empty: refused
  };
  // Forty hex digits make 20 octets. The leading 7 keeps the top bit clear, because a DER INTEGER
  // is signed and a set top bit would need a 21st octet.
  const std::string max_hex = "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
  // The next number after …FE is 2^159 − 1, which in decimal is
  // 730750818665451459101842416358141509827966271487.
  const number_row rows[] = {
      // The next is the last that fits.
      {"one below the last", "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE",
       "730750818665451459101842416358141509827966271487"},
      // The next would need a 21st octet.
      {"the last", max_hex, ""},
  };
  for (const number_row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from an empty folder, so the renumbered CRL is the only CRL of this CA that
    // the register can compare against.
    fs::remove_all(folder_.crl_folder());
    fs::create_directory(folder_.crl_folder());
    // The first CRL's bytes go to scratch because write_renumbered_crl reads its source from a
    // path, and the CRL folder has just been wiped.
    write_file(folder_.scratch() / "first.crl", first);
    write_renumbered_crl(folder_, folder_.scratch() / "first.crl", folder_.crl_der(),
                         row.published_hex);
    const std::string published_der = read_file(folder_.crl_der());
    written_files published;
    gen_error record = error();
    const bool done = publish_crl(folder_.location(), 30, NOW + DAY, &published, &record);
    if (row.next_decimal.empty()) {
      EXPECT_FALSE(done);
      EXPECT_EQ(std::string(message_),
                std::string(CP1250("Vytvoření seznamu zrušených certifikátů (číslo seznamu by "
                                   "bylo delší než 20 bajtů, které připouští RFC 5280)")));
      EXPECT_EQ(read_file(folder_.crl_der()), published_der);
      // The refusal comes before any backup is written, so textlane.crl stays the only file in the
      // folder.
      EXPECT_EQ(folder_entries(folder_.crl_folder()), std::set<std::string>{"textlane.crl"});
      continue;
    }
    ASSERT_TRUE(done) << message_;
    const x509_crl_ptr crl = read_der_crl(folder_.crl_der());
    ASSERT_TRUE(crl);
    EXPECT_EQ(crl_number_text(crl.get()), row.next_decimal);
  }
}

TEST_F(CrlTest, TheOverviewWarnsBeforeTheCrlLapses) {
  // With 60 days, the CRL lapses at NOW + 60 days. The rows below count the days left from that
  // point.
  publish(/*crl_days=*/60);
  struct lapse_row {
    const char* name;
    int64_t now;
    bool lapses_soon;
    bool lapsed;
  };
  // The rows put the warning's edge at exactly 30 days left. At the nextUpdate second itself the
  // CRL counts as lapsed, no longer as about to lapse.
  static const lapse_row kRows[] = {
      {"31 days left", NOW + 29 * DAY, false, false},
      {"30 days left", NOW + 30 * DAY, true, false},
      {"a second left", NOW + 60 * DAY - 1, true, false},
      {"lapsed this second", NOW + 60 * DAY, false, true},
      {"lapsed long ago", NOW + 600 * DAY, false, true},
  };
  for (const lapse_row& row : kRows) {
    SCOPED_TRACE(row.name);
    register_overview overview;
    gen_error record = error();
    ASSERT_TRUE(read_register(folder_.location(), 90, row.now, &overview, &record)) << message_;
    EXPECT_TRUE(overview.crl.published);
    EXPECT_EQ(overview.crl.number, "1");
    EXPECT_EQ(overview.crl.this_update, NOW);
    EXPECT_EQ(overview.crl.next_update, NOW + 60 * DAY);
    EXPECT_EQ(overview.crl.lapses_soon, row.lapses_soon);
    EXPECT_EQ(overview.crl.lapsed, row.lapsed);
  }
}

// What the dialog shows after a revocation without reading the certificates again: the CRL's
// facts as the whole register's reading has them, at each step of the folder's life.
TEST_F(CrlTest, TheCrlAloneReadsAsTheWholeRegisterReadsIt) {
  add("ACME", "0ABC");
  add("Beta", "0DEF");
  struct step_row {
    const char* name;
    bool publishes;       // publishes a CRL first
    const char* revokes;  // revokes this serial first, when not null
    bool published;
    const char* number;
    std::size_t revoked_count;
    int64_t now;  // when it is read
  };
  // The rows build on each other because folder_ is never reset between them, so their order
  // matters. The numbers run 1, 2, 3 across the publish and the two revocations.
  static const step_row kRows[] = {
      // A folder that never had a CRL.
      {"no CRL", false, nullptr, false, "", 0, NOW},
      // An empty first CRL.
      {"published empty", true, nullptr, true, "1", 0, NOW},
      // Each revocation adds its entry under a higher number.
      {"one revoked", false, "0ABC", true, "2", 1, NOW},
      {"two revoked", false, "0DEF", true, "3", 2, NOW},
      // Read close to its lapse: the warning as the register gives it.
      {"read near its lapse", false, nullptr, true, "3", 2, NOW + (REGISTER_CRL_DAYS - 10) * DAY},
  };
  for (const step_row& row : kRows) {
    SCOPED_TRACE(row.name);
    if (row.publishes) {
      publish();
    }
    if (row.revokes != nullptr) {
      ASSERT_EQ(revoke(row.revokes), revocation_result::revoked) << message_;
    }
    crl_status status;
    gen_error record = error();
    ASSERT_TRUE(read_crl_status(folder_.location(), row.now, &status, &record)) << message_;
    EXPECT_EQ(status.published, row.published);
    EXPECT_EQ(status.number, row.number);
    EXPECT_EQ(status.revoked_count, row.revoked_count);
    register_overview overview;
    ASSERT_TRUE(read_register(folder_.location(), 90, row.now, &overview, &record)) << message_;
    // Every field read_crl_status reports must match what read_register gives for the same folder
    // and time.
    EXPECT_EQ(status.published, overview.crl.published);
    EXPECT_EQ(status.number, overview.crl.number);
    EXPECT_EQ(status.this_update, overview.crl.this_update);
    EXPECT_EQ(status.next_update, overview.crl.next_update);
    EXPECT_EQ(status.revoked_count, overview.crl.revoked_count);
    EXPECT_EQ(status.lapses_soon, overview.crl.lapses_soon);
    EXPECT_EQ(status.lapsed, overview.crl.lapsed);
  }
}

// Accepted rows publish one after another in the same folder, all at NOW. That is allowed because
// the same second never counts as earlier.
TEST_F(CrlTest, TheCrlValidityIsBetweenOneDayAndTenYears) {
  struct days_row {
    const char* name;
    int days;
    bool accepted;
  };
  // The accepted range runs from 1 to 3650 days. Both edges are accepted, and 0, 3651 and −5 are
  // refused.
  static const days_row kRows[] = {
      {"zero", 0, false},    {"one", 1, true},        {"ten years", 3650, true},
      {"more", 3651, false}, {"negative", -5, false},
  };
  for (const days_row& row : kRows) {
    SCOPED_TRACE(row.name);
    written_files published;
    gen_error record = error();
    EXPECT_EQ(publish_crl(folder_.location(), row.days, NOW, &published, &record), row.accepted)
        << message_;
  }
}

TEST_F(CrlTest, RevokingByFileTakesOnlyOurCertificates) {
  add("ACME", "0ABC");
  add("Forged", "0DEF", client_signer::foreign_ca_same_name);
  write_file(folder_.output_folder() / "garbage.pem", "garbage");
  struct file_row {
    const char* name;
    std::string file;
    bool accepted;
    std::string serial;
  };
  const file_row rows[] = {
      {"ours", "TxlaneACME12345678.pem", true, "0ABC"},
      {"signed by another key under our CA's name", "TxlaneForged12345678.pem", false, ""},
      {"not a certificate", "garbage.pem", false, ""},
      {"missing", "absent.pem", false, ""},
  };
  for (const file_row& row : rows) {
    SCOPED_TRACE(row.name);
    // "stale" only matters for accepted rows, which must overwrite it with the certificate's
    // serial.
    std::string serial = "stale";
    gen_error record = error();
    const std::wstring path = (folder_.output_folder() / row.file).wstring();
    EXPECT_EQ(serial_of_certificate_file(folder_.location(), path.c_str(), &serial, &record),
              row.accepted)
        << message_;
    if (row.accepted) {
      EXPECT_EQ(serial, row.serial);
    }
  }
}

// The front ends revoke what they listed: the file the list showed proves the serial ours only
// while it still holds that certificate of ours; otherwise the folder decides as it always does.
TEST(ListedRevocation, TheListedFileProvesTheSerialOnlyWhileItHoldsIt) {
  struct listed_row {
    const char* name;
    std::string listed_file;
    const char* serial;
    revocation_result expected;
  };
  const listed_row rows[] = {
      {"the file holds it", "TxlaneACME12345678.pem", "0ABC", revocation_result::revoked},
      {"renewed meanwhile: its backup holds it", "TxlaneACME12345678.pem", "0AAA",
       revocation_result::revoked},
      {"the file holds another serial, no file the asked one", "TxlaneACME12345678.pem", "0123",
       revocation_result::unknown_serial},
      {"only a foreign certificate under the name", "TxlaneForged12345678.pem", "0DEF",
       revocation_result::unknown_serial},
      {"a name outside the folder holding ours", "../TxlaneOutside12345678.pem", "0C0C",
       revocation_result::unknown_serial},
      {"a file that is gone", "TxlaneGone12345678.pem", "0ABC", revocation_result::revoked},
  };
  for (const listed_row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a fresh folder, so no CRL from an earlier row can affect whether a CRL file
    // exists.
    register_folder folder(NOW);
    client_certificate_order order;
    order.not_before = NOW - YEAR;
    order.not_after = NOW + 9 * YEAR;
    order.subject.company = "ACME";
    // The older ACME certificate, 0AAA, is added with a backup time of a day before NOW. The
    // current one, 0ABC, follows under the same company.
    order.serial_hex = "0AAA";
    order.backup_time = NOW - DAY;
    folder.add_certificate(order);
    order.serial_hex = "0ABC";
    order.backup_time = 0;
    folder.add_certificate(order);
    order.subject.company = "Forged";
    order.serial_hex = "0DEF";
    // The order object is reused, so its fields carry over between calls. That is why the signer
    // has to be set back to register_ca for "Outside".
    order.signer = client_signer::foreign_ca_same_name;
    folder.add_certificate(order);
    order.subject.company = "Outside";
    order.serial_hex = "0C0C";
    order.signer = client_signer::register_ca;
    const fs::path outside = folder.add_certificate(order);
    // The "Outside" certificate is moved out of the folder into scratch. Only a listed name that
    // leaves the folder could reach it.
    fs::rename(outside, folder.scratch() / outside.filename());

    char message[GEN_ERROR_MESSAGE_SIZE] = "";
    char details[GEN_ERROR_DETAILS_SIZE] = "";
    gen_error record{message, details};
    written_files published;
    EXPECT_EQ(revoke_listed_certificate(folder.location(), fs::path(row.listed_file).wstring(),
                                        row.serial, revocation_reason::superseded, false,
                                        REGISTER_CRL_DAYS, NOW, &published, &record),
              row.expected)
        << message;
    const bool revoked = row.expected == revocation_result::revoked;
    // A CRL file exists only after a revocation; an unknown serial refused here writes none.
    EXPECT_EQ(fs::exists(folder.crl_der()), revoked);
    if (revoked) {
      const x509_crl_ptr crl = read_der_crl(folder.crl_der());
      ASSERT_TRUE(crl);
      // Every revoked row asked for superseded, which RFC 5280 codes as 4.
      EXPECT_EQ(reason_of(crl.get(), row.serial), 4);
    }
  }
}

TEST(RevocationReasonNames, RoundTripAndRefuseOthers) {
  static const revocation_reason kReasons[] = {
      revocation_reason::unspecified, revocation_reason::key_compromise,
      revocation_reason::affiliation_changed, revocation_reason::superseded,
      revocation_reason::cessation_of_operation};
  for (const revocation_reason reason : kReasons) {
    const char* name = revocation_reason_name(reason);
    SCOPED_TRACE(name);
    revocation_reason parsed = revocation_reason::unspecified;
    ASSERT_TRUE(parse_revocation_reason(name, &parsed));
    EXPECT_EQ(parsed, reason);
  }
  revocation_reason parsed = revocation_reason::key_compromise;
  // The refused names are an empty name, a name differing only in case, two RFC 5280 reasons this
  // register does not offer, and a numeric code.
  for (const char* name : {"", "keycompromise", "caCompromise", "removeFromCRL", "1"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(parse_revocation_reason(name, &parsed));
  }
}

}  // namespace
