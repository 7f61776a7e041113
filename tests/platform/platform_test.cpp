// What the engine relies on from either side of the platform layer, on real files and folders.
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/test_seams.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_ca.h"

namespace {

// Puts exactly one PLATFORM_PATH_SEPARATOR between folder and name, so paths suit whichever system
// the tests run on.
std::wstring join(const std::wstring& folder, const wchar_t* name) {
  return folder + PLATFORM_PATH_SEPARATOR + name;
}

// Lets a test pass the scratch folder itself instead of its wide path.
std::wstring join(const scratch_folder& folder, const wchar_t* name) {
  return join(folder.wide(), name);
}

// Setup and checks read and write through std::filesystem, not through the platform layer under
// test.
void write_wide(const std::wstring& path, const std::string& contents) {
  write_file(std::filesystem::path(path), contents);
}

std::string read_wide(const std::wstring& path) { return read_file(std::filesystem::path(path)); }

// True only for a non-empty path whose last character is the separator. The length check keeps
// path[length - 1] from reading before the start.
bool ends_with_separator(const wchar_t* path) {
  const std::size_t length = std::wcslen(path);
  return length > 0 && path[length - 1] == PLATFORM_PATH_SEPARATOR;
}

// Each row runs in a fresh scratch folder. On success the source is gone and the target holds the
// new bytes. On failure errno must match, and each file that existed keeps its earlier contents.
TEST(PlatformRename, NeverReplacesAnExistingTarget) {
  struct row {
    const char* name;
    bool target_exists;
    bool source_exists;
    int expected_result;
    int expected_errno;  // checked only on failure
  };
  static const row rows[] = {
      // The commit's normal case: the final name is free.
      {"free target", /*target_exists=*/false, /*source_exists=*/true, /*expected_result=*/0,
       /*expected_errno=*/0},
      // An earlier file under the target name stays as it is.
      {"existing target", /*target_exists=*/true, /*source_exists=*/true, /*expected_result=*/-1,
       /*expected_errno=*/EEXIST},
      // Nothing to move.
      {"missing source", /*target_exists=*/false, /*source_exists=*/false,
       /*expected_result=*/-1, /*expected_errno=*/ENOENT},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    scratch_folder folder;
    const std::wstring source = join(folder, L"new.p12.tmp");
    const std::wstring target = join(folder, L"new.p12");
    if (r.source_exists) {
      write_wide(source, "new contents");
    }
    if (r.target_exists) {
      write_wide(target, "earlier contents");
    }
    // errno is cleared first, so a value left over from setup cannot satisfy the check.
    errno = 0;
    ASSERT_EQ(platform_rename_no_replace(source.c_str(), target.c_str()), r.expected_result);
    if (r.expected_result == 0) {
      EXPECT_FALSE(platform_file_exists(source.c_str()));
      EXPECT_EQ(read_wide(target), "new contents");
      continue;
    }
    EXPECT_EQ(errno, r.expected_errno) << std::strerror(errno);
    EXPECT_EQ(platform_file_exists(source.c_str()), r.source_exists);
    if (r.source_exists) {
      EXPECT_EQ(read_wide(source), "new contents");
    }
    if (r.target_exists) {
      EXPECT_EQ(read_wide(target), "earlier contents");
    }
  }
}

// A non-empty parent is created first. Backslashes in a leaf become the platform's separator, so
// one row describes a two-level path on either system.
TEST(PlatformCreateDirectory, CreatesOneLevelOnly) {
  struct row {
    const char* name;
    const wchar_t* parent;  // created first when not empty
    const wchar_t* leaf;
    bool leaf_is_file;  // a plain file stands under the leaf's name
    directory_result expected;
  };
  static const row rows[] = {
      // The output folder under an existing Documents folder.
      {"new folder", /*parent=*/L"", /*leaf=*/L"Norvik Textlane", /*leaf_is_file=*/false,
       /*expected=*/directory_result::created},
      // Documents itself is missing: only the last level is ever created.
      {"missing parent", /*parent=*/L"", /*leaf=*/L"Documents\\Norvik Textlane",
       /*leaf_is_file=*/false, /*expected=*/directory_result::failed},
      // Letters outside ASCII in the path survive the way to the system.
      {"Czech name", /*parent=*/L"P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd",
       /*leaf=*/L"k\u016f\u0148", /*leaf_is_file=*/false,
       /*expected=*/directory_result::created},
      // A plain file of that name reads as an existing folder; writing into it fails later.
      {"plain file in place", /*parent=*/L"", /*leaf=*/L"Norvik Textlane",
       /*leaf_is_file=*/true, /*expected=*/directory_result::already_exists},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    scratch_folder folder;
    std::wstring base = folder.wide();
    if (r.parent[0] != L'\0') {
      base = join(base, r.parent);
      ASSERT_EQ(platform_create_directory(base.c_str()), directory_result::created);
    }
    std::wstring leaf = r.leaf;
    for (wchar_t& c : leaf) {
      c = c == L'\\' ? PLATFORM_PATH_SEPARATOR : c;
    }
    const std::wstring path = join(base, leaf.c_str());
    if (r.leaf_is_file) {
      write_wide(path, "not a folder");
    }

    EXPECT_EQ(platform_create_directory(path.c_str()), r.expected);
    // A failed create must leave nothing under the name. Both created and already_exists mean
    // something is there.
    const bool expect_present = r.expected != directory_result::failed;
    EXPECT_EQ(platform_file_exists(path.c_str()), expect_present);
    // already_exists does not prove a usable folder. The plain file keeps its contents, and
    // creating a file inside it fails.
    if (r.leaf_is_file) {
      EXPECT_EQ(read_wide(path), "not a folder");
      const std::wstring inside = join(path, L"TxlaneACME12345678.p12.tmp");
      EXPECT_EQ(platform_create_new_file(inside.c_str()), nullptr);
    }
    // A second call on a folder just created reports already_exists, and a file can be created in
    // it and closed with result 0.
    if (r.expected == directory_result::created) {
      EXPECT_EQ(platform_create_directory(path.c_str()), directory_result::already_exists);
      const std::wstring inside = join(path, L"TxlaneACME12345678.p12.tmp");
      FILE* file = platform_create_new_file(inside.c_str());
      ASSERT_NE(file, nullptr) << std::strerror(errno);
      EXPECT_EQ(platform_close_file(file), 0);
    }
  }
}

// Writes, reads back, refuses a second create with EEXIST, then removes the file. Afterwards,
// removing or opening the missing file fails with ENOENT, while the folder itself still counts as
// existing.
TEST(PlatformFiles, KeepBytesExactlyAndReportMissingFiles) {
  scratch_folder folder;
  const std::wstring path = join(folder, L"bytes.bin");
  // Line ends and a DOS end-of-file byte would be altered by a text-mode stream.
  const std::string bytes("a\nb\r\n\x1a\0z", 8);

  FILE* file = platform_create_new_file(path.c_str());
  ASSERT_NE(file, nullptr) << std::strerror(errno);
  EXPECT_EQ(platform_write_file(file, bytes.data(), bytes.size()), bytes.size());
  EXPECT_EQ(platform_flush_file(file), 0);
  EXPECT_EQ(platform_close_file(file), 0);
  EXPECT_TRUE(platform_file_exists(path.c_str()));

  file = platform_open_regular_file(path.c_str());
  ASSERT_NE(file, nullptr);
  char read_back[16] = {};
  // The 16-byte buffer is larger than the 8 bytes written, so fread's count shows the file holds
  // exactly those bytes.
  EXPECT_EQ(std::fread(read_back, 1, sizeof read_back, file), bytes.size());
  std::fclose(file);
  // Comparing with a length keeps the embedded NUL that a C-string comparison would stop at.
  EXPECT_EQ(std::string(read_back, bytes.size()), bytes);

  // A new file is never made over an existing one.
  errno = 0;
  EXPECT_EQ(platform_create_new_file(path.c_str()), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_wide(path), bytes);

  EXPECT_EQ(platform_remove(path.c_str()), 0);
  EXPECT_FALSE(platform_file_exists(path.c_str()));
  errno = 0;
  EXPECT_EQ(platform_remove(path.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(platform_open_regular_file(path.c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(platform_file_exists(folder.wide().c_str()));
}

TEST(PlatformFiles, PathsOf259CharactersAreUsable) {
  scratch_folder folder;
  // The longest path that a path buffer holds with its terminator.
  const std::size_t name_len = PLATFORM_PATH_SIZE - 1 - folder.wide().size() - 1;
  const std::wstring first = join(folder, std::wstring(name_len, L'a').c_str());
  const std::wstring second = join(folder, std::wstring(name_len, L'b').c_str());
  ASSERT_EQ(first.size(), PLATFORM_PATH_SIZE - 1);

  FILE* file = platform_create_new_file(first.c_str());
  ASSERT_NE(file, nullptr) << std::strerror(errno);
  EXPECT_EQ(platform_write_file(file, "p12", 3), 3u);
  EXPECT_EQ(platform_close_file(file), 0);
  EXPECT_TRUE(platform_file_exists(first.c_str()));
  // Renaming must also work when both names are at that limit.
  EXPECT_EQ(platform_rename_no_replace(first.c_str(), second.c_str()), 0);
  EXPECT_FALSE(platform_file_exists(first.c_str()));
  EXPECT_EQ(read_wide(second), "p12");
  EXPECT_EQ(platform_remove(second.c_str()), 0);
}

// The path of the running test binary must exist, and its file name must start with
// platform_tests.
TEST(PlatformFolders, ExecutablePathFitsOrFails) {
  wchar_t path[PLATFORM_PATH_SIZE];
  ASSERT_TRUE(platform_executable_path(path, PLATFORM_PATH_SIZE));
  const std::size_t length = std::wcslen(path);
  ASSERT_GT(length, 0u);
  EXPECT_TRUE(platform_file_exists(path));
  const std::wstring name = std::filesystem::path(path).filename().wstring();
  EXPECT_EQ(name.rfind(L"platform_tests", 0), 0u);

  // The terminator must fit too: a buffer of exactly the length is a cut path.
  wchar_t exact[PLATFORM_PATH_SIZE];
  // length counts characters without the terminator. A buffer of exactly that size must be refused
  // rather than given a cut path. length + 1 fits and yields the same path.
  EXPECT_FALSE(platform_executable_path(exact, length));
  EXPECT_TRUE(platform_executable_path(exact, length + 1));
  EXPECT_STREQ(exact, path);
}

// The Documents folder comes back without a trailing separator. A length above 1 keeps a bare root
// separator from passing the check.
TEST(PlatformFolders, DocumentsFolderHasNoTrailingSeparator) {
  wchar_t documents[PLATFORM_PATH_SIZE];
  ASSERT_TRUE(platform_documents_folder(documents, PLATFORM_PATH_SIZE));
  ASSERT_GT(std::wcslen(documents), 1u);
  EXPECT_FALSE(ends_with_separator(documents));

  // Four places are too few for the folder, so the call must return false.
  wchar_t too_small[4];
  EXPECT_FALSE(platform_documents_folder(too_small, sizeof too_small / sizeof too_small[0]));
}

// Unlike the Documents folder, the temp folder ends with a separator, and the return value is its
// length without the terminator.
TEST(PlatformFolders, TempFolderReportsLengthOrNeededSize) {
  wchar_t temp[PLATFORM_PATH_SIZE];
  const std::size_t length = platform_temp_folder(temp, PLATFORM_PATH_SIZE);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, PLATFORM_PATH_SIZE);
  EXPECT_EQ(length, std::wcslen(temp));
  EXPECT_TRUE(ends_with_separator(temp));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(temp)));

  // Too small a buffer gives the size needed, terminator included.
  wchar_t too_small[PLATFORM_PATH_SIZE];
  // A buffer of exactly length characters has no room for the terminator, so the call returns the
  // size needed. For a 5-character temp path, a buffer of 5 gives 6, and a buffer of 6 gives 5 and
  // the path.
  EXPECT_EQ(platform_temp_folder(too_small, length), length + 1);
  EXPECT_EQ(platform_temp_folder(too_small, length + 1), length);
  EXPECT_STREQ(too_small, temp);
}

// Each row converts in both directions. Both counts include the terminator, so the empty row gives
// 1 each way.
TEST(PlatformText, ConvertsWindows1250BothWays) {
  struct row {
    const char* name;
    const char* ansi;
    const wchar_t* wide;
  };
  static const row rows[] = {
      // Plain ASCII passes unchanged.
      {"ascii", /*ansi=*/"TxlaneACME12345678", /*wide=*/L"TxlaneACME12345678"},
      // s with caron sits at 0x9A.
      {"s caron", /*ansi=*/"\x9a", /*wide=*/L"\u0161"},
      // c with caron at 0xE8 (e grave in Western code pages).
      {"c caron", /*ansi=*/"\xe8", /*wide=*/L"\u010d"},
      // T with caron at 0x8D, undefined in Western code pages.
      {"T caron", /*ansi=*/"\x8d", /*wide=*/L"\u0164"},
      // The euro sign at 0x80, ring u at 0xF9.
      {"euro and ring u", /*ansi=*/"\x80 k\xf9\xf2", /*wide=*/L"\u20ac k\u016f\u0148"},
      {"empty", /*ansi=*/"", /*wide=*/L""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    wchar_t wide[64];
    const int wide_units = platform_ansi_to_wide(r.ansi, wide, 64);
    EXPECT_EQ(wide_units, static_cast<int>(std::wcslen(r.wide) + 1));
    EXPECT_STREQ(wide, r.wide);
    char ansi[64];
    const int ansi_bytes = platform_wide_to_ansi(r.wide, ansi, 64);
    EXPECT_EQ(ansi_bytes, static_cast<int>(std::strlen(r.ansi) + 1));
    EXPECT_STREQ(ansi, r.ansi);
  }
}

// Each character the code page lacks becomes one '?', so the byte count is the expected length
// plus the terminator.
TEST(PlatformText, LettersOutsideTheCodePageBecomeTheDefaultCharacter) {
  struct row {
    const char* name;
    const wchar_t* wide;
    const char* expected;
  };
  static const row rows[] = {
      // A CJK ideograph has no counterpart at all.
      {"ideograph", /*wide=*/L"a\u4e2db", /*expected=*/"a?b"},
      // a grave is missing from Windows-1250; no look-alike a is made of it.
      {"a grave", /*wide=*/L"\u00e0", /*expected=*/"?"},
      // Cyrillic next to a Czech letter that the code page has.
      {"cyrillic", /*wide=*/L"\u0416\u0159", /*expected=*/"?\xf8"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    char ansi[16];
    EXPECT_EQ(platform_wide_to_ansi(r.wide, ansi, 16),
              static_cast<int>(std::strlen(r.expected) + 1));
    EXPECT_STREQ(ansi, r.expected);
  }
}

// Both conversions return 0 when text plus terminator exceeds the buffer. Four characters need
// five places in a buffer of four, while three characters fill it exactly and return 4.
TEST(PlatformText, RefusesWhatDoesNotFit) {
  wchar_t wide[4];
  EXPECT_EQ(platform_ansi_to_wide("abcd", wide, 4), 0);
  EXPECT_EQ(platform_ansi_to_wide("abc", wide, 4), 4);
  char ansi[4];
  EXPECT_EQ(platform_wide_to_ansi(L"abcd", ansi, 4), 0);
  EXPECT_EQ(platform_wide_to_ansi(L"abc", ansi, 4), 4);
}

// A fixed instant in seconds, used as the test clock and as input to the local-time round trip.
int64_t fixed_clock() { return 1767225600; }  // 2026-01-01 00:00:00 UTC

// platform_time64 calls the installed function instead of the system clock, and nullptr goes back
// to the system clock. The two-second margin allows the second to tick over between the two reads.
TEST(PlatformTime, TestClockReplacesAndRestoresTheSystemClock) {
  platform_set_clock(fixed_clock);
  EXPECT_EQ(platform_time64(), fixed_clock());
  platform_set_clock(nullptr);
  const auto system_now = static_cast<int64_t>(std::time(nullptr));
  EXPECT_LE(std::abs(platform_time64() - system_now), 2);
}

// Converting to local time and back must give the same seconds.
TEST(PlatformTime, LocalTimeRoundTripsAndNormalises) {
  std::tm local{};
  ASSERT_TRUE(platform_localtime64(fixed_clock(), &local));
  std::tm copy = local;
  EXPECT_EQ(platform_mktime64(&copy), fixed_clock());

  // Ten years on from a leap day: 29 February 2034 does not exist and becomes 1 March.
  std::tm leap_day{};
  leap_day.tm_year = 2034 - 1900;
  leap_day.tm_mon = 1;
  leap_day.tm_mday = 29;
  leap_day.tm_hour = 12;
  // -1 lets the conversion decide daylight saving itself, so the hour stays 12 after the date
  // moves.
  leap_day.tm_isdst = -1;
  const int64_t seconds = platform_mktime64(&leap_day);
  ASSERT_NE(seconds, -1);
  // platform_mktime64 normalises the struct in place: month index 1, day 29 in a non-leap year
  // rolls over to month index 2, day 1.
  EXPECT_EQ(leap_day.tm_mon, 2);
  EXPECT_EQ(leap_day.tm_mday, 1);
  std::tm back{};
  ASSERT_TRUE(platform_localtime64(seconds, &back));
  EXPECT_EQ(back.tm_mday, 1);
  EXPECT_EQ(back.tm_hour, 12);
}

// Each operation fails once as asked, with the errno the system would give, and leaves no trace.
platform_file_op g_failing_op;
// The hook is asked about each operation and its path. It returns true, making the operation fail,
// only for the operation stored in g_failing_op.
bool fail_selected_op(platform_file_op op, const wchar_t* /*path*/) { return op == g_failing_op; }

// Clearing the hook in TearDown means a failed assertion cannot leave faults switched on for later
// tests.
class PlatformFaultHook : public testing::Test {
 protected:
  void TearDown() override { platform_set_fault_hook(nullptr); }

  // The hook reads the global on every call, so calling fail() again switches to another operation
  // without reinstalling anything.
  void fail(platform_file_op op) {
    g_failing_op = op;
    platform_set_fault_hook(fail_selected_op);
  }

  scratch_folder folder_;
};

// The steps build on each other. The failing write, flush and close use the stream created while
// only write was set to fail, and the held-file checks need the file renamed once the hook is
// cleared.
TEST_F(PlatformFaultHook, FailsTheChosenOperation) {
  const std::wstring path = join(folder_, L"out.p12.tmp");
  const std::wstring sub_folder = join(folder_, L"Norvik Textlane");

  fail(platform_file_op::open_for_writing);
  errno = 0;
  EXPECT_EQ(platform_create_new_file(path.c_str()), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(platform_file_exists(path.c_str()));

  fail(platform_file_op::lock_folder);
  errno = 0;
  EXPECT_EQ(platform_lock_folder(folder_.wide().c_str(), 0), nullptr);
  EXPECT_EQ(errno, EWOULDBLOCK);

  fail(platform_file_op::flush_folder);
  errno = 0;
  EXPECT_EQ(platform_flush_folder(folder_.wide().c_str()), -1);
  EXPECT_EQ(errno, EIO);

  fail(platform_file_op::create_directory);
  errno = 0;
  EXPECT_EQ(platform_create_directory(sub_folder.c_str()), directory_result::failed);
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(platform_file_exists(sub_folder.c_str()));

  // Only write fails now, so the create succeeds and gives the stream for the next three steps.
  fail(platform_file_op::write);
  FILE* file = platform_create_new_file(path.c_str());
  ASSERT_NE(file, nullptr);
  errno = 0;
  // A failed write reports fewer bytes than asked for, with EIO.
  EXPECT_LT(platform_write_file(file, "0123456789", 10), 10u);
  EXPECT_EQ(errno, EIO);

  fail(platform_file_op::flush);
  errno = 0;
  EXPECT_EQ(platform_flush_file(file), -1);
  EXPECT_EQ(errno, EIO);

  fail(platform_file_op::close);
  errno = 0;
  // A failing close returns EOF, as fclose does.
  EXPECT_EQ(platform_close_file(file), EOF);
  EXPECT_EQ(errno, EIO);
  fail(platform_file_op::remove);
  errno = 0;
  EXPECT_EQ(platform_remove(path.c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  // With remove failing, the file stays where it is.
  EXPECT_TRUE(platform_file_exists(path.c_str()));
  // The stream is closed all the same: the file can be removed.
  platform_set_fault_hook(nullptr);
  EXPECT_EQ(platform_remove(path.c_str()), 0);

  // The file is written again so the failing rename has a source whose contents it must keep.
  write_wide(path, "temporary");
  const std::wstring target = join(folder_, L"out.p12");
  fail(platform_file_op::rename);
  errno = 0;
  EXPECT_EQ(platform_rename_no_replace(path.c_str(), target.c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(read_wide(path), "temporary");
  EXPECT_FALSE(platform_file_exists(target.c_str()));

  platform_set_fault_hook(nullptr);
  EXPECT_EQ(platform_rename_no_replace(path.c_str(), target.c_str()), 0);

  fail(platform_file_op::hold);
  errno = 0;
  // A failing hold gives null and EACCES.
  EXPECT_EQ(platform_hold_name(target.c_str()), nullptr);
  EXPECT_EQ(errno, EACCES);

  platform_set_fault_hook(nullptr);
  platform_held_file* held = platform_hold_name(target.c_str());
  ASSERT_NE(held, nullptr) << std::strerror(errno);
  fail(platform_file_op::rename);
  errno = 0;
  // A failing rename of a held file leaves it under its current name with its contents.
  EXPECT_EQ(platform_rename_held_file(held, path.c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  platform_release_file(held);
  EXPECT_EQ(read_wide(target), "temporary");

  FILE* created = platform_create_new_file(path.c_str());
  ASSERT_NE(created, nullptr);
  // The new file is held through its open stream. Closing the stream does not end the hold, so the
  // read-back and remove below still act on the file.
  held = platform_hold_open_file(created, path.c_str());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(platform_close_file(created), 0);
  fail(platform_file_op::read_back);
  char contents[8];
  std::size_t len = 0;
  errno = 0;
  EXPECT_FALSE(platform_read_held_file(held, contents, sizeof contents, &len));
  EXPECT_EQ(errno, EIO);
  fail(platform_file_op::remove);
  errno = 0;
  EXPECT_EQ(platform_remove_held_file(held), -1);
  EXPECT_EQ(errno, EACCES);
  platform_release_file(held);
  // The failing remove left the file in place after the hold was released.
  EXPECT_TRUE(platform_file_exists(path.c_str()));
}

}  // namespace

namespace {

// The first lock uses no wait and must succeed at once. A second attempt waiting 100 ms must give
// null with EWOULDBLOCK. Once the first holder lets go, an attempt with no wait succeeds.
TEST(PlatformFolderLock, ASecondHolderWaitsBoundedAndGetsItOnceReleased) {
  scratch_folder folder;
  const std::wstring path = folder.wide();
  platform_folder_lock* held = platform_lock_folder(path.c_str(), 0);
  ASSERT_NE(held, nullptr) << std::strerror(errno);
  // Another thread stands for another process: both sides lock per open handle, not per thread
  // of one holder.
  bool other_got_it = true;
  int other_errno = 0;
  // join() waits for the thread, so the captured results are read only after it has finished.
  std::thread([&] {
    platform_folder_lock* other = platform_lock_folder(path.c_str(), 100);
    other_got_it = other != nullptr;
    other_errno = errno;
    platform_unlock_folder(other);
  }).join();
  EXPECT_FALSE(other_got_it);
  EXPECT_EQ(other_errno, EWOULDBLOCK);
  // The lock file is there while the lock is held, and only then.
  EXPECT_EQ(folder_entries(folder.path()), std::set<std::string>{".quillon-lock"});

  platform_unlock_folder(held);
  EXPECT_EQ(folder_entries(folder.path()), std::set<std::string>{});
  std::thread([&] {
    platform_folder_lock* other = platform_lock_folder(path.c_str(), 0);
    other_got_it = other != nullptr;
    platform_unlock_folder(other);
  }).join();
  EXPECT_TRUE(other_got_it);
}

// The identity taken from the open stream and the one taken from the path agree for one file and
// differ for another. Asking for the old name after a rename fails.
TEST(PlatformIdentity, NamesAndStreamsOfOneFileAgreeAndOthersDiffer) {
  scratch_folder folder;
  const std::wstring first = join(folder, L"first.p12.tmp");
  const std::wstring second = join(folder, L"second.p12.tmp");
  FILE* file = platform_create_new_file(first.c_str());
  ASSERT_NE(file, nullptr) << std::strerror(errno);
  platform_file_identity from_stream;
  ASSERT_TRUE(platform_identity_of_file(file, &from_stream));
  EXPECT_EQ(platform_close_file(file), 0);
  write_wide(second, "another file");

  platform_file_identity from_path;
  ASSERT_TRUE(platform_identity_of_path(first.c_str(), &from_path));
  EXPECT_TRUE(platform_same_file(from_stream, from_path));
  platform_file_identity other;
  ASSERT_TRUE(platform_identity_of_path(second.c_str(), &other));
  EXPECT_FALSE(platform_same_file(from_stream, other));

  // A rename keeps the identity; that is how a run knows its file under the final name.
  const std::wstring final_name = join(folder, L"first.p12");
  ASSERT_EQ(platform_rename_no_replace(first.c_str(), final_name.c_str()), 0);
  ASSERT_TRUE(platform_identity_of_path(final_name.c_str(), &from_path));
  EXPECT_TRUE(platform_same_file(from_stream, from_path));
  EXPECT_FALSE(platform_identity_of_path(first.c_str(), &other));
}

// platform_rename_replace puts the fresh file under the taken name and removes the source name.
// platform_inspect_path then sees own_plain_file for the result, absent for the old name and other
// for the folder.
TEST(PlatformRename, NoReplaceKeepsTheTargetAndReplaceTakesOnlyTheName) {
  scratch_folder folder;
  const std::wstring fresh = join(folder, L"fresh");
  const std::wstring target = join(folder, L"Quillon_error.txt");
  write_wide(fresh, "new report");
  write_wide(target, "earlier report");

  errno = 0;
  EXPECT_EQ(platform_rename_no_replace(fresh.c_str(), target.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_wide(target), "earlier report");

  EXPECT_EQ(platform_rename_replace(fresh.c_str(), target.c_str()), 0);
  EXPECT_EQ(read_wide(target), "new report");
  EXPECT_FALSE(platform_file_exists(fresh.c_str()));
  EXPECT_EQ(platform_inspect_path(target.c_str()), path_kind::own_plain_file);
  EXPECT_EQ(platform_inspect_path(fresh.c_str()), path_kind::absent);
  EXPECT_EQ(platform_inspect_path(folder.wide().c_str()), path_kind::other);
  EXPECT_EQ(platform_flush_folder(folder.wide().c_str()), 0);
}

// One whole-file read: the file, the capacity given, whether the read must succeed, the length it
// must report and errno on failure.
struct whole_read_row {
  const char* name;
  const wchar_t* file;  // in a folder holding "eight.bin" (8 bytes) and "empty.bin"
  std::size_t capacity;
  bool read;
  std::size_t len;
  int error;  // when not read
};

TEST(PlatformFiles, ReadsWholeRegularFilesWithinCapacity) {
  static const whole_read_row rows[] = {
      // Exactly the capacity still fits.
      {"file of the capacity", L"eight.bin", 8, true, 8, 0},
      {"file below the capacity", L"eight.bin", 64, true, 8, 0},
      // One byte too many is refused, never cut.
      {"file above the capacity", L"eight.bin", 7, false, 0, EFBIG},
      {"empty file", L"empty.bin", 8, true, 0, 0},
      {"missing file", L"missing.bin", 8, false, 0, ENOENT},
  };
  scratch_folder folder;
  write_wide(join(folder, L"eight.bin"), "12345678");
  write_wide(join(folder, L"empty.bin"), "");
  for (const whole_read_row& row : rows) {
    SCOPED_TRACE(row.name);
    unsigned char buffer[64] = {};
    // len starts at 99, so a successful read that did not set it would show.
    std::size_t len = 99;
    errno = 0;
    const bool read =
        platform_read_regular_file(join(folder, row.file).c_str(), buffer, row.capacity, &len);
    ASSERT_EQ(read, row.read);
    if (read) {
      EXPECT_EQ(len, row.len);
      // The buffer must match the first len bytes of the eight written, so the empty file compares
      // against an empty string.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), len),
                std::string("12345678").substr(0, row.len));
    } else {
      EXPECT_EQ(errno, row.error);
    }
  }
}

// A folder path must be refused with some errno set. The exact code is not checked.
TEST(PlatformFiles, OnlyRegularFilesAreReadWhole) {
  scratch_folder folder;
  unsigned char buffer[8] = {};
  std::size_t len = 0;
  errno = 0;
  EXPECT_FALSE(platform_read_regular_file(folder.wide().c_str(), buffer, sizeof buffer, &len));
  EXPECT_NE(errno, 0);
}

TEST(PlatformFiles, OnlyRegularFilesAreOpenedForReading) {
  scratch_folder folder;
  errno = 0;
  // Opening a folder for reading must fail likewise, with errno set.
  EXPECT_EQ(platform_open_regular_file(folder.wide().c_str()), nullptr);
  EXPECT_NE(errno, 0);
}

}  // namespace

namespace {

// Lengths of the two parts joined and whether the result must fit.
struct build_path_row {
  const char* name;
  std::size_t first_len;
  std::size_t second_len;
  bool fits;
};

// 200 + 59 = 259 characters plus the terminator fit; 200 + 60 = 260 do not. A failure leaves an
// empty string, never a cut one. out[0] is set to 'x' first, so a call that left the output
// untouched would be caught.
TEST(PlatformPaths, BuildsUpTo259CharactersAndRefusesMoreWithoutCutting) {
  static const build_path_row rows[] = {
      {"empty", /*first_len=*/0, /*second_len=*/0, /*fits=*/true},
      {"259 characters", 200, 59, true},
      {"260 characters", 200, 60, false},
      {"one part alone too long", 260, 0, false},
  };
  for (const build_path_row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::wstring first(row.first_len, L'a');
    const std::wstring second(row.second_len, L'b');
    platform_path out;
    out[0] = L'x';
    EXPECT_EQ(platform_build_path(out, {first, second}), row.fits);
    EXPECT_EQ(std::wstring(out), row.fits ? first + second : L"");
  }
  platform_path joined;
  // Joins folder, separator, name and extension.
  ASSERT_TRUE(platform_path_in_folder(joined, L"folder", L"name", L".p12"));
  EXPECT_EQ(std::wstring(joined), std::wstring(L"folder") + PLATFORM_PATH_SEPARATOR + L"name.p12");
  wchar_t small[4];
  // The overload with an explicit size keeps the same rule: four characters do not fit in four
  // places, while three do.
  EXPECT_FALSE(platform_build_path(small, 4, {L"abcd"}));
  EXPECT_TRUE(platform_build_path(small, 4, {L"ab", L"c"}));
  EXPECT_EQ(std::wstring(small), L"abc");
}

}  // namespace

namespace {

// A file of ours, written and flushed, its stream already closed but held.
platform_held_file* create_held(const std::wstring& path, const std::string& contents) {
  // Returns null if the create fails, the write comes up short or the flush fails. The stream is
  // closed whether or not the hold succeeded, because the hold keeps working after the stream is
  // gone.
  FILE* file = platform_create_new_file(path.c_str());
  if (file == nullptr) {
    return nullptr;
  }
  // The && stops at the first failure, so a short write skips both the flush and the hold.
  platform_held_file* held =
      platform_write_file(file, contents.data(), contents.size()) == contents.size() &&
              platform_flush_file(file) == 0
          ? platform_hold_open_file(file, path.c_str())
          : nullptr;
  platform_close_file(file);
  return held;
}

// The held file is read from its start each time. A rename onto a taken name is refused with
// EEXIST. A rename to the free final name keeps the identity, and the remove then acts on the file
// under its new name.
TEST(PlatformHeldFile, ReadsRenamesAndDeletesTheFileItHolds) {
  scratch_folder folder;
  const std::wstring temporary = join(folder, L"new.p12.tmp");
  const std::wstring final_name = join(folder, L"new.p12");
  const std::wstring taken = join(folder, L"taken.p12");
  write_wide(taken, "someone else's");
  platform_held_file* held = create_held(temporary, "new contents");
  ASSERT_NE(held, nullptr) << std::strerror(errno);
  platform_file_identity created;
  ASSERT_TRUE(platform_identity_of_path(temporary.c_str(), &created));

  // Read from its start, whatever the stream's position was, and only up to the room given.
  char contents[32];
  std::size_t len = 0;
  ASSERT_TRUE(platform_read_held_file(held, contents, sizeof contents, &len));
  EXPECT_EQ(std::string(contents, len), "new contents");
  // A capacity of 3 returns the first three bytes. platform_read_regular_file, by contrast,
  // refuses a file over its capacity.
  ASSERT_TRUE(platform_read_held_file(held, contents, 3, &len));
  EXPECT_EQ(std::string(contents, len), "new");

  errno = 0;
  EXPECT_EQ(platform_rename_held_file(held, taken.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_wide(taken), "someone else's");

  ASSERT_EQ(platform_rename_held_file(held, final_name.c_str()), 0) << std::strerror(errno);
  EXPECT_FALSE(platform_file_exists(temporary.c_str()));
  platform_file_identity renamed;
  ASSERT_TRUE(platform_identity_of_path(final_name.c_str(), &renamed));
  EXPECT_TRUE(platform_same_file(created, renamed));

  // The delete follows the file to its new name.
  EXPECT_EQ(platform_remove_held_file(held), 0) << std::strerror(errno);
  platform_release_file(held);
  EXPECT_EQ(folder_entries(folder.path()), std::set<std::string>{"taken.p12"});
}

// A hold by name covers whatever bears the name, file or folder. The rename moves the whole entry
// to the backup name and leaves no other entry. A missing name gives null with ENOENT.
TEST(PlatformHeldFile, ANameIsHeldAndMovedAsTheNameOfWhatBearsIt) {
  struct row {
    const char* name;
    bool folder;  // else a file
  };
  static const row rows[] = {
      // An earlier run's file.
      {"a file", /*folder=*/false},
      // Anything planted under a final name moves as a name, never opened for its contents.
      {"a folder", /*folder=*/true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    scratch_folder folder;
    const std::wstring name = join(folder, L"old.p12");
    const std::wstring backup = join(folder, L"old.p12.1767225600");
    if (r.folder) {
      ASSERT_EQ(platform_create_directory(name.c_str()), directory_result::created);
    } else {
      write_wide(name, "earlier contents");
    }
    platform_held_file* held = platform_hold_name(name.c_str());
    ASSERT_NE(held, nullptr) << std::strerror(errno);
    EXPECT_EQ(platform_rename_held_file(held, backup.c_str()), 0) << std::strerror(errno);
    platform_release_file(held);
    EXPECT_EQ(folder_entries(folder.path()), std::set<std::string>{"old.p12.1767225600"});
    EXPECT_EQ(std::filesystem::is_directory(std::filesystem::path(backup)), r.folder);
  }

  scratch_folder empty;
  errno = 0;
  EXPECT_EQ(platform_hold_name(join(empty, L"absent.p12").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

// Another process renames a file of its own onto a name we hold. Windows refuses it (our hold
// shares no delete); POSIX lets it through, and then our rename and delete must leave its file.
TEST(PlatformHeldFile, WhatAnotherProcessPutsUnderTheNameIsNeverMovedOrDeleted) {
  scratch_folder folder;
  const std::wstring name = join(folder, L"new.p12");
  const std::wstring other = join(folder, L"other.p12");
  const std::wstring final_name = join(folder, L"final.p12");
  platform_held_file* held = create_held(name, "ours");
  ASSERT_NE(held, nullptr) << std::strerror(errno);
  write_wide(other, "theirs");
  // An error_code lets the test handle either platform's outcome, and replaced records which one
  // occurred.
  std::error_code error;
  std::filesystem::rename(std::filesystem::path(other), std::filesystem::path(name), error);
  const bool replaced = !error;

  errno = 0;
  if (replaced) {
    // Once the name bears the other file, rename and delete of the held file both fail, and the
    // final name stays free.
    EXPECT_EQ(platform_rename_held_file(held, final_name.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform_remove_held_file(held), -1);
    EXPECT_FALSE(platform_file_exists(final_name.c_str()));
  } else {
    EXPECT_EQ(read_wide(other), "theirs");
    EXPECT_EQ(platform_rename_held_file(held, final_name.c_str()), 0) << std::strerror(errno);
  }
  platform_release_file(held);
  // Either way the file under the checked name keeps its contents: theirs if the rename went
  // through, ours otherwise.
  EXPECT_EQ(read_wide(replaced ? name : final_name), replaced ? "theirs" : "ours");
}

// Neither platform_remove nor removing a hold taken on the folder's name deletes a folder; both
// return -1.
TEST(PlatformFiles, AFolderIsNeverRemovedAsAFile) {
  scratch_folder folder;
  const std::wstring sub_folder = join(folder, L"Norvik Textlane");
  ASSERT_EQ(platform_create_directory(sub_folder.c_str()), directory_result::created);
  EXPECT_EQ(platform_remove(sub_folder.c_str()), -1);
  platform_held_file* held = platform_hold_name(sub_folder.c_str());
  ASSERT_NE(held, nullptr) << std::strerror(errno);
  EXPECT_EQ(platform_remove_held_file(held), -1);
  platform_release_file(held);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(sub_folder)));
}

// A missing folder fails with ENOENT, while an existing one flushes with 0.
TEST(PlatformFolders, FlushingAMissingFolderFails) {
  scratch_folder folder;
  errno = 0;
  EXPECT_EQ(platform_flush_folder(join(folder, L"absent").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platform_flush_folder(folder.wide().c_str()), 0) << std::strerror(errno);
}

}  // namespace
