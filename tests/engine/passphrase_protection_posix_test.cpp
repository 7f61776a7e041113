// Where the system has no data protection: the passphrase stays plain, a protected file is refused
// with a reason, the command changes nothing, and the permission warning reads the files' modes.
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/ca_loading.h"
#include "engine/output_commit.h"
#include "engine/passphrase_protection.h"
#include "platform/cp1250.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t NOW = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr int64_t YEAR = 365 * 86400;

struct error_texts {
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error record{message, details};
};

class PassphraseProtectionPosixTest : public testing::Test {
 protected:
  void SetUp() override { install_ca_files(scratch_.path(), make_test_ca(NOW - YEAR, NOW + YEAR)); }

  fs::path path(const char* name) const { return scratch_.path() / name; }
  std::wstring wide(const char* name) const { return path(name).wstring(); }

  scratch_folder scratch_;
};

TEST_F(PassphraseProtectionPosixTest, AProtectedFileIsRefusedAsTheKeysLoadingFailsSayingWhy) {
  write_file(path("cakey.pass"),
             std::string(PROTECTED_PASSPHRASE_MAGIC) + "blob of another system");
  ca_material ca;
  error_texts error;
  const bool loaded = load_ca_certificate(&ca, wide("cacert.dll").c_str(), &error.record) &&
                      load_ca_key(&ca, wide("cakey.dll").c_str(), &error.record);
  release_ca_material(&ca);
  EXPECT_FALSE(loaded);
  EXPECT_STREQ(error.message,
               CP1250("Načtení klíče certifikační autority (chráněné heslo klíče v cakey.pass lze "
                      "otevřít jen ve Windows)"));
}

TEST_F(PassphraseProtectionPosixTest, TheCommandLeavesThePlainFileAndWritesNothing) {
  const std::string before = read_file(path("cakey.pass"));
  const auto entries_before = folder_entries(scratch_.path());
  error_texts error;
  bool wiped = true;
  const passphrase_protection_result result = protect_ca_passphrase(
      {scratch_.wide().c_str(), nullptr, protection_scope::user}, &wiped, &error.record);
  EXPECT_EQ(result, passphrase_protection_result::failed);
  EXPECT_STREQ(error.message,
               CP1250("Ochrana hesla klíče certifikační autority (tento systém nemá ochranu dat, "
                      "heslo zůstává nechráněné)"));
  EXPECT_EQ(read_file(path("cakey.pass")), before);
  EXPECT_EQ(folder_entries(scratch_.path()), entries_before);
}

struct exposure_row {
  const char* name;
  mode_t key_mode;
  mode_t passphrase_mode;
  bool key_readable;
  bool passphrase_readable;
};

static const exposure_row kExposureRows[] = {
    // As the guides install them.
    {"owner only", /*key_mode=*/0600, /*passphrase_mode=*/0600, /*key_readable=*/false,
     /*passphrase_readable=*/false},
    // Read-only for the owner is as good.
    {"owner read only", 0400, 0400, false, false},
    // The group's read bit alone is enough.
    {"key readable by the group", 0640, 0600, true, false},
    // Others' read bit alone is enough.
    {"passphrase readable by everyone", 0600, 0604, false, true},
    // Writing without reading gives nothing away.
    {"writable by the group", 0620, 0620, false, false},
    {"both as an unpacked archive leaves them", 0644, 0644, true, true},
};

TEST_F(PassphraseProtectionPosixTest, OtherAccountsReadingTheKeyOrPassphraseAreSeenFromTheModes) {
  for (const exposure_row& row : kExposureRows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(chmod(path("cakey.dll").c_str(), row.key_mode), 0);
    ASSERT_EQ(chmod(path("cakey.pass").c_str(), row.passphrase_mode), 0);
    const ca_secret_exposure exposure = inspect_ca_secret_exposure(scratch_.wide().c_str());
    EXPECT_EQ(exposure.key_readable_by_others, row.key_readable);
    EXPECT_EQ(exposure.passphrase_readable_by_others, row.passphrase_readable);
    // Nothing could protect it here, so its plain form is no warning of its own.
    EXPECT_FALSE(exposure.passphrase_plain);
  }
}

TEST_F(PassphraseProtectionPosixTest, AMissingPassphraseFileIsNoExposure) {
  fs::remove(path("cakey.pass"));
  const ca_secret_exposure exposure = inspect_ca_secret_exposure(scratch_.wide().c_str());
  EXPECT_FALSE(exposure.passphrase_readable_by_others);
  EXPECT_FALSE(exposure.key_readable_by_others);
}

// The replaced file's bytes are overwritten before its space goes: a second name of it, made for
// the test, shows zeros afterwards, while the new contents bear the name.
TEST_F(PassphraseProtectionPosixTest, TheReplacedFilesBytesAreOverwrittenBeforeRelease) {
  fs::create_hard_link(path("cakey.pass"), path("second-name"));
  const std::string replacement = std::string(PROTECTED_PASSPHRASE_MAGIC) + "new contents";
  BIO* bio = BIO_new_mem_buf(replacement.data(), static_cast<int>(replacement.size()));
  error_texts error;
  bool wiped = false;
  const bool committed =
      commit_replacing_file(bio, wide("cakey.pass.tmp").c_str(), wide("cakey.pass").c_str(),
                            scratch_.wide().c_str(), {"write", "save"}, &wiped, &error.record);
  BIO_free(bio);
  ASSERT_TRUE(committed) << error.message;
  EXPECT_TRUE(wiped);
  EXPECT_EQ(read_file(path("cakey.pass")), replacement);
  EXPECT_EQ(read_file(path("second-name")), std::string(std::strlen(TEST_CA_PASSPHRASE) + 1, '\0'));
  EXPECT_FALSE(fs::exists(path("cakey.pass.tmp")));
}

// A link under the name is replaced as a name; the file it points to is never written.
TEST_F(PassphraseProtectionPosixTest, ALinkUnderTheNameIsReplacedWithoutWritingItsTarget) {
  write_file(path("victim"), "victim's bytes");
  fs::remove(path("cakey.pass"));
  fs::create_symlink(path("victim"), path("cakey.pass"));
  BIO* bio = BIO_new_mem_buf("new", 3);
  error_texts error;
  bool wiped = true;
  const bool committed =
      commit_replacing_file(bio, wide("cakey.pass.tmp").c_str(), wide("cakey.pass").c_str(),
                            scratch_.wide().c_str(), {"write", "save"}, &wiped, &error.record);
  BIO_free(bio);
  ASSERT_TRUE(committed) << error.message;
  EXPECT_FALSE(wiped);
  EXPECT_FALSE(fs::is_symlink(path("cakey.pass")));
  EXPECT_EQ(read_file(path("cakey.pass")), "new");
  EXPECT_EQ(read_file(path("victim")), "victim's bytes");
}

}  // namespace
