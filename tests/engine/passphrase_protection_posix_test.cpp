// Where the system has no data protection: the passphrase stays plain, a protected file is refused
// with a reason, the command changes nothing, and the permission warning reads the files' modes.
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/ca_loading.h"
#include "engine/file_commit.h"
#include "engine/passphrase_file.h"
#include "engine/passphrase_protection.h"
#include "platform/cp1250.h"
#include "platform/test_seams.h"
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

platform_file_op g_failing_op = platform_file_op::write;

bool fail_operation(platform_file_op op, const wchar_t*) { return op == g_failing_op; }

class PassphraseProtectionPosixTest : public testing::Test {
 protected:
  void SetUp() override { install_ca_files(scratch_.path(), make_test_ca(NOW - YEAR, NOW + YEAR)); }

  fs::path path(const char* name) const { return scratch_.path() / name; }
  std::wstring wide(const char* name) const { return path(name).wstring(); }

  // Commits `contents` over cakey.pass.
  bool commit(const std::string& contents, replacing_outcome* out_outcome, error_texts* error) {
    BIO* bio = BIO_new_mem_buf(contents.data(), static_cast<int>(contents.size()));
    const bool committed = commit_replacing_file(
        bio, wide("cakey.pass.tmp").c_str(), wide("cakey.pass").c_str(), scratch_.wide().c_str(),
        {"write", "save"}, out_outcome, &error->record);
    BIO_free(bio);
    return committed;
  }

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
  replaced_bytes plain_bytes = replaced_bytes::wiped;
  const passphrase_protection_result result = protect_ca_passphrase(
      {scratch_.wide().c_str(), nullptr, protection_scope::user}, &plain_bytes, &error.record);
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

// The replaced file's bytes are overwritten before its space goes: a descriptor the test opened
// on it beforehand reads zeros afterwards, while the new contents bear the name.
TEST_F(PassphraseProtectionPosixTest, TheReplacedFilesBytesAreOverwrittenBeforeRelease) {
  const int earlier = open(path("cakey.pass").c_str(), O_RDONLY);
  ASSERT_GE(earlier, 0);
  const std::string replacement = std::string(PROTECTED_PASSPHRASE_MAGIC) + "new contents";
  replacing_outcome outcome;
  error_texts error;
  const bool committed = commit(replacement, &outcome, &error);
  ASSERT_TRUE(committed) << error.message;
  EXPECT_TRUE(outcome.replaced);
  EXPECT_EQ(outcome.earlier, replaced_bytes::wiped);
  EXPECT_EQ(read_file(path("cakey.pass")), replacement);
  std::string seen(std::strlen(TEST_CA_PASSPHRASE) + 1, 'x');
  EXPECT_EQ(pread(earlier, seen.data(), seen.size(), 0), static_cast<ssize_t>(seen.size()));
  close(earlier);
  EXPECT_EQ(seen, std::string(std::strlen(TEST_CA_PASSPHRASE) + 1, '\0'));
  EXPECT_FALSE(fs::exists(path("cakey.pass.tmp")));
}

// A hard link to cakey.pass may be the only other copy of the passphrase: the file is replaced
// under its name, never zeroed, and the outcome says the bytes remain under the other name.
TEST_F(PassphraseProtectionPosixTest, AFileWithAnotherNameIsReplacedButNeverWiped) {
  const std::string plain = read_file(path("cakey.pass"));
  fs::create_hard_link(path("cakey.pass"), path("only-other-copy"));
  const std::string replacement = std::string(PROTECTED_PASSPHRASE_MAGIC) + "new contents";
  replacing_outcome outcome;
  error_texts error;
  ASSERT_TRUE(commit(replacement, &outcome, &error)) << error.message;
  EXPECT_EQ(outcome.earlier, replaced_bytes::under_other_name);
  EXPECT_EQ(read_file(path("cakey.pass")), replacement);
  EXPECT_EQ(read_file(path("only-other-copy")), plain);
}

// Where the commit fails decides what the outcome says: before the rename cakey.pass is as it
// was; once the rename is done and only the folder's flush failed, it is the new file, and the
// outcome says it was replaced.
TEST_F(PassphraseProtectionPosixTest, AFailureSaysWhetherTheFileWasReplaced) {
  struct failure_row {
    const char* name;
    platform_file_op op;
    bool replaced;
  };
  static const failure_row kRows[] = {
      // The temporary file is never written: nothing changed.
      {"writing the temporary file", platform_file_op::write, false},
      // The rename itself fails: nothing changed.
      {"renaming over cakey.pass", platform_file_op::rename, false},
      // The rename is done; only its reaching the disk is unconfirmed.
      {"flushing the folder", platform_file_op::flush_folder, true},
  };
  const std::string plain = read_file(path("cakey.pass"));
  const std::string replacement = std::string(PROTECTED_PASSPHRASE_MAGIC) + "new contents";
  for (const failure_row& row : kRows) {
    SCOPED_TRACE(row.name);
    write_file(path("cakey.pass"), plain);
    g_failing_op = row.op;
    platform_set_fault_hook(fail_operation);
    replacing_outcome outcome;
    error_texts error;
    const bool committed = commit(replacement, &outcome, &error);
    platform_set_fault_hook(nullptr);
    EXPECT_FALSE(committed);
    EXPECT_EQ(outcome.replaced, row.replaced);
    EXPECT_EQ(read_file(path("cakey.pass")), row.replaced ? replacement : plain);
    EXPECT_FALSE(fs::exists(path("cakey.pass.tmp")));
  }
}

// A link under the name is replaced as a name; the file it points to is never written.
TEST_F(PassphraseProtectionPosixTest, ALinkUnderTheNameIsReplacedWithoutWritingItsTarget) {
  write_file(path("victim"), "victim's bytes");
  fs::remove(path("cakey.pass"));
  fs::create_symlink(path("victim"), path("cakey.pass"));
  replacing_outcome outcome;
  error_texts error;
  ASSERT_TRUE(commit("new", &outcome, &error)) << error.message;
  EXPECT_EQ(outcome.earlier, replaced_bytes::left);
  EXPECT_FALSE(fs::is_symlink(path("cakey.pass")));
  EXPECT_EQ(read_file(path("cakey.pass")), "new");
  EXPECT_EQ(read_file(path("victim")), "victim's bytes");
}

}  // namespace
