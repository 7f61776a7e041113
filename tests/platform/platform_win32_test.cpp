// What only the Windows side shows: drive-letter paths with backslashes, the folders as the
// system reports them, a Czech ANSI code page and the C run time's range of local time.
#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

bool is_drive_path(const wchar_t* path) {
  return std::iswalpha(path[0]) != 0 && path[1] == L':' && path[2] == L'\\';
}

TEST(PlatformWin32, PathsAreDrivePathsWithBackslashes) {
  EXPECT_EQ(PLATFORM_PATH_SEPARATOR, L'\\');
  wchar_t executable[PLATFORM_PATH_SIZE];
  ASSERT_TRUE(platform_executable_path(executable, PLATFORM_PATH_SIZE));
  EXPECT_TRUE(is_drive_path(executable));
  EXPECT_EQ(std::filesystem::path(executable).extension(), L".exe");

  wchar_t documents[PLATFORM_PATH_SIZE];
  ASSERT_TRUE(platform_documents_folder(documents, PLATFORM_PATH_SIZE));
  EXPECT_TRUE(is_drive_path(documents));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(documents)));

  wchar_t temp[PLATFORM_PATH_SIZE];
  ASSERT_GT(platform_temp_folder(temp, PLATFORM_PATH_SIZE), 0u);
  EXPECT_TRUE(is_drive_path(temp));
}

TEST(PlatformWin32, TempFolderIsWhatGetTempPathGives) {
  wchar_t expected[MAX_PATH + 1];
  const DWORD expected_length = GetTempPathW(MAX_PATH + 1, expected);
  ASSERT_GT(expected_length, 0u);
  wchar_t temp[PLATFORM_PATH_SIZE];
  EXPECT_EQ(platform_temp_folder(temp, PLATFORM_PATH_SIZE), expected_length);
  EXPECT_STREQ(temp, expected);
  wchar_t none[1];
  EXPECT_EQ(platform_temp_folder(none, 0), expected_length + 1);
}

TEST(PlatformWin32, AnsiCodePageIsCzech) { EXPECT_EQ(GetACP(), 1250u); }

TEST(PlatformWin32, LocalTimeKeepsToTheRunTimeRange) {
  struct row {
    const char* name;
    int64_t seconds;
    bool converts;
  };
  static const row rows[] = {
      // Before 1970 the run time refuses, unlike POSIX.
      {"before 1970", /*seconds=*/-86400, /*converts=*/false},
      // A date in the validity window of a certificate issued now.
      {"2036", /*seconds=*/2082758400, /*converts=*/true},
      // Past the year 3000 the run time refuses.
      {"year 3001", /*seconds=*/32535302400, /*converts=*/false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::tm local{};
    EXPECT_EQ(platform_localtime64(r.seconds, &local), r.converts);
  }
}

}  // namespace
