// What only a POSIX system shows: symbolic links, the order of the temporary-folder variables,
// and a time zone set through TZ.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "diag/error_report.h"
#include "platform/test_seams.h"
#include "tests/support/private_file_posix.h"
#include "tests/support/scoped_environment_posix.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, so a
// comparison fails instead of throwing.
std::string file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A report folder and a temporary folder of the test's own, with a link planted at the report path.
class ReportLinkTest : public testing::Test {
 protected:
  // scratch_ is declared first and so is built first, and temp_ and output_ are derived from its
  // path. The redirect is held through a pointer so that it is built only after both directories
  // exist.
  ReportLinkTest() : temp_(scratch_.path() / "temp"), output_(scratch_.path() / "output") {
    fs::create_directory(temp_);
    fs::create_directory(output_);
    redirect_ = std::make_unique<scoped_temp_folder>(temp_);
  }

  // Plants a symbolic link under the report's own file name; the target need not exist.
  void plant_link_to(const fs::path& target) {
    fs::create_symlink(target, output_ / "Quillon_error.txt");
  }

  // The details are non-empty, so the file must hold exactly "report". The message "m" must not
  // appear in it.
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

  // A returned path in temp_ shows that the output folder was refused rather than written through
  // the link.
  EXPECT_EQ(write_report(), (temp_ / "Quillon_error.txt").string());
  EXPECT_EQ(file_bytes(victim), "must stay");
  EXPECT_TRUE(fs::is_symlink(output_ / "Quillon_error.txt"));
  EXPECT_EQ(file_bytes(temp_ / "Quillon_error.txt"), "report");
}

TEST_F(ReportLinkTest, DanglingLinkIsNotFollowedEither) {
  const fs::path planted = scratch_.path() / "planted";
  plant_link_to(planted);

  EXPECT_EQ(write_report(), (temp_ / "Quillon_error.txt").string());
  // Had the link been followed with file creation, "planted" would exist now.
  EXPECT_FALSE(fs::exists(planted));
}

// What sits at the report path before writing. Only earlier_report is an ordinary file made by the
// test itself.
enum class planted {
  link_to_victim,
  dangling_link,
  folder,
  fifo,
  other_users_file,
  hard_link,
  earlier_report
};

struct planted_row {
  const char* name;
  planted kind;
  bool folder_fails;  // the report goes to the temporary folder instead
};

// Only an earlier report of ours gives way; anything else makes the folder count as failed, and
// nothing is opened through it, so a FIFO cannot block the writer.
TEST_F(ReportLinkTest, AnythingButAnEarlierReportOfOursMakesTheFolderFail) {
  const planted_row rows[] = {
      {"link to another file", planted::link_to_victim, /*folder_fails=*/true},
      {"dangling link", planted::dangling_link, true},
      {"folder", planted::folder, true},
      {"FIFO", planted::fifo, true},
      {"another user's file, writable by all", planted::other_users_file, true},
      {"hard link to another file", planted::hard_link, true},
      {"an earlier report of ours", planted::earlier_report, false},
  };
  const fs::path victim = scratch_.path() / "victim";
  const fs::path report = output_ / "Quillon_error.txt";
  // Each row starts from empty output and temporary folders and a victim reset to "must stay", so
  // no row sees another row's leftovers.
  for (const planted_row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(output_);
    fs::remove_all(temp_);
    fs::create_directory(output_);
    fs::create_directory(temp_);
    std::ofstream(victim, std::ios::binary | std::ios::trunc) << "must stay";
    switch (row.kind) {
      case planted::link_to_victim:
        fs::create_symlink(victim, report);
        break;
      case planted::dangling_link:
        fs::create_symlink(scratch_.path() / "planted", report);
        break;
      case planted::folder:
        fs::create_directory(report);
        break;
      case planted::fifo:
        // Opening a FIFO for writing blocks until a reader appears, so this row would hang if the
        // writer opened the entry.
        ASSERT_EQ(mkfifo(report.c_str(), 0666), 0);
        break;
      case planted::other_users_file:
        // Without root, continue skips the whole row, its checks included.
        if (geteuid() != 0) {
          continue;  // only root can make a file of another user
        }
        std::ofstream(report, std::ios::binary) << "theirs";
        // The file is made writable by all, so its owner is the only thing that tells it apart
        // from a report of ours.
        ASSERT_EQ(chown(report.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(report.c_str(), 0666), 0);
        break;
      case planted::hard_link:
        // A hard link shares the victim's data, so writing into it in place would change the
        // victim.
        fs::create_hard_link(victim, report);
        break;
      case planted::earlier_report:
        // Longer than "report", so any bytes left over would show if the file were not truncated
        // or replaced.
        std::ofstream(report, std::ios::binary) << "an earlier, longer report";
        break;
    }
    // Read without following links, so a failed row can check afterwards that the entry is still
    // of the same type.
    const fs::file_type planted_type = fs::symlink_status(report).type();

    const fs::path written = row.folder_fails ? temp_ / "Quillon_error.txt" : report;
    EXPECT_EQ(write_report(), written.string());
    EXPECT_EQ(file_bytes(written), "report");
    expect_own_private_file(written);
    EXPECT_EQ(file_bytes(victim), "must stay");
    // No row may create the dangling link's target.
    EXPECT_FALSE(fs::exists(scratch_.path() / "planted"));
    if (row.folder_fails) {
      EXPECT_EQ(fs::symlink_status(report).type(), planted_type);
    }
    // The fresh file that took the report's name is the only one left.
    for (const fs::path& folder : {output_, temp_}) {
      // Every entry in both folders must carry the report's name, so a temporary file left under
      // any other name fails the row.
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "Quillon_error.txt") << name;
      }
    }
  }
}

struct variables_row {
  const char* name;
  bool runtime_set;
  bool tmpdir_set;
  const char* expected_folder;  // "runtime", "tmpdir" or "/tmp"
};

// With both variables set, XDG_RUNTIME_DIR wins; with only TMPDIR set, TMPDIR is used. The empty
// folder argument forces the temporary-folder path.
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
    // An empty folder skips the given folder and goes straight to the temporary one.
    EXPECT_EQ(write_error_report(L"", "m", "report"), expected.string());
    EXPECT_EQ(file_bytes(expected), "report");
  }
}

TEST(ErrorReportPosix, ShortFormInUtc) {
  scratch_folder scratch;
  std::string path;
  {
    const scoped_variable zone("TZ", "UTC0");
    // tzset makes the C library read TZ again, so "UTC0" takes effect and 1709647629 prints as
    // 14:07:09.
    tzset();
    // 2024-03-05 14:07:09 UTC.
    platform_set_clock([]() -> int64_t { return 1709647629; });
    path = write_error_report(scratch.wide().c_str(), "Krok selhal", "");
    // Reset inside the block so that later tests run with the real clock.
    platform_set_clock(nullptr);
  }
  // Called again once the scoped variable has gone, so the zone read for TZ=UTC0 is not kept for
  // later tests.
  tzset();

  // Short form: the time line and the "Chyba:" line, each ending in CR LF, with no trailing
  // details.
  EXPECT_EQ(file_bytes(path),
            "\xC8"
            "as: 2024-03-05 14:07:09\r\nChyba: Krok selhal\r\n");
}

}  // namespace
