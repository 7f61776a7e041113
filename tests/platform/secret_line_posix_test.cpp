// A secret line typed at a pseudo-terminal, as an operator types the CA passphrase, or piped in:
// a terminal echoes nothing of it and gets its echo back afterwards; a pipe keeps every byte after
// the line for whoever reads next.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/pseudo_terminal_posix.h"

namespace {

constexpr std::size_t LINE_SIZE = 16;

struct line_read {
  bool read = false;
  std::string line;
};

line_read read_line(std::FILE* in) {
  char buffer[LINE_SIZE] = "";
  line_read result;
  result.read = platform_read_secret_line(in, buffer, sizeof buffer);
  result.line = buffer;
  return result;
}

struct terminal_row {
  const char* name;
  const char* typed;
  const char* line;
};

static const terminal_row kTerminalRows[] = {
    // Typed and ended with Enter.
    {"a line", "Abc123\n", "Abc123\n"},
    // The terminal's erase character takes the mistyped letter back.
    {"corrected with backspace",
     "AbX\x7F"
     "c\n",
     "Abc\n"},
};

TEST(SecretLinePosixTest, ATerminalEchoesNothingAndGetsItsEchoBack) {
  for (const terminal_row& row : kTerminalRows) {
    SCOPED_TRACE(row.name);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0) << std::strerror(errno);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0) << std::strerror(errno);
    ASSERT_TRUE(echoes(slave));
    std::FILE* in = fdopen(slave, "r");
    ASSERT_NE(in, nullptr);
    line_read result;
    std::thread reader([&] { result = read_line(in); });
    for (int step = 0; step < ECHO_WAIT_STEPS && echoes(slave); ++step) {
      usleep(ECHO_WAIT_STEP_US);
    }
    const std::string typed = row.typed;
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    reader.join();
    EXPECT_TRUE(result.read);
    EXPECT_EQ(result.line, row.line);
    EXPECT_EQ(drain(master), "");
    EXPECT_TRUE(echoes(slave));
    std::fclose(in);
    close(master);
  }
}

struct pipe_row {
  const char* name;
  const char* input;
  bool read;
  const char* line;
  const char* rest;  // what the next reader of the pipe gets
};

static const pipe_row kPipeRows[] = {
    // One line, and what follows it stays in the pipe.
    {"a line and more", "Abc123\nnext line\n", true, "Abc123\n", "next line\n"},
    // A file's last line may lack its line end.
    {"no line end", "Abc123", true, "Abc123", ""},
    // Windows line ends come as they are.
    {"CR LF", "Abc123\r\nx", true, "Abc123\r\n", "x"},
    // Longer than the buffer: as much as fits, the rest left for the caller to see it is longer.
    {"longer than the buffer", "0123456789abcdefXYZ\n", true, "0123456789abcde", "fXYZ\n"},
    {"nothing", "", false, "", ""},
};

TEST(SecretLinePosixTest, APipeGivesOneLineAndLeavesTheRest) {
  for (const pipe_row& row : kPipeRows) {
    SCOPED_TRACE(row.name);
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    const std::string input = row.input;
    ASSERT_EQ(write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(ends[1]);
    std::FILE* in = fdopen(ends[0], "r");
    ASSERT_NE(in, nullptr);
    const line_read result = read_line(in);
    EXPECT_EQ(result.read, row.read);
    EXPECT_EQ(result.line, row.line);
    std::string rest;
    char c = 0;
    while (read(ends[0], &c, 1) == 1) {
      rest += c;
    }
    EXPECT_EQ(rest, row.rest);
    std::fclose(in);
  }
}

}  // namespace
