// What only the Windows side shows: drive-letter paths with backslashes, the folders as the
// system reports them, a Czech ANSI code page, the C run time's range of local time, and how files
// and folders meet other processes: 8.3 short names, share modes, DACLs, spellings of one folder.
#include <windows.h>

#include <aclapi.h>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <sddl.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_ca.h"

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

namespace {

std::wstring join(const std::wstring& folder, const std::wstring& name) {
  return folder + L"\\" + name;
}

std::wstring upper_case(std::wstring text) {
  CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// The 8.3 name of the last component of `path`, or "" when the volume made none.
std::wstring short_name_of(const std::wstring& path) {
  wchar_t short_path[PLATFORM_PATH_SIZE];
  const DWORD length = GetShortPathNameW(path.c_str(), short_path, PLATFORM_PATH_SIZE);
  if (length == 0 || length >= PLATFORM_PATH_SIZE) {
    return L"";
  }
  const std::wstring name = std::filesystem::path(short_path).filename().wstring();
  const std::wstring long_name = std::filesystem::path(path).filename().wstring();
  return upper_case(name) == upper_case(long_name) ? L"" : name;
}

// The paths one short-name row works with: the other customer's file is reached through
// `short_name`, which lies in the same folder.
struct short_name_scene {
  std::wstring short_name;
  std::wstring ours;  // a file of ours beside it
  std::wstring backup;
};

int hold_through(const short_name_scene& scene) {
  platform_held_file* held = platform_hold_name(scene.short_name.c_str());
  const int result = held != nullptr ? 0 : -1;
  platform_release_file(held);
  return result;
}

struct short_name_row {
  const char* name;
  int (*operation)(const short_name_scene& scene);
  int expected_errno;
};

// With 8.3 names on, a long name has a short one that reaches the same file. Wine makes them as
// well, after a pattern of its own (four letters, "~" and a hash: "TXLA~GTD.P12"), so that a name
// built as ours ("Txlane" and more) is never one there; what the platform does with a short name
// shows all the same.
TEST(PlatformWin32ShortNames, AFileIsNeverMovedDeletedOrReplacedThroughItsShortName) {
  static const short_name_row rows[] = {
      // The commit's backup of an earlier file under a final name.
      {"moved to a backup name",
       [](const short_name_scene& scene) {
         return platform_rename_no_replace(scene.short_name.c_str(), scene.backup.c_str());
       },
       /*expected_errno=*/ENOENT},
      {"held to be moved", hold_through, ENOENT},
      // A leftover that gives way, or a withdrawn file.
      {"deleted",
       [](const short_name_scene& scene) { return platform_remove(scene.short_name.c_str()); },
       ENOENT},
      // The error report replaces an earlier report of ours by name.
      {"replaced by a file of ours",
       [](const short_name_scene& scene) {
         return platform_rename_replace(scene.ours.c_str(), scene.short_name.c_str());
       },
       EEXIST},
      // A new file is never made over it either.
      {"created anew",
       [](const short_name_scene& scene) {
         FILE* file = platform_create_new_file(scene.short_name.c_str());
         return file != nullptr && platform_close_file(file) == 0 ? 0 : -1;
       },
       EEXIST},
  };
  scratch_folder folder;
  const std::wstring other_file = join(folder.wide(), L"TxlaneLongCompany12345678.p12");
  write_file(other_file, "another customer's");
  const std::wstring short_name = short_name_of(other_file);
  if (short_name.empty()) {
    GTEST_SKIP() << "this volume makes no 8.3 names";
  }
  const short_name_scene scene{join(folder.wide(), short_name), join(folder.wide(), L"ours.tmp"),
                               join(folder.wide(), short_name + L".1767225600")};
  ASSERT_TRUE(platform_file_exists(scene.short_name.c_str()));
  EXPECT_TRUE(platform_is_other_files_short_name(scene.short_name.c_str()));
  EXPECT_FALSE(platform_is_other_files_short_name(other_file.c_str()));
  EXPECT_FALSE(platform_is_other_files_short_name(upper_case(other_file).c_str()));
  EXPECT_FALSE(platform_is_other_files_short_name(scene.ours.c_str()));

  for (const short_name_row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(scene.ours, "ours");
    errno = 0;
    EXPECT_EQ(row.operation(scene), -1);
    EXPECT_EQ(errno, row.expected_errno) << std::strerror(errno);
    EXPECT_EQ(read_file(other_file), "another customer's");
    EXPECT_EQ(read_file(scene.ours), "ours");
    EXPECT_FALSE(platform_file_exists(scene.backup.c_str()));
    std::filesystem::remove(scene.ours);
  }
  // Through its own name the file moves: the refusals above were for the short name alone.
  EXPECT_EQ(platform_rename_no_replace(other_file.c_str(), scene.backup.c_str()), 0);
}

// Another process holding a file without delete sharing, as a virus scanner, a backup or a sync
// agent does. A thread stands in for it: share modes belong to open handles, not to processes.
class held_elsewhere {
 public:
  // Holds `path` for `hold_ms` milliseconds, or until destroyed when INFINITE.
  held_elsewhere(const std::wstring& path, DWORD hold_ms)
      : opened_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        thread_([this, path, hold_ms] {
          const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
          held_ = file != INVALID_HANDLE_VALUE;
          SetEvent(opened_);
          WaitForSingleObject(release_, hold_ms);
          CloseHandle(file);
        }) {
    WaitForSingleObject(opened_, INFINITE);
  }
  ~held_elsewhere() {
    SetEvent(release_);
    thread_.join();
    CloseHandle(release_);
    CloseHandle(opened_);
  }
  held_elsewhere(const held_elsewhere&) = delete;
  held_elsewhere& operator=(const held_elsewhere&) = delete;

  bool held() const { return held_; }

 private:
  HANDLE opened_;
  HANDLE release_;
  bool held_ = false;
  std::thread thread_;
};

// An earlier file, held by someone else, that one operation wants to move, delete or replace.
struct sharing_scene {
  std::wstring earlier;
  std::wstring ours;
  std::wstring backup;
};

int hold_and_move(const sharing_scene& scene) {
  platform_held_file* held = platform_hold_name(scene.earlier.c_str());
  const int result = held != nullptr ? platform_rename_held_file(held, scene.backup.c_str()) : -1;
  platform_release_file(held);
  return result;
}

struct sharing_row {
  const char* name;
  int (*operation)(const sharing_scene& scene);
  bool earlier_stays;  // on success the earlier file keeps its name (it is replaced or removed)
};

// The hold of an ordinary scan, well inside the waits; the commit must not fail over it.
constexpr DWORD BRIEF_HOLD_MS = 200;

TEST(PlatformWin32Sharing, ABriefHoldIsWaitedOutAndALastingOneFailsLeavingAllInPlace) {
  static const sharing_row rows[] = {
      // The commit's backup of an earlier file: held first, then moved.
      {"hold and move", hold_and_move, /*earlier_stays=*/false},
      {"rename",
       [](const sharing_scene& scene) {
         return platform_rename_no_replace(scene.earlier.c_str(), scene.backup.c_str());
       },
       false},
      // A leftover temporary file that gives way.
      {"remove", [](const sharing_scene& scene) { return platform_remove(scene.earlier.c_str()); },
       false},
      // The error report over an earlier report.
      {"replace",
       [](const sharing_scene& scene) {
         return platform_rename_replace(scene.ours.c_str(), scene.earlier.c_str());
       },
       true},
  };
  for (const DWORD hold_ms : {BRIEF_HOLD_MS, static_cast<DWORD>(INFINITE)}) {
    for (const sharing_row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (hold_ms == INFINITE ? ", lasting" : ", brief"));
      scratch_folder folder;
      const sharing_scene scene{join(folder.wide(), L"TxlaneACME12345678.p12"),
                                join(folder.wide(), L"ours.tmp"),
                                join(folder.wide(), L"TxlaneACME12345678.p12.1767225600")};
      write_file(scene.earlier, "earlier");
      write_file(scene.ours, "ours");
      int result = 0;
      int error = 0;
      {
        held_elsewhere other(scene.earlier, hold_ms);
        ASSERT_TRUE(other.held());
        errno = 0;
        result = row.operation(scene);
        error = errno;
      }
      if (hold_ms == INFINITE) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(error, EACCES) << std::strerror(error);
        EXPECT_EQ(folder_entries(folder.path()),
                  (std::set<std::string>{"TxlaneACME12345678.p12", "ours.tmp"}));
        EXPECT_EQ(read_file(scene.earlier), "earlier");
        continue;
      }
      EXPECT_EQ(result, 0) << std::strerror(error);
      EXPECT_EQ(platform_file_exists(scene.earlier.c_str()), row.earlier_stays);
    }
  }
}

