// The CRL's commit against a failure at every step (through the platform's fault hook) and a
// second instance holding the folder: nothing is lost, nothing is published that does not verify,
// and no file of the failed run is left behind.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/cp1250.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "register/register.h"
#include "tests/support/register_folder.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t NOW = 1767225600;  // 2026-01-01 00:00:00 UTC, the commit's backup time
constexpr int64_t DAY = 86400;
constexpr int64_t YEAR = 365 * DAY;
// Backups take the form's own name plus "." and the commit time NOW, and the copy takes "-NOW"
// before ".crl".
const std::string kDerBackup = "textlane.crl.1767225600";
const std::string kPemBackup = "textlane.crl.pem.1767225600";
const std::string kCopy = "textlane-1767225600.crl";

// Each value names one platform operation, or one file, at which the hook makes the commit fail.
enum class fault {
  none,
  lock_taken,
  create_crl_folder,
  open_der_temporary,
  open_pem_temporary,
  open_copy,
  open_recovered_copy,
  open_backup,
  write,
  flush,
  close,
  read_back_der,
  read_back_pem,
  read_back_copy,
  damage_der_on_disk,
  damage_pem_on_disk,
  rename_der,
  rename_pem,
  flush_folder,
};

struct fault_plan {
  fault kind = fault::none;
  int nth = 0;  // which write, flush or close: the DER and PEM temporaries, the backups, the copy
  // These counters go up only for the operation whose kind matches the plan, because of the &&
  // short-circuit, so they count from the first such call after g_plan is reset.
  int writes = 0;
  int flushes = 0;
  int closes = 0;
  // damage() sets this flag, and landed() reads it to decide whether a disk-change row counts as a
  // failure.
  bool other_writer_got_in = false;
};
// The global is needed because the fault hook is a plain function with no context of its own;
// revoke_under resets it before every commit.
fault_plan g_plan;

// The suffix is widened char by char, so only ASCII suffixes compare correctly; a null path
// becomes an empty string and matches no suffix.
bool ends_with(const wchar_t* path, const char* suffix) {
  const std::wstring text = path != nullptr ? path : L"";
  const std::wstring wide(suffix, suffix + std::strlen(suffix));
  return text.size() >= wide.size() &&
         text.compare(text.size() - wide.size(), wide.size(), wide) == 0;
}

// Another writer, or the disk, changes one byte of the temporary file before it is read back;
// true when the change got in (on Windows nobody can open a file we hold).
bool damage(const wchar_t* path) {
  // The file is opened for reading and writing without truncation, and the bit 0x20 of byte 40 is
  // flipped; because fail() is checked after close, a failed put or close also reports false.
  std::fstream file(fs::path(path), std::ios::in | std::ios::out | std::ios::binary);
  if (!file.is_open()) {
    return false;
  }
  file.seekg(40);
  const char c = static_cast<char>(file.get());
  file.seekp(40);
  file.put(static_cast<char>(c ^ 0x20));
  file.close();
  return !file.fail();
}

