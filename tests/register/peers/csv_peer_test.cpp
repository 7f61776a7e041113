// The CSV of `quillon-register list --csv` read by Python's csv module: every field comes back as
// the register holds it, and none that a spreadsheet would run as a formula (CWE-1236) begins as
// one: such a field keeps its text behind a leading apostrophe.
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/peers/peer_process.h"
#include "tests/support/register_folder.h"

namespace {

namespace fs = std::filesystem;

// YEAR is 365 × 86400 = 31,536,000 seconds with no leap days; the validity windows below only need
// to lie clearly before and after now, so that is enough.
constexpr int64_t DAY = 86400;
constexpr int64_t YEAR = 365 * DAY;
// Each child command gets this prefix so that a program or script that hangs is stopped after 20
// seconds. It then fails its exit-code assertion instead of stalling the test. The trailing space
// joins the prefix to the command.
const std::string LIMIT = "timeout 20 ";

// Keeps every piece, empty ones included: "a\x1fb\x1f" gives {"a", "b", ""}, found at 1 and 3 with
// start moving to 2 and then 4. Text without a separator gives itself, and empty text gives one
// empty string.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  // The tail after the last separator is always pushed, even when it is empty.
  parts.push_back(text.substr(start));
  return parts;
}

TEST(CsvPeerTest, PythonsCsvReadsEveryFieldAndNoFormula) {
  // The certificate one CSV record is expected to show, plus a label for SCOPED_TRACE. The
  // company, server and email fields are std::string so that as_text can prepend an apostrophe to
  // them.
  struct csv_row {
    const char* name;
    const char* serial;
    std::string company;
    std::string server;
    std::string email;
    client_signer signer;
  };
  const csv_row rows[] = {
      // Issuance allows '=' and '+' in the company.
      {"a sum in the company", "0101", "=1+2", "server.cz", "it@acme.cz",
       client_signer::register_ca},
      // A planted certificate of another CA is listed too, as foreign.
      {"a link in a foreign server", "0202", "Planted", "=HYPERLINK(\"http://evil.example\",\"x\")",
       "it@acme.cz", client_signer::foreign_ca_other_name},
      {"an at sign in the server", "0303", "Acme", "@SUM(A1:A9)", "it@acme.cz",
       client_signer::register_ca},
      {"a minus in the e-mail", "0404", "Beta", "server.cz", "-1+1@acme.cz",
       client_signer::register_ca},
      {"a plus in the server", "0505", "Gama", "+cmd|' /C calc'!A0", "it@acme.cz",
       client_signer::register_ca},
      {"an ordinary customer, quotes and a comma", "0606", "Pekarna, s.r.o.", "srv \"A\"",
       "it@pekarna.cz", client_signer::register_ca},
  };
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  register_folder folder(now);
  for (const csv_row& row : rows) {
    client_certificate_order order;
    order.subject.company = row.company;
    order.subject.server = row.server;
    order.subject.email = row.email;
    order.serial_hex = row.serial;
    // A window from a year back to nine years ahead keeps every certificate current while the
    // program runs, so the register-CA rows are expected as "valid".
    order.not_before = now - YEAR;
    order.not_after = now + 9 * YEAR;
    order.signer = row.signer;
    folder.add_certificate(order);
  }
  const fs::path csv = folder.scratch() / "list.csv";
  const fs::path fields = folder.scratch() / "fields.txt";
  // stdout goes straight into list.csv, so the Python reader parses the exact bytes the program
  // wrote.
  const command_result program =
      run_command("{ " + LIMIT + quoted(QUILLON_REGISTER_PROGRAM) + " --folder " +
                  quoted(folder.output_folder()) + " --ca-dir " + quoted(folder.ca_folder()) +
                  " list --csv >" + quoted(csv) + "; }");
  ASSERT_EQ(program.exit_code, 0) << program.output;
  // The parsing below expects fields.txt to hold one line per CSV record, with fields joined by
  // \x1f. That separator never appears in these values, so commas, quotes and newlines decoded
  // from the CSV cannot blur the columns.
  const command_result reader = run_command(LIMIT + "python3 " + quoted(QUILLON_READ_CSV_SCRIPT) +
                                            " " + quoted(csv) + " " + quoted(fields));
  ASSERT_EQ(reader.exit_code, 0) << reader.output;

  std::vector<std::vector<std::string>> records;
  for (const std::string& line : split(read_file(fields), '\n')) {
    // Skipping empty lines drops the piece after the final newline, so it is not counted as a
    // record.
    if (!line.empty()) {
      records.push_back(split(line, '\x1f'));
    }
  }
  // One header plus six records, which is seven. The foreign certificate has to be listed for this
  // count to hold.
  ASSERT_EQ(records.size(), std::size(rows) + 1);
  EXPECT_EQ(records[0], (std::vector<std::string>{"serial", "company", "ico", "email", "server",
                                                  "not_before", "not_after", "state", "file"}));
  // A formula's text comes back whole behind the apostrophe that keeps a spreadsheet from
  // running it.
  const auto as_text = [](const std::string& value) {
    // Only a value whose first character is =, +, - or @ gets the apostrophe. "=1+2" must come
    // back as "'=1+2", while "Pekarna, s.r.o." and srv "A" must come back unchanged after CSV
    // unquoting.
    return value.find_first_of("=+-@", 0) == 0 ? "'" + value : value;
  };
  for (const csv_row& row : rows) {
    SCOPED_TRACE(row.name);
    // Records are matched by serial in column 0, and the last match wins. A missing serial leaves
    // null, and the ASSERT ends this row's checks.
    const std::vector<std::string>* record = nullptr;
    for (const std::vector<std::string>& candidate : records) {
      if (candidate[0] == row.serial) {
        record = &candidate;
      }
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ((*record)[1], as_text(row.company));
    // No order here sets this column. Every record is still expected to carry 12345678.
    EXPECT_EQ((*record)[2], "12345678");
    EXPECT_EQ((*record)[3], as_text(row.email));
    EXPECT_EQ((*record)[4], as_text(row.server));
    EXPECT_EQ((*record)[7], row.signer == client_signer::register_ca ? "valid" : "foreign");
    for (const std::string& field : *record) {
      // This check is wider than as_text. It also rejects a leading tab or carriage return, and it
      // covers all nine columns, including serial, dates, state and file.
      EXPECT_TRUE(field.empty() || std::string("=+-@\t\r").find(field[0]) == std::string::npos)
          << field;
    }
  }
}

}  // namespace