struct lock_spelling_row {
  const char* name;
  std::wstring folder;
};

// The second holder is another thread: the lock file, opened without sharing, belongs to one try.
bool lock_taken_elsewhere(const std::wstring& spelling, int* out_errno) {
  bool got_it = false;
  std::thread([&] {
    platform_folder_lock* lock = platform_lock_folder(spelling.c_str(), 0);
    got_it = lock != nullptr;
    *out_errno = errno;
    platform_unlock_folder(lock);
  }).join();
  return !got_it;
}

TEST(PlatformWin32FolderLock, EverySpellingOfAFolderIsTheSameLock) {
  scratch_folder parent;
  const std::wstring folder = join(parent.wide(), L"Norvik Textlane");
  ASSERT_EQ(platform_create_directory(folder.c_str()), directory_result::created);
  const std::wstring short_name = short_name_of(folder);
  std::wstring slashes = folder;
  for (wchar_t& c : slashes) {
    c = c == L'\\' ? L'/' : c;
  }
  std::vector<lock_spelling_row> rows = {
      {"as the engine builds it", folder},
      {"with a trailing separator", folder + L"\\"},
      {"with the long-path prefix", L"\\\\?\\" + folder},
      {"in other case", upper_case(folder)},
      {"through its parent", folder + L"\\..\\Norvik Textlane"},
      {"as its own current folder", folder + L"\\."},
      {"with forward slashes", slashes},
  };
  if (!short_name.empty()) {
    rows.push_back({"by its 8.3 short name", join(parent.wide(), short_name)});
  }
  platform_folder_lock* held = platform_lock_folder(folder.c_str(), 0);
  ASSERT_NE(held, nullptr) << std::strerror(errno);
  for (const lock_spelling_row& row : rows) {
    SCOPED_TRACE(row.name);
    int error = 0;
    EXPECT_TRUE(lock_taken_elsewhere(row.folder, &error));
    EXPECT_EQ(error, EWOULDBLOCK);
  }
  // Another folder is another lock. (That the locked folder cannot be renamed away under the
  // holder, Wine does not show: it keeps no share modes for folders.)
  const std::wstring other = join(parent.wide(), L"Other");
  ASSERT_EQ(platform_create_directory(other.c_str()), directory_result::created);
  int error = 0;
  EXPECT_FALSE(lock_taken_elsewhere(other, &error));
  platform_unlock_folder(held);
  EXPECT_FALSE(lock_taken_elsewhere(folder + L"\\", &error));
}

