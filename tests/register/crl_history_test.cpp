// The CRL folder's history as the register reads it: stray files beside the CRLs, the advice to
// restore after an earlier CRL was put back, and a CRL published while the clock ran ahead.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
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

bool lists(X509_CRL* crl, const std::string& serial_hex) {
  BIGNUM* value = nullptr;
  BN_hex2bn(&value, serial_hex.c_str());
  ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(value, nullptr);
  BN_free(value);
  X509_REVOKED* entry = nullptr;
  const bool found = X509_CRL_get0_by_serial(crl, &entry, serial) == 1;
  ASN1_INTEGER_free(serial);
  return found;
}

// The PEM CRL at `from` as DER at `to`: what `openssl crl -in … -outform DER -out …` writes.
void convert_to_der(const fs::path& from, const fs::path& to) {
  const x509_crl_ptr crl = read_pem_crl(from);
  ASSERT_TRUE(crl);
  unsigned char* der = nullptr;
  const int len = i2d_X509_CRL(crl.get(), &der);
  ASSERT_GT(len, 0);
  write_file(to, std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(len)));
  OPENSSL_free(der);
}

class CrlHistoryTest : public testing::Test {
 protected:
  gen_error error() { return gen_error{message_, details_}; }

  bool publish(int64_t now) {
    written_files published;
    gen_error record = error();
    return publish_crl(folder_.location(), REGISTER_CRL_DAYS, now, &published, &record);
  }

  revocation_result revoke(const std::string& serial, int64_t now) {
    written_files published;
    gen_error record = error();
    return revoke_certificate(folder_.location(), serial, revocation_reason::key_compromise, false,
                              REGISTER_CRL_DAYS, now, &published, &record);
  }

  void add(const std::string& company, const std::string& serial) {
    client_certificate_order order;
    order.subject.company = company;
    order.serial_hex = serial;
    order.not_before = NOW - YEAR;
    order.not_after = NOW + 9 * YEAR;
    folder_.add_certificate(order);
  }

  // Does what the message of a refusal advises: copies the file it names over textlane.crl, or
  // converts the PEM one it names.
  void follow_advice(const std::string& message) {
    static const std::string kConvert = "openssl crl -in ";
    std::size_t at = message.find(kConvert);
    if (at != std::string::npos) {
      at += kConvert.size();
      const std::string name = message.substr(at, message.find(' ', at) - at);
      EXPECT_NE(message.find(kConvert + name + " -outform DER -out textlane.crl"),
                std::string::npos)
          << message;
      convert_to_der(folder_.crl_folder() / name, folder_.crl_der());
      return;
    }
    for (const std::string& marker :
         {std::string(CP1250("ze souboru ")), std::string(CP1250("nejnovější je "))}) {
      at = message.find(marker);
      if (at != std::string::npos) {
        at += marker.size();
        const std::string name = message.substr(at, message.find_first_of(" ;)", at) - at);
        write_file(folder_.crl_der(), read_file(folder_.crl_folder() / name));
        return;
      }
    }
    ADD_FAILURE() << "no file to restore named: " << message;
  }

  register_folder folder_{NOW};
  char message_[GEN_ERROR_MESSAGE_SIZE] = "";
  char details_[GEN_ERROR_DETAILS_SIZE] = "";
};

