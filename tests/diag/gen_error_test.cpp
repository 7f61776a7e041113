/*
 * Tests set_gen_error, gen_error_append and gen_error_queue_line, which fill a gen_error record's
 * message and details buffers. The details open with a local time line, then a block giving the
 * step, the message, the OpenSSL version and the OpenSSL error queue, whose entries are listed and
 * drained. With a null detail, the reason of the newest queued error goes into the message in
 * parentheses; a given non-empty detail goes there instead. The fixture puts guard bytes behind
 * both buffers, checks in TearDown that nothing was written past them, and clears the OpenSSL
 * queue before and after each test.
 */
#include "diag/gen_error.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pemerr.h>
#include <openssl/x509err.h>

#include "platform/cp1250.h"
#include "tests/support/fixed_clock.h"

namespace {

constexpr std::size_t GUARD_SIZE = 16;
constexpr char GUARD_BYTE = '\x5A';

// The record's two buffers with guard bytes behind each, to catch a write past the end.
class GenErrorTest : public testing::Test {
 protected:
  // Only the first byte of each buffer is set to the terminator; the rest, guard included, hold
  // GUARD_BYTE. record_ is declared after both vectors, so their data pointers already exist when
  // it takes them.
  GenErrorTest()
      : message_(GEN_ERROR_MESSAGE_SIZE + GUARD_SIZE, GUARD_BYTE),
        details_(GEN_ERROR_DETAILS_SIZE + GUARD_SIZE, GUARD_BYTE),
        record_{message_.data(), details_.data()} {
    message_[0] = '\0';
    details_[0] = '\0';
    ERR_clear_error();
  }
  void TearDown() override {
    // Any write past the buffer's end changes one of the last GUARD_SIZE bytes.
    EXPECT_EQ(std::string(message_.end() - GUARD_SIZE, message_.end()),
              std::string(GUARD_SIZE, GUARD_BYTE));
    EXPECT_EQ(std::string(details_.end() - GUARD_SIZE, details_.end()),
              std::string(GUARD_SIZE, GUARD_BYTE));
    ERR_clear_error();
  }

  std::string message() const { return message_.data(); }
  std::string details() const { return details_.data(); }

  // The details after the time line.
  std::string details_after_time() const {
    const std::string text = details();
    // The first CR LF ends the time line. Without one, the helper returns an empty string.
    const std::size_t end = text.find("\r\n");
    return end == std::string::npos ? "" : text.substr(end + 2);
  }

