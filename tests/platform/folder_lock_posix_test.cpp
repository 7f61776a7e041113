// The output folder's lock between real processes: another process that holds it, one that ended
// while holding it, another program's fcntl lock on the lock file, another account's lock file,
// the mode of the file we create, and whatever is planted at the lock file's name.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <memory>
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

// Two accounts that share an output folder through its group, as the accounts of an office do.
constexpr uid_t OTHER_ACCOUNT = 65534;  // nobody
constexpr uid_t SECOND_ACCOUNT = 65533;
constexpr gid_t SHARED_GROUP = 65534;
constexpr uid_t ROOT = 0;

// In a child process: becomes `account` (root stays root) under a umask that grants nobody else
// anything, as a careful operator's shell has it.
bool become(uid_t account) {
  umask(077);
  return account == ROOT ||
         (setgroups(0, nullptr) == 0 && setgid(SHARED_GROUP) == 0 && setuid(account) == 0);
}

// A child process that takes the lock, says so through a pipe, and holds it until told to let go
// (or ends without letting go).
class lock_holder {
 public:
  lock_holder(const std::wstring& folder, bool let_go, uid_t account = ROOT) {
    if (pipe(held_) != 0 || pipe(release_) != 0) {
      return;
    }
    child_ = fork();
    if (child_ == 0) {
      if (!become(account)) {
        _exit(2);
      }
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

// A lock attempt in a child process of `account`: what it got, told through a pipe.
struct lock_outcome {
  bool got = false;
  int error = 0;
  folder_lock_fault fault = folder_lock_fault::none;
};

class lock_attempt {
 public:
  lock_attempt(const std::wstring& folder, uid_t account, unsigned wait_ms) {
    if (pipe(told_) != 0) {
      return;
    }
    child_ = fork();
    if (child_ == 0) {
      lock_outcome outcome;
      if (become(account)) {
        errno = 0;
        folder_lock_fault fault = folder_lock_fault::none;
        platform_folder_lock* lock = platform_lock_folder(folder.c_str(), wait_ms, &fault);
        outcome = {lock != nullptr, errno, fault};
        platform_unlock_folder(lock);
      }
      _exit(write(told_[1], &outcome, sizeof outcome) == sizeof outcome ? 0 : 2);
    }
  }
  ~lock_attempt() {
    for (int fd : told_) {
      close(fd);
    }
  }

  lock_outcome finish() {
    lock_outcome outcome{false, -1, folder_lock_fault::none};
    if (child_ > 0) {
      if (read(told_[0], &outcome, sizeof outcome) != sizeof outcome) {
        outcome = {false, -1, folder_lock_fault::none};
      }
      waitpid(child_, nullptr, 0);
    }
    return outcome;
  }

 private:
  pid_t child_ = -1;
  int told_[2] = {-1, -1};
};

// What stands in the shared folder before the second account's run.
enum class before_run {
  private_file_of_other,    // another account's file, 0600, as an earlier version left it
  left_by_other,            // another account's run ended while holding it
  held_by_other_a_moment,   // another account's run lets go 200 ms into the wait
  held_by_other,            // another account's run holds it throughout
  read_only_own_file,       // the runner's own file, made read-only
  read_only_file_of_other,  // another account's file that not even its owner may write
};

struct account_row {
  const char* name;
  before_run scene;
  uid_t runner;
  unsigned wait_ms;
  bool got;
  int error;
  folder_lock_fault fault;
  bool file_stays;
};

TEST(FolderLockPosix, AnotherAccountsLockFileIsWaitedForAsAnyHolders) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "other accounts need root";
  }
  static const account_row kRows[] = {
      // The file may be held: waited for, then the run fails as for any holder.
      {"another account's private file, second account", before_run::private_file_of_other,
       /*runner=*/SECOND_ACCOUNT, /*wait_ms=*/200, /*got=*/false, /*error=*/EWOULDBLOCK,
       /*fault=*/folder_lock_fault::none, /*file_stays=*/true},
      // Root may lock any file: a stale one is taken over.
      {"another account's private file, root", before_run::private_file_of_other, ROOT, 0, true, 0,
       folder_lock_fault::none, false},
      // Created by this version for the folder's group: taken over and removed.
      {"another account's run that ended holding it", before_run::left_by_other, SECOND_ACCOUNT, 0,
       true, 0, folder_lock_fault::none, false},
      {"another account's run holding it for a moment", before_run::held_by_other_a_moment,
       SECOND_ACCOUNT, 5000, true, 0, folder_lock_fault::none, false},
      {"another account's run holding it throughout", before_run::held_by_other, SECOND_ACCOUNT,
       200, false, EWOULDBLOCK, folder_lock_fault::none, true},
      // No lock file of ours: refused, and said why.
      {"the runner's own read-only file", before_run::read_only_own_file, SECOND_ACCOUNT, 200,
       false, EACCES, folder_lock_fault::read_only, true},
      {"another account's file its owner may not write", before_run::read_only_file_of_other,
       SECOND_ACCOUNT, 200, false, EACCES, folder_lock_fault::read_only, true},
  };
  for (const account_row& row : kRows) {
    SCOPED_TRACE(row.name);
    scratch_folder scratch;
    fs::permissions(scratch.path(), fs::perms(0755));
    const fs::path output = scratch.path() / "Norvik Textlane";
    fs::create_directory(output);
    ASSERT_EQ(chown(output.c_str(), ROOT, SHARED_GROUP), 0);
    fs::permissions(output, fs::perms(0770));
    const fs::path lock_file = output / kLockName;
    const auto plant = [&](uid_t owner, fs::perms mode) {
      write_file(lock_file, "");
      ASSERT_EQ(chown(lock_file.c_str(), owner, SHARED_GROUP), 0);
      fs::permissions(lock_file, mode);
    };
    std::unique_ptr<lock_holder> holder;
    switch (row.scene) {
      case before_run::private_file_of_other:
        plant(OTHER_ACCOUNT, fs::perms(0600));
        break;
      case before_run::read_only_own_file:
        plant(SECOND_ACCOUNT, fs::perms(0400));
        break;
      case before_run::read_only_file_of_other:
        plant(OTHER_ACCOUNT, fs::perms(0444));
        break;
      case before_run::left_by_other:
      case before_run::held_by_other_a_moment:
      case before_run::held_by_other:
        holder = std::make_unique<lock_holder>(
            output.wstring(), row.scene != before_run::left_by_other, OTHER_ACCOUNT);
        ASSERT_TRUE(holder->wait_until_held());
        if (row.scene == before_run::left_by_other) {
          holder->end();
        }
        break;
    }
    lock_attempt attempt(output.wstring(), row.runner, row.wait_ms);
    if (row.scene == before_run::held_by_other_a_moment) {
      usleep(200 * 1000);
      holder->end();
    }
    const lock_outcome outcome = attempt.finish();
    EXPECT_EQ(outcome.got, row.got);
    if (!row.got) {
      EXPECT_EQ(outcome.error, row.error) << std::strerror(outcome.error);
    }
    EXPECT_EQ(outcome.fault, row.fault);
    EXPECT_EQ(fs::exists(fs::symlink_status(lock_file)), row.file_stays);
    if (holder) {
      holder->end();
    }
  }
}

// The process's umask for one test, put back however the test ends.
class umask_for_test {
 public:
  explicit umask_for_test(mode_t mask) : before_(umask(mask)) {}
  ~umask_for_test() { umask(before_); }
  umask_for_test(const umask_for_test&) = delete;
  umask_for_test& operator=(const umask_for_test&) = delete;