// Returning true makes the platform fail that operation; the path suffix decides which file the
// fault hits.
bool inject_fault(platform_file_op op, const wchar_t* path) {
  switch (op) {
    case platform_file_op::lock_folder:
      return g_plan.kind == fault::lock_taken;
    case platform_file_op::create_directory:
      return g_plan.kind == fault::create_crl_folder && ends_with(path, "CRL");
    case platform_file_op::open_for_writing:
      // 1798761600 equals NOW + YEAR, and "-2" appears because the earlier publication at that
      // time already took the bare name; ".NOW" matches both the DER backup and the PEM backup.
      return (g_plan.kind == fault::open_der_temporary && ends_with(path, "textlane.crl.tmp")) ||
             (g_plan.kind == fault::open_pem_temporary &&
              ends_with(path, "textlane.crl.pem.tmp")) ||
             (g_plan.kind == fault::open_copy && ends_with(path, "textlane-1767225600.crl")) ||
             (g_plan.kind == fault::open_recovered_copy &&
              ends_with(path, "textlane-1798761600-2.crl")) ||
             (g_plan.kind == fault::open_backup && ends_with(path, ".1767225600"));
    case platform_file_op::write:
      return g_plan.kind == fault::write && ++g_plan.writes == g_plan.nth;
    case platform_file_op::flush:
      return g_plan.kind == fault::flush && ++g_plan.flushes == g_plan.nth;
    case platform_file_op::close:
      return g_plan.kind == fault::close && ++g_plan.closes == g_plan.nth;
    case platform_file_op::read_back:
      // The bytes are changed before the read-back, and the read-back itself still succeeds for
      // damage rows, so it is the commit's own check that has to notice the change.
      if ((g_plan.kind == fault::damage_der_on_disk && ends_with(path, "textlane.crl.tmp")) ||
          (g_plan.kind == fault::damage_pem_on_disk && ends_with(path, "textlane.crl.pem.tmp"))) {
        g_plan.other_writer_got_in = damage(path);
      }
      return (g_plan.kind == fault::read_back_der && ends_with(path, "textlane.crl.tmp")) ||
             (g_plan.kind == fault::read_back_pem && ends_with(path, "textlane.crl.pem.tmp")) ||
             (g_plan.kind == fault::read_back_copy && ends_with(path, "textlane-1767225600.crl"));
    case platform_file_op::open_for_reading:
    case platform_file_op::hold:
    case platform_file_op::rename:
      return (g_plan.kind == fault::rename_der && ends_with(path, "textlane.crl.tmp")) ||
             (g_plan.kind == fault::rename_pem && ends_with(path, "textlane.crl.pem.tmp"));
    case platform_file_op::flush_folder:
      return g_plan.kind == fault::flush_folder;
    // Removals never fail here, so whatever a failed run leaves behind is down to the commit's own
    // cleanup.
    case platform_file_op::remove:
      return false;
  }
  return false;
}

// The step texts are encoded with CP1250 so they compare byte for byte with message_, which must
// start with the failing step's text.
const char* write_step() { return CP1250("Zápis seznamu zrušených certifikátů"); }
const char* check_step() { return CP1250("Kontrola zapsaného seznamu zrušených certifikátů"); }
const char* backup_step() { return CP1250("Záloha předchozího seznamu zrušených certifikátů"); }
const char* save_step() { return CP1250("Uložení seznamu zrušených certifikátů"); }

struct commit_row {
  const char* name;
  fault kind;
  int nth;
  const char* step;   // null: the revocation is published
  bool backups_kept;  // a new form had been put in place before the failure
};

// The rows are in commit order; nth counts writes, flushes and closes in turn: 1 and 2 are the DER
// and PEM temporaries, 3 and 4 are the backups, and 5 is the copy, which comes after both backups
// only when an earlier CRL exists.
static const commit_row kCommitRows[] = {
    {"no fault", fault::none, 0, nullptr, true},
    {"another instance keeps the folder", fault::lock_taken, 0, write_step(), false},
    {"the CRL folder cannot be made", fault::create_crl_folder, 0, write_step(), false},
    {"the DER temporary cannot be created", fault::open_der_temporary, 0, write_step(), false},
    {"the PEM temporary cannot be created", fault::open_pem_temporary, 0, write_step(), false},
    {"the DER temporary's write fails", fault::write, 1, write_step(), false},
    {"the PEM temporary's write fails", fault::write, 2, write_step(), false},
    {"the DER temporary's flush fails", fault::flush, 1, write_step(), false},
    {"the PEM temporary's flush fails", fault::flush, 2, write_step(), false},
    {"the DER temporary's close fails", fault::close, 1, write_step(), false},
    {"the PEM temporary's close fails", fault::close, 2, write_step(), false},
    {"the DER temporary cannot be read back", fault::read_back_der, 0, check_step(), false},
    {"the PEM temporary cannot be read back", fault::read_back_pem, 0, check_step(), false},
    {"the DER temporary changed on the disk", fault::damage_der_on_disk, 0, check_step(), false},
    {"the PEM temporary changed on the disk", fault::damage_pem_on_disk, 0, check_step(), false},
    {"a backup cannot be created", fault::open_backup, 0, backup_step(), false},
    {"the DER backup's write fails", fault::write, 3, backup_step(), false},
    {"the PEM backup's write fails", fault::write, 4, backup_step(), false},
    {"the DER backup's flush fails", fault::flush, 3, backup_step(), false},
    {"the PEM backup's close fails", fault::close, 4, backup_step(), false},
    {"the DER form cannot take its name", fault::rename_der, 0, save_step(), false},
    {"the PEM form cannot take its name: the DER form is put back", fault::rename_pem, 0,
     save_step(), true},
    // The copy is written once both forms are in place: its failure puts both back.
    {"the copy cannot be created", fault::open_copy, 0, write_step(), true},
    {"the copy's write fails", fault::write, 5, write_step(), true},
    {"the copy's flush fails", fault::flush, 5, write_step(), true},
    {"the copy cannot be read back", fault::read_back_copy, 0, check_step(), true},
    {"the folder cannot be flushed: both forms are put back", fault::flush_folder, 0, save_step(),
     true},
};

