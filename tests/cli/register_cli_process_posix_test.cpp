// The real quillon-register as a scheduler starts it: exit status, what reaches each stream, and
// the default folders (the output folder under Documents, the CA beside the program).
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/register_folder.h"
#include "tests/support/scoped_environment_posix.h"

// Declared so that posix_spawn can pass the child this process's environment, which carries HOME
// and XDG_CONFIG_HOME as the second test's scoped_variable objects set them.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Seconds in a day; the certificate below runs from a day before the real clock to 3000 days after
// it, so it is well inside its validity when the spawned program reads the real time.
constexpr int64_t DAY = 86400;

// What one run gave. The status stays -1 when the child could not be started or did not exit
// normally, and no row expects -1.
struct process_result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `arguments`, its streams into files of `folder`.
process_result run_program(const fs::path& program, const std::vector<std::string>& arguments,
                           const fs::path& folder) {
  // Both streams go to files in `folder`, truncated on every run, so each row reads only what its
  // own run wrote. Standard input is left as it is.
  const fs::path out = folder / "stdout";
  const fs::path err = folder / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // argv[0] is the program path, followed by the arguments. `texts` must outlive `argv`, whose
  // pointers point into its strings.
  std::vector<std::string> texts = {program.string()};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  process_result result;
  // When the spawn fails the status keeps -1, but the two files are still read.
  if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal is also reported as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

TEST(RegisterCliProcess, ExitStatusAndStreamsAsAScriptSeesThem) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  register_folder folder(now);
  client_certificate_order order;
  order.serial_hex = "0A0B";
  order.not_before = now - DAY;
  order.not_after = now + 3000 * DAY;
  folder.add_certificate(order);
  const std::vector<std::string> where = {"--folder", folder.output_folder().string(), "--ca-dir",
                                          folder.ca_folder().string()};
  auto with = [&where](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), where.begin(), where.end());
    return arguments;
  };
  struct process_row {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string out_start;
    bool err_empty;
  };
  // The rows share one folder and run in order. "already revoked" succeeds only because
  // "revocation" put 0A0B on the CRL before it, and it then prints nothing on standard output. The
  // statuses are 0 for success, 1 for a failure and 2 for bad usage.
  const process_row rows[] = {
      {"help", {"--help"}, 0, "Použití:", true},
      {"CSV", with({"list", "--csv"}), 0,
       "serial,company,ico,email,server,not_before,not_after,state,file\r\n0A0B,", true},
      {"bad usage", with({"list", "--days"}), 2, "", false},
      {"revocation", with({"revoke", "--serial", "0A0B"}), 0,
       folder.crl_der().string() + "\n" + folder.crl_pem().string() + "\n", true},
      {"already revoked", with({"revoke", "--serial", "0A0B"}), 0, "", false},
      {"a failure", with({"revoke", "--file", "absent.pem"}), 1, "", false},
      // A mistyped folder publishes nothing.
      {"a missing folder",
       {"--folder", (folder.scratch() / "Norvik Textlan").string(), "--ca-dir",
        folder.ca_folder().string(), "crl"},
       1,
       "",
       false},
  };
  for (const process_row& row : rows) {
    SCOPED_TRACE(row.name);
    const process_result result =
        run_program(QUILLON_REGISTER_PROGRAM, row.arguments, folder.scratch());
    EXPECT_EQ(result.status, row.status) << result.err;
    EXPECT_EQ(result.out.rfind(row.out_start, 0), 0u) << result.out;
    // rfind with an empty prefix matches any output, so a row whose expected start is empty also
    // demands an empty standard output.
    if (row.out_start.empty()) {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(result.err.empty(), row.err_empty) << result.err;
  }
}

TEST(RegisterCliProcess, DefaultsAreTheOutputFolderUnderDocumentsAndTheCaBesideTheProgram) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  register_folder folder(now);
  // The program beside the CA files, and HOME whose Documents hold the output folder.
  const fs::path program = folder.ca_folder() / "quillon-register";
  fs::copy_file(QUILLON_REGISTER_PROGRAM, program);
  const fs::path home = folder.scratch() / "home";
  fs::create_directories(home / "Documents");
  // The prepared output folder is moved under HOME/Documents, where the default points, so the
  // command runs with no folder options at all.
  fs::rename(folder.output_folder(), home / "Documents" / "Norvik Textlane");
  const scoped_variable home_variable("HOME", home.string());
  const scoped_variable config_variable("XDG_CONFIG_HOME", (home / "config").string());

  // Only "crl" is given: both folders must come from the defaults, and the CRL must appear under
  // the moved folder.
  const process_result result = run_program(program, {"crl"}, folder.scratch());
  EXPECT_EQ(result.status, 0) << result.err;
  const fs::path crl = home / "Documents" / "Norvik Textlane" / "CRL" / "textlane.crl";
  EXPECT_EQ(result.out.rfind(crl.string() + "\n", 0), 0u) << result.out;
  EXPECT_TRUE(fs::exists(crl));
}

}  // namespace
