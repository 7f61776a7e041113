// What only a POSIX system shows: symbolic links, the order of the temporary-folder variables,
// and a time zone set through TZ.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "diag/error_report.h"
#include "platform/test_seams.h"
#include "tests/support/scoped_environment_posix.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A report folder and a temporary folder of the test's own, with a link planted at the report path.
class ReportLinkTest : public testing::Test {
 protected:
  ReportLinkTest() : temp_(scratch_.path() / "temp"), output_(scratch_.path() / "output") {
    fs::create_directory(temp_);
    fs::create_directory(output_);
    redirect_ = std::make_unique<scoped_temp_folder>(temp_);
  }

  void plant_link_to(const fs::path& target) {
    fs::create_symlink(target, output_ / "Quillon_error.txt");
  }

  std::string write_report() {
    return write_error_report(output_.wstring().c_str(), "m", "report");
  }

  scratch_folder scratch_;
  fs::path temp_;
  fs::path output_;
  std::unique_ptr<scoped_temp_folder> redirect_;
};

TEST_F(ReportLinkTest, DoesNotFollowALinkAtTheReportPath) {
  // Another user's file that a planted link points at.
  const fs::path victim = scratch_.path() / "victim";
  std::ofstream(victim, std::ios::binary) << "must stay";
  plant_link_to(victim);

  EXPECT_EQ(write_report(), (temp_ / "Quillon_error.txt").string());
  EXPECT_EQ(file_bytes(victim), "must stay");
  EXPECT_TRUE(fs::is_symlink(output_ / "Quillon_error.txt"));
  EXPECT_EQ(file_bytes(temp_ / "Quillon_error.txt"), "report");
}

TEST_F(ReportLinkTest, DanglingLinkIsNotFollowedEither) {
  const fs::path planted = scratch_.path() / "planted";
  plant_link_to(planted);

  EXPECT_EQ(write_report(), (temp_ / "Quillon_error.txt").string());
  EXPECT_FALSE(fs::exists(planted));
}

struct variables_row {
  const char* name;
  bool runtime_set;
  bool tmpdir_set;
  const char* expected_folder;  // "runtime", "tmpdir" or "/tmp"
};

TEST(ErrorReportPosix, TemporaryFolderIsTheUsersOwnFirst) {
  static const variables_row kRows[] = {
      {"runtime folder before TMPDIR", true, true, "runtime"},
      {"TMPDIR without a runtime folder", false, true, "tmpdir"},
  };
  for (const variables_row& row : kRows) {
    SCOPED_TRACE(row.name);
    scratch_folder scratch;
    const fs::path runtime = scratch.path() / "runtime";
    const fs::path tmpdir = scratch.path() / "tmpdir";
    fs::create_directory(runtime);
    fs::create_directory(tmpdir);
    const scoped_variable runtime_variable("XDG_RUNTIME_DIR",
                                           row.runtime_set ? runtime.c_str() : nullptr);
    const scoped_variable tmpdir_variable("TMPDIR", row.tmpdir_set ? tmpdir.c_str() : nullptr);

    const fs::path expected = scratch.path() / row.expected_folder / "Quillon_error.txt";
    EXPECT_EQ(write_error_report(L"", "m", "report"), expected.string());
    EXPECT_EQ(file_bytes(expected), "report");
  }
}

TEST(ErrorReportPosix, ShortFormInUtc) {
  scratch_folder scratch;
  std::string path;
  {
    const scoped_variable zone("TZ", "UTC0");
    tzset();
    // 2024-03-05 14:07:09 UTC.
    platform_set_clock([]() -> int64_t { return 1709647629; });
    path = write_error_report(scratch.wide().c_str(), "Krok selhal", "");
    platform_set_clock(nullptr);
  }
  tzset();

  EXPECT_EQ(file_bytes(path),
            "\xC8"
            "as: 2024-03-05 14:07:09\r\nChyba: Krok selhal\r\n");
}

}  // namespace