// False for a change of the disk's bytes that could not get in: the commit then succeeds.
bool landed(const commit_row& row) {
  // If the file could not be opened for damage, that row behaves like "no fault" and is expected
  // to publish.
  const bool changes_the_disk =
      row.kind == fault::damage_der_on_disk || row.kind == fault::damage_pem_on_disk;
  return !changes_the_disk || g_plan.other_writer_got_in;
}

class CrlCommitTest : public testing::Test {
 protected:
  // Serial 0ABC is valid from NOW - YEAR to NOW + 9 * YEAR, so revoking it at NOW has a current
  // certificate to act on.
  void SetUp() override {
    client_certificate_order order;
    order.serial_hex = "0ABC";
    order.not_before = NOW - YEAR;
    order.not_after = NOW + 9 * YEAR;
    folder_.add_certificate(order);
  }
  // The hook is cleared here as well, so a test that stops early cannot leave faults in place for
  // the next test.
  void TearDown() override { platform_set_fault_hook(nullptr); }

  // Every record writes into the fixture's buffers, so message_ always holds the latest failure's
  // text.
  gen_error error() { return gen_error{message_, details_}; }

  // The map goes from file name to contents and stays empty when there is no CRL folder at all.
  std::map<std::string, std::string> crl_files() const {
    std::map<std::string, std::string> files;
    if (fs::exists(folder_.crl_folder())) {
      for (const std::string& name : folder_entries(folder_.crl_folder())) {
        files[name] = read_file(folder_.crl_folder() / name);
      }
    }
    return files;
  }

  // The plan and its counters are reset for each row, and the hook is installed only around
  // revoke_certificate, so the earlier publication runs without faults.
  revocation_result revoke_under(const commit_row& row, written_files* out_published) {
    g_plan = fault_plan{row.kind, row.nth};
    platform_set_fault_hook(inject_fault);
    gen_error record = error();
    const revocation_result result =
        revoke_certificate(folder_.location(), "0ABC", revocation_reason::key_compromise, false,
                           REGISTER_CRL_DAYS, NOW, out_published, &record);
    platform_set_fault_hook(nullptr);
    return result;
  }

  register_folder folder_{NOW};
  char message_[GEN_ERROR_MESSAGE_SIZE] = "";
  char details_[GEN_ERROR_DETAILS_SIZE] = "";
};

TEST_F(CrlCommitTest, AFailureAtAnyStepKeepsTheEarlierCrlAndLeavesNothingOfItsOwn) {
  for (const commit_row& row : kCommitRows) {
    SCOPED_TRACE(row.name);
    // The earlier CRL is published at NOW - DAY, so its copy has a name that differs from kCopy,
    // which belongs to this commit.
    fs::remove_all(folder_.crl_folder());
    written_files ignored;
    gen_error record = error();
    ASSERT_TRUE(publish_crl(folder_.location(), 30, NOW - DAY, &ignored, &record)) << message_;
    const std::map<std::string, std::string> earlier = crl_files();
    // The earlier publication leaves three files: the DER form, the PEM form, and the copy.
    ASSERT_EQ(earlier.size(), 3u);  // both forms and the copy

    written_files published;
    const revocation_result result = revoke_under(row, &published);
    const std::map<std::string, std::string> after = crl_files();
    // On success there are six files: the two new forms, the new copy, the earlier copy, and the
    // two backups of the earlier forms.
    if (row.step == nullptr || !landed(row)) {
      ASSERT_EQ(result, revocation_result::revoked) << message_;
      EXPECT_EQ(published.size(), 2u);
      EXPECT_EQ(after.at(kDerBackup), earlier.at("textlane.crl"));
      EXPECT_EQ(after.at(kPemBackup), earlier.at("textlane.crl.pem"));
      const x509_crl_ptr crl = read_der_crl(folder_.crl_der());
      ASSERT_TRUE(crl);
      // Exactly one entry is revoked, the certificate 0ABC.
      EXPECT_EQ(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(crl.get())), 1);
      EXPECT_EQ(after.at(kCopy), after.at("textlane.crl"));
      EXPECT_EQ(after.size(), 6u);
      continue;
    }
    EXPECT_EQ(result, revocation_result::failed);
    // rfind with position 0 returns 0 only when message_ begins with the step's text.
    EXPECT_EQ(std::string(message_).rfind(row.step, 0), 0u) << message_;
    EXPECT_TRUE(published.empty());
    std::map<std::string, std::string> expected = earlier;
    // In this case the new forms were already in place and have been put back; the backups of the
    // earlier forms stay, so five files are expected.
    if (row.backups_kept) {
      expected[kDerBackup] = earlier.at("textlane.crl");
      expected[kPemBackup] = earlier.at("textlane.crl.pem");
    }
    EXPECT_EQ(after, expected);
  }
}

