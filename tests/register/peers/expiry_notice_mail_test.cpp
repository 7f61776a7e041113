// The expiry notices that `quillon-register notices` writes, read by a real mail parser (Python's
// email package with its current policy), as a mail client opens them.
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diag/gen_error.h"
#include "register/register.h"
#include "tests/engine/peers/peer_process.h"
#include "tests/support/register_folder.h"

namespace {

namespace fs = std::filesystem;

// DAY and YEAR set each row's end relative to now; YEAR ignores leap days.
constexpr int64_t DAY = 86400;
constexpr int64_t YEAR = 365 * DAY;
const std::string LIMIT = "timeout 20 ";

// One certificate and whether `notices --days 90` must draft a mail for it. A negative ends_in
// means the certificate has already ended.
struct notice_row {
  const char* name;
  const char* company;
  const char* serial;
  const char* server;
  const char* email;
  int64_t ends_in;  // seconds from now
  bool backup;      // an earlier certificate, renewed by the row after it
  bool revoked;
  bool foreign;
  const char* recipient;  // null: no draft
};

// "14. 12. 2026", the date a Czech reader expects, in local time as issuance counts validity.
std::string czech_date_of(int64_t seconds) {
  // The day and month have no leading zero: 5 March 2027 gives "5. 3. 2027". tm_mon counts from 0
  // and tm_year counts from 1900, hence the +1 and +1900.
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  localtime_r(&time, &parts);
  return std::to_string(parts.tm_mday) + ". " + std::to_string(parts.tm_mon + 1) + ". " +
         std::to_string(parts.tm_year + 1900);
}

// Unlike split, a trailing newline adds no empty line: "a\nb\n" gives {"a", "b"}, and empty text
// gives none. When the last line has no newline, end is npos, substr takes the rest, and start
// jumps to size.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

TEST(ExpiryNoticeMailTest, AMailParserReadsRecipientSubjectDraftFlagDateAndSerial) {
  static const notice_row kRows[] = {
      {"expiring in 30 days", "Soon", "1A2B", "gw.soon.cz", "it@soon.cz", 30 * DAY, false, false,
       false, "it@soon.cz"},
      // The subject no longer fits one encoded word: it is folded and must decode whole.
      {"expiring tomorrow, long server name", "Tomorrow", "2B3C",
       "messaging-gateway-for-the-whole-backoffice.tomorrow.example.cz", "admin@tomorrow.cz", DAY,
       false, false, false, "admin@tomorrow.cz"},
      {"expiring, 20-octet serial", "Long", "5A1B2C3D4E5F60718293A4B5C6D7E8F901234567",
       "server.long.cz", "pki@long.cz", 89 * DAY, false, false, false, "pki@long.cz"},
      // No draft for these.
      {"far from its end", "Valid", "4D5E", "server.valid.cz", "it@valid.cz", 5 * YEAR, false,
       false, false, nullptr},
      {"superseded, ending soon", "Renewed", "5E6F", "server.renewed.cz", "it@renewed.cz", 20 * DAY,
       true, false, false, nullptr},
      {"its renewal", "Renewed", "5E70", "server.renewed.cz", "it@renewed.cz", 5 * YEAR, false,
       false, false, nullptr},
      {"revoked, ending soon", "Revoked", "6F70", "server.revoked.cz", "it@revoked.cz", 20 * DAY,
       false, true, false, nullptr},
      {"expired", "Gone", "7081", "server.gone.cz", "it@gone.cz", -DAY, false, false, false,
       nullptr},
      {"foreign, ending soon", "Foreign", "8192", "server.foreign.cz", "it@foreign.cz", 20 * DAY,
       false, false, true, nullptr},
  };
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  register_folder folder(now);
  // These buffers back gen_error; message is streamed if a revocation fails.
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error error{message, details};
  for (const notice_row& row : kRows) {
    client_certificate_order order;
    order.subject.company = row.company;
    order.subject.server = row.server;
    order.subject.email = row.email;
    order.serial_hex = row.serial;
    // A backup row starts two years back and gets a backup_time one year back. The row after it,
    // with the same company and server, runs five years on.
    order.not_before = now - (row.backup ? 2 : 1) * YEAR;
    order.not_after = now + row.ends_in;
    order.backup_time = row.backup ? now - YEAR : 0;
    order.signer = row.foreign ? client_signer::foreign_ca_other_name : client_signer::register_ca;
    folder.add_certificate(order);
  }
  for (const notice_row& row : kRows) {
    // For rows that are not revoked, the condition short-circuits without a call. For revoked
    // rows, revoke_certificate must report revoked, or the test stops with its message.
    written_files published;
    ASSERT_TRUE(!row.revoked ||
                revoke_certificate(folder.location(), row.serial, revocation_reason::unspecified,
                                   false, REGISTER_CRL_DAYS, now, &published,
                                   &error) == revocation_result::revoked)
        << message;
  }

  const fs::path errors = folder.scratch() / "notices.err";
  // The times before and after the run bracket it, so each draft's Date, read as seconds, must
  // fall inside the run.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  const command_result program =
      run_command("{ " + LIMIT + quoted(QUILLON_REGISTER_PROGRAM) + " --folder " +
                  quoted(folder.output_folder()) + " --ca-dir " + quoted(folder.ca_folder()) +
                  " notices --days 90 2>" + quoted(errors) + "; }");
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  ASSERT_EQ(program.exit_code, 0) << program.output << read_file(errors);
  const std::vector<std::string> drafts = lines_of(program.output);
  // Every printed path lands in unread. matched collects the paths tied to a row, and the final
  // comparison leaves no printed draft unclaimed.
  const std::set<std::string> unread(drafts.begin(), drafts.end());
  std::set<std::string> matched;

  for (const notice_row& row : kRows) {
    SCOPED_TRACE(row.name);
    // The leading underscore stops the suffix for 2B3C from matching a file named for a serial
    // that merely ends in 2B3C. The size check requires a name before it.
    const std::string suffix = "_" + std::string(row.serial) + ".eml";
    std::string draft;
    for (const std::string& path : drafts) {
      if (path.size() > suffix.size() &&
          path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        draft = path;
      }
    }
    // A draft must exist exactly when the row names a recipient. No draft is expected for the far,
    // renewed, revoked, expired or foreign rows.
    ASSERT_EQ(!draft.empty(), row.recipient != nullptr) << program.output;
    if (draft.empty()) {
      continue;
    }
    matched.insert(draft);
    const fs::path parsed = folder.scratch() / ("parsed-" + std::string(row.serial));
    const command_result reader =
        run_command(LIMIT + "python3 " + quoted(QUILLON_READ_DRAFT_SCRIPT) + " " +
                    quoted(fs::path(draft)) + " " + quoted(parsed));
    ASSERT_EQ(reader.exit_code, 0) << reader.output;
    // The reader script leaves one file per parsed item in this row's own directory, named like
    // the argument.
    const auto field = [&parsed](const char* name) { return read_file(parsed / name); };

    EXPECT_EQ(field("defects"), "");
    EXPECT_EQ(field("to"), row.recipient);
    const std::string headers = field("headers");
    EXPECT_EQ(headers.find("Bcc"), std::string::npos) << headers;
    // Both Bcc and Cc headers are rejected; "Cc" would also match inside "Bcc".
    EXPECT_EQ(headers.find("Cc"), std::string::npos) << headers;
    // "1" is the flag that makes a mail client open the message as an unsent draft.
    EXPECT_EQ(field("x-unsent"), "1");
    const std::string date = field("date");
    ASSERT_FALSE(date.empty());
    EXPECT_GE(std::stoll(date), before);
    EXPECT_LE(std::stoll(date), after);

    // The date is computed in local time from the same now + ends_in that set not_after.
    const std::string end_date = czech_date_of(now + row.ends_in);
    const std::string subject = field("subject");
    // No "=?" may be left, so every encoded word has been decoded, including both halves of the
    // long subject once it is folded.
    EXPECT_EQ(subject.find("=?"), std::string::npos) << subject;
    EXPECT_NE(subject.find("Končí"), std::string::npos) << subject;
    EXPECT_NE(subject.find(row.server), std::string::npos) << subject;
    EXPECT_NE(subject.find(end_date), std::string::npos) << subject;

    EXPECT_EQ(field("content-type"), "text/plain");
    EXPECT_EQ(field("charset"), "utf-8");
    EXPECT_EQ(field("body-is-utf8"), "yes");
    const std::string body = field("body");
    EXPECT_NE(body.find("Dobrý den"), std::string::npos) << body;
    EXPECT_NE(body.find(end_date), std::string::npos) << body;
    EXPECT_NE(body.find(row.serial), std::string::npos) << body;
    EXPECT_NE(body.find(row.company), std::string::npos) << body;
    EXPECT_NE(body.find("12345678"), std::string::npos) << body;
    EXPECT_NE(body.find(row.server), std::string::npos) << body;
  }
  EXPECT_EQ(matched, unread) << program.output;
}

struct address_row {
  const char* name;
  const char* company;
  const char* serial;
  const char* email;
  bool written;
};

// Every draft written carries the certificate's own address, as a mail client reads it; an
// address it would read otherwise refuses that draft alone and names the certificate.
TEST(ExpiryNoticeMailTest, EveryDraftWrittenIsAddressedToExactlyTheCertificatesAddress) {
  // Rows with written false must be refused one by one, while the rest still get drafts.
  static const address_row kRows[] = {
      {"plain", "Plain", "1A01", "it@plain.cz", true},
      {"dots, plus, hyphen, digits", "Dotted", "1A02", "first.last+tls-2@mail2.dotted-corp.cz",
       true},
      {"apostrophe and capitals", "Capital", "1A03", "O'Brien@CAPITAL.CZ", true},
      {"rare atext characters", "Rare", "1A04", "a!#$%&*/^_`{|}~b@rare.cz", true},
      // The parser decodes the local part to "evil@attacker.example>".
      {"encoded word as the local part", "Encoded", "1A05",
       "=?utf-8?q?evil=40attacker.example=3e?=@customer.cz", false},
      {"encoded word in base64", "Based", "1A06", "=?utf-8?b?ZXZpbEBhdHRhY2tlci5leGFtcGxl?=@x.cz",
       false},
      {"encoded word as the domain", "Domain", "1A07", "it@=?utf-8?q?attacker.example?=", false},
      {"another header", "Hostile", "1A08", "it@hostile.cz\r\nBcc: spy@elsewhere.cz", false},
      {"a second recipient", "Second", "1A09", "it@second.cz, spy@elsewhere.cz", false},
      {"a display name", "Display", "1A0A", "Boss <spy@elsewhere.cz>", false},
      {"a quoted local part", "Quoted", "1A0B", "\"spy@elsewhere.cz\"@quoted.cz", false},
  };
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  register_folder folder(now);
  for (const address_row& row : kRows) {
    client_certificate_order order;
    order.subject.company = row.company;
    order.subject.email = row.email;
    order.serial_hex = row.serial;
    order.not_before = now - YEAR;
    // Every certificate ends in 30 days, inside --days 90, so only its address decides whether a
    // draft is written.
    order.not_after = now + 30 * DAY;
    folder.add_certificate(order);
  }

  const fs::path errors = folder.scratch() / "notices.err";
  const command_result program =
      run_command("{ " + LIMIT + quoted(QUILLON_REGISTER_PROGRAM) + " --folder " +
                  quoted(folder.output_folder()) + " --ca-dir " + quoted(folder.ca_folder()) +
                  " notices --days 90 2>" + quoted(errors) + "; }");
  const std::string error_text = read_file(errors);
  // Exit code 1 is expected because some drafts are refused, yet the run still prints the drafts
  // it wrote.
  EXPECT_EQ(program.exit_code, 1) << program.output << error_text;
  const std::vector<std::string> drafts = lines_of(program.output);

  for (const address_row& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string suffix = "_" + std::string(row.serial) + ".eml";
    std::string draft;
    for (const std::string& path : drafts) {
      if (path.size() > suffix.size() &&
          path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        draft = path;
      }
    }
    // The refusal must name the certificate by company and serial, e.g. "Upozornění nezapsáno:
    // Hostile, sériové číslo 1A08: ".
    const std::string refusal = std::string("Upozornění nezapsáno: ") + row.company +
                                ", sériové číslo " + row.serial + ": ";
    EXPECT_EQ(error_text.find(refusal) != std::string::npos, !row.written) << error_text;
    ASSERT_EQ(!draft.empty(), row.written) << program.output;
    if (draft.empty()) {
      continue;
    }
    const fs::path parsed = folder.scratch() / ("parsed-" + std::string(row.serial));
    const command_result reader =
        run_command(LIMIT + "python3 " + quoted(QUILLON_READ_DRAFT_SCRIPT) + " " +
                    quoted(fs::path(draft)) + " " + quoted(parsed));
    ASSERT_EQ(reader.exit_code, 0) << reader.output;
    EXPECT_EQ(read_file(parsed / "defects"), "");
    EXPECT_EQ(read_file(parsed / "to"), row.email);
  }
}

}  // namespace
