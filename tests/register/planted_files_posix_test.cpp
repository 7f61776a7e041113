// An output folder that someone else can write to: whatever is planted at a CRL name, at the CRL
// folder's name or among the certificate files, the register never writes through it, never
// extends or replaces anything that is not our own CRL, and never blocks on it.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/cp1250.h"
#include "register/register.h"
#include "tests/support/planted_file_posix.h"
#include "tests/support/private_file_posix.h"
#include "tests/support/register_folder.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t NOW = 1767225600;  // the commit's backup time
constexpr int64_t DAY = 86400;
constexpr int64_t YEAR = 365 * DAY;
// Written into the victim file before each case; any change to it shows that the register wrote
// through a planted link.
const std::string kVictim = "a file outside the output folder";

enum class outcome { published, refused_at_reading, refused_at_writing };

// One row per name in the CRL folder, with the result expected once something is planted there.
struct place_row {
  const char* name;
  std::string planted_name;  // within the CRL folder
  // Kept apart from the other kinds because only a folder makes creating a temporary file fail.
  outcome folder_outcome;    // when a folder is planted
  outcome other_outcome;     // for every other kind
};

class PlantedCrlFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The one certificate of the folder, serial 0ABC, which the first test revokes; it stays valid
    // from a year before NOW to nine years after.
    client_certificate_order order;
    order.serial_hex = "0ABC";
    order.not_before = NOW - YEAR;
    order.not_after = NOW + 9 * YEAR;
    folder_.add_certificate(order);
  }

  // Both lie in scratch, outside the output folder, and planted links point at them, so reaching
  // either one means a link was followed.
  fs::path victim() const { return folder_.scratch() / "victim"; }
  fs::path dangling_target() const { return folder_.scratch() / "dangling target"; }
  // Each call makes a new gen_error over the same two buffers, so a later message overwrites an
  // earlier one.
  gen_error error() { return gen_error{message_, details_}; }

  // False when this kind cannot be planted here; the first test then skips the case.
  bool plant(planted kind, const fs::path& path) {
    return plant_at(kind, path, victim(), dangling_target());
  }

  register_folder folder_{NOW};
  char message_[GEN_ERROR_MESSAGE_SIZE] = "";
  char details_[GEN_ERROR_DETAILS_SIZE] = "";
};