 private:
  mode_t before_;
};

struct mode_row {
  const char* name;
  fs::perms folder;
  fs::perms lock_file;
};

// Whoever may write the folder may lock the file we create, whatever our umask.
TEST(FolderLockPosix, TheLockFileIsCreatedForEveryAccountThatMayWriteTheFolder) {
  static const mode_row kRows[] = {
      // The owner's folder alone.
      {"a private folder", /*folder=*/fs::perms(0700), /*lock_file=*/fs::perms(0600)},
      // Others may read the folder, not write it.
      {"a folder others may read", fs::perms(0755), fs::perms(0600)},
      // The office's shared folder: its group writes it, new files take its group.
      {"a folder its group may write", fs::perms(02770), fs::perms(0660)},
      // Everyone writes, nobody removes another's file.
      {"a folder everyone may write, sticky as /tmp", fs::perms(01777), fs::perms(0666)},
  };
  const umask_for_test restrictive(077);
  for (const mode_row& row : kRows) {
    SCOPED_TRACE(row.name);
    scratch_folder scratch;
    const fs::path output = scratch.path() / "Norvik Textlane";
    fs::create_directory(output);
    fs::permissions(output, row.folder);
    platform_folder_lock* lock = platform_lock_folder(output.wstring().c_str(), 0);
    ASSERT_NE(lock, nullptr) << std::strerror(errno);
    struct stat status {};
    ASSERT_EQ(lstat((output / kLockName).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, static_cast<mode_t>(row.lock_file));
    platform_unlock_folder(lock);
  }
}

TEST(FolderLockPosix, NothingButAPlainFileOfOneNameIsTakenAsTheLockFile) {
  struct planted_row {
    const char* name;
    void (*plant)(const fs::path& lock_file, const fs::path& elsewhere);
    int error;
    folder_lock_fault fault;
  };
  static const planted_row kRows[] = {
      // A link to a file elsewhere is never followed, nor its target touched.
      {"a link",
       [](const fs::path& lock_file, const fs::path& elsewhere) {
         fs::create_symlink(elsewhere, lock_file);
       },
       ELOOP, folder_lock_fault::link},
      // A FIFO must not hang the run.
      {"a FIFO",
       [](const fs::path& lock_file, const fs::path&) {
         ASSERT_EQ(mkfifo(lock_file.c_str(), 0600), 0);
       },
       EINVAL, folder_lock_fault::not_a_file},
      // A second name of another file.
      {"a hard link",
       [](const fs::path& lock_file, const fs::path& elsewhere) {
         fs::create_hard_link(elsewhere, lock_file);
       },
       EINVAL, folder_lock_fault::second_name},
      // A file with contents: ours is always empty.
      {"a file with contents",
       [](const fs::path& lock_file, const fs::path&) { write_file(lock_file, "contents"); },
       EINVAL, folder_lock_fault::has_contents},
      // A folder.
      {"a folder",
       [](const fs::path& lock_file, const fs::path&) { fs::create_directory(lock_file); }, EISDIR,
       folder_lock_fault::folder},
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
    folder_lock_fault fault = folder_lock_fault::none;
    EXPECT_EQ(platform_lock_folder(output.wstring().c_str(), 0, &fault), nullptr);
    EXPECT_EQ(errno, row.error) << std::strerror(errno);
    EXPECT_EQ(fault, row.fault);
    EXPECT_EQ(read_file(elsewhere), "a customer's file");
    EXPECT_EQ(folder_entries(output), std::set<std::string>{kLockName});
  }
}

}  // namespace
