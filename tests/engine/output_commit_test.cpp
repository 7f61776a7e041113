#include "engine/output_commit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pkcs12.h>

#include "platform/cp1250.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/issuance_fixture.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;

// 2026-01-01 00:00:00 UTC, the commit time of every run here.
constexpr int64_t COMMIT_TIME = 1767225600;
const std::string kP12Backup = kP12 + ".1767225600";
const std::string kPemBackup = kPem + ".1767225600";
const std::string kBlocker = "a backup made in the same second";

enum class fault {
  none,
  open_pem,
  write_p12,
  write_pem,
  close_p12,
  close_pem,
  create_folder,
  back_up_p12,
  back_up_pem,
  rename_p12,
  rename_pem,
  hold_p12,
  hold_pem,
  flush_p12,
  flush_pem,
  flush_folder,
  lock_taken,
  damage_p12_on_disk,
  other_package_on_disk,
};

// The hook counts writes, flushes and closes: the .p12 temporary file is written first.
struct fault_plan {
  fault kind = fault::none;
  int writes = 0;
  int flushes = 0;
  int closes = 0;
  std::filesystem::path temporary_p12;
  bool other_writer_got_in = false;
};
fault_plan g_plan;

// Replaces the file's bytes as another process would; false when the system does not let it.
bool overwrite(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file.is_open()) {
    return false;
  }
  file << contents;
  file.close();
  return !file.fail();
}

// Just before the .p12 temporary file is read back, a fault of the disk or another writer
// changes its bytes there; true when the change got in.
bool change_temporary_p12(fault kind) {
  if (kind == fault::damage_p12_on_disk) {
    std::fstream file(g_plan.temporary_p12, std::ios::in | std::ios::out | std::ios::binary);
    if (!file.is_open()) {
      return false;
    }
    file.seekp(1000);
    file.put('\x5a');
    file.close();
    return !file.fail();
  }
  // A well-formed package under the same password, but with another key and certificate.
  const test_ca other = make_test_ca(COMMIT_TIME - ONE_DAY, COMMIT_TIME + ONE_YEAR, "other");
  PKCS12* package = PKCS12_create(p12_password, "other", other.key.get(), other.certificate.get(),
                                  nullptr, 0, 0, 0, 0, 0);
  unsigned char* der = nullptr;
  const int der_len = i2d_PKCS12(package, &der);
  const bool changed =
      overwrite(g_plan.temporary_p12,
                std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(der_len)));
  OPENSSL_free(der);
  PKCS12_free(package);
  return changed;
}

bool ends_with(const wchar_t* path, const std::string& suffix) {
  const std::wstring text = path;
  const std::wstring wide_suffix(suffix.begin(), suffix.end());
  return text.size() >= wide_suffix.size() &&
         text.compare(text.size() - wide_suffix.size(), wide_suffix.size(), wide_suffix) == 0;
}

bool inject_fault(platform_file_op op, const wchar_t* path) {
  switch (op) {
    case platform_file_op::open_for_writing:
      return g_plan.kind == fault::open_pem && ends_with(path, ".pem.tmp");
    case platform_file_op::write:
      ++g_plan.writes;
      return (g_plan.kind == fault::write_p12 && g_plan.writes == 1) ||
             (g_plan.kind == fault::write_pem && g_plan.writes == 2);
    case platform_file_op::open_for_reading:
      return false;
    case platform_file_op::read_back:
      if ((g_plan.kind == fault::damage_p12_on_disk ||
           g_plan.kind == fault::other_package_on_disk) &&
          ends_with(path, ".p12.tmp")) {
        g_plan.other_writer_got_in = change_temporary_p12(g_plan.kind);
      }
      return false;
    case platform_file_op::hold:
      return (g_plan.kind == fault::hold_p12 && ends_with(path, kP12)) ||
             (g_plan.kind == fault::hold_pem && ends_with(path, kPem));
    case platform_file_op::close:
      ++g_plan.closes;
      return (g_plan.kind == fault::close_p12 && g_plan.closes == 1) ||
             (g_plan.kind == fault::close_pem && g_plan.closes == 2);
    case platform_file_op::flush:
      ++g_plan.flushes;
      return (g_plan.kind == fault::flush_p12 && g_plan.flushes == 1) ||
             (g_plan.kind == fault::flush_pem && g_plan.flushes == 2);
    case platform_file_op::flush_folder:
      return g_plan.kind == fault::flush_folder;
    case platform_file_op::lock_folder:
      return g_plan.kind == fault::lock_taken;
    case platform_file_op::remove:
      return false;
    case platform_file_op::create_directory:
      return g_plan.kind == fault::create_folder;
    case platform_file_op::rename:
      return (g_plan.kind == fault::back_up_p12 && ends_with(path, kP12)) ||
             (g_plan.kind == fault::back_up_pem && ends_with(path, kPem)) ||
             (g_plan.kind == fault::rename_p12 && ends_with(path, ".p12.tmp")) ||
             (g_plan.kind == fault::rename_pem && ends_with(path, ".pem.tmp"));
  }
  return false;
}