TEST_F(PlantedCrlFileTest, NothingPlantedAtACrlNameIsFollowedExtendedOrReplaced) {
  const std::string backup = "textlane.crl." + std::to_string(NOW);
  const place_row places[] = {
      // Only our own plain file is read as the published CRL, in either form.
      {"at the DER name", "textlane.crl", outcome::refused_at_reading, outcome::refused_at_reading},
      {"at the PEM name", "textlane.crl.pem", outcome::refused_at_reading,
       outcome::refused_at_reading},
      // A leftover gives way as a name, unless it is a folder, which makes the create fail.
      {"at the DER temporary name", "textlane.crl.tmp", outcome::refused_at_writing,
       outcome::published},
      {"at the PEM temporary name", "textlane.crl.pem.tmp", outcome::refused_at_writing,
       outcome::published},
      // A taken backup name is left alone: the next free one is used.
      {"at the backup name", backup, outcome::published, outcome::published},
  };
  for (const place_row& place : places) {
    for (const planted_kind& kind : PLANTED_KINDS) {
      SCOPED_TRACE(std::string(kind.name) + " " + place.name);
      // Every case starts with no CRL folder and a fresh victim, so no case sees what an earlier
      // one left.
      fs::remove_all(folder_.crl_folder());
      fs::remove(victim());
      write_file(victim(), kVictim);
      written_files published;
      gen_error record = error();
      // Publishing at NOW−DAY gives an earlier CRL of our own. The revocation at NOW then backs it
      // up under the name suffixed with NOW, so a plant at that name forces the "-2" backup
      // checked below.
      ASSERT_TRUE(publish_crl(folder_.location(), 30, NOW - DAY, &published, &record)) << message_;
      const fs::path planted_path = folder_.crl_folder() / place.planted_name;
      // Clears whatever the publication left under the planted name, such as our own DER or PEM
      // CRL, so the plant takes its place.
      fs::remove(planted_path);
      // Kept to check that a refused write leaves the CRL as it was and that a backup holds
      // exactly this.
      const std::string earlier_der = read_file(folder_.crl_der());
      if (!plant(kind.kind, planted_path)) {
        continue;
      }
      // Snapshot of scratch, so that anything created outside the output folder shows up as a
      // difference.
      const std::set<std::string> outside_before = folder_entries(folder_.scratch());

      published.clear();
      const revocation_result result =
          revoke_certificate(folder_.location(), "0ABC", revocation_reason::unspecified, false, 30,
                             NOW, &published, &record);

      EXPECT_EQ(read_file(victim()), kVictim);
      // A dangling link must never be followed into creating its target.
      EXPECT_FALSE(fs::exists(dangling_target()));
      EXPECT_EQ(folder_entries(folder_.scratch()), outside_before);
      // The revocation leaves no temporary file behind; only the planted entry may carry a .tmp
      // name.
      for (const std::string& name : folder_entries(folder_.crl_folder())) {
        if (name != place.planted_name) {
          EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        }
      }
      const outcome expected =
          kind.kind == planted::folder ? place.folder_outcome : place.other_outcome;
      switch (expected) {
        case outcome::published:
          ASSERT_EQ(result, revocation_result::revoked) << message_;
          expect_own_private_file(folder_.crl_der());
          expect_own_private_file(folder_.crl_pem());
          // The planted entry at the backup name stays as it was, and the earlier CRL moves to the
          // next name, backup + "-2".
          if (place.planted_name == backup) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(planted_path)));
            EXPECT_EQ(read_file(folder_.crl_folder() / (backup + "-2")), earlier_der);
          }
          break;
        case outcome::refused_at_reading:
          EXPECT_EQ(result, revocation_result::failed);
          EXPECT_EQ(std::string(message_),
                    std::string(CP1250("Načtení seznamu zrušených certifikátů (na místě seznamu "
                                       "je odkaz, složka nebo cizí soubor)")));
          EXPECT_TRUE(fs::exists(fs::symlink_status(planted_path)));
          break;
        case outcome::refused_at_writing:
          EXPECT_EQ(result, revocation_result::failed);
          EXPECT_EQ(std::string(message_),
                    std::string(CP1250("Zápis seznamu zrušených certifikátů (")) +
                        std::strerror(EEXIST) + ")");
          EXPECT_EQ(read_file(folder_.crl_der()), earlier_der);
          break;
      }
    }
  }
}

TEST_F(PlantedCrlFileTest, TheCrlFolderMustBeAFolderOfOurOwn) {
  struct folder_row {
    const char* name;
    planted kind;
  };
  // The default branch below covers other_users_file by writing a plain file at the CRL folder's
  // name.
  static const folder_row kRows[] = {
      {"a link to a folder elsewhere", planted::link_to_victim},
      {"a plain file", planted::other_users_file},
      {"a FIFO", planted::fifo},
  };
  const fs::path elsewhere = folder_.scratch() / "elsewhere";
  for (const folder_row& row : kRows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder_.crl_folder());
    fs::remove_all(elsewhere);
    fs::create_directory(elsewhere);
    switch (row.kind) {
      case planted::link_to_victim:
        // The link points at elsewhere, which must still be empty at the end, so nothing was
        // written through it.
        fs::create_directory_symlink(elsewhere, folder_.crl_folder());
        break;
      case planted::fifo:
        // A FIFO would block any reader that opens it, so this case only finishes if the register
        // never waits on it.
        ASSERT_EQ(mkfifo(folder_.crl_folder().c_str(), 0600), 0);
        break;
      default:
        write_file(folder_.crl_folder(), "not a folder");
        break;
    }
    written_files published;
    gen_error record = error();
    EXPECT_FALSE(publish_crl(folder_.location(), 30, NOW, &published, &record));
    EXPECT_NE(std::string(message_).find(CP1250("na místě složky CRL")), std::string::npos)
        << message_;
    // Kept because read_register must still succeed and report this same refusal as the CRL's
    // problem.
    const std::string refusal = message_;
    register_overview overview;
    ASSERT_TRUE(read_register(folder_.location(), 90, NOW, &overview, &record)) << message_;
    EXPECT_EQ(overview.crl.problem, refusal);
    EXPECT_TRUE(folder_entries(elsewhere).empty());
  }
}

