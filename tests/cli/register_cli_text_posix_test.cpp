// Native only: what the command line shows of file names that POSIX allows and Windows does not
// (control characters), and the Czech dates in a time zone set through TZ.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/register_cli.h"
#include "register/register.h"
#include "register/text_encoding.h"
#include "tests/support/register_folder.h"
#include "tests/support/scoped_environment_posix.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t NOW = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr int64_t DAY = 86400;
constexpr int64_t HOUR = 3600;
constexpr int64_t YEAR = 365 * DAY;

std::vector<std::string> lines(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = text.find(end, at);
    out.push_back(text.substr(at, next - at));
    at = next == std::string::npos ? text.size() : next + end.size();
  }
  return out;
}

class RegisterCliTextTest : public testing::Test {
 protected:
  int run(const std::vector<std::string>& arguments, int64_t now = NOW) {
    std::vector<std::wstring> all = {L"--folder", folder_.output_folder().wstring(), L"--ca-dir",
                                     folder_.ca_folder().wstring()};
    for (const std::string& argument : arguments) {
      all.push_back(fs::u8path(argument).wstring());
    }
    streams_ = cli_streams{};
    return run_register_cli(all, now, &streams_);
  }

  void add_certificate(const std::string& company, const std::string& serial) {
    client_certificate_order order;
    order.subject.company = company;
    order.serial_hex = serial;
    order.not_before = NOW - YEAR;
    order.not_after = NOW + 9 * YEAR;
    folder_.add_certificate(order);
  }

  bool revoke(const std::string& serial, int64_t now) {
    return run({"revoke", "--serial", serial}, now) == EXIT_STATUS_SUCCESS;
  }

  register_folder folder_{NOW};
  cli_streams streams_;
};

// A junk file named with an escape sequence, and a certificate file whose name reverses the text
// after it: neither reaches the terminal as it is.
TEST_F(RegisterCliTextTest, FileNamesAreShownWithoutTheirControls) {
  const std::string escape = "Txlane\x1B]0;owned\x07\x1B[2J.pem";
  write_file(folder_.output_folder() / fs::u8path(escape), "junk");
  client_certificate_order order;
  order.subject.company =
      "Acme\xE2\x80\xAE"
      "lmth";
  order.serial_hex = "0A0B";
  order.not_before = NOW - YEAR;
  order.not_after = NOW + 9 * YEAR;
  const fs::path written = folder_.add_certificate(order);
  fs::rename(written, folder_.output_folder() / fs::u8path("Txlane\xE2\x80\xAEmep.1.pem"));

  ASSERT_EQ(run({"list"}), EXIT_STATUS_SUCCESS) << streams_.err;
  EXPECT_EQ(streams_.err,
            "Soubor Txlane?]0;owned??[2J.pem neobsahuje čitelný certifikát, vynechán.\n");
  EXPECT_NE(streams_.out.find("Txlane?mep.1.pem"), std::string::npos) << streams_.out;
  ASSERT_EQ(run({"list", "--csv"}), EXIT_STATUS_SUCCESS) << streams_.err;
  EXPECT_NE(streams_.out.find(",valid,Txlane?mep.1.pem\r\n"), std::string::npos) << streams_.out;
  for (const std::string& stream : {streams_.out, streams_.err}) {
    EXPECT_EQ(stream.find('\x1B'), std::string::npos);
    EXPECT_EQ(stream.find("\xE2\x80\xAE"), std::string::npos);
  }
}

// Issuance counts validity in local time: a certificate that ends at 00:30 in Prague ends that
// day, not the day before as UTC has it. The CSV keeps UTC.
TEST_F(RegisterCliTextTest, CzechDatesAreLocalAndTheCsvKeepsUtc) {
  const scoped_time_zone prague("Europe/Prague");
  struct date_row {
    const char* name;
    const char* company;
    const char* serial;
    int64_t not_after;
    const char* czech;
    const char* utc;
  };
  const date_row rows[] = {
      // Winter time, UTC+1: 23:30 UTC is 00:30 the next day.
      {"winter", "Zima", "0A01", NOW + 30 * DAY + 23 * HOUR + 30 * 60, "1. 2. 2026",
       "2026-01-31T23:30:00Z"},
      // Summer time, UTC+2: 22:30 UTC is 00:30 the next day.
      {"summer", "Leto", "0A02", 1785537000, "1. 8. 2026", "2026-07-31T22:30:00Z"},
      // 22:30 UTC in winter is still the same day.
      {"the same day", "Den", "0A03", NOW + 30 * DAY + 22 * HOUR + 30 * 60, "31. 1. 2026",
       "2026-01-31T22:30:00Z"},
  };
  for (const date_row& row : rows) {
    client_certificate_order order;
    order.subject.company = row.company;
    order.serial_hex = row.serial;
    order.not_before = NOW - YEAR;
    order.not_after = row.not_after;
    folder_.add_certificate(order);
  }
  ASSERT_EQ(run({"list", "--days", "365"}), EXIT_STATUS_SUCCESS) << streams_.err;
  const std::string table = streams_.out;
  ASSERT_EQ(run({"list", "--csv"}), EXIT_STATUS_SUCCESS) << streams_.err;
  const std::string csv = streams_.out;
  ASSERT_EQ(run({"notices", "--days", "365"}), EXIT_STATUS_SUCCESS) << streams_.err;
  for (const date_row& row : rows) {
    SCOPED_TRACE(row.name);
    bool listed = false;
    for (const std::string& line : lines(table)) {
      if (line.find(std::string(" ") + row.serial + " ") != std::string::npos) {
        listed = true;
        EXPECT_NE(line.find(std::string("  ") + row.czech + "  "), std::string::npos) << line;
      }
    }
    EXPECT_TRUE(listed) << table;
    EXPECT_NE(csv.find(std::string(",") + row.utc + ","), std::string::npos) << csv;
    const std::string draft =
        read_file(folder_.output_folder() / "Upozorneni" /
                  ("Txlane" + std::string(row.company) + "12345678_" + row.serial + ".eml"));
    EXPECT_NE(draft.find(std::string("Platnost končí: ") + row.czech + "\r\n"), std::string::npos)
        << draft;
  }
}

