// What only Windows shows of the commit: another process holding an earlier file or the folder's
// lock file open, writers kept out of our file between its check and its rename, 8.3 names.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/cp1250.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/issuance_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t COMMIT_TIME = 1767225600;
const std::string kP12Backup = kP12 + ".1767225600";
const std::string kPemBackup = kPem + ".1767225600";

// Until its standard input ends.
constexpr DWORD HOLD_UNTIL_RELEASED = 0;

// hold_file, started beside this program, holding one file as another process does.
class held_by_other_process {
 public:
  held_by_other_process(const std::wstring& path, DWORD hold_ms) {
    wchar_t program[PLATFORM_PATH_SIZE];
    if (!platform_executable_path(program, PLATFORM_PATH_SIZE)) {
      return;
    }
    const std::wstring helper = (fs::path(program).parent_path() / "hold_file.exe").wstring();
    std::wstring command =
        L"\"" + helper + L"\" \"" + path + L"\" " + std::to_wstring(static_cast<unsigned>(hold_ms));
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE child_input = nullptr;
    HANDLE child_output = nullptr;
    if (!CreatePipe(&child_input, &to_child_, &inherited, 0) ||
        !CreatePipe(&from_child_, &child_output, &inherited, 0)) {
      return;
    }
    SetHandleInformation(to_child_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_child_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input;
    startup.hStdOutput = child_output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process_) != 0;
    CloseHandle(child_input);
    CloseHandle(child_output);
    char line[8] = {};
    DWORD got = 0;
    holding_ = started && ReadFile(from_child_, line, 5, &got, nullptr) && got == 5 &&
               std::string(line, 4) == "held";
  }

  ~held_by_other_process() {
    CloseHandle(to_child_);
    if (process_.hProcess != nullptr) {
      WaitForSingleObject(process_.hProcess, INFINITE);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(from_child_);
  }

  held_by_other_process(const held_by_other_process&) = delete;
  held_by_other_process& operator=(const held_by_other_process&) = delete;

  bool holding() const { return holding_; }

 private:
  PROCESS_INFORMATION process_{};
  HANDLE to_child_ = nullptr;
  HANDLE from_child_ = nullptr;
  bool holding_ = false;
};

// The hold starts when the commit turns to the earlier file, as a scanner's would that opened it
// a moment before.
struct hold_plan {
  std::string name;
  std::wstring path;
  DWORD hold_ms = 0;
  std::unique_ptr<held_by_other_process> holder;
};
hold_plan g_hold;

bool start_hold_at_earlier_file(platform_file_op op, const wchar_t* path) {
  const std::wstring name(g_hold.name.begin(), g_hold.name.end());
  const std::wstring text = path != nullptr ? path : L"";
  if (op == platform_file_op::hold && g_hold.holder == nullptr && text.size() >= name.size() &&
      text.compare(text.size() - name.size(), name.size(), name) == 0) {
    g_hold.holder = std::make_unique<held_by_other_process>(g_hold.path, g_hold.hold_ms);
  }
  return false;
}

struct sharing_row {
  const char* name;
  std::string held;  // the earlier file another process holds
  DWORD hold_ms;
  int result;
  std::string message;                // "" after success
  std::map<std::string, bool> files;  // the whole folder afterwards: name, holds old contents
};

class OutputCommitWin32Test : public IssuanceTest {
 protected:
  void TearDown() override {
    platform_set_fault_hook(nullptr);
    g_hold.holder.reset();
  }

