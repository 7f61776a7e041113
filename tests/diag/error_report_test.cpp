/*
 * Tests write_error_report and write_report_file, which save a report named Quillon_error.txt into
 * a given folder and return the path they used. Non-empty details are written byte for byte. Empty
 * or null details give a short form: a time line and a "Chyba:" line holding the message. When the
 * given folder is empty, too long or missing its parent, or a write or close fails there, the
 * report goes to the temporary folder, which the fixture redirects into a scratch subfolder; if
 * that fails too, the result is an empty string. The fixture's destructor resets the clock and the
 * fault hook, so a test that stops early leaves neither installed.
 */
#include "diag/error_report.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/cp1250.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// 2024-03-05 14:07:09 UTC.
int64_t fixed_clock() { return 1709647629; }

std::string file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A one-character string of the platform's separator, so expected paths are built the same way on
// every platform.
std::string separator() { return std::string(1, static_cast<char>(PLATFORM_PATH_SEPARATOR)); }

// The narrow path that write_error_report returns for a report in `folder` (ASCII folders).
std::string report_path(const fs::path& folder) {
  // A plain narrow join, correct only for ASCII folders; PathInTheAnsiCodePage builds its expected
  // path by hand instead.
  return folder.string() + separator() + "Quillon_error.txt";
}

class ErrorReportTest : public testing::Test {
 protected:
  // temp_ is declared before temp_redirect_, so the path exists as a value before the redirect
  // takes it.
  ErrorReportTest() : temp_(scratch_.path() / "temp"), temp_redirect_(temp_) {
    fs::create_directory(temp_);
    output_ = scratch_.path() / "output";
    fs::create_directory(output_);
  }
  // Undoes a hook or clock that a test installed but did not reset, for example after a failed
  // ASSERT.
  ~ErrorReportTest() override {
    platform_set_fault_hook(nullptr);
    platform_set_clock(nullptr);
  }

  std::string write(const fs::path& folder, const char* message, const char* details) {
    return write_error_report(folder.wstring().c_str(), message, details);
  }

  scratch_folder scratch_;
  fs::path temp_;
  scoped_temp_folder temp_redirect_;
  fs::path output_;
};

struct details_row {
  const char* name;
  std::string details;
};

TEST_F(ErrorReportTest, DetailsAreWrittenByteForByte) {
  static const details_row kRows[] = {
      {"CR LF line ends", "Krok: CA\r\nChyba: x\r\n"},
      {"single LF line ends and no final line end", "line 1\nline 2\nline 3"},
      {"Czech text stays Windows-1250",
       CP1250("Čas: 2024-01-01 00:00:00\r\nKrok: Načtení klíče CA\r\n")},
      {"control characters", "\x01\x7F\t\x1B"},
  };
  // All rows write to the same file. A byte-for-byte match shows that no longer text from an
  // earlier row survived.
  for (const details_row& row : kRows) {
    SCOPED_TRACE(row.name);
    // The message is ignored whenever details are given.
    const std::string path = write(output_, "message is not used", row.details.c_str());
    EXPECT_EQ(path, report_path(output_));
    EXPECT_EQ(file_bytes(output_ / "Quillon_error.txt"), row.details);
  }
}