// Whatever stands where data goes on a line: a name the library names, an argument a usage
// problem repeats. None of it reaches the terminal as controls.
TEST_F(RegisterCliTextTest, NoLineCarriesAControlFromAnArgumentOrAFileName) {
  struct output_row {
    const char* name;
    bool crl_copy_named;                 // the published CRL put back behind a copy of this name
    std::vector<std::string> arguments;  // "{out}" and "{ca}" stand for the prepared folders
    int status;
    const char* shown;  // on standard error
  };
  const std::string copy_name = "textlane-1\x1B]0;owned\x07.crl";
  const output_row rows[] = {
      // The library's error naming a folder.
      {"a mistyped folder",
       false,
       {"--folder", "{out}/\x1B[2Jmissing", "--ca-dir", "{ca}", "list"},
       EXIT_STATUS_FAILURE,
       "?[2Jmissing"},
      // The library's error naming the CRL to put back.
      {"a CRL copy",
       true,
       {"--folder", "{out}", "--ca-dir", "{ca}", "crl"},
       EXIT_STATUS_FAILURE,
       "obnovte ho ze souboru textlane-1?]0;owned?.crl"},
      // Usage problems repeat the argument.
      {"an unknown command",
       false,
       {"\x1B[2Jlist"},
       EXIT_STATUS_USAGE,
       "quillon-register: neznámý příkaz ?[2Jlist\n"},
      {"an unknown global option",
       false,
       {"--\x1B[31mred", "list"},
       EXIT_STATUS_USAGE,
       "quillon-register: neznámá volba --?[31mred\n"},
      {"an option of no command",
       false,
       {"--folder", "{out}", "list",
        "--x\xC2\x9B"
        "2J"},
       EXIT_STATUS_USAGE,
       "quillon-register: volba --x?2J k tomuto příkazu nepatří\n"},
      {"a stray argument",
       false,
       {"--folder", "{out}", "list",
        "\xE2\x80\xAE"
        "all"},
       EXIT_STATUS_USAGE,
       "quillon-register: nečekaný argument ?all\n"},
      {"an unknown reason",
       false,
       {"--folder", "{out}", "revoke", "--serial", "01", "--reason", "\x1B[8m"},
       EXIT_STATUS_USAGE,
       "quillon-register: neznámý důvod zrušení ?[8m ("},
  };
  for (const output_row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.crl_copy_named) {
      add_certificate("Alpha", "0A01");
      add_certificate("Beta", "0B02");
      ASSERT_TRUE(revoke("0A01", NOW)) << streams_.err;
      const std::string first = read_file(folder_.crl_der());
      const std::string first_pem = read_file(folder_.crl_pem());
      ASSERT_TRUE(revoke("0B02", NOW + DAY)) << streams_.err;
      for (const fs::path& entry : fs::directory_iterator(folder_.crl_folder())) {
        if (entry.filename().string().find(std::to_string(NOW + DAY)) != std::string::npos &&
            entry.extension() == ".crl") {
          fs::rename(entry, folder_.crl_folder() / fs::u8path(copy_name));
        }
      }
      write_file(folder_.crl_der(), first);
      write_file(folder_.crl_pem(), first_pem);
    }
    std::vector<std::wstring> arguments;
    for (std::string argument : row.arguments) {
      for (const auto& [mark, folder] : {std::pair{std::string("{out}"), folder_.output_folder()},
                                         std::pair{std::string("{ca}"), folder_.ca_folder()}}) {
        if (argument.compare(0, mark.size(), mark) == 0) {
          argument = folder.string() + argument.substr(mark.size());
        }
      }
      arguments.push_back(wide_from_utf8(argument));
    }
    streams_ = cli_streams{};
    EXPECT_EQ(run_register_cli(arguments, NOW + 2 * DAY, &streams_), row.status) << streams_.err;
    EXPECT_NE(streams_.err.find(row.shown), std::string::npos) << streams_.err;
    for (const std::string& stream : {streams_.out, streams_.err}) {
      for (const char* control : {"\x1B", "\x07", "\xC2\x9B", "\xE2\x80\xAE"}) {
        EXPECT_EQ(stream.find(control), std::string::npos) << stream;
      }
    }
  }
}

// The paths a command writes, under an output folder whose name holds an escape sequence.
TEST_F(RegisterCliTextTest, APathLineShowsNoControl) {
  const fs::path odd = folder_.scratch() / fs::u8path("Norvik\x1B[2JTextlane");
  fs::rename(folder_.output_folder(), odd);
  streams_ = cli_streams{};
  const int status = run_register_cli(
      {L"--folder", odd.wstring(), L"--ca-dir", folder_.ca_folder().wstring(), L"crl"}, NOW,
      &streams_);
  fs::rename(odd, folder_.output_folder());
  ASSERT_EQ(status, EXIT_STATUS_SUCCESS) << streams_.err;
  EXPECT_NE(streams_.out.find("Norvik?[2JTextlane/CRL/textlane.crl\n"), std::string::npos)
      << streams_.out;
  EXPECT_EQ(streams_.out.find('\x1B'), std::string::npos) << streams_.out;
}

}  // namespace
