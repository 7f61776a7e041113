// Real processes committing into one folder for the same customer, stopped at chosen file
// operations so that every interleaving is driven on purpose, and killed mid-commit.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "platform/cp1250.h"
#include "tests/support/issuance_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_ca.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// 2026-01-01 00:00:00 UTC; later runs commit a few seconds after it, each under its own second.
constexpr int64_t FIRST_COMMIT = 1767225600;

std::string backup(const std::string& name, int64_t time) {
  return name + "." + std::to_string(time);
}

// Accounts of an office that share the output folder through its group.
constexpr uid_t ROOT = 0;
constexpr uid_t OTHER_ACCOUNT = 65534;  // nobody
constexpr uid_t SECOND_ACCOUNT = 65533;
constexpr gid_t SHARED_GROUP = 65534;

// One commit_child process, talked to over its stdin and stdout; of `account` under a umask that
// grants nobody else anything, or of root as the test is.
class child_run {
 public:
  child_run(const fs::path& ca_folder, const fs::path& output, int64_t now,
            std::vector<std::string> options, uid_t account = ROOT) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    std::vector<std::string> args = {QUILLON_COMMIT_CHILD, ca_folder.string(), output.string(),
                                     std::to_string(now)};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // posix_spawn cannot change the account: only calls safe after fork() until the exec.
    pid_ = fork();
    if (pid_ == 0) {
      if (account != ROOT) {
        umask(077);
      }
      const bool ready =
          dup2(to_child[0], STDIN_FILENO) >= 0 && dup2(from_child[1], STDOUT_FILENO) >= 0 &&
          close(to_child[1]) == 0 && close(from_child[0]) == 0 &&
          (account == ROOT ||
           (setgroups(0, nullptr) == 0 && setgid(SHARED_GROUP) == 0 && setuid(account) == 0));
      if (ready) {
        execve(argv[0], argv.data(), environ);
      }
      _exit(127);
    }
    EXPECT_GT(pid_, 0);
    close(to_child[0]);
    close(from_child[1]);
    to_child_ = fdopen(to_child[1], "w");
    from_child_ = fdopen(from_child[0], "r");
  }

  ~child_run() {
    if (to_child_ != nullptr) {
      std::fclose(to_child_);
    }
    if (from_child_ != nullptr) {
      std::fclose(from_child_);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  child_run(const child_run&) = delete;
  child_run& operator=(const child_run&) = delete;

  // Waits until the child stops at its pause; returns the password it will show.
  std::string wait_paused() {
    const std::string line = read_line();
    EXPECT_EQ(line.rfind("paused ", 0), 0u) << line;
    return line.size() > 7 ? line.substr(7) : "";
  }

  void resume() {
    std::fputs("go\n", to_child_);
    std::fflush(to_child_);
  }

  void kill_now() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // Reads the child's outcome and waits for it to end.
  void finish() {
    for (std::string line = read_line(); !line.empty(); line = read_line()) {
      const std::size_t space = line.find(' ');
      outcome_[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  int result() const { return outcome_.count("result") ? std::stoi(outcome_.at("result")) : -1; }
  std::string password() const { return value("password"); }
  std::string message() const { return value("message"); }

 private:
  std::string read_line() {
    char line[GEN_ERROR_MESSAGE_SIZE + 16];
    if (from_child_ == nullptr || std::fgets(line, sizeof line, from_child_) == nullptr) {
      return "";
    }
    std::string text = line;
    if (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    return text;
  }

  std::string value(const char* key) const {
    return outcome_.count(key) ? outcome_.at(key) : std::string();
  }

  pid_t pid_ = 0;
  FILE* to_child_ = nullptr;
  FILE* from_child_ = nullptr;
  std::map<std::string, std::string> outcome_;
};

// True when the .p12 opens with `password` and holds the key and certificate of the .pem.
bool pair_opens_with(const fs::path& p12_path, const std::string& password,
                     const fs::path& pem_path) {
  const std::string der = read_file(p12_path);
  const std::string pem = read_file(pem_path);
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  PKCS12* p12 = d2i_PKCS12(nullptr, &cursor, static_cast<long>(der.size()));
  BIO* pem_bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* pem_certificate = PEM_read_bio_X509(pem_bio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* chain = nullptr;
  const bool opens = p12 != nullptr && pem_certificate != nullptr &&
                     PKCS12_parse(p12, password.c_str(), &key, &certificate, &chain) == 1 &&
                     X509_cmp(certificate, pem_certificate) == 0 &&
                     X509_check_private_key(certificate, key) == 1;
  sk_X509_pop_free(chain, X509_free);
  X509_free(certificate);
  EVP_PKEY_free(key);
  X509_free(pem_certificate);
  BIO_free(pem_bio);
  PKCS12_free(p12);
  return opens;
}

// Several issuances: the suite name leaves them out of memcheck (tests/CMakeLists.txt).
class ConcurrentCommitMultiIssuanceTest : public testing::Test {
 protected:
  ConcurrentCommitMultiIssuanceTest() : output_(folder_.path() / "Norvik Textlane") {
    install_ca_files(folder_.path(),
                     make_test_ca(FIRST_COMMIT - ONE_DAY, FIRST_COMMIT + 3 * ONE_YEAR));
    fs::create_directory(output_);
    write_file(output_ / kP12, kOldP12);
    write_file(output_ / kPem, kOldPem);
  }

  std::unique_ptr<child_run> start(int64_t now, std::vector<std::string> options = {},
                                   uid_t account = ROOT) {
    return std::make_unique<child_run>(folder_.path(), output_, now, std::move(options), account);
  }

  std::set<std::string> files() const { return folder_entries(output_); }

  scratch_folder folder_;
  fs::path output_;
};

TEST_F(ConcurrentCommitMultiIssuanceTest, ASecondRunWaitsForTheFirstAndKeepsItsFilesAsBackups) {
  const int64_t second_commit = FIRST_COMMIT + 10;
  auto first = start(FIRST_COMMIT, {"pause=open:.p12.tmp:1"});
  first->wait_paused();  // holding the folder's lock
  auto second = start(second_commit, {"pause=lock:-:1"});
  second->wait_paused();
  second->resume();  // now waits for the lock
  first->resume();
  first->finish();
  second->finish();

  ASSERT_EQ(first->result(), 1) << first->message();
  ASSERT_EQ(second->result(), 1) << second->message();
  EXPECT_EQ(files(), (std::set<std::string>{kP12, kPem, backup(kP12, FIRST_COMMIT),
                                            backup(kPem, FIRST_COMMIT), backup(kP12, second_commit),
                                            backup(kPem, second_commit)}));
  EXPECT_EQ(read_file(output_ / backup(kP12, FIRST_COMMIT)), kOldP12);
  EXPECT_EQ(read_file(output_ / backup(kPem, FIRST_COMMIT)), kOldPem);
  EXPECT_TRUE(pair_opens_with(output_ / backup(kP12, second_commit), first->password(),
                              output_ / backup(kPem, second_commit)));
  EXPECT_TRUE(pair_opens_with(output_ / kP12, second->password(), output_ / kPem));
}

TEST_F(ConcurrentCommitMultiIssuanceTest, AFailedPemRenameTakesBackOnlyItsOwnP12) {
  const int64_t second_commit = FIRST_COMMIT + 10;
  auto first = start(FIRST_COMMIT, {"pause=rename:.pem.tmp:1", "fail=rename:.pem.tmp:1"});
  first->wait_paused();  // its .p12 is at the final name already
  auto second = start(second_commit, {"pause=lock:-:1"});
  second->wait_paused();
  second->resume();
  first->resume();
  first->finish();
  second->finish();

  EXPECT_EQ(first->result(), 0);
  EXPECT_EQ(first->message(), with_detail(CP1250("Uložení souboru .pem"), std::strerror(EACCES)));
  ASSERT_EQ(second->result(), 1) << second->message();
  EXPECT_EQ(files(), (std::set<std::string>{kP12, kPem, backup(kP12, FIRST_COMMIT),
                                            backup(kPem, FIRST_COMMIT)}));
  EXPECT_EQ(read_file(output_ / backup(kP12, FIRST_COMMIT)), kOldP12);
  EXPECT_EQ(read_file(output_ / backup(kPem, FIRST_COMMIT)), kOldPem);
  EXPECT_TRUE(pair_opens_with(output_ / kP12, second->password(), output_ / kPem));
}

TEST_F(ConcurrentCommitMultiIssuanceTest, ALockThatStaysTakenFailsTheSecondRunAndLosesNothing) {
  auto first = start(FIRST_COMMIT, {"pause=open:.p12.tmp:1"});
  first->wait_paused();
  auto second = start(FIRST_COMMIT + 10);
  second->finish();
  first->resume();
  first->finish();

  EXPECT_EQ(second->result(), 0);
  EXPECT_EQ(second->message(),
            with_detail(CP1250("Zápis souboru .p12"),
                        CP1250("výstupní složku právě používá jiná instance programu")));
  EXPECT_EQ(second->password(), "");
  ASSERT_EQ(first->result(), 1) << first->message();
  EXPECT_EQ(files(), (std::set<std::string>{kP12, kPem, backup(kP12, FIRST_COMMIT),
                                            backup(kPem, FIRST_COMMIT)}));
  EXPECT_TRUE(pair_opens_with(output_ / kP12, first->password(), output_ / kPem));
}

struct account_run_row {
  const char* name;
  bool first_lets_go;  // the first run goes on while the second waits
  int second_result;
  std::string second_message;
};

// Two accounts of an office share the output folder through its group: the second account's run
// waits for the first's commit as for any other instance, however restrictive the first's umask.
TEST_F(ConcurrentCommitMultiIssuanceTest, AnotherAccountsRunIsWaitedForAsAnyInstance) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "other accounts need root";
  }
  static const account_run_row kRows[] = {
      // The first commits while the second waits; the second then commits after it.
      {"the first account's run goes on", /*first_lets_go=*/true, /*second_result=*/1,
       /*second_message=*/""},
      // The first stays at its pause past the wait: the second fails before writing anything.
      {"the first account's run stays", false, 0,
       with_detail(CP1250("Zápis souboru .p12"),
                   CP1250("výstupní složku právě používá jiná instance programu"))},
  };
  fs::permissions(folder_.path(), fs::perms(0755));
  for (const char* name : {"cakey.dll", "cakey.pass"}) {
    fs::permissions(folder_.path() / name, fs::perms(0644));
  }
  for (const account_run_row& row : kRows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(output_);
    fs::create_directory(output_);
    ASSERT_EQ(chown(output_.c_str(), ROOT, SHARED_GROUP), 0);
    fs::permissions(output_, fs::perms(0770));
    auto first = start(FIRST_COMMIT, {"pause=open:.p12.tmp:1"}, OTHER_ACCOUNT);
    first->wait_paused();  // holding the folder's lock
    auto second = start(FIRST_COMMIT + 10, {"pause=lock:-:1"}, SECOND_ACCOUNT);
    second->wait_paused();
    second->resume();
    if (row.first_lets_go) {
      first->resume();
      first->finish();
      second->finish();
    } else {
      second->finish();
      first->resume();
      first->finish();
    }

    ASSERT_EQ(first->result(), 1) << first->message();
    EXPECT_EQ(second->result(), row.second_result) << second->message();
    EXPECT_EQ(second->message(), row.second_message);
    const std::string last = row.first_lets_go ? second->password() : first->password();
    EXPECT_TRUE(pair_opens_with(output_ / kP12, last, output_ / kPem));
    EXPECT_EQ(files().count(".quillon-lock"), 0u);
  }
}

// Each step of a commit where the process can die; a later run must then find everything earlier
// in place and commit normally.
const char* const kKillPoints[] = {
    "lock:-:1",
    "remove:.p12.tmp:1",
    "open:.p12.tmp:1",
    "write:-:1",
    "flush:-:1",
    "close:-:1",
    "open:.pem.tmp:1",
    "flush:-:2",
    "close:-:2",
    "rename:TxlaneACME12345678.p12:1",  // the old .p12 to its backup name
    "rename:TxlaneACME12345678.pem:1",
    "rename:.p12.tmp:1",
    "rename:.pem.tmp:1",
    "flush_folder:-:1",
};

TEST_F(ConcurrentCommitMultiIssuanceTest, KilledAtAnyStepLosesNothingAndLeavesNothingPartial) {
  const int64_t next_commit = FIRST_COMMIT + 10;
  for (const char* point : kKillPoints) {
    SCOPED_TRACE(point);
    fs::remove_all(output_);
    fs::create_directory(output_);
    write_file(output_ / kP12, kOldP12);
    write_file(output_ / kPem, kOldPem);

    auto killed = start(FIRST_COMMIT, {std::string("pause=") + point});
    const std::string killed_password = killed->wait_paused();
    killed->kill_now();

    // A final name holds an old file or a whole new one, never a part.
    const std::string p12_now = fs::exists(output_ / kP12) ? read_file(output_ / kP12) : "";
    if (!p12_now.empty() && p12_now != kOldP12) {
      const fs::path pem = fs::exists(output_ / kPem) ? output_ / kPem : output_ / (kPem + ".tmp");
      EXPECT_TRUE(pair_opens_with(output_ / kP12, killed_password, pem));
    }
    if (fs::exists(output_ / kPem) && read_file(output_ / kPem) != kOldPem) {
      EXPECT_EQ(read_file(output_ / kPem).rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
    }

    auto next = start(next_commit);
    next->finish();
    ASSERT_EQ(next->result(), 1) << next->message();
    EXPECT_TRUE(pair_opens_with(output_ / kP12, next->password(), output_ / kPem));
    std::set<std::string> old_contents;
    for (const std::string& name : files()) {
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
      old_contents.insert(read_file(output_ / name));
    }
    EXPECT_EQ(old_contents.count(kOldP12), 1u);
    EXPECT_EQ(old_contents.count(kOldPem), 1u);
  }
}

}  // namespace