// The lock file is held without sharing and removed as the holder lets go; something else at its
// name, a file with contents or a folder, is never taken, held or removed.
TEST(PlatformWin32FolderLock, TheLockFileGoesWithItsHolderAndNothingElseIsTakenForIt) {
  scratch_folder parent;
  const std::wstring folder = join(parent.wide(), L"Norvik Textlane");
  ASSERT_EQ(platform_create_directory(folder.c_str()), directory_result::created);
  const std::filesystem::path lock_file = std::filesystem::path(folder) / ".quillon-lock";
  platform_folder_lock* held = platform_lock_folder(folder.c_str(), 0);
  ASSERT_NE(held, nullptr) << std::strerror(errno);
  const HANDLE other = CreateFileW(lock_file.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  platform_unlock_folder(held);
  EXPECT_FALSE(std::filesystem::exists(lock_file));

  write_file(lock_file, "a customer's file");
  errno = 0;
  EXPECT_EQ(platform_lock_folder(folder.c_str(), 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(read_file(lock_file), "a customer's file");
  std::filesystem::remove(lock_file);
  std::filesystem::create_directory(lock_file);
  errno = 0;
  EXPECT_EQ(platform_lock_folder(folder.c_str(), 50), nullptr);
  EXPECT_NE(errno, 0);
  EXPECT_TRUE(std::filesystem::is_directory(lock_file));
}

struct unusable_lock_row {
  const char* name;
  void (*plant)(const std::filesystem::path& lock_file, const std::filesystem::path& elsewhere);
  folder_lock_fault fault;
};

// What cannot be a lock file of ours fails at once, says what it is, and stays as it was: no run
// could ever take it, so waiting for it would only delay the message that names the way out.
TEST(PlatformWin32FolderLock, WhatCannotBeOurLockFileIsNamedAtOnceAndLeftAsItIs) {
  static const unusable_lock_row kRows[] = {
      // Ours is always empty.
      {"a file with contents",
       [](const std::filesystem::path& lock_file, const std::filesystem::path&) {
         write_file(lock_file, "a customer's file");
       },
       folder_lock_fault::has_contents},
      // Empty, but marked read-only (by an operator, a restore, a sync client).
      {"an empty read-only file",
       [](const std::filesystem::path& lock_file, const std::filesystem::path&) {
         write_file(lock_file, "");
         ASSERT_TRUE(SetFileAttributesW(lock_file.c_str(), FILE_ATTRIBUTE_READONLY));
       },
       folder_lock_fault::read_only},
      // A folder, which a holder's file never is.
      {"a folder",
       [](const std::filesystem::path& lock_file, const std::filesystem::path&) {
         std::filesystem::create_directory(lock_file);
       },
       folder_lock_fault::folder},
      // A second name of a customer's file.
      {"a hard link",
       [](const std::filesystem::path& lock_file, const std::filesystem::path& elsewhere) {
         ASSERT_TRUE(CreateHardLinkW(lock_file.c_str(), elsewhere.c_str(), nullptr));
       },
       folder_lock_fault::second_name},
  };
  for (const unusable_lock_row& row : kRows) {
    SCOPED_TRACE(row.name);
    scratch_folder parent;
    const std::wstring folder = join(parent.wide(), L"Norvik Textlane");
    ASSERT_EQ(platform_create_directory(folder.c_str()), directory_result::created);
    const std::filesystem::path lock_file = std::filesystem::path(folder) / ".quillon-lock";
    const std::filesystem::path elsewhere = std::filesystem::path(parent.wide()) / "customer.pem";
    write_file(elsewhere, "a customer's file");
    row.plant(lock_file, elsewhere);
    folder_lock_fault fault = folder_lock_fault::none;
    EXPECT_EQ(platform_lock_folder(folder.c_str(), 0, &fault), nullptr);
    EXPECT_EQ(fault, row.fault);
    EXPECT_TRUE(std::filesystem::exists(lock_file));
    EXPECT_EQ(read_file(elsewhere), "a customer's file");
    SetFileAttributesW(lock_file.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A junction, the mount point Windows makes with mklink /J: a reparse point holding the target's
// NT path.
struct mount_point_buffer {
  DWORD tag;
  WORD data_len;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_len;
  WORD print_offset;
  WORD print_len;
  wchar_t names[PLATFORM_PATH_SIZE + 8];
};

bool make_junction(const std::wstring& junction, const std::wstring& target) {
  if (!CreateDirectoryW(junction.c_str(), nullptr)) {
    return false;
  }
  const HANDLE handle =
      CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  const std::wstring nt_target = L"\\??\\" + target;
  mount_point_buffer buffer{};
  buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
  buffer.substitute_len = static_cast<WORD>(nt_target.size() * sizeof(wchar_t));
  buffer.print_offset = static_cast<WORD>(buffer.substitute_len + sizeof(wchar_t));
  std::wmemcpy(buffer.names, nt_target.c_str(), nt_target.size() + 1);
  buffer.names[nt_target.size() + 1] = L'\0';
  buffer.data_len = static_cast<WORD>(4 * sizeof(WORD) + buffer.print_offset + sizeof(wchar_t));
  DWORD returned = 0;
  const bool made =
      DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &buffer,
                      static_cast<DWORD>(buffer.data_len + 8), nullptr, 0, &returned, nullptr) != 0;
  CloseHandle(handle);
  return made;
}

TEST(PlatformWin32FolderLock, AJunctionToTheFolderIsTheSameLock) {
  scratch_folder parent;
  const std::wstring folder = join(parent.wide(), L"Norvik Textlane");
  ASSERT_EQ(platform_create_directory(folder.c_str()), directory_result::created);
  const std::wstring junction = join(parent.wide(), L"Junction");
  if (!make_junction(junction, folder)) {
    GTEST_SKIP() << "no junction can be made here (error " << GetLastError() << ")";
  }
  platform_folder_lock* held = platform_lock_folder(junction.c_str(), 0);
  ASSERT_NE(held, nullptr) << std::strerror(errno);
  int error = 0;
  EXPECT_TRUE(lock_taken_elsewhere(folder, &error));
  platform_unlock_folder(held);
  RemoveDirectoryW(junction.c_str());
}

// The entries of a file's DACL that allow access, as SIDs in text form.
std::set<std::wstring> allowed_sids(const std::wstring& path) {
  std::set<std::wstring> sids;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return sids;
  }
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (GetAce(dacl, i, reinterpret_cast<void**>(&header)) &&
        header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
      wchar_t* text = nullptr;
      if (ConvertSidToStringSidW(&ace->SidStart, &text)) {
        sids.insert(text);
        LocalFree(text);
      }
    }
  }
  LocalFree(descriptor);
  return sids;
}

std::wstring current_user_sid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  alignas(TOKEN_USER) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD len = 0;
  GetTokenInformation(token, TokenUser, user, sizeof user, &len);
  CloseHandle(token);
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text);
  const std::wstring sid = text != nullptr ? text : L"";
  LocalFree(text);
  return sid;
}

// Who may open a file: the current user alone. Wine keeps no DACL of its own; it derives one from
// the Unix mode that it made of ours, and adds the system account.
TEST(PlatformWin32Files, ACreatedFileGrantsNobodyButTheCurrentUser) {
  scratch_folder folder;
  const std::wstring ours = join(folder.wide(), L"TxlaneACME12345678.p12.tmp");
  const std::wstring plain = join(folder.wide(), L"written by another program");
  FILE* file = platform_create_new_file(ours.c_str());
  ASSERT_NE(file, nullptr) << std::strerror(errno);
  EXPECT_EQ(platform_close_file(file), 0);
  write_file(plain, "as the folder gives it");

  const std::wstring user = current_user_sid();
  const std::wstring system = L"S-1-5-18";
  std::set<std::wstring> others = allowed_sids(ours);
  EXPECT_EQ(others.erase(user), 1u);
  others.erase(system);
  EXPECT_EQ(others, std::set<std::wstring>{});
  // The check sees more: a file that takes what the folder gives grants others too.
  std::set<std::wstring> plain_others = allowed_sids(plain);
  plain_others.erase(user);
  plain_others.erase(system);
  EXPECT_NE(plain_others, std::set<std::wstring>{});
}

// Who besides us may read a file, as the register's warning asks: nobody for a file of ours, others
// for one that takes what the folder gives (the test above shows its entries), nobody for none.
TEST(PlatformWin32Files, OtherReadersAreSeenFromTheAccessList) {
  scratch_folder folder;
  const std::wstring ours = join(folder.wide(), L"cakey.pass");
  const std::wstring plain = join(folder.wide(), L"cakey.dll");
  FILE* file = platform_create_new_file(ours.c_str());
  ASSERT_NE(file, nullptr) << std::strerror(errno);
  EXPECT_EQ(platform_close_file(file), 0);
  write_file(plain, "as the folder gives it");
  EXPECT_EQ(platform_file_readers(ours.c_str()), file_readers::own_only);
  EXPECT_EQ(platform_file_readers(plain.c_str()), file_readers::others);
  EXPECT_EQ(platform_file_readers(join(folder.wide(), L"absent").c_str()), file_readers::absent);
}

bool opens_for(const std::wstring& path, DWORD access) {
  const HANDLE handle =
      CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(handle);
  return true;
}

// Between its check and its rename nobody can change our file: it is shared with nobody while the
// stream or a hold on it is open, though its identity can still be asked.
TEST(PlatformWin32Files, ACreatedFileIsSharedWithNobodyWhileHeld) {
  scratch_folder folder;
  const std::wstring path = join(folder.wide(), L"TxlaneACME12345678.p12.tmp");
  FILE* file = platform_create_new_file(path.c_str());
  ASSERT_NE(file, nullptr) << std::strerror(errno);
  platform_held_file* held = platform_hold_open_file(file, path.c_str());
  ASSERT_NE(held, nullptr);
  for (const bool stream_open : {true, false}) {
    SCOPED_TRACE(stream_open ? "stream open" : "only held");
    EXPECT_FALSE(opens_for(path, GENERIC_WRITE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(opens_for(path, GENERIC_READ));
    EXPECT_FALSE(opens_for(path, DELETE));
    EXPECT_TRUE(opens_for(path, FILE_READ_ATTRIBUTES));
    if (stream_open) {
      EXPECT_EQ(platform_close_file(file), 0);
    }
  }
  platform_release_file(held);
  EXPECT_TRUE(opens_for(path, GENERIC_WRITE));
}

// The key of a name is the key of every name the file system takes for the same file: the file
// system itself answers which names reach the file.
TEST(PlatformWin32Files, NamesOfOneFileShareTheirKey) {
  struct name_row {
    const char* name;
    const wchar_t* created;
    const wchar_t* asked;
  };
  const name_row rows[] = {
      {"ASCII letters in another case", L"TxlaneAcme1.pem", L"TxlaneACME1.pem"},
      {"Czech letters in another case", L"Txlane\u010Desk\u00E1 s\u016Fl1.pem",
       L"Txlane\u010CESK\u00C1 S\u016EL1.pem"},
      {"another customer", L"TxlaneAcme1.pem", L"TxlaneAcme2.pem"},
      {"a letter that is no other's case", L"Txlane\u00DF1.pem", L"TxlaneSS1.pem"},
  };
  for (const name_row& row : rows) {
    SCOPED_TRACE(row.name);
    scratch_folder folder;
    const std::wstring created = join(folder.wide(), row.created);
    FILE* file = platform_create_new_file(created.c_str());
    ASSERT_NE(file, nullptr) << std::strerror(errno);
    EXPECT_EQ(platform_close_file(file), 0);
    const bool one_file = platform_file_exists(join(folder.wide(), row.asked).c_str());
    EXPECT_EQ(platform_file_name_key(row.created) == platform_file_name_key(row.asked), one_file);
  }
}

}  // namespace
