// An output folder that someone else can write to: whatever they plant under a temporary, final
// or backup name, the run never writes through it, never creates a file outside the folder, and
// commits only regular files of its own, or fails at the step that meets the planted thing.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/cp1250.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/issuance_fixture.h"
#include "tests/support/planted_file_posix.h"
#include "tests/support/private_file_posix.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t COMMIT_TIME = 1767225600;
const std::string kVictim = "a file outside the output folder";

enum class outcome { success, write_p12_fails, write_pem_fails, backup_fails };

struct place_row {
  const char* name;
  std::string planted_name;
  bool old_files;
  outcome folder_outcome;  // when a folder is planted
  outcome other_outcome;   // for every other kind
};

class PlantedFileTest : public IssuanceTest {
 protected:
  fs::path victim() const { return folder_.path() / "victim"; }
  fs::path dangling_target() const { return folder_.path() / "dangling target"; }

  bool plant(planted kind, const fs::path& path) {
    return plant_at(kind, path, victim(), dangling_target());
  }

  fixed_clock clock_{COMMIT_TIME};
};

// Several issuances: the suite name leaves them out of memcheck (tests/CMakeLists.txt).
using PlantedFileMultiIssuanceTest = PlantedFileTest;

TEST_F(PlantedFileMultiIssuanceTest, NothingPlantedRedirectsOrBecomesTheCommittedFile) {
  const std::string backup_suffix = "." + std::to_string(COMMIT_TIME);
  const place_row places[] = {
      // A leftover gives way, unless it is a folder, which makes the exclusive create fail.
      {"at the temporary .p12 name", kP12 + ".tmp", /*old_files=*/true,
       /*folder_outcome=*/outcome::write_p12_fails, /*other_outcome=*/outcome::success},
      {"at the temporary .pem name", kPem + ".tmp", true, outcome::write_pem_fails,
       outcome::success},
      // Whatever bears the final name is moved to its backup name as a name, never opened.
      {"at the final .p12 name", kP12, false, outcome::success, outcome::success},
      {"at the backup name", kP12 + backup_suffix, true, outcome::backup_fails,
       outcome::backup_fails},
  };
  for (const place_row& place : places) {
    for (const planted_kind& kind : PLANTED_KINDS) {
      SCOPED_TRACE(std::string(kind.name) + " " + place.name);
      fs::remove_all(output_folder());
      fs::remove(victim());
      fs::create_directory(output_folder());
      write_file(victim(), kVictim);
      if (place.old_files) {
        write_file(output_folder() / kP12, kOldP12);
        write_file(output_folder() / kPem, kOldPem);
      }
      const fs::path planted_path = output_folder() / place.planted_name;
      if (!plant(kind.kind, planted_path)) {
        continue;
      }
      const std::set<std::string> outside_before = folder_entries(folder_.path());

      const outcome expected =
          kind.kind == planted::folder ? place.folder_outcome : place.other_outcome;
      const int result = issue();

      EXPECT_EQ(read_file(victim()), kVictim);
      EXPECT_FALSE(fs::exists(dangling_target()));
      EXPECT_EQ(folder_entries(folder_.path()), outside_before);
      for (const std::string& name : folder_entries(output_folder())) {
        if (name != place.planted_name) {
          EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        }
      }
      if (place.planted_name == kP12) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(output_folder() / (kP12 + backup_suffix))));
      }
      switch (expected) {
        case outcome::success:
          ASSERT_EQ(result, 1) << message();
          expect_own_private_file(final_p12());
          expect_own_private_file(final_pem());
          break;
        case outcome::write_p12_fails:
          EXPECT_EQ(result, 0);
          EXPECT_EQ(message(), with_detail(CP1250("Zápis souboru .p12"), std::strerror(EEXIST)));
          break;
        case outcome::write_pem_fails:
          EXPECT_EQ(result, 0);
          EXPECT_EQ(message(), with_detail(CP1250("Zápis souboru .pem"), std::strerror(EEXIST)));
          break;
        case outcome::backup_fails:
          EXPECT_EQ(result, 0);
          EXPECT_EQ(message(), with_detail(CP1250("Přejmenování existujícího souboru .p12"),
                                           std::strerror(EEXIST)));
          break;
      }
      if (expected != outcome::success && place.old_files) {
        EXPECT_EQ(read_file(final_p12()), kOldP12);
        EXPECT_EQ(read_file(final_pem()), kOldPem);
      }
    }
  }
}

}  // namespace

namespace {

struct ca_file_row {
  const char* name;
  const char* file;
  bool fifo;  // else a folder
  const char* step;
  const char* detail;
};

// Opening a FIFO for reading waits for a writer that never comes; a folder is no file either.
TEST_F(PlantedFileTest, CaFilesThatAreNoRegularFilesFailWithoutBlocking) {
  const char* cert_step = CP1250("Načtení certifikátu certifikační autority");
  const char* key_step = CP1250("Načtení klíče certifikační autority");
  const char* unreadable = CP1250("soubor nelze přečíst nebo je příliš velký");
  const char* no_passphrase = CP1250("soubor s heslem klíče (cakey.pass) nelze otevřít");
  const ca_file_row rows[] = {
      {"FIFO as the CA certificate", "cacert.dll", /*fifo=*/true, cert_step, unreadable},
      {"FIFO as the CA key", "cakey.dll", true, key_step, unreadable},
      {"FIFO as the passphrase file", "cakey.pass", true, key_step, no_passphrase},
      {"folder as the CA certificate", "cacert.dll", false, cert_step, unreadable},
      {"folder as the CA key", "cakey.dll", false, key_step, unreadable},
      {"folder as the passphrase file", "cakey.pass", false, key_step, no_passphrase},
  };
  for (const ca_file_row& row : rows) {
    SCOPED_TRACE(row.name);
    install_ca(COMMIT_TIME - ONE_DAY, COMMIT_TIME + ONE_YEAR);
    const fs::path path = folder_.path() / row.file;
    fs::remove(path);
    if (row.fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
      fs::create_directory(path);
    }
    EXPECT_EQ(issue(), 0);
    EXPECT_EQ(message(), with_detail(row.step, row.detail));
    EXPECT_FALSE(fs::exists(output_folder()));
    fs::remove(path);
  }
}

}  // namespace