TEST_F(CrlCommitTest, AFailedFirstPublicationLeavesNoCrl) {
  for (const commit_row& row : kCommitRows) {
    // Without an earlier CRL there is nothing to back up.
    if (row.kind == fault::open_backup || (row.nth > 2)) {
      continue;
    }
    SCOPED_TRACE(row.name);
    fs::remove_all(folder_.crl_folder());
    written_files published;
    const revocation_result result = revoke_under(row, &published);
    const std::map<std::string, std::string> after = crl_files();
    if (row.step == nullptr || !landed(row)) {
      ASSERT_EQ(result, revocation_result::revoked) << message_;
      // A first publication that succeeds leaves three files: the DER form, the PEM form, and the
      // copy.
      EXPECT_EQ(after.size(), 3u);
      EXPECT_EQ(after.at(kCopy), after.at("textlane.crl"));
      continue;
    }
    EXPECT_EQ(result, revocation_result::failed);
    EXPECT_EQ(std::string(message_).rfind(row.step, 0), 0u) << message_;
    // A failed first publication must leave the CRL folder empty or absent; the first name is
    // printed only when the check fails, which means the map is not empty.
    EXPECT_TRUE(after.empty()) << after.begin()->first;
  }
}

// The first publication writes three files; the second adds the backups .NOW and the copy -2; the
// third adds the backups .NOW-2 and the copy -3, for nine files in all.
TEST_F(CrlCommitTest, BackupsWithinOneSecondTakeTheNextFreeName) {
  written_files published;
  gen_error record = error();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(publish_crl(folder_.location(), 30, NOW, &published, &record)) << message_;
  }
  const std::map<std::string, std::string> files = crl_files();
  EXPECT_EQ(files.size(), 9u);
  EXPECT_EQ(files.count(kCopy), 1u);
  EXPECT_EQ(files.count("textlane-1767225600-2.crl"), 1u);
  EXPECT_EQ(files.count("textlane-1767225600-3.crl"), 1u);
  EXPECT_EQ(files.count(kDerBackup), 1u);
  EXPECT_EQ(files.count(kDerBackup + "-2"), 1u);
  EXPECT_EQ(files.count(kPemBackup + "-2"), 1u);
  const x509_crl_ptr crl = read_der_crl(folder_.crl_der());
  ASSERT_TRUE(crl);
  const x509_crl_ptr second = read_der_crl(folder_.crl_folder() / (kDerBackup + "-2"));
  ASSERT_TRUE(second);
  // The -2 backup holds the second publication's CRL, and its extension count is compared with the
  // current CRL's.
  EXPECT_EQ(X509_CRL_get_ext_count(second.get()), X509_CRL_get_ext_count(crl.get()));
}

// A second instance holds the output folder (the lock issuance takes) for longer than the wait.
TEST_F(CrlCommitTest, ASecondInstanceHoldingTheFolderMakesTheCommitWaitThenFail) {
  // The holder takes the lock with a wait of zero and sets held; the main thread waits for held so
  // the commit starts only once the folder is already taken.
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    platform_folder_lock* lock = platform_lock_folder(folder_.location().output_folder, 0);
    held = lock != nullptr;
    while (!release) {
      std::this_thread::yield();
    }
    platform_unlock_folder(lock);
  });
  while (!held) {
    std::this_thread::yield();
  }
  written_files published;
  gen_error record = error();
  // The holder keeps the lock through the whole wait, so publish_crl gives up with the write
  // step's message.
  EXPECT_FALSE(publish_crl(folder_.location(), 30, NOW, &published, &record));
  release = true;
  holder.join();
  EXPECT_EQ(std::string(message_),
            std::string(write_step()) +
                CP1250(" (výstupní složku právě používá jiná instance programu)"));
  // The failed attempt did not even create the CRL folder.
  EXPECT_FALSE(fs::exists(folder_.crl_folder()));
  // Once the holder has let go, publishing succeeds, so the failed attempt left nothing behind
  // that blocks the next one.
  ASSERT_TRUE(publish_crl(folder_.location(), 30, NOW, &published, &record)) << message_;
}

