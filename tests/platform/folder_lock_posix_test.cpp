// The output folder's lock between real processes: another process that holds it, one that ended
// while holding it, another program's fcntl lock on the lock file, and whatever is planted at the
// lock file's name.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;

const std::string kLockName = ".quillon-lock";

// A child process that takes the lock, says so through a pipe, and holds it until told to let go
// (or ends without letting go).
class lock_holder {
 public:
  lock_holder(const std::wstring& folder, bool let_go) {
    if (pipe(held_) != 0 || pipe(release_) != 0) {
      return;
    }
    child_ = fork();
    if (child_ == 0) {
      platform_folder_lock* lock = platform_lock_folder(folder.c_str(), 0);
      const char state = lock != nullptr ? 'h' : 'f';
      char ignored = 0;
      if (write(held_[1], &state, 1) != 1 || read(release_[0], &ignored, 1) < 0) {
        _exit(2);
      }
      if (let_go) {
        platform_unlock_folder(lock);
      }
      _exit(0);
    }
  }
  ~lock_holder() { end(); }

  // True once the child holds the lock.
  bool wait_until_held() {
    char state = 0;
    return child_ > 0 && read(held_[0], &state, 1) == 1 && state == 'h';
  }

  void end() {
    if (child_ <= 0) {
      return;
    }
    const char go = 'g';
    if (write(release_[1], &go, 1) != 1) {
      kill(child_, SIGKILL);
    }
    waitpid(child_, nullptr, 0);
    child_ = -1;
    for (int fd : {held_[0], held_[1], release_[0], release_[1]}) {
      close(fd);
    }
  }

 private:
  pid_t child_ = -1;
  int held_[2] = {-1, -1};
  int release_[2] = {-1, -1};
};

TEST(FolderLockPosix, AnotherProcessHoldingTheLockMakesTheSecondWaitThenFail) {
  scratch_folder folder;
  lock_holder holder(folder.wide(), /*let_go=*/true);
  ASSERT_TRUE(holder.wait_until_held());
  errno = 0;
  EXPECT_EQ(platform_lock_folder(folder.wide().c_str(), 200), nullptr);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(folder_entries(folder.path()), std::set<std::string>{kLockName});

  holder.end();
  EXPECT_EQ(folder_entries(folder.path()), std::set<std::string>{});
  platform_folder_lock* lock = platform_lock_folder(folder.wide().c_str(), 0);
  ASSERT_NE(lock, nullptr) << std::strerror(errno);
  platform_unlock_folder(lock);
  EXPECT_EQ(folder_entries(folder.path()), std::set<std::string>{});
}

TEST(FolderLockPosix, AHolderThatEndedLeavesAFileTheNextHolderTakesOver) {
  scratch_folder folder;
  lock_holder holder(folder.wide(), /*let_go=*/false);
  ASSERT_TRUE(holder.wait_until_held());
  holder.end();
  EXPECT_EQ(folder_entries(folder.path()), std::set<std::string>{kLockName});
  platform_folder_lock* lock = platform_lock_folder(folder.wide().c_str(), 0);
  ASSERT_NE(lock, nullptr) << std::strerror(errno);
  platform_unlock_folder(lock);
  EXPECT_EQ(folder_entries(folder.path()), std::set<std::string>{});
}

// Another program that locks the file as the file system knows locks (a POSIX record lock, as an
// NFS client takes one) keeps us out.
TEST(FolderLockPosix, AnotherProgramsRecordLockOnTheFileIsHonoured) {
  scratch_folder folder;
  const fs::path lock_file = folder.path() / kLockName;
  const fs::path marker = folder.path() / "held";
  const std::string command =
      "python3 -c \"import fcntl, os, sys; fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, "
      "0o600); fcntl.lockf(fd, fcntl.LOCK_EX); open(sys.argv[2], 'w').close(); sys.stdin.read()\" "
      "'" +
      lock_file.string() + "' '" + marker.string() + "'";
  FILE* other = popen(command.c_str(), "w");
  ASSERT_NE(other, nullptr);
  while (!fs::exists(marker)) {
    usleep(10000);
  }
  errno = 0;
  EXPECT_EQ(platform_lock_folder(folder.wide().c_str(), 100), nullptr);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(pclose(other), 0);
  platform_folder_lock* lock = platform_lock_folder(folder.wide().c_str(), 0);
  ASSERT_NE(lock, nullptr) << std::strerror(errno);
  platform_unlock_folder(lock);
}

TEST(FolderLockPosix, NothingButAPlainFileOfOneNameIsTakenAsTheLockFile) {
  struct planted_row {
    const char* name;
    void (*plant)(const fs::path& lock_file, const fs::path& elsewhere);
    int error;
  };
  static const planted_row kRows[] = {
      // A link to a file elsewhere is never followed, nor its target touched.
      {"a link",
       [](const fs::path& lock_file, const fs::path& elsewhere) {
         fs::create_symlink(elsewhere, lock_file);
       },
       ELOOP},
      // A FIFO must not hang the run.
      {"a FIFO",
       [](const fs::path& lock_file, const fs::path&) {
         ASSERT_EQ(mkfifo(lock_file.c_str(), 0600), 0);
       },
       EINVAL},
      // A second name of another file.
      {"a hard link",
       [](const fs::path& lock_file, const fs::path& elsewhere) {
         fs::create_hard_link(elsewhere, lock_file);
       },
       EINVAL},
      // A file with contents: ours is always empty.
      {"a file with contents",
       [](const fs::path& lock_file, const fs::path&) { write_file(lock_file, "contents"); },
       EINVAL},
      // A folder.
      {"a folder",
       [](const fs::path& lock_file, const fs::path&) { fs::create_directory(lock_file); }, EISDIR},
  };
  for (const planted_row& row : kRows) {
    SCOPED_TRACE(row.name);
    scratch_folder folder;
    const fs::path output = folder.path() / "Norvik Textlane";
    fs::create_directory(output);
    const fs::path elsewhere = folder.path() / "customer.pem";
    write_file(elsewhere, "a customer's file");
    row.plant(output / kLockName, elsewhere);
    errno = 0;
    EXPECT_EQ(platform_lock_folder(output.wstring().c_str(), 0), nullptr);
    EXPECT_EQ(errno, row.error) << std::strerror(errno);
    EXPECT_EQ(read_file(elsewhere), "a customer's file");
    EXPECT_EQ(folder_entries(output), std::set<std::string>{kLockName});
  }
}

}  // namespace