// What a file in the output folder must hold afterwards.
enum class content { old_p12, old_pem, blocker, new_p12, new_pem };

struct commit_row {
  const char* name;
  bool old_files;       // an earlier run's pair at the final names
  bool blocked_backup;  // a file already under the .p12 backup name
  fault fault_kind;
  int result;
  std::string expected_message;          // "" after success
  std::map<std::string, content> files;  // the whole folder afterwards
  bool folder_exists;
  // The row's fault is another process writing our temporary file. Where the system shares that
  // file with nobody (Windows), the writer is refused and the run commits its own package.
  bool needs_other_writer = false;
};

std::string errno_text(int error) { return std::strerror(error); }

class OutputCommitTest : public IssuanceTest {
 protected:
  void TearDown() override { platform_set_fault_hook(nullptr); }

  void expect_files(const std::map<std::string, content>& files) {
    std::set<std::string> expected_names;
    for (const auto& [name, kind] : files) {
      expected_names.insert(name);
    }
    ASSERT_EQ(folder_entries(output_folder()), expected_names);
    for (const auto& [name, kind] : files) {
      SCOPED_TRACE(name);
      const std::string text = read_file(output_folder() / name);
      switch (kind) {
        case content::old_p12:
          EXPECT_EQ(text, kOldP12);
          break;
        case content::old_pem:
          EXPECT_EQ(text, kOldPem);
          break;
        case content::blocker:
          EXPECT_EQ(text, kBlocker);
          break;
        case content::new_p12:
          // DER: a SEQUENCE with a long length.
          EXPECT_GT(text.size(), 1000u);
          EXPECT_EQ(static_cast<unsigned char>(text[0]), 0x30);
          break;
        case content::new_pem:
          EXPECT_EQ(text.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
          break;
      }
    }
  }

  fixed_clock clock_{COMMIT_TIME};
};

// Several issuances: the suite name leaves them out of memcheck (tests/CMakeLists.txt).
using OutputCommitMultiIssuanceTest = OutputCommitTest;

TEST_F(OutputCommitMultiIssuanceTest, EachOutcomeLeavesExactlyTheFilesItNames) {
  const std::string p12_write = CP1250("Zápis souboru .p12");
  const std::string pem_write = CP1250("Zápis souboru .pem");
  const char* write_failed = CP1250("chyba zápisu souboru");
  const char* back_up_p12 = CP1250("Přejmenování existujícího souboru .p12");
  const char* back_up_pem = CP1250("Přejmenování existujícího souboru .pem");
  const char* store_p12 = CP1250("Uložení souboru .p12");
  const char* store_pem = CP1250("Uložení souboru .pem");
  const std::string denied = errno_text(EACCES);
  using c = content;
  const commit_row rows[] = {
      {"first run creates the folder", /*old_files=*/false, /*blocked_backup=*/false,
       /*fault_kind=*/fault::none, /*result=*/1, /*expected_message=*/"",
       /*files=*/{{kP12, c::new_p12}, {kPem, c::new_pem}}, /*folder_exists=*/true},
      {"second run keeps the first pair under backup names",
       true,
       false,
       fault::none,
       1,
       "",
       {{kP12, c::new_p12}, {kPem, c::new_pem}, {kP12Backup, c::old_p12}, {kPemBackup, c::old_pem}},
       true},
      {"backup name already taken",
       true,
       true,
       fault::none,
       0,
       with_detail(back_up_p12, errno_text(EEXIST)),
       {{kP12, c::old_p12}, {kPem, c::old_pem}, {kP12Backup, c::blocker}},
       true},
      {"folder cannot be created",
       false,
       false,
       fault::create_folder,
       0,
       CP1250("Vytvoření výstupního adresáře"),
       {},
       false},
      {"short write of the .p12",
       true,
       false,
       fault::write_p12,
       0,
       with_detail(p12_write.c_str(), write_failed),
       {{kP12, c::old_p12}, {kPem, c::old_pem}},
       true},
      {"short write of the .pem",
       true,
       false,
       fault::write_pem,
       0,
       with_detail(pem_write.c_str(), write_failed),
       {{kP12, c::old_p12}, {kPem, c::old_pem}},
       true},
      {"failed close of the .p12",
       false,
       false,
       fault::close_p12,
       0,
       with_detail(p12_write.c_str(), write_failed),
       {},
       true},
      {"failed close of the .pem",
       true,
       false,
       fault::close_pem,
       0,
       with_detail(pem_write.c_str(), write_failed),
       {{kP12, c::old_p12}, {kPem, c::old_pem}},
       true},
      {"the .pem cannot be opened",
       false,
       false,
       fault::open_pem,
       0,
       with_detail(pem_write.c_str(), denied),
       {},
       true},
      {"backup of the .p12 fails",
       true,
       false,
       fault::back_up_p12,
       0,
       with_detail(back_up_p12, denied),
       {{kP12, c::old_p12}, {kPem, c::old_pem}},
       true},
      {"backup of the .pem fails",
       true,
       false,
       fault::back_up_pem,
       0,
       with_detail(back_up_pem, denied),
       {{kPem, c::old_pem}, {kP12Backup, c::old_p12}},
       true},
      // Another process keeps an earlier file open without delete sharing past every retry:
      // both earlier files are held before either moves, so nothing has moved.
      {"the earlier .p12 stays held by another process",
       true,
       false,
       fault::hold_p12,
       0,
       with_detail(back_up_p12, denied),
       {{kP12, c::old_p12}, {kPem, c::old_pem}},
       true},
      {"the earlier .pem stays held by another process",
       true,
       false,
       fault::hold_pem,
       0,
       with_detail(back_up_pem, denied),
       {{kP12, c::old_p12}, {kPem, c::old_pem}},
       true},
      {"rename to the final .p12 fails",
       true,
       false,
       fault::rename_p12,
       0,
       with_detail(store_p12, denied),
       {{kP12Backup, c::old_p12}, {kPemBackup, c::old_pem}},
       true},
      {"rename to the final .pem fails and the new .p12 goes again",
       true,
       false,
       fault::rename_pem,
       0,
       with_detail(store_pem, denied),
       {{kP12Backup, c::old_p12}, {kPemBackup, c::old_pem}},
       true},
      {"rename to the final .pem fails in a fresh folder",
       false,
       false,
       fault::rename_pem,
       0,
       with_detail(store_pem, denied),
       {},
       true},
      // A flush that fails is a failed write: the disk may not hold the bytes.
      {"failed flush of the .p12",
       true,
       false,
       fault::flush_p12,
       0,
       with_detail(p12_write.c_str(), write_failed),
       {{kP12, c::old_p12}, {kPem, c::old_pem}},
       true},
      {"failed flush of the .pem",
       true,
       false,
       fault::flush_pem,
       0,
       with_detail(pem_write.c_str(), write_failed),
       {{kP12, c::old_p12}, {kPem, c::old_pem}},
       true},
      // The renames may not be on the disk: the new pair is taken back, the old stays backed up.
      {"failed flush of the folder after the renames",
       true,
       false,
       fault::flush_folder,
       0,
       with_detail(store_pem, errno_text(EIO)),
       {{kP12Backup, c::old_p12}, {kPemBackup, c::old_pem}},
       true},
      {"another instance keeps the folder locked",
       true,
       false,
       fault::lock_taken,
       0,
       with_detail(p12_write.c_str(),
                   CP1250("výstupní složku právě používá jiná instance programu")),
       {{kP12, c::old_p12}, {kPem, c::old_pem}},
       true},
      // What the disk gives back must open with the password and hold what was issued.
      {"the .p12 on the disk is damaged",
       true,
       false,
       fault::damage_p12_on_disk,
       0,
       with_detail(p12_write.c_str(), CP1250("zapsaný soubor nelze otevřít heslem")),
       {{kP12, c::old_p12}, {kPem, c::old_pem}},
       true,
       /*needs_other_writer=*/true},
      {"the .p12 on the disk holds another package under the same password",
       true,
       false,
       fault::other_package_on_disk,
       0,
       with_detail(p12_write.c_str(),
                   CP1250("zapsaný soubor neobsahuje vydaný klíč a certifikáty")),
       {{kP12, c::old_p12}, {kPem, c::old_pem}},
       true,
       /*needs_other_writer=*/true},
  };
  for (const commit_row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(output_folder());
    if (row.old_files) {
      fs::create_directory(output_folder());
      write_file(output_folder() / kP12, kOldP12);
      write_file(output_folder() / kPem, kOldPem);
    }
    if (row.blocked_backup) {
      write_file(output_folder() / kP12Backup, kBlocker);
    }
    g_plan = fault_plan{};
    g_plan.kind = row.fault_kind;
    g_plan.temporary_p12 = output_folder() / (kP12 + ".tmp");
    platform_set_fault_hook(inject_fault);
    std::fill(std::begin(p12_password), std::end(p12_password), 'X');
    const int result = issue();
    platform_set_fault_hook(nullptr);

    if (row.needs_other_writer && !g_plan.other_writer_got_in) {
      EXPECT_EQ(result, 1) << message();
      expect_files({{kP12, c::new_p12},
                    {kPem, c::new_pem},
                    {kP12Backup, c::old_p12},
                    {kPemBackup, c::old_pem}});
      continue;
    }
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(message(), row.expected_message);
    if (row.result == 1) {
      EXPECT_EQ(std::strlen(p12_password), 12u);
      const std::wstring expected_path =
          output_dir_ + PLATFORM_PATH_SEPARATOR + std::wstring(kP12.begin(), kP12.end());
      EXPECT_EQ(out_path(), expected_path);
    } else {
      EXPECT_TRUE(password_is_wiped());
      EXPECT_EQ(out_path(), L"");
    }
    if (row.folder_exists) {
      expect_files(row.files);
    } else {
      EXPECT_FALSE(fs::exists(output_folder()));
    }
  }
}

TEST_F(OutputCommitMultiIssuanceTest, APlainFileInPlaceOfTheFolderFailsAtTheFirstWrite) {
  write_file(output_folder(), kBlocker);
  // The system's own answer to locking a plain file as a folder, the first thing that meets it.
  errno = 0;
  platform_folder_lock* probe = platform_lock_folder(output_dir_.c_str(), 0);
  ASSERT_EQ(probe, nullptr);
  const std::string system_text = std::strerror(errno);

  EXPECT_EQ(issue(), 0);
  EXPECT_EQ(message(), with_detail(CP1250("Zápis souboru .p12"), system_text));
  EXPECT_EQ(read_file(output_folder()), kBlocker);
  EXPECT_EQ(folder_entries(folder_.path()),
            (std::set<std::string>{"cacert.dll", "cakey.dll", "cakey.pass", "Norvik Textlane"}));
  EXPECT_TRUE(password_is_wiped());
}

struct foreign_lock_row {
  const char* name;
  void (*plant)(const fs::path& lock_file);
  const char* what;  // how the message describes it
};

// Something at the lock file's name that is no lock file of ours fails every run at once: the
// message names it and the way out, and nothing in the folder is touched.
TEST_F(OutputCommitMultiIssuanceTest, ALockFileThatIsNotOursIsNamedWithTheWayOut) {
  static const foreign_lock_row kRows[] = {
      // A file with contents, which ours never has.
      {"a file with contents", [](const fs::path& lock_file) { write_file(lock_file, kBlocker); },
       CP1250("není prázdný")},
      // A folder: on Windows it used to be waited for as a holder.
      {"a folder", [](const fs::path& lock_file) { fs::create_directory(lock_file); },
       CP1250("je to složka")},
  };
  for (const foreign_lock_row& row : kRows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(output_folder());
    fs::create_directory(output_folder());
    write_file(output_folder() / kP12, kOldP12);
    write_file(output_folder() / kPem, kOldPem);
    const fs::path lock_file = output_folder() / ".quillon-lock";
    row.plant(lock_file);

    EXPECT_EQ(issue(), 0);
    EXPECT_EQ(message(),
              with_detail(CP1250("Zápis souboru .p12"),
                          lock_file.string() + CP1250(" není zámkem tohoto programu (") + row.what +
                              CP1250("); pokud neběží jiná instance programu, smažte jej")));
    EXPECT_TRUE(password_is_wiped());
    EXPECT_EQ(folder_entries(output_folder()),
              (std::set<std::string>{kP12, kPem, ".quillon-lock"}));
    EXPECT_EQ(read_file(output_folder() / kP12), kOldP12);
    EXPECT_EQ(read_file(output_folder() / kPem), kOldPem);
  }
}

// Which of our files cannot be taken back after a failure once they bear their final names.
std::set<std::string> g_stuck_files;
fault g_late_fault = fault::none;

bool fail_late_and_keep_stuck_files(platform_file_op op, const wchar_t* path) {
  switch (op) {
    case platform_file_op::rename:
      return g_late_fault == fault::rename_pem && ends_with(path, ".pem.tmp");
    case platform_file_op::flush_folder:
      return g_late_fault == fault::flush_folder;
    case platform_file_op::remove:
      for (const std::string& name : g_stuck_files) {
        if (ends_with(path, name)) {
          return true;
        }
      }
      return false;
    default:
      return false;
  }
}

struct withdraw_row {
  const char* name;
  fault late_fault;
  std::string step;
  std::set<std::string> stuck;  // also what stays under the final names afterwards
};

// Another process holding a published file, or a failing disk, can keep it from being deleted
// again; the operator, told that nothing was saved, must learn which file to delete.
TEST_F(OutputCommitMultiIssuanceTest, AFileThatCannotBeTakenBackIsNamedInTheDetails) {
  const withdraw_row rows[] = {
      {"the .pem cannot take its name, the .p12 stays", /*late_fault=*/fault::rename_pem,
       /*step=*/CP1250("Uložení souboru .pem"), /*stuck=*/{kP12}},
      {"the folder flush fails, both stay",
       fault::flush_folder,
       CP1250("Uložení souboru .pem"),
       {kP12, kPem}},
      // The check can fail: with every delete allowed nothing is named.
      {"the folder flush fails, both go", fault::flush_folder, CP1250("Uložení souboru .pem"), {}},
  };
  const char* left_behind = CP1250("Uložený soubor se nepodařilo odstranit, smažte jej: ");
  for (const withdraw_row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(output_folder());
    g_late_fault = row.late_fault;
    g_stuck_files = row.stuck;
    platform_set_fault_hook(fail_late_and_keep_stuck_files);
    EXPECT_EQ(issue(), 0);
    platform_set_fault_hook(nullptr);

    EXPECT_EQ(message().rfind(row.step, 0), 0u) << message();
    EXPECT_EQ(folder_entries(output_folder()), row.stuck);
    std::size_t named = 0;
    for (std::size_t at = details().find(left_behind); at != std::string::npos;
         at = details().find(left_behind, at + 1)) {
      ++named;
    }
    EXPECT_EQ(named, row.stuck.size()) << details();
    for (const std::string& name : row.stuck) {
      const std::string line =
          left_behind + (output_folder() / name).string() + " (" + errno_text(EACCES) + ")\r\n";
      EXPECT_NE(details().find(line), std::string::npos) << details();
    }
  }
}

struct length_row {
  const char* name;
  std::size_t folder_len;  // characters of the output folder path
  bool fits;
};

// The base name has 18 characters; final names add 1 + 4, temporary names 1 + 8.
static const length_row kLengthRows[] = {
    {"temporary paths of 259 characters", /*folder_len=*/232, /*fits=*/true},
    {"temporary paths of 260, final paths of 255", 233, false},
    {"temporary paths too long, final paths of exactly 259", 236, false},
    {"final paths of 260", 237, false},
};

TEST_F(OutputCommitMultiIssuanceTest, RefusesPathsBeyond259CharactersBeforeWritingAnything) {
  for (const length_row& row : kLengthRows) {
    SCOPED_TRACE(row.name);
    const std::wstring parent = folder_.wide() + PLATFORM_PATH_SEPARATOR;
    ASSERT_LT(parent.size(), row.folder_len);
    output_dir_ = parent + std::wstring(row.folder_len - parent.size(), L'n');
    ASSERT_EQ(output_dir_.size(), row.folder_len);
    const int result = issue();
    if (!row.fits) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(message(), CP1250("Cesta k výstupnímu souboru je příliš dlouhá"));
      EXPECT_FALSE(fs::exists(output_dir_));
      continue;
    }
    ASSERT_EQ(result, 1) << message();
    EXPECT_EQ(out_path(), output_dir_ + PLATFORM_PATH_SEPARATOR + L"TxlaneACME12345678.p12");
    EXPECT_EQ(folder_entries(output_dir_), (std::set<std::string>{kP12, kPem}));

    // The final paths have 255 characters, so their backup names are cut to 259.
    ASSERT_EQ(issue(), 1) << message();
    EXPECT_EQ(folder_entries(output_dir_),
              (std::set<std::string>{kP12, kPem, kP12 + ".176", kPem + ".176"}));
    fs::remove_all(output_dir_);
  }
}

}  // namespace