// A recovery from a CRL that starts a year ahead keeps its CRL under that CRL's time as well, once
// both forms are in place: should that copy fail, both forms are put back and only the backups
// stay, as for any copy.
TEST_F(CrlCommitTest, ARecoveryKeepsItsCrlUnderTheFutureTimeOrPutsBothFormsBack) {
  // The recovered copy is named for NOW + YEAR with "-2", because the earlier publication's copy
  // already holds the bare name.
  const std::string recovered_copy = "textlane-1798761600-2.crl";
  struct recovery_row {
    const char* name;
    fault kind;
    const char* step;  // null: recovered
  };
  static const recovery_row kRows[] = {
      {"no fault", fault::none, nullptr},
      {"the copy under the future time cannot be created", fault::open_recovered_copy,
       write_step()},
      {"the folder cannot be flushed", fault::flush_folder, save_step()},
  };
  for (const recovery_row& row : kRows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder_.crl_folder());
    written_files published;
    gen_error record = error();
    // The earlier CRL is published a year ahead of the recovery time NOW.
    ASSERT_TRUE(publish_crl(folder_.location(), 30, NOW + YEAR, &published, &record)) << message_;
    const std::map<std::string, std::string> earlier = crl_files();
    ASSERT_EQ(earlier.size(), 3u);

    published.clear();
    g_plan = fault_plan{row.kind, 0};
    platform_set_fault_hook(inject_fault);
    const bool recovered = recover_crl(folder_.location(), 30, NOW, &published, &record);
    platform_set_fault_hook(nullptr);
    const std::map<std::string, std::string> after = crl_files();
    if (row.step == nullptr) {
      ASSERT_TRUE(recovered) << message_;
      // Seven files result: the two forms, the two backups, the earlier copy, kCopy, and the copy
      // under NOW + YEAR.
      EXPECT_EQ(after.size(), 7u);
      EXPECT_EQ(after.at(kDerBackup), earlier.at("textlane.crl"));
      EXPECT_EQ(after.at(kCopy), after.at("textlane.crl"));
      EXPECT_EQ(after.at(recovered_copy), after.at("textlane.crl"));
      continue;
    }
    EXPECT_FALSE(recovered);
    EXPECT_EQ(std::string(message_).rfind(row.step, 0), 0u) << message_;
    EXPECT_TRUE(published.empty());
    std::map<std::string, std::string> expected = earlier;
    // Both failure rows come after the new forms were put in place, so both forms are put back and
    // both backups stay.
    expected[kDerBackup] = earlier.at("textlane.crl");
    expected[kPemBackup] = earlier.at("textlane.crl.pem");
    EXPECT_EQ(after, expected);
  }
}

// Something at the lock file's name that is no lock file of ours: the register says so in the
// words issuance uses, names the file and the way out, and publishes nothing.
TEST_F(CrlCommitTest, ALockFileThatIsNotOursIsNamedWithTheWayOut) {
  // The lock file sits in the output folder, which is the same lock that issuance takes.
  const fs::path lock_file = fs::path(folder_.location().output_folder) / ".quillon-lock";
  write_file(lock_file, "not a lock");
  written_files published;
  gen_error record = error();
  EXPECT_FALSE(publish_crl(folder_.location(), 30, NOW, &published, &record));
  EXPECT_EQ(std::string(message_),
            std::string(write_step()) + " (" + lock_file.string() +
                CP1250(" není zámkem tohoto programu (není prázdný); pokud neběží jiná instance "
                       "programu, smažte jej)"));
  EXPECT_FALSE(fs::exists(folder_.crl_folder()));
  // The file that is not the register's own lock keeps its contents.
  EXPECT_EQ(read_file(lock_file), "not a lock");
}

}  // namespace