// Whatever lies in the CRL folder under a CRL's name without being a CRL of our CA is no evidence
// of a revocation: the register reads the folder, publishes and revokes as if it were not there.
TEST_F(CrlHistoryTest, StrayFilesNeverStopTheRegister) {
  add("Alpha", "0A01");
  register_folder other(NOW, "other CA");
  written_files ignored;
  gen_error record = error();
  ASSERT_TRUE(publish_crl(other.location(), 30, NOW, &ignored, &record)) << message_;
  const std::string foreign_crl = read_file(other.crl_der());
  struct stray_row {
    const char* name;
    bool published_first;  // a CRL of ours is published before the file is planted
    const char* file;
    std::string contents;
  };
  const std::string later = std::to_string(NOW + DAY);
  const stray_row rows[] = {
      // Only the name of a copy, before anything was published.
      {"an empty copy, no CRL yet", false, "textlane-1.crl", ""},
      // A backup's name holding bytes that are no CRL, no CRL yet.
      {"garbage as a backup, no CRL yet", false, "textlane.crl.1767225600", "garbage"},
      // Another CA's CRL under a copy's name, named after the published CRL.
      {"another CA's CRL as a later copy", true, "textlane-1767312000.crl", foreign_crl},
      // An empty PEM form beside a published DER one.
      {"an empty backup of the PEM form", true, "textlane.crl.pem.1767312000", ""},
  };
  for (const stray_row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder_.crl_folder());
    if (row.published_first) {
      ASSERT_TRUE(publish(NOW)) << message_;
    } else {
      fs::create_directory(folder_.crl_folder());
    }
    write_file(folder_.crl_folder() / row.file, row.contents);
    register_overview overview;
    ASSERT_TRUE(read_register(folder_.location(), 90, NOW + DAY, &overview, &record)) << message_;
    EXPECT_EQ(overview.crl.problem, "");
    EXPECT_EQ(overview.crl.published, row.published_first);
    EXPECT_EQ(overview.crl.ignored_files, std::vector<std::wstring>{fs::path(row.file).wstring()});
    ASSERT_TRUE(publish(NOW + DAY)) << message_;
    ASSERT_EQ(revoke("0A01", NOW + DAY), revocation_result::revoked) << message_;
    const x509_crl_ptr crl = read_der_crl(folder_.crl_der());
    ASSERT_TRUE(crl);
    EXPECT_EQ(crl_number_text(crl.get()), row.published_first ? "3" : "2");
    EXPECT_TRUE(lists(crl.get(), "0A01"));
    EXPECT_EQ(read_file(folder_.crl_folder() / row.file), row.contents);
  }
}

// Revoke A (CRL 1), revoke B (CRL 2), then put CRL 1 back in ways a restore could: the file the
// refusal names, copied or converted as it says, is accepted, and the next CRL holds both.
TEST_F(CrlHistoryTest, TheRestoreAdviceNamesAFileThatIsAccepted) {
  add("Alpha", "0A01");
  add("Beta", "0B02");
  enum class der_file { first_crl, missing, damaged };
  struct restore_row {
    const char* name;
    bool keep_copies;  // textlane-<time>.crl
    der_file der;      // what textlane.crl holds
    bool keep_pem;     // textlane.crl.pem, CRL 2
  };
  static const restore_row kRows[] = {
      // The DER backup put back, every other file still there: the copy of CRL 2 is DER.
      {"DER backup put back beside the copies", true, der_file::first_crl, true},
      // The copies gone: CRL 2 is left only in PEM form.
      {"DER backup put back, the copies gone", false, der_file::first_crl, true},
      // textlane.crl gone as well as the copies: CRL 2 only as PEM.
      {"textlane.crl and the copies gone", false, der_file::missing, true},
      // textlane.crl gone, its PEM form too: the copy of CRL 2.
      {"both forms gone, the copies kept", true, der_file::missing, false},
      // textlane.crl no CRL at all, so its number is unknown: the copy of CRL 2.
      {"textlane.crl damaged beside the copies", true, der_file::damaged, true},
      // The same without the copies: CRL 2 only as PEM.
      {"textlane.crl damaged, the copies gone", false, der_file::damaged, true},
  };
  for (const restore_row& row : kRows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder_.crl_folder());
    ASSERT_EQ(revoke("0A01", NOW), revocation_result::revoked) << message_;
    ASSERT_EQ(revoke("0B02", NOW + DAY), revocation_result::revoked) << message_;
    for (const std::string& name : folder_entries(folder_.crl_folder())) {
      if (!row.keep_copies && name.rfind("textlane-", 0) == 0) {
        fs::remove(folder_.crl_folder() / name);
      }
    }
    const fs::path first_der = folder_.crl_folder() / ("textlane.crl." + std::to_string(NOW + DAY));
    switch (row.der) {
      case der_file::first_crl:
        write_file(folder_.crl_der(), read_file(first_der));
        break;
      case der_file::missing:
        fs::remove(folder_.crl_der());
        break;
      case der_file::damaged:
        write_file(folder_.crl_der(), "damaged");
        break;
    }
    if (!row.keep_pem) {
      fs::remove(folder_.crl_pem());
    }
    EXPECT_FALSE(publish(NOW + 2 * DAY));
    follow_advice(message_);
    ASSERT_TRUE(publish(NOW + 2 * DAY)) << message_;
    for (const x509_crl_ptr& crl :
         {read_der_crl(folder_.crl_der()), read_pem_crl(folder_.crl_pem())}) {
      ASSERT_TRUE(crl);
      EXPECT_EQ(crl_number_text(crl.get()), "3");
      EXPECT_TRUE(lists(crl.get(), "0A01"));
      EXPECT_TRUE(lists(crl.get(), "0B02"));
    }
  }
}

