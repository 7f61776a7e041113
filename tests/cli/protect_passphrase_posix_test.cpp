// Native only: protect-passphrase as an operator runs it at a terminal, and on an account whose
// Documents folder cannot be found.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/register_cli.h"
#include "platform/platform.h"
#include "tests/support/pseudo_terminal_posix.h"
#include "tests/support/register_folder.h"
#include "tests/support/scoped_environment_posix.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t NOW = 1767225600;  // 2026-01-01 00:00:00 UTC
// What POSIX says where the passphrase was read and opened the key: nothing can protect it here.
constexpr char NO_PROTECTION[] =
    "Ochrana hesla klíče certifikační autority (tento systém nemá ochranu dat";

// The passphrase typed at a terminal opens the key, and the terminal shows none of it.
TEST(ProtectPassphrasePosixTest, APassphraseTypedAtATerminalIsNotEchoed) {
  const register_folder folder(NOW);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0) << std::strerror(errno);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0) << std::strerror(errno);
  std::FILE* terminal = fdopen(slave, "r");
  ASSERT_NE(terminal, nullptr);

  cli_streams streams;
  streams.in = terminal;
  int status = -1;
  std::thread command([&] {
    status = run_register_cli(
        {L"--ca-dir", folder.ca_folder().wstring(), L"protect-passphrase", L"--stdin"}, NOW,
        &streams);
  });
  for (int step = 0; step < ECHO_WAIT_STEPS && echoes(slave); ++step) {
    usleep(ECHO_WAIT_STEP_US);
  }
  const std::string typed = std::string(TEST_CA_PASSPHRASE) + "\n";
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  command.join();

  EXPECT_EQ(status, EXIT_STATUS_FAILURE);
  EXPECT_EQ(streams.err.rfind(NO_PROTECTION, 0), 0u) << streams.err;
  const std::string shown = drain(master);
  EXPECT_EQ(shown.find(TEST_CA_PASSPHRASE), std::string::npos) << shown;
  EXPECT_EQ(shown, "");
  EXPECT_TRUE(echoes(slave));
  std::fclose(terminal);
  close(master);
}

// The command touches only the CA's folder: an account without a Documents folder (here a home
// too long for any path) does not keep it from running once --ca-dir names the CA.
TEST(ProtectPassphrasePosixTest, OnlyTheCaFolderIsNeeded) {
  const register_folder folder(NOW);
  const scoped_variable home("HOME", "/" + std::string(PLATFORM_PATH_SIZE, 'h'));
  const scoped_variable config("XDG_CONFIG_HOME", (folder.scratch() / "config").string());
  cli_streams streams;
  // Listing needs the output folder, and says the defaults cannot be had.
  ASSERT_EQ(run_register_cli({L"--ca-dir", folder.ca_folder().wstring(), L"list"}, NOW, &streams),
            EXIT_STATUS_FAILURE);
  ASSERT_EQ(streams.err.rfind("Výchozí složky nelze určit", 0), 0u) << streams.err;

  streams = cli_streams{};
  EXPECT_EQ(run_register_cli({L"--ca-dir", folder.ca_folder().wstring(), L"protect-passphrase"},
                             NOW, &streams),
            EXIT_STATUS_FAILURE);
  EXPECT_EQ(streams.err.rfind(NO_PROTECTION, 0), 0u) << streams.err;
}

}  // namespace