namespace {

// Every file operation of a run, in order; writes, flushes and closes belong to the file opened
// last.
std::vector<std::string> g_operations;
std::string g_open_file;

std::string file_name(const wchar_t* path) {
  const std::wstring text = path;
  const std::wstring name = text.substr(text.find_last_of(PLATFORM_PATH_SEPARATOR) + 1);
  return std::string(name.begin(), name.end());
}

bool record_operation(platform_file_op op, const wchar_t* path) {
  switch (op) {
    case platform_file_op::open_for_reading:
      g_operations.push_back("read " + file_name(path));
      break;
    case platform_file_op::open_for_writing:
      g_open_file = file_name(path);
      g_operations.push_back("open " + g_open_file);
      break;
    case platform_file_op::write:
      g_operations.push_back("write " + g_open_file);
      break;
    case platform_file_op::flush:
      g_operations.push_back("flush " + g_open_file);
      break;
    case platform_file_op::close:
      g_operations.push_back("close " + g_open_file);
      break;
    case platform_file_op::rename:
      g_operations.push_back("rename " + file_name(path));
      break;
    case platform_file_op::remove:
      g_operations.push_back("remove " + file_name(path));
      break;
    case platform_file_op::hold:
      g_operations.push_back("hold " + file_name(path));
      break;
    case platform_file_op::read_back:
      g_operations.push_back("read back " + file_name(path));
      break;
    case platform_file_op::create_directory:
      g_operations.push_back("create folder");
      break;
    case platform_file_op::flush_folder:
      g_operations.push_back("flush folder");
      break;
    case platform_file_op::lock_folder:
      g_operations.push_back("lock folder");
      break;
  }
  return false;
}

// Power loss cannot be made in a test; what makes a commit survive it is the order: each file's
// data on the disk before its name moves, the folder flushed after the last rename.
TEST_F(OutputCommitTest, DataReachesTheDiskBeforeTheNamesAndTheFolderAfterThem) {
  fs::create_directory(output_folder());
  write_file(output_folder() / kP12, kOldP12);
  write_file(output_folder() / kPem, kOldPem);
  g_operations.clear();
  platform_set_fault_hook(record_operation);
  ASSERT_EQ(issue(), 1) << message();
  platform_set_fault_hook(nullptr);

  const std::vector<std::string> expected = {
      "read cacert.dll",
      "read cakey.dll",
      "read cakey.pass",
      "create folder",
      "lock folder",
      // Leftovers of a crashed run give way first.
      "remove " + kP12 + ".tmp",
      "remove " + kPem + ".tmp",
      "open " + kP12 + ".tmp",
      "write " + kP12 + ".tmp",
      "flush " + kP12 + ".tmp",
      "close " + kP12 + ".tmp",
      "read back " + kP12 + ".tmp",
      "open " + kPem + ".tmp",
      "write " + kPem + ".tmp",
      "flush " + kPem + ".tmp",
      "close " + kPem + ".tmp",
      // Both earlier files are held before either moves.
      "hold " + kP12,
      "hold " + kPem,
      "rename " + kP12,
      "rename " + kPem,
      "rename " + kP12 + ".tmp",
      "rename " + kPem + ".tmp",
      "flush folder",
  };
  EXPECT_EQ(g_operations, expected);
}

}  // namespace