// With no other CRL of ours in the folder, a damaged textlane.crl leaves nothing to restore from
// there: the refusal says what is left to do, and the list still opens.
TEST_F(CrlHistoryTest, AnUnusableCrlWithNothingToRestoreFromSaysWhatToDo) {
  add("Alpha", "0A01");
  fs::create_directory(folder_.crl_folder());
  write_file(folder_.crl_der(), "damaged");
  const std::string refusal = std::string(CP1250(
      "Načtení seznamu zrušených certifikátů (soubor textlane.crl není seznam zrušených "
      "certifikátů; ve složce CRL není jiný seznam této certifikační autority: obnovte ho ze "
      "zálohy složky CRL, nebo ho přesuňte jinam a vydejte nový seznam (začne číslem 1, zrušení "
      "je pak třeba zopakovat))"));
  EXPECT_FALSE(publish(NOW));
  EXPECT_EQ(std::string(message_), refusal);
  EXPECT_EQ(revoke("0A01", NOW), revocation_result::failed);
  EXPECT_EQ(std::string(message_), refusal);
  register_overview overview;
  gen_error record = error();
  ASSERT_TRUE(read_register(folder_.location(), 90, NOW, &overview, &record)) << message_;
  EXPECT_EQ(overview.crl.problem, refusal);
  EXPECT_EQ(folder_entries(folder_.crl_folder()), std::set<std::string>{"textlane.crl"});
  // What it says, done: the damaged file moved away, a new CRL starts.
  fs::rename(folder_.crl_der(), folder_.scratch() / "textlane.crl");
  ASSERT_EQ(revoke("0A01", NOW), revocation_result::revoked) << message_;
}