  std::vector<char> message_;
  std::vector<char> details_;
  gen_error record_;
};

std::string block_of(const std::string& step, const std::string& message) {
  // The expected block: step, message, OpenSSL version and queue heading, each on a line ending in
  // CR LF.
  return "Krok: " + step + "\r\nChyba: " + message +
         "\r\nOpenSSL: " + OpenSSL_version(OPENSSL_VERSION) + "\r\nFronta chyb OpenSSL:\r\n";
}

std::vector<std::string> queue_lines(const std::string& details) {
  const std::string heading = "Fronta chyb OpenSSL:\r\n";
  std::vector<std::string> lines;
  std::size_t at = details.find(heading);
  if (at == std::string::npos) {
    return lines;
  }
  at += heading.size();
  while (at < details.size()) {
    const std::size_t end = details.find('\n', at);
    // Each line keeps its LF, so a test can check how a queue line ends. A last line without LF
    // runs to the end of the text.
    lines.push_back(details.substr(at, end == std::string::npos ? end : end - at + 1));
    at = end == std::string::npos ? details.size() : end + 1;
  }
  return lines;
}

TEST_F(GenErrorTest, NullDetailAndEmptyQueueGiveTheStepAlone) {
  set_gen_error(&record_, "Krok A", nullptr);
  EXPECT_EQ(message(), "Krok A");
  EXPECT_EQ(details_after_time(), block_of("Krok A", "Krok A"));
}

TEST_F(GenErrorTest, FirstLineIsTheLocalTime) {
  set_gen_error(&record_, "Krok A", nullptr);
  const std::string time_label = CP1250("Čas: ");
  const std::string text = details();
  // rfind with position 0 matches only at the start, so the details must begin with the time
  // label.
  ASSERT_EQ(text.rfind(time_label, 0), 0u);
  const std::string rest =
      text.substr(time_label.size(), text.find("\r\n") + 2 - time_label.size());
  EXPECT_TRUE(std::regex_match(
      rest, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n")))
      << rest;
}

// The X509 error is raised last and so supplies the reason. Both errors are listed, oldest first.
TEST_F(GenErrorTest, NullDetailTakesTheReasonOfTheNewestQueuedError) {
  ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
  ERR_raise(ERR_LIB_X509, X509_R_KEY_VALUES_MISMATCH);
  set_gen_error(&record_, "Krok B", nullptr);
  EXPECT_EQ(message(), "Krok B (key values mismatch)");
  const std::vector<std::string> lines = queue_lines(details());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(":no start line:"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(":key values mismatch:"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].back(), '\n');
  // Queue lines end in a bare LF, not CR LF like the block above them.
  EXPECT_NE(lines[1][lines[1].size() - 2], '\r');
  EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(GenErrorTest, NullDetailWithAReasonlessErrorGivesTheStepAlone) {
  // Reason 4321 has no reason text in the library, so nothing is added in parentheses, but the
  // entry is still listed.
  ERR_raise(ERR_LIB_USER, 4321);
  set_gen_error(&record_, "Krok C", nullptr);
  EXPECT_EQ(message(), "Krok C");
  EXPECT_EQ(queue_lines(details()).size(), 1u);
  EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(GenErrorTest, EmptyDetailIgnoresTheQueueForTheMessageButListsIt) {
  ERR_raise(ERR_LIB_X509, X509_R_KEY_VALUES_MISMATCH);
  // An empty detail adds no parentheses even though an error is queued.
  set_gen_error(&record_, "Krok D", "");
  EXPECT_EQ(message(), "Krok D");
  const std::string after_time = details_after_time();
  EXPECT_EQ(after_time.rfind(block_of("Krok D", "Krok D"), 0), 0u);
  const std::vector<std::string> lines = queue_lines(details());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(":key values mismatch:"), std::string::npos);
  EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(GenErrorTest, GivenDetailGoesInParentheses) {
  ERR_raise(ERR_LIB_X509, X509_R_KEY_VALUES_MISMATCH);
  const char* step = CP1250("Načtení klíče certifikační autority");
  set_gen_error(&record_, step, CP1250("chyba čtení souboru"));
  const std::string expected =
      std::string(CP1250("Načtení klíče certifikační autority (chyba čtení souboru)"));
  EXPECT_EQ(message(), expected);
  EXPECT_EQ(details_after_time().rfind(block_of(step, expected), 0), 0u);
}

TEST_F(GenErrorTest, OverlongStepAndDetailAreCutAt511) {
  const std::string step(300, 's');
  const std::string detail(300, 'd');
  set_gen_error(&record_, step.c_str(), detail.c_str());
  const std::string full_message = step + " (" + detail + ")";
  // The step and detail joined as "step (detail)" make 603 characters, and only the first 511 are
  // kept.
  EXPECT_EQ(message(), full_message.substr(0, 511));
  // Line 3 repeats the cut message; the block itself is cut at 511 characters.
  EXPECT_EQ(details_after_time(), block_of(step, full_message.substr(0, 511)).substr(0, 511));
}

TEST_F(GenErrorTest, QueueLinesStopAt8191CharactersAndTheQueueIsDrainedAnyway) {
  const std::string data(1000, 'q');
  // 16 entries of 1000 characters each are more than the details can hold, so the queue listing is
  // cut at GEN_ERROR_DETAILS_SIZE - 1 characters.
  for (int i = 0; i < 16; ++i) {
    ERR_raise_data(ERR_LIB_USER, 100 + i, "%s", data.c_str());
  }
  set_gen_error(&record_, "Krok E", "");
  EXPECT_EQ(details().size(), GEN_ERROR_DETAILS_SIZE - 1);
  EXPECT_EQ(details_after_time().rfind(block_of("Krok E", "Krok E"), 0), 0u);
  // The queue is drained even though most of its entries were not written.
  EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(GenErrorTest, ASecondCallReplacesTheFirst) {
  ERR_raise(ERR_LIB_X509, X509_R_KEY_VALUES_MISMATCH);
  // The 600-character step, the first detail and the first queued error must leave no trace after
  // the second call.
  set_gen_error(&record_, std::string(600, 'x').c_str(), "first detail");
  ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
  set_gen_error(&record_, "Krok F", nullptr);
  EXPECT_EQ(message(), "Krok F (no start line)");
  EXPECT_EQ(details_after_time().rfind(block_of("Krok F", "Krok F (no start line)"), 0), 0u);
  const std::vector<std::string> lines = queue_lines(details());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(":no start line:"), std::string::npos);
  EXPECT_EQ(details().find("key values mismatch"), std::string::npos);
  EXPECT_EQ(details().find("xxx"), std::string::npos);
}

TEST_F(GenErrorTest, UnconvertibleTimeGivesTheRawSeconds) {
  // The clock is pinned at the largest int64_t, which cannot become a date, so the time line holds
  // the raw seconds.
  const fixed_clock clock(std::numeric_limits<int64_t>::max());
  set_gen_error(&record_, "Krok G", "");
  EXPECT_EQ(
      details().rfind(std::string(CP1250("Čas: ")) + "9223372036854775807\r\nKrok: Krok G\r\n", 0),
      0u);
}

struct append_row {
  const char* name;
  std::size_t already;   // characters in the details before the call
  std::size_t appended;  // length handed over
  std::size_t expected;  // characters afterwards
};

// Appending within the 8191 characters the details can hold.
static const append_row kAppendRows[] = {
    {"nothing to nothing", /*already=*/0, /*appended=*/0, /*expected=*/0},
    {"a line to nothing", 0, 100, 100},
    {"exactly up to the last character", 8091, 100, 8191},
    {"one character too many", 8092, 100, 8191},
    {"a line into the last free character", 8190, 100, 8191},
    {"anything to a full buffer", 8191, 100, 8191},
    {"more than the whole buffer", 0, 9000, 8191},
};

TEST_F(GenErrorTest, AppendCutsAtTheLastByteAndCopiesBytesAsTheyAre) {
  std::string data(9000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Any byte but the terminator, line ends and Windows-1250 letters included.
    data[i] = static_cast<char>(1 + i % 255);
  }
  for (const append_row& row : kAppendRows) {
    SCOPED_TRACE(row.name);
    const std::string before(row.already, 'p');
    // Writes the prefix and its terminator straight into the buffer. For "one character too many",
    // 8092 plus 100 would exceed 8191, so only 99 bytes are appended.
    std::memcpy(details_.data(), before.c_str(), before.size() + 1);
    gen_error_append(&record_, data.data(), row.appended);
    const std::string after = details();
    ASSERT_EQ(after.size(), row.expected);
    EXPECT_EQ(after.substr(0, row.already), before.substr(0, row.expected));
    if (row.expected > row.already) {
      EXPECT_EQ(after.substr(row.already), data.substr(0, row.expected - row.already));
    }
  }
}

TEST_F(GenErrorTest, QueueLineCallbackAppendsAndAsksForMore) {
  // The callback appends the line exactly as given and returns 1 to ask for the next one.
  EXPECT_EQ(gen_error_queue_line("one\n", 4, &record_), 1);
  EXPECT_EQ(gen_error_queue_line("two\n", 4, &record_), 1);
  EXPECT_EQ(details(), "one\ntwo\n");
}

}  // namespace