TEST_F(PlantedCrlFileTest, AnotherUsersCrlFolderIsNotOurs) {
  // Only root can hand the folder to another user with chown, so the test is skipped otherwise.
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give the folder away";
  }
  fs::create_directory(folder_.crl_folder());
  ASSERT_EQ(chown(folder_.crl_folder().c_str(), OTHER_USER, OTHER_USER), 0);
  written_files published;
  gen_error record = error();
  EXPECT_FALSE(publish_crl(folder_.location(), 30, NOW, &published, &record));
  // The refusal happens before anything is written into the other user's folder.
  EXPECT_TRUE(folder_entries(folder_.crl_folder()).empty());
}

// What lies among the certificate files is read only when it is a regular file of a sane size,
// never waited on, and reported by name when it holds no certificate.
TEST_F(PlantedCrlFileTest, HostileCertificateFilesAreSkippedOrReportedAndNeverBlock) {
  struct hostile_row {
    const char* name;
    std::string file;
    planted kind;
    std::string contents;  // for the kinds that are plain files
    bool reported;         // among the unreadable files; else left out altogether
  };
  // The PEM of the certificate issued in SetUp, reused as the contents of several hostile files.
  const std::string pem = read_file(folder_.output_folder() / "TxlaneACME12345678.pem");
  const hostile_row rows[] = {
      {"a FIFO under a certificate name", "TxlaneFifo1.pem", planted::fifo, "", false},
      {"a folder under a certificate name", "TxlaneFolder1.pem", planted::folder, "", false},
      {"a link to a certificate", "TxlaneLink1.pem", planted::link_to_victim, "", false},
      {"garbage", "TxlaneGarbage1.pem", planted::other_users_file, "garbage\n", true},
      {"empty", "TxlaneEmpty1.pem", planted::other_users_file, "", true},
      {"a PEM block cut short", "TxlaneCut1.pem.1767225600", planted::other_users_file,
       pem.substr(0, pem.size() / 2), true},
      {"over the size limit", "TxlaneHuge1.pem", planted::other_users_file,
       std::string(65537 - pem.size(), '#') + "\n" + pem, true},
  };
  // The victim holds a real certificate, so a link to it points at readable data and must still be
  // left out.
  write_file(victim(), pem);
  for (const hostile_row& row : rows) {
    const fs::path path = folder_.output_folder() / row.file;
    if (row.kind == planted::other_users_file) {
      // These rows are plain files written with their contents; every other kind is planted.
      write_file(path, row.contents);
    } else {
      ASSERT_TRUE(plant(row.kind, path));
    }
  }
  register_overview overview;
  gen_error record = error();
  ASSERT_TRUE(read_register(folder_.location(), 90, NOW, &overview, &record)) << message_;
  // Only the SetUp certificate is read; no hostile file adds a certificate.
  ASSERT_EQ(overview.certificates.size(), 1u);
  EXPECT_EQ(overview.certificates[0].file, L"TxlaneACME12345678.pem");
  std::set<std::wstring> unreadable(overview.unreadable.begin(), overview.unreadable.end());
  for (const hostile_row& row : rows) {
    SCOPED_TRACE(row.name);
    // Plain files that hold no certificate are listed by name as unreadable, while links, FIFOs
    // and folders are not listed at all.
    EXPECT_EQ(unreadable.count(fs::path(row.file).wstring()), row.reported ? 1u : 0u);
  }
}

}  // namespace