// A revocation published while the clock ran a year ahead (CRL 1, valid from then), the clock put
// right: the register says so, a fresh CRL is refused, and the recovery publishes CRL 2 now with
// its entry. Whatever follows, the future CRL put back is seen to be older, by its number, however
// its this update compares, and the refusal names the newest CRL of the folder.
TEST_F(CrlHistoryTest, ACrlFromAClockThatRanAheadIsRecoveredFromAndStaysBehindUs) {
  add("Alpha", "0A01");
  add("Beta", "0B02");
  struct future_row {
    const char* name;
    bool revoke_after;     // Beta is revoked a day after the recovery (CRL 3)
    bool put_back_future;  // then both forms of CRL 1 are put back
    int64_t checked_at;    // when the next CRL is published
    const char* named;     // the number of the CRL the refusal names; null: no refusal
  };
  static const future_row kRows[] = {
      // The recovered CRL is extended as any other.
      {"recovered", false, false, NOW + DAY, nullptr},
      {"recovered, then a revocation", true, false, NOW + YEAR + DAY, nullptr},
      // Its this update still ahead, the future CRL only looks newer.
      {"the future CRL put back before its time", false, true, NOW + DAY, "2"},
      // Once its time came, nothing in its name or times tells that CRL 3 followed it.
      {"the future CRL put back after a revocation, once its time came", true, true,
       NOW + YEAR + DAY, "3"},
  };
  for (const future_row& row : kRows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder_.crl_folder());
    ASSERT_EQ(revoke("0A01", NOW + YEAR), revocation_result::revoked) << message_;
    const std::string future_der = read_file(folder_.crl_der());
    const std::string future_pem = read_file(folder_.crl_pem());

    register_overview overview;
    gen_error record = error();
    ASSERT_TRUE(read_register(folder_.location(), 90, NOW, &overview, &record)) << message_;
    EXPECT_TRUE(overview.crl.starts_in_future);
    EXPECT_EQ(overview.crl.this_update, NOW + YEAR);
    EXPECT_EQ(overview.crl.problem, "");
    EXPECT_FALSE(publish(NOW));
    EXPECT_NE(std::string(message_).find("quillon-register crl --recover"), std::string::npos)
        << message_;

    written_files published;
    ASSERT_TRUE(recover_crl(folder_.location(), REGISTER_CRL_DAYS, NOW, &published, &record))
        << message_;
    EXPECT_EQ(published, (written_files{folder_.crl_der().wstring(), folder_.crl_pem().wstring()}));
    for (const x509_crl_ptr& crl :
         {read_der_crl(folder_.crl_der()), read_pem_crl(folder_.crl_pem())}) {
      ASSERT_TRUE(crl);
      EXPECT_EQ(crl_number_text(crl.get()), "2");
      EXPECT_TRUE(lists(crl.get(), "0A01"));
    }
    ASSERT_TRUE(read_register(folder_.location(), 90, NOW, &overview, &record)) << message_;
    EXPECT_FALSE(overview.crl.starts_in_future);
    EXPECT_EQ(overview.crl.this_update, NOW);
    EXPECT_EQ(overview.crl.problem, "");
    EXPECT_EQ(overview.crl.ignored_files, std::vector<std::wstring>{});

    if (row.revoke_after) {
      ASSERT_EQ(revoke("0B02", NOW + DAY), revocation_result::revoked) << message_;
    }
    if (row.put_back_future) {
      write_file(folder_.crl_der(), future_der);
      write_file(folder_.crl_pem(), future_pem);
      EXPECT_FALSE(
          recover_crl(folder_.location(), REGISTER_CRL_DAYS, NOW + DAY, &published, &record));
    }
    const bool refused = !publish(row.checked_at);
    EXPECT_EQ(refused, row.named != nullptr) << message_;
    std::string last = row.revoke_after ? "4" : "3";
    if (refused && row.named != nullptr) {
      const std::string refusal = message_;
      EXPECT_NE(refusal.find(CP1250("je starší než jiný seznam")), std::string::npos) << refusal;
      follow_advice(refusal);
      const x509_crl_ptr named = read_der_crl(folder_.crl_der());
      ASSERT_TRUE(named);
      EXPECT_EQ(crl_number_text(named.get()), row.named);
      ASSERT_TRUE(publish(row.checked_at)) << message_;
      last = std::to_string(std::stoi(row.named) + 1);
    }
    const x509_crl_ptr crl = read_der_crl(folder_.crl_der());
    ASSERT_TRUE(crl);
    EXPECT_EQ(crl_number_text(crl.get()), last);
    EXPECT_TRUE(lists(crl.get(), "0A01"));
    EXPECT_EQ(lists(crl.get(), "0B02"), row.revoke_after);
  }
}

}  // namespace