// The expected time is made with the same platform_localtime64, so the test holds in any local
// time zone.
TEST_F(ErrorReportTest, ShortFormWhenDetailsAreEmpty) {
  platform_set_clock(fixed_clock);
  std::tm local{};
  ASSERT_TRUE(platform_localtime64(fixed_clock(), &local));
  char when[64];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const std::string expected =
      "\xC8"
      "as: " +
      std::string(when) + "\r\nChyba: " + CP1250("Načtení certifikátu CA (soubor nenalezen)") +
      "\r\n";

  // An empty string and a null pointer both select the short form.
  for (const char* details : {"", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(details == nullptr ? "null details" : "empty details");
    const std::string path =
        write(output_, CP1250("Načtení certifikátu CA (soubor nenalezen)"), details);
    EXPECT_EQ(path, report_path(output_));
    EXPECT_EQ(file_bytes(output_ / "Quillon_error.txt"), expected);
  }
}

TEST_F(ErrorReportTest, ShortFormCarriesSecondsWithoutLocalTime) {
  // Far beyond any year that a local time can hold.
  platform_set_clock([]() -> int64_t { return INT64_MAX; });
  std::tm local{};
  // Checks the premise: if INT64_MAX could be converted, the fallback to raw seconds would not be
  // exercised.
  ASSERT_FALSE(platform_localtime64(INT64_MAX, &local));

  ASSERT_EQ(write(output_, "x", ""), report_path(output_));
  EXPECT_EQ(file_bytes(output_ / "Quillon_error.txt"),
            "\xC8"
            "as: 9223372036854775807\r\nChyba: x\r\n");
}

TEST_F(ErrorReportTest, EmptyFolderGoesToTheTemporaryFolder) {
  EXPECT_EQ(write_error_report(L"", "m", "details"), report_path(temp_));
  EXPECT_EQ(file_bytes(temp_ / "Quillon_error.txt"), "details");
  // Removed so that the second call's check cannot be met by the first call's file.
  fs::remove(temp_ / "Quillon_error.txt");

  EXPECT_EQ(write_error_report(nullptr, "m", "details"), report_path(temp_));
  EXPECT_EQ(file_bytes(temp_ / "Quillon_error.txt"), "details");
}

TEST_F(ErrorReportTest, ReplacesAnEarlierReport) {
  std::ofstream(output_ / "Quillon_error.txt", std::ios::binary)
      << "an earlier, much longer report that must not survive";
  // The earlier file is replaced, and the check on temp_ shows that the report did not fall back
  // there.
  ASSERT_EQ(write(output_, "m", "new"), report_path(output_));
  EXPECT_EQ(file_bytes(output_ / "Quillon_error.txt"), "new");
  EXPECT_EQ(folder_entries(temp_).size(), 0u);
}

TEST_F(ErrorReportTest, CreatesTheLastFolderLevel) {
  const fs::path folder = output_ / "Norvik Textlane";
  ASSERT_EQ(write(folder, "m", "details"), report_path(folder));
  EXPECT_EQ(file_bytes(folder / "Quillon_error.txt"), "details");
}

// Only the last level is created. With "missing" absent the write falls back to temp_, and neither
// level is made.
TEST_F(ErrorReportTest, MissingParentFolderGoesToTheTemporaryFolder) {
  const fs::path folder = output_ / "missing" / "Norvik Textlane";
  EXPECT_EQ(write(folder, "m", "details"), report_path(temp_));
  EXPECT_FALSE(fs::exists(output_ / "missing"));
  EXPECT_EQ(file_bytes(temp_ / "Quillon_error.txt"), "details");
}

TEST_F(ErrorReportTest, PathInTheAnsiCodePage) {
  // Built by hand: the standard library converts wide paths through the C locale here.
  const std::wstring folder = output_.wstring() + PLATFORM_PATH_SEPARATOR + L"V\u00FDstup";
  const std::string path = write_error_report(folder.c_str(), "m", "details");
  // The returned narrow path holds the folder's letter as the single byte 0xFD, while the file on
  // disk is found under its UTF-8 name.
  EXPECT_EQ(path, output_.string() + separator() + "V\xFDstup" + separator() + "Quillon_error.txt");
  EXPECT_EQ(file_bytes(output_ / fs::u8path(u8"V\u00FDstup") / "Quillon_error.txt"), "details");
}

struct length_row {
  const char* name;
  std::size_t path_len;  // folder, separator and file name together
  bool used;
};

TEST_F(ErrorReportTest, JoinedPathOfAtMost259Characters) {
  static const length_row kRows[] = {
      {"258 characters", 258, true},
      {"259 characters", 259, true},
      {"260 characters", 260, false},
      {"261 characters", 261, false},
  };
  // The output folder, two separators and the 17 characters of "Quillon_error.txt". With a 40-unit
  // output_, fixed_len is 59, and the 259 row uses 200 'f's.
  const std::size_t fixed_len = output_.wstring().size() + 1 + 1 + 17;
  for (const length_row& row : kRows) {
    SCOPED_TRACE(row.name);
    ASSERT_GT(row.path_len, fixed_len);
    const fs::path folder = output_ / std::string(row.path_len - fixed_len, 'f');
    ASSERT_EQ((folder / "Quillon_error.txt").wstring().size(), row.path_len);

    // The row name serves as the details, so each row's file can be told apart.
    const std::string path = write(folder, "m", row.name);
    if (row.used) {
      EXPECT_EQ(path, report_path(folder));
      EXPECT_EQ(file_bytes(folder / "Quillon_error.txt"), row.name);
    } else {
      EXPECT_EQ(path, report_path(temp_));
      EXPECT_EQ(file_bytes(temp_ / "Quillon_error.txt"), row.name);
      // A refused folder is not created.
      EXPECT_FALSE(fs::exists(folder));
    }
  }
}

TEST_F(ErrorReportTest, TemporaryFolderTooLongGivesNoReport) {
  // The temporary folder itself needs 260 units or more; it is never created.
  const fs::path long_temp = scratch_.path() / std::string(250, 't') / std::string(30, 't');
  const scoped_temp_folder redirect(long_temp);
  // GetTempPathW gives 0 for a folder past MAX_PATH; the POSIX side gives the size needed.
  wchar_t probe[PLATFORM_PATH_SIZE];
  // Checks the premise on this platform: the probe reports either no folder or one that does not
  // fit.
  const std::size_t probe_len = platform_temp_folder(probe, PLATFORM_PATH_SIZE);
  ASSERT_TRUE(probe_len == 0 || probe_len >= PLATFORM_PATH_SIZE) << probe_len;

  // An empty folder and no usable temporary folder leave nowhere to write, so the path is empty.
  EXPECT_EQ(write_error_report(L"", "m", "details"), "");
}

// Fault hooks see no test object: each counts its calls here.
int g_writes_seen = 0;
int g_closes_seen = 0;

// The post-increment lets only the first write see 0 and fail. The given folder fails, and the
// retry in the temporary folder succeeds.
bool fail_first_write(platform_file_op op, const wchar_t*) {
  return op == platform_file_op::write && g_writes_seen++ == 0;
}
bool fail_first_close(platform_file_op op, const wchar_t*) {
  return op == platform_file_op::close && g_closes_seen++ == 0;
}
// Every write fails, so both the given and the temporary folder fail and no path comes back.
bool fail_every_write(platform_file_op op, const wchar_t*) { return op == platform_file_op::write; }
bool fail_every_close(platform_file_op op, const wchar_t*) { return op == platform_file_op::close; }

struct fault_row {
  const char* name;
  platform_fault_hook hook;
  bool temp_used;
};

TEST_F(ErrorReportTest, FailedWriteOrCloseLeavesNoFile) {
  static const fault_row kRows[] = {
      {"short write in the given folder", fail_first_write, true},
      {"failed close in the given folder", fail_first_close, true},
      {"every write fails", fail_every_write, false},
      {"every close fails", fail_every_close, false},
  };
  for (const fault_row& row : kRows) {
    SCOPED_TRACE(row.name);
    g_writes_seen = 0;
    g_closes_seen = 0;
    platform_set_fault_hook(row.hook);
    const std::string path = write(output_, "m", "details that must not be half written");
    platform_set_fault_hook(nullptr);

    // In every row, no partly written or unclosed file remains in the given folder.
    EXPECT_EQ(folder_entries(output_).size(), 0u);
    if (row.temp_used) {
      EXPECT_EQ(path, report_path(temp_));
      EXPECT_EQ(file_bytes(temp_ / "Quillon_error.txt"), "details that must not be half written");
      // Removed so the next row starts with an empty temporary folder.
      fs::remove(temp_ / "Quillon_error.txt");
    } else {
      EXPECT_EQ(path, "");
      EXPECT_EQ(folder_entries(temp_).size(), 0u);
    }
  }
}

// write_report_file has no temporary fallback: an empty or null folder just returns false.
TEST(WriteReportFile, RefusesAnEmptyFolder) {
  wchar_t path[PLATFORM_PATH_SIZE] = L"";
  EXPECT_FALSE(write_report_file(L"", "text", path));
  EXPECT_FALSE(write_report_file(nullptr, "text", path));
}

TEST(WriteReportFile, FillsThePath) {
  scratch_folder scratch;
  wchar_t path[PLATFORM_PATH_SIZE] = L"";
  ASSERT_TRUE(write_report_file(scratch.wide().c_str(), "text", path));
  // The buffer receives the folder, a separator and the file name joined.
  EXPECT_EQ(std::wstring(path), scratch.wide() + PLATFORM_PATH_SEPARATOR + L"Quillon_error.txt");
  EXPECT_EQ(file_bytes(path), "text");
}

}  // namespace