  fixed_clock clock_{COMMIT_TIME};
};

// Several issuances.
using OutputCommitWin32MultiIssuanceTest = OutputCommitWin32Test;

TEST_F(OutputCommitWin32MultiIssuanceTest,
       AnotherProcessHoldingAnEarlierFileIsWaitedOutOrStopsAll) {
  const std::string denied = std::strerror(EACCES);
  const sharing_row rows[] = {
      // A scan of a moment, as an antivirus makes of a file just written.
      {"earlier .p12 held for 200 ms", kP12, /*hold_ms=*/200, /*result=*/1, /*message=*/"",
       /*files=*/{{kP12, false}, {kPem, false}, {kP12Backup, true}, {kPemBackup, true}}},
      {"earlier .pem held for 200 ms",
       kPem,
       200,
       1,
       "",
       {{kP12, false}, {kPem, false}, {kP12Backup, true}, {kPemBackup, true}}},
      // Held past every retry: the run fails before anything has moved.
      {"earlier .p12 held throughout",
       kP12,
       HOLD_UNTIL_RELEASED,
       0,
       with_detail(CP1250("Přejmenování existujícího souboru .p12"), denied),
       {{kP12, true}, {kPem, true}}},
      {"earlier .pem held throughout",
       kPem,
       HOLD_UNTIL_RELEASED,
       0,
       with_detail(CP1250("Přejmenování existujícího souboru .pem"), denied),
       {{kP12, true}, {kPem, true}}},
  };
  for (const sharing_row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(output_folder());
    fs::create_directory(output_folder());
    write_file(output_folder() / kP12, kOldP12);
    write_file(output_folder() / kPem, kOldPem);
    g_hold.name = row.held;
    g_hold.path = (output_folder() / row.held).wstring();
    g_hold.hold_ms = row.hold_ms;
    platform_set_fault_hook(start_hold_at_earlier_file);
    const int result = issue();
    platform_set_fault_hook(nullptr);
    ASSERT_NE(g_hold.holder, nullptr);
    EXPECT_TRUE(g_hold.holder->holding());
    g_hold.holder.reset();

    EXPECT_EQ(result, row.result) << message();
    EXPECT_EQ(message(), row.message);
    std::set<std::string> names;
    for (const auto& [name, old] : row.files) {
      names.insert(name);
      const std::string contents = read_file(output_folder() / name);
      if (old) {
        EXPECT_TRUE(contents == kOldP12 || contents == kOldPem) << name;
      } else {
        EXPECT_TRUE(contents != kOldP12 && contents != kOldPem && !contents.empty()) << name;
      }
    }
    EXPECT_EQ(folder_entries(output_folder()), names);
  }
}

// Another process, of another session or another machine, holds the output folder's lock file
// open as the commit turns to take it.
bool start_hold_at_lock(platform_file_op op, const wchar_t*) {
  if (op == platform_file_op::lock_folder && g_hold.holder == nullptr) {
    g_hold.holder = std::make_unique<held_by_other_process>(g_hold.path, g_hold.hold_ms);
  }
  return false;
}

TEST_F(OutputCommitWin32MultiIssuanceTest, AnotherProcessHoldingTheLockFileIsWaitedForOrStopsAll) {
  const std::string lock_name = ".quillon-lock";
  const sharing_row rows[] = {
      // Another commit of a moment: waited for, then the lock file goes with our run.
      {"held for 200 ms", lock_name, /*hold_ms=*/200, /*result=*/1, /*message=*/"",
       /*files=*/{{kP12, false}, {kPem, false}, {kP12Backup, true}, {kPemBackup, true}}},
      // Held past the wait: the run fails before anything is written or moved.
      {"held throughout",
       lock_name,
       HOLD_UNTIL_RELEASED,
       0,
       with_detail(CP1250("Zápis souboru .p12"),
                   CP1250("výstupní složku právě používá jiná instance programu")),
       {{kP12, true}, {kPem, true}}},
  };
  for (const sharing_row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(output_folder());
    fs::create_directory(output_folder());
    write_file(output_folder() / kP12, kOldP12);
    write_file(output_folder() / kPem, kOldPem);
    write_file(output_folder() / lock_name, "");
    g_hold.path = (output_folder() / lock_name).wstring();
    g_hold.hold_ms = row.hold_ms;
    platform_set_fault_hook(start_hold_at_lock);
    const int result = issue();
    platform_set_fault_hook(nullptr);
    ASSERT_NE(g_hold.holder, nullptr);
    EXPECT_TRUE(g_hold.holder->holding());
    g_hold.holder.reset();

    EXPECT_EQ(result, row.result) << message();
    EXPECT_EQ(message(), row.message);
    std::set<std::string> names;
    for (const auto& [name, old] : row.files) {
      names.insert(name);
      const std::string contents = read_file(output_folder() / name);
      if (old) {
        EXPECT_TRUE(contents == kOldP12 || contents == kOldPem) << name;
      } else {
        EXPECT_TRUE(contents != kOldP12 && contents != kOldPem && !contents.empty()) << name;
      }
    }
    if (row.result == 0) {
      names.insert(lock_name);  // the holder's, untouched
    }
    EXPECT_EQ(folder_entries(output_folder()), names);
  }
}

// An empty lock file marked read-only (by an operator, a restore or a sync client) could never be
// taken: every run fails at once, naming it and the way out, and leaves the folder as it was.
TEST_F(OutputCommitWin32Test, AReadOnlyLockFileIsNamedWithTheWayOut) {
  fs::create_directory(output_folder());
  write_file(output_folder() / kP12, kOldP12);
  write_file(output_folder() / kPem, kOldPem);
  const fs::path lock_file = output_folder() / ".quillon-lock";
  write_file(lock_file, "");
  ASSERT_TRUE(SetFileAttributesW(lock_file.c_str(), FILE_ATTRIBUTE_READONLY));

  EXPECT_EQ(issue(), 0);
  EXPECT_EQ(message(),
            with_detail(CP1250("Zápis souboru .p12"),
                        lock_file.string() +
                            CP1250(" není zámkem tohoto programu (je jen pro čtení); pokud neběží "
                                   "jiná instance programu, smažte jej")));
  EXPECT_TRUE(password_is_wiped());
  EXPECT_EQ(folder_entries(output_folder()), (std::set<std::string>{kP12, kPem, ".quillon-lock"}));
  EXPECT_EQ(read_file(output_folder() / kP12), kOldP12);
  EXPECT_EQ(read_file(output_folder() / kPem), kOldPem);
  EXPECT_NE(GetFileAttributesW(lock_file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  SetFileAttributesW(lock_file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// From its creation to the end of the run our .p12 is open without sharing: nobody can write
// into it between the check of what it holds and its rename, nor after.
struct writer_row {
  const char* name;
  platform_file_op op;  // the commit's operation before which the writer tries
  std::string op_file;  // that operation's file
  std::string target;   // the file the writer opens
};

std::wstring g_writer_target;
platform_file_op g_writer_op;
std::wstring g_writer_op_file;
bool g_writer_tried = false;
DWORD g_writer_error = 0;

bool try_writing_into_our_file(platform_file_op op, const wchar_t* path) {
  const std::wstring text = path != nullptr ? path : L"";
  if (op == g_writer_op && text.size() >= g_writer_op_file.size() &&
      text.compare(text.size() - g_writer_op_file.size(), g_writer_op_file.size(),
                   g_writer_op_file) == 0) {
    const HANDLE file = CreateFileW(g_writer_target.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    g_writer_error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    g_writer_tried = true;
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
    }
  }
  return false;
}

TEST_F(OutputCommitWin32MultiIssuanceTest, NobodyWritesIntoOurP12FromItsCheckToTheEnd) {
  const writer_row rows[] = {
      {"before the read-back", platform_file_op::read_back, kP12 + ".tmp", kP12 + ".tmp"},
      {"before its rename", platform_file_op::rename, kP12 + ".tmp", kP12 + ".tmp"},
      // Published already, while the .pem takes its name.
      {"under its final name", platform_file_op::rename, kPem + ".tmp", kP12},
  };
  for (const writer_row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(output_folder());
    g_writer_target = (output_folder() / row.target).wstring();
    g_writer_op = row.op;
    g_writer_op_file = std::wstring(row.op_file.begin(), row.op_file.end());
    g_writer_tried = false;
    platform_set_fault_hook(try_writing_into_our_file);
    EXPECT_EQ(issue(), 1) << message();
    platform_set_fault_hook(nullptr);
    EXPECT_TRUE(g_writer_tried);
    EXPECT_EQ(g_writer_error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
}

// The names a volume with 8.3 names gives a long name: "TXLANE~1.P12" on C: of a real Windows.
// Wine makes short names of another form ("TXLA~GTD.P12"), which no name built as ours can be.
TEST_F(OutputCommitWin32Test, ANameThatIsAnotherCustomersShortNameIsRefusedBeforeAnyWork) {
  fs::create_directory(output_folder());
  const fs::path other_p12 = output_folder() / "TxlaneLongCompany12345678.p12";
  const fs::path other_pem = output_folder() / "TxlaneLongCompany12345678.pem";
  write_file(other_p12, kOldP12);
  write_file(other_pem, kOldPem);
  wchar_t short_path[PLATFORM_PATH_SIZE];
  const DWORD length =
      GetShortPathNameW(other_p12.wstring().c_str(), short_path, PLATFORM_PATH_SIZE);
  ASSERT_GT(length, 0u);
  const std::wstring short_base = fs::path(short_path).stem().wstring();
  const bool of_our_form =
      short_base.size() > 6 &&
      CompareStringOrdinal(short_base.c_str(), 6, L"Txlane", 6, TRUE) == CSTR_EQUAL;
  if (!of_our_form) {
    GTEST_SKIP() << "no short name of the form of ours here: " << fs::path(short_path).filename();
  }
  // "Txlane" + company + IČO: the rest of the short name is the company, the IČO is empty.
  const std::string company = fs::path(short_base.substr(6)).string();
  request_values values;
  values.company = company.c_str();
  values.ico = "";
  EXPECT_EQ(issue(values), 0);
  EXPECT_EQ(message(), with_detail(CP1250("Název výstupního souboru"),
                                   CP1250("název je krátkým názvem jiného souboru ve složce")));
  EXPECT_EQ(read_file(other_p12), kOldP12);
  EXPECT_EQ(read_file(other_pem), kOldPem);
  EXPECT_EQ(
      folder_entries(output_folder()),
      (std::set<std::string>{"TxlaneLongCompany12345678.p12", "TxlaneLongCompany12345678.pem"}));
}

}  // namespace
