// The contract of quillon-register, run in this process: usage errors, the CSV and the table,
// what each command prints on which stream, and its exit status.
#include "cli/register_cli.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/passphrase_protection.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "register/register.h"
#include "tests/support/register_folder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;

// The expected dates below follow from it: NOW + 30 * DAY is 2026-01-31, which the table shows as
// "31. 1. 2026".
constexpr int64_t NOW = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr int64_t DAY = 86400;
// A year here is always 365 days. NOW - YEAR is 2025-01-01, but NOW + 9 * YEAR is 2034-12-30,
// because 2028 and 2032 are leap years.
constexpr int64_t YEAR = 365 * DAY;

// run_register_cli takes wide strings. Each argument passes through u8path, so non-ASCII text in
// it keeps its characters.
std::vector<std::wstring> wide(const std::vector<std::string>& arguments) {
  std::vector<std::wstring> out;
  for (const std::string& argument : arguments) {
    out.push_back(fs::u8path(argument).wstring());
  }
  return out;
}

// Splits on `end` and drops the separators. A trailing separator adds no empty last element,
// because the loop stops once `at` reaches the end: "a\r\nb\r\n" gives {"a", "b"}, empty text
// gives nothing, and text without a separator gives itself.
std::vector<std::string> lines(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = text.find(end, at);
    out.push_back(text.substr(at, next - at));
    at = next == std::string::npos ? text.size() : next + end.size();
  }
  return out;
}

// Each test gets a fresh register_folder prepared at NOW, with its output folder and CA folder,
// and the streams of its latest run.
class RegisterCliTest : public testing::Test {
 protected:
  // Installed as the guides ask: where the system can protect the passphrase it is protected, so
  // that list warns of nothing and the CRL's state stays its last line.
  void SetUp() override {
    // Where the system has no data protection, the passphrase file stays as installed and the
    // setup does nothing more.
    if (!platform_has_data_protection()) {
      return;
    }
    char message[GEN_ERROR_MESSAGE_SIZE] = "";
    char details[GEN_ERROR_DETAILS_SIZE] = "";
    gen_error error{message, details};
    replaced_bytes plain_bytes = replaced_bytes::left;
    const std::wstring ca_folder = folder_.ca_folder().wstring();
    // Any result other than protected_now fails the setup and shows the message that gen_error was
    // given.
    ASSERT_EQ(protect_ca_passphrase({ca_folder.c_str(), nullptr, protection_scope::user},
                                    &plain_bytes, &error),
              passphrase_protection_result::protected_now)
        << message;
  }

  // Runs with --folder and --ca-dir of the prepared folder before `arguments`.
  int run(const std::vector<std::string>& arguments, int64_t now = NOW) {
    // The folder options come first, because a global option after the command is a usage error,
    // as the first test checks.
    std::vector<std::wstring> all = {L"--folder", folder_.output_folder().wstring(), L"--ca-dir",
                                     folder_.ca_folder().wstring()};
    for (const std::wstring& argument : wide(arguments)) {
      all.push_back(argument);
    }
    // The streams are reset on every call, so each check sees only the latest run.
    streams_ = cli_streams{};
    return run_register_cli(all, now, &streams_);
  }

  // not_before lies a year back. not_after decides the state: NOW + 30 * DAY lists as expiring,
  // and NOW + 9 * YEAR lists as valid.
  void add(const std::string& company, const std::string& serial, int64_t not_after) {
    client_certificate_order order;
    order.subject.company = company;
    order.serial_hex = serial;
    order.not_before = NOW - YEAR;
    order.not_after = not_after;
    folder_.add_certificate(order);
  }

  register_folder folder_{NOW};
  cli_streams streams_;
};

// Every row stops at argument checking: exit status 2, nothing on standard output, and on standard
// error the problem after the program name, together with the usage.
TEST_F(RegisterCliTest, BadUsageExitsWithTwoAndTheUsageOnStandardError) {
  struct usage_row {
    const char* name;
    std::vector<std::string> arguments;  // without the folder options
    const char* problem;
  };
  // The rows mark the ranges: --days accepts 0 to 3660, so 3661 and -1 are refused; --crl-days
  // accepts 1 to 3650, so 0 and 3651 are refused.
  const usage_row rows[] = {
      {"no command", {}, "chybí příkaz"},
      {"an unknown command", {"show"}, "neznámý příkaz show"},
      {"a global option after the command",
       {"list", "--folder", "x"},
       "volba --folder k tomuto příkazu nepatří"},
      {"an option of another command", {"crl", "--csv"}, "volba --csv k tomuto příkazu nepatří"},
      {"a stray argument", {"list", "all"}, "nečekaný argument all"},
      {"days that are no number", {"list", "--days", "x"}, "volba --days chce celé číslo"},
      {"negative days", {"notices", "--days", "-1"}, "volba --days chce celé číslo"},
      {"days beyond ten years",
       {"list", "--days", "3661"},
       "volba --days chce celé číslo od 0 do 3660"},
      {"a CRL valid beyond ten years",
       {"crl", "--crl-days", "3651"},
       "volba --crl-days chce celé číslo od 1 do 3650"},
      {"days without a value", {"list", "--days"}, "volba --days potřebuje hodnotu"},
      {"a CRL valid for no day", {"crl", "--crl-days", "0"}, "volba --crl-days chce celé číslo"},
      {"a value for a flag", {"list", "--csv=yes"}, "volba --csv nemá hodnotu"},
      {"revoke without a serial or file",
       {"revoke"},
       "příkaz revoke chce právě jednu z voleb --serial a --file"},
      {"revoke with both",
       {"revoke", "--serial", "01", "--file", "a.pem"},
       "příkaz revoke chce právě jednu z voleb --serial a --file"},
      {"an unknown reason",
       {"revoke", "--serial", "01", "--reason", "caCompromise"},
       "neznámý důvod zrušení caCompromise"},
      {"a protection option on another command",
       {"list", "--machine"},
       "volba --machine k tomuto příkazu nepatří"},
      {"a value for --stdin", {"protect-passphrase", "--stdin=x"}, "volba --stdin nemá hodnotu"},
      {"a passphrase on the command line",
       {"protect-passphrase", "Wrongpassphrase0123456789abcdefg"},
       "heslo klíče se na příkazovém řádku nezadává"},
      {"superseded with a serial",
       {"revoke", "--superseded", "--serial", "01"},
       "volbu --superseded nelze spojit s --serial"},
      {"superseded with a reason",
       {"revoke", "--superseded", "--reason", "keyCompromise"},
       "volba --superseded ruší vždy s důvodem superseded"},
      {"superseded with force",
       {"revoke", "--force", "--superseded"},
       "volba --superseded ruší vždy s důvodem superseded"},
      {"a value for superseded", {"revoke", "--superseded=yes"}, "volba --superseded nemá hodnotu"},
      {"superseded for another command",
       {"crl", "--superseded"},
       "volba --superseded k tomuto příkazu nepatří"},
  };
  for (const usage_row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(run(row.arguments), EXIT_STATUS_USAGE);
    EXPECT_EQ(streams_.out, "");
    EXPECT_NE(streams_.err.find(std::string("quillon-register: ") + row.problem), std::string::npos)
        << streams_.err;
    EXPECT_NE(streams_.err.find("Použití:"), std::string::npos);
  }
  // An empty folder is refused before the defaults could fill it in.
  cli_streams streams;
  // run() is not used here, because it would add a valid --folder. The empty value must be refused
  // as usage rather than replaced by the default folder.
  EXPECT_EQ(run_register_cli({L"--folder", L"", L"list"}, NOW, &streams), EXIT_STATUS_USAGE);
}

TEST_F(RegisterCliTest, APassphraseOnTheCommandLineIsNotRepeated) {
  // The refused passphrase must not be echoed back in the error text.
  EXPECT_EQ(run({"protect-passphrase", "Wrongpassphrase0123456789abcdefg"}), EXIT_STATUS_USAGE);
  EXPECT_EQ(streams_.err.find("Wrongpassphrase"), std::string::npos) << streams_.err;
}

// Standard input gives one line; what does not open the key, or is no passphrase, changes
// nothing in the CA's folder.
TEST_F(RegisterCliTest, ProtectPassphraseRefusesWhatStandardInputGivesWhenItDoesNotOpenTheKey) {
  struct input_row {
    const char* name;
    const char* input;
    const char* message_start;
  };
  static const input_row rows[] = {
      {"a passphrase of another key", "Wrongpassphrase0123456789abcdefg\n",
       "Načtení klíče certifikační autority ("},
      {"the same without its line end", "Wrongpassphrase0123456789abcdefg",
       "Načtení klíče certifikační autority ("},
      {"too short", "abc\n",
       "Ochrana hesla klíče certifikační autority (heslo musí mít 32 písmen bez diakritiky a "
       "číslic)"},
      {"a letter outside ASCII", "Wrongpassphrase0123456789abcdeé\n",
       "Ochrana hesla klíče certifikační autority (heslo musí mít 32"},
      {"nothing", "", "Na standardním vstupu chybí heslo klíče."},
  };
  // The passphrase file and the CA folder's entries are taken before the rows and compared after
  // each one: a refused input writes, renames and leaves behind nothing.
  const fs::path passphrase_file = folder_.ca_folder() / "cakey.pass";
  const std::string before = read_file(passphrase_file);
  const auto entries_before = folder_entries(folder_.ca_folder());
  for (const input_row& row : rows) {
    SCOPED_TRACE(row.name);
    // The input is written, then rewound so that the command reads it from the start, and it is
    // closed after each row. The "nothing" row gives an empty stream.
    std::FILE* input = std::tmpfile();
    ASSERT_NE(input, nullptr);
    std::fputs(row.input, input);
    std::rewind(input);
    std::vector<std::wstring> arguments = {L"--ca-dir",           folder_.ca_folder().wstring(),
                                           L"--folder",           folder_.output_folder().wstring(),
                                           L"protect-passphrase", L"--stdin"};
    cli_streams streams;
    streams.in = input;
    EXPECT_EQ(run_register_cli(arguments, NOW, &streams), EXIT_STATUS_FAILURE);
    std::fclose(input);
    EXPECT_EQ(streams.out, "");
    EXPECT_EQ(streams.err.rfind(row.message_start, 0), 0u) << streams.err;
    EXPECT_EQ(read_file(passphrase_file), before);
    EXPECT_EQ(folder_entries(folder_.ca_folder()), entries_before);
  }
}

TEST_F(RegisterCliTest, HelpGoesToStandardOutput) {
  // Help wins even after a command, exits with success, and writes nothing on standard error.
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(run({"list", option}), EXIT_STATUS_SUCCESS);
    EXPECT_EQ(streams_.out.rfind("Použití:", 0), 0u);
    EXPECT_EQ(streams_.err, "");
  }
}

TEST_F(RegisterCliTest, CsvHasTheHeaderUtcTimesAndQuotedFields) {
  add("ACME", "0A0B", NOW + 30 * DAY);
  // Quotes cannot be part of a file name on Windows (issuance refuses them in the company), so
  // the server carries them here.
  client_certificate_order odd;
  odd.subject.company = "Pekarna U Vola, s.r.o.";
  odd.subject.ico = "87654321";
  odd.subject.server = "srv \"A\", B";
  odd.serial_hex = "FF01";
  odd.not_before = NOW - YEAR - 1;
  odd.not_after = NOW + 9 * YEAR;
  folder_.add_certificate(odd);
  // The unreadable file becomes no CSV row. It is named once on standard error, and the run still
  // succeeds.
  write_file(folder_.output_folder() / "TxlaneBroken1.pem", "garbage");

  ASSERT_EQ(run({"list", "--csv"}), EXIT_STATUS_SUCCESS) << streams_.err;
  // CSV lines end in CRLF: the header plus one row for each readable certificate.
  const std::vector<std::string> rows = lines(streams_.out, "\r\n");
  ASSERT_EQ(rows.size(), 3u) << streams_.out;
  EXPECT_EQ(rows[0], "serial,company,ico,email,server,not_before,not_after,state,file");
  // not_before NOW - YEAR prints as 2025-01-01T00:00:00Z. not_after, 30 days ahead, makes the
  // state expiring.
  EXPECT_EQ(rows[1],
            "0A0B,ACME,12345678,it@acme.cz,server.example.cz,2025-01-01T00:00:00Z,"
            "2026-01-31T00:00:00Z,expiring,TxlaneACME12345678.pem");
  // A field holding a comma or a quote is quoted, with inner quotes doubled: srv "A", B becomes
  // "srv ""A"", B". NOW - YEAR - 1 shows the UTC second 2024-12-31T23:59:59Z.
  EXPECT_EQ(rows[2],
            "FF01,\"Pekarna U Vola, s.r.o.\",87654321,it@acme.cz,\"srv \"\"A\"\", B\","
            "2024-12-31T23:59:59Z,2034-12-30T00:00:00Z,valid,"
            "\"TxlanePekarna U Vola, s.r.o.87654321.pem\"");
  EXPECT_EQ(streams_.err, "Soubor TxlaneBroken1.pem neobsahuje čitelný certifikát, vynechán.\n");
}

// CWE-1236: a field that a spreadsheet would run as a formula is made text.
TEST_F(RegisterCliTest, CsvFieldsThatWouldRunAsFormulasAreMadeText) {
  // In the expected lines, a field starting with =, +, @ or - gains a leading apostrophe and is
  // always quoted, even without a comma in it.
  struct formula_row {
    const char* name;
    client_subject subject;
    std::string expected;  // the CSV line
  };
  const auto subject = [](const std::string& company, const std::string& server,
                          const std::string& email) {
    client_subject out;
    out.company = company;
    out.server = server;
    out.email = email;
    return out;
  };
  const formula_row rows[] = {
      // Issuance allows '=' and '+' in the company, any ASCII in the server and e-mail.
      {"equals and plus in the company", subject("=1+2", "server.cz", "it@acme.cz"),
       "\"'=1+2\",12345678,it@acme.cz,server.cz,"},
      {"an at sign and a comma in the server", subject("Acme", "@SUM(1,2)", "it@acme.cz"),
       "Acme,12345678,it@acme.cz,\"'@SUM(1,2)\","},
      {"a minus in the e-mail", subject("Beta", "server.cz", "-2+3@acme.cz"),
       "Beta,12345678,\"'-2+3@acme.cz\",server.cz,"},
      {"a plus with quotes in the server", subject("Gama", "+\"x\"", "it@acme.cz"),
       "Gama,12345678,it@acme.cz,\"'+\"\"x\"\"\","},
      // Inside a field these characters are harmless and stay as they were.
      {"not at the start", subject("A=B", "s-1.cz", "a+b@acme.cz"),
       "A=B,12345678,a+b@acme.cz,s-1.cz,"},
  };
  for (const formula_row& row : rows) {
    SCOPED_TRACE(row.name);
    client_certificate_order order;
    order.subject = row.subject;
    order.serial_hex = "0A0B";
    order.not_before = NOW - YEAR;
    order.not_after = NOW + 9 * YEAR;
    // Each row adds its certificate and removes it after the listing, so the CSV holds exactly the
    // header and that one row, under the same serial each time.
    const fs::path written = folder_.add_certificate(order);
    ASSERT_EQ(run({"list", "--csv"}), EXIT_STATUS_SUCCESS) << streams_.err;
    fs::remove(written);
    const std::vector<std::string> csv = lines(streams_.out, "\r\n");
    ASSERT_EQ(csv.size(), 2u) << streams_.out;
    // Only the start of the row is compared, up to and including the server column; the dates and
    // state that follow are not checked here.
    EXPECT_EQ(csv[1].rfind("0A0B," + row.expected, 0), 0u) << csv[1];
  }
}

TEST_F(RegisterCliTest, TheCasEndIsWarnedOfAYearAheadAndSaidPlainlyOnceItHasCome) {
  register_overview overview;
  ASSERT_TRUE(folder_.read_overview(NOW, &overview));
  const int64_t ca_end = overview.ca.not_after;
  // The test CA must end more than a year after NOW, so that the table tests, which run at NOW,
  // carry no CA warning.
  ASSERT_GT(ca_end, NOW + YEAR);
  const std::string end_date = czech_date(ca_end);
  const std::string ending =
      "Pozor: platnost certifikátu certifikační autority končí " + end_date +
      ". Tehdy skončí i všechny klientské certifikáty, které vydala. Včas připravte novou "
      "certifikační autoritu a vydejte zákazníkům nové certifikáty.";
  const std::string ended =
      "Platnost certifikátu certifikační autority skončila " + end_date +
      ". S ní skončily všechny klientské certifikáty, které vydala, a servery jejich klienty "
      "odmítají. Je třeba nová certifikační autorita a nové certifikáty.";
  struct ca_row {
    const char* name;
    int64_t now;
    std::string warning;  // empty: none
  };
  // Boundaries: 366 days before the end no warning is given, 365 days before it the warning
  // starts, and the end second itself still counts as ending. One second later the CA has ended.
  const ca_row rows[] = {
      {"366 days ahead", ca_end - 366 * DAY, ""},
      {"365 days ahead", ca_end - 365 * DAY, ending},
      {"its last second", ca_end, ending},
      {"a second past", ca_end + 1, ended},
  };
  for (const ca_row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(run({"list"}, row.now), EXIT_STATUS_SUCCESS) << streams_.err;
    const std::vector<std::string> table = lines(streams_.out);
    if (row.warning.empty()) {
      // With no warning, the CRL's line stays the last line of the table.
      EXPECT_EQ(table.back().rfind("Seznam zrušených certifikátů (CRL)", 0), 0u) << table.back();
    } else {
      EXPECT_EQ(table.back(), row.warning);
    }
    // With --csv the warning goes to standard error.
    ASSERT_EQ(run({"list", "--csv"}, row.now), EXIT_STATUS_SUCCESS);
    EXPECT_EQ(streams_.err, row.warning.empty() ? "" : row.warning + "\n");
    EXPECT_EQ(streams_.out.find("certifikační autority"), std::string::npos);
  }
}

TEST_F(RegisterCliTest, TheTableIsCzechWithTheCrlsStateLast) {
  add("ACME", "0A0B", NOW + 30 * DAY);
  ASSERT_EQ(run({"list"}), EXIT_STATUS_SUCCESS) << streams_.err;
  std::vector<std::string> rows = lines(streams_.out);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].rfind("Stav            Sériové číslo  Firma  IČO", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].rfind("končí platnost  0A0B           ACME   12345678", 0), 0u) << rows[1];
  EXPECT_NE(rows[1].find("31. 1. 2026"), std::string::npos);
  // Before any `crl` run, the last line says that no CRL has been issued yet and names the
  // command.
  EXPECT_EQ(rows.back(),
            "Seznam zrušených certifikátů (CRL) zatím nebyl vydán. Vydejte jej, aby jej servery "
            "služby mohly načíst. Příkaz: quillon-register crl");

  struct crl_row {
    const char* name;
    int64_t now;
    std::string last_line;
  };
  // `crl --crl-days 60` at NOW gives CRL 1, valid until 2026-03-02. At NOW + 31 days 29 days
  // remain, inside the 30-day warning. At NOW + 60 days, the very moment it ends, it already
  // counts as lapsed.
  const crl_row crl_rows[] = {
      {"valid long enough", NOW,
       "Seznam zrušených certifikátů (CRL) č. 1 ze dne 1. 1. 2026 platí do 2. 3. 2026. Zrušených "
       "certifikátů: 0."},
      {"lapsing within 30 days", NOW + 31 * DAY,
       "Pozor: seznam zrušených certifikátů (CRL) č. 1 přestane platit 2. 3. 2026. Vydejte nový "
       "a nahrajte jej na servery služby. Příkaz: quillon-register crl"},
      {"lapsed", NOW + 60 * DAY,
       "Pozor: seznam zrušených certifikátů (CRL) č. 1 přestal platit 2. 3. 2026. Servery, které "
       "jej kontrolují, odmítnou všechny klienty. Vydejte nový. Příkaz: quillon-register crl"},
  };
  ASSERT_EQ(run({"crl", "--crl-days", "60"}), EXIT_STATUS_SUCCESS) << streams_.err;
  for (const crl_row& row : crl_rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(run({"list"}, row.now), EXIT_STATUS_SUCCESS) << streams_.err;
    EXPECT_EQ(lines(streams_.out).back(), row.last_line);
    // In CSV, the warning goes to standard error and the standard output stays CSV.
    ASSERT_EQ(run({"list", "--csv"}, row.now), EXIT_STATUS_SUCCESS);
    // Only the two later times warn, and with --csv the warning shows only on standard error.
    EXPECT_EQ(streams_.err.find("Pozor") != std::string::npos, row.now != NOW);
  }
}

TEST_F(RegisterCliTest, RevokeAndCrlPrintThePublishedPathsOnly) {
  add("ACME", "0A0B", NOW + 9 * YEAR);
  const std::string der = fs::path(folder_.crl_der()).u8string();
  const std::string pem = fs::path(folder_.crl_pem()).u8string();

  // Publishing prints exactly the DER and PEM paths, one per line, and nothing else.
  ASSERT_EQ(run({"crl"}), EXIT_STATUS_SUCCESS) << streams_.err;
  EXPECT_EQ(streams_.out, der + "\n" + pem + "\n");
  EXPECT_EQ(streams_.err, "");

  // The serial may be given in lower case with colons: "0a:0b" finds 0A0B.
  ASSERT_EQ(run({"revoke", "--serial", "0a:0b", "--reason", "keyCompromise", "--crl-days", "7"}),
            EXIT_STATUS_SUCCESS)
      << streams_.err;
  EXPECT_EQ(streams_.out, der + "\n" + pem + "\n");
  EXPECT_EQ(streams_.err, "");

  // Already revoked: a success that changes nothing and says so.
  ASSERT_EQ(
      run({"revoke", "--file", (folder_.output_folder() / "TxlaneACME12345678.pem").u8string()}),
      EXIT_STATUS_SUCCESS);
  EXPECT_EQ(streams_.out, "");
  EXPECT_EQ(streams_.err,
            "Zrušení certifikátu (certifikát už je na seznamu zrušených certifikátů, nic se "
            "nezměnilo)\n");
}

TEST_F(RegisterCliTest, SupersededRevokesTheWorkingPredecessorsOfOneCustomerOrOfAll) {
  // A nonzero backup_time stores the certificate under its backup name, the current name plus "."
  // and that time. A zero backup_time makes it the current file.
  const auto add_renewal = [this](const std::string& company, const std::string& serial,
                                  int64_t not_before, int64_t backup_time) {
    client_certificate_order order;
    order.subject.company = company;
    order.serial_hex = serial;
    order.not_before = not_before;
    order.not_after = not_before + 3 * YEAR;
    order.backup_time = backup_time;
    return folder_.add_certificate(order);
  };
  // Backup suffixes: NOW - YEAR is 1735689600 and NOW - DAY is 1767139200. NOW - 2 * YEAR is
  // 2024-01-02, and three years after it is 2027-01-01, as the messages show.
  add_renewal("ACME", "0A01", NOW - 2 * YEAR, NOW - YEAR);
  const fs::path acme_current = add_renewal("ACME", "0A02", NOW - YEAR, 0);
  add_renewal("Beta", "0B01", NOW - 2 * YEAR, NOW - DAY);
  add_renewal("Beta", "0B02", NOW - DAY, 0);
  const std::string der = fs::path(folder_.crl_der()).u8string();
  const std::string pem = fs::path(folder_.crl_pem()).u8string();

  struct superseded_row {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
    bool publishes;
    std::vector<std::string> revoked_now;  // on the CRL afterwards
  };
  // The rows run in order. "every customer" revokes only Beta's predecessor because ACME's is
  // already on the CRL. "nothing left" publishes nothing, and the CRL keeps its two entries.
  const superseded_row rows[] = {
      // Named by its current file: ACME's predecessor only.
      {"one customer",
       {"revoke", "--superseded", "--file", acme_current.u8string(), "--crl-days", "30"},
       "Zrušen nahrazený certifikát 0A01 (ACME, IČO 12345678, e-mail it@acme.cz, server "
       "server.example.cz, soubor TxlaneACME12345678.pem.1735689600, platný od 2. 1. 2024 do "
       "1. 1. 2027)\n",
       /*publishes=*/true,
       {"0A01"}},
      // Every customer: what is left, Beta's.
      {"every customer",
       {"revoke", "--superseded"},
       "Zrušen nahrazený certifikát 0B01 (Beta, IČO 12345678, e-mail it@acme.cz, server "
       "server.example.cz, soubor TxlaneBeta12345678.pem.1767139200, platný od 2. 1. 2024 do "
       "1. 1. 2027)\n",
       /*publishes=*/true,
       {"0A01", "0B01"}},
      // Nothing left: a success that changes nothing and says so.
      {"nothing left",
       {"revoke", "--superseded"},
       "Zrušení nahrazených certifikátů (žádný nahrazený certifikát už neplatí, nic se "
       "nezměnilo)\n",
       /*publishes=*/false,
       {"0A01", "0B01"}},
  };
  for (const superseded_row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(run(row.arguments), EXIT_STATUS_SUCCESS) << streams_.err;
    EXPECT_EQ(streams_.out, row.publishes ? der + "\n" + pem + "\n" : "");
    EXPECT_EQ(streams_.err, row.err);
    // The published DER CRL is read after each row, and its number of entries must match the
    // serials revoked so far.
    const x509_crl_ptr crl = read_der_crl(folder_.crl_der());
    ASSERT_TRUE(crl);
    EXPECT_EQ(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(crl.get())),
              static_cast<int>(row.revoked_now.size()));
  }
  // The current certificates 0A02 and 0B02 stay valid, and only their predecessors are listed as
  // revoked.
  ASSERT_EQ(run({"list", "--csv"}), EXIT_STATUS_SUCCESS);
  const std::vector<std::string> rows_listed = lines(streams_.out, "\r\n");
  for (const std::string& line : rows_listed) {
    if (line.rfind("0A02,", 0) == 0 || line.rfind("0B02,", 0) == 0) {
      EXPECT_NE(line.find(",valid,"), std::string::npos) << line;
    }
    if (line.rfind("0A01,", 0) == 0 || line.rfind("0B01,", 0) == 0) {
      EXPECT_NE(line.find(",revoked,"), std::string::npos) << line;
    }
  }

  // A certificate of another CA names no customer of ours.
  client_certificate_order foreign;
  foreign.subject.company = "Cizi";
  foreign.serial_hex = "0F01";
  foreign.not_before = NOW - YEAR;
  foreign.not_after = NOW + YEAR;
  foreign.signer = client_signer::foreign_ca_other_name;
  const fs::path foreign_file = folder_.add_certificate(foreign);
  // A certificate from another signer fails at loading: nothing is published and standard output
  // stays empty.
  EXPECT_EQ(run({"revoke", "--superseded", "--file", foreign_file.u8string()}),
            EXIT_STATUS_FAILURE);
  EXPECT_EQ(streams_.out, "");
  EXPECT_EQ(streams_.err,
            "Načtení certifikátu ke zrušení (certifikát nevydala tato certifikační autorita)\n");
}

// Another customer's newer certificate copied under a customer's backup name: list warns of the
// copy and of the name two customers share, with the CSV as before; retirement revokes only that
// customer's own predecessor, and says whose it is.
TEST_F(RegisterCliTest, ACopyUnderAnotherCustomersNameIsWarnedOfAndRetiresNothingOfTheirs) {
  const auto add_issued = [this](const std::string& company, const std::string& serial,
                                 int64_t not_before, int64_t not_after, int64_t backup_time) {
    client_certificate_order order;
    order.subject.company = company;
    order.subject.email = "it@" + company + ".cz";
    order.serial_hex = serial;
    order.not_before = not_before;
    order.not_after = not_after;
    order.backup_time = backup_time;
    return folder_.add_certificate(order);
  };
  add_issued("Victim", "0B01", NOW - YEAR, NOW + 30 * DAY, 0);
  add_issued("Other", "0C01", NOW - 2 * YEAR, NOW + YEAR, NOW - DAY);
  const fs::path other_current = add_issued("Other", "0C02", NOW - DAY, NOW + 3 * YEAR, 0);
  // Other's current certificate is copied under a backup name of Victim's, with suffix 1767225000,
  // 600 seconds before NOW.
  fs::copy_file(other_current, folder_.output_folder() / "TxlaneVictim12345678.pem.1767225000");

  struct command_row {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
    int revoked_now;  // entries of the CRL afterwards
  };
  // `list` reports the copy and the name shared by two customers. Retiring every customer's
  // predecessors then revokes only Other's 0C01, not Victim's 0B01.
  const command_row rows[] = {
      // The copy and the shared name, on standard error.
      {"list",
       {"list", "--csv"},
       "Soubor TxlaneVictim12345678.pem.1767225000 je kopií certifikátu ze souboru "
       "TxlaneOther12345678.pem (sériové číslo 0C02), počítá se jako jeden certifikát.\n"
       "Soubory TxlaneVictim12345678.pem, TxlaneVictim12345678.pem.1767225000 nesou jeden název, "
       "ale certifikáty různých zákazníků (jiná firma, IČO nebo e-mail); žádný z nich nenahrazuje "
       "jiný.\n",
       0},
      // Every customer: only Other's predecessor, named with what tells customers apart.
      {"retire every customer's predecessors",
       {"revoke", "--superseded"},
       "Zrušen nahrazený certifikát 0C01 (Other, IČO 12345678, e-mail it@Other.cz, server "
       "server.example.cz, soubor TxlaneOther12345678.pem.1767139200, platný od 2. 1. 2024 do "
       "1. 1. 2027)\n",
       1},
  };
  for (const command_row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(run(row.arguments), EXIT_STATUS_SUCCESS) << streams_.err;
    EXPECT_EQ(streams_.err, row.err);
    const x509_crl_ptr crl = read_der_crl(folder_.crl_der());
    EXPECT_EQ(crl ? sk_X509_REVOKED_num(X509_CRL_get_REVOKED(crl.get())) : 0, row.revoked_now);
  }
  ASSERT_EQ(run({"list", "--csv"}), EXIT_STATUS_SUCCESS);
  const std::vector<std::string> records = lines(streams_.out, "\r\n");
  // The CSV after retirement keeps five lines, as before, and the warnings do not alter it.
  ASSERT_EQ(records.size(), 5u) << streams_.out;
  EXPECT_EQ(records[0], "serial,company,ico,email,server,not_before,not_after,state,file");
  for (const std::string& record : records) {
    if (record.rfind("0B01,", 0) == 0) {
      // 0B01 still ends in 30 days, so it stays expiring: the copy did not supersede it.
      EXPECT_NE(record.find(",expiring,"), std::string::npos) << record;
    }
    if (record.rfind("0C02,", 0) == 0) {
      EXPECT_NE(record.find(",valid,"), std::string::npos) << record;
    }
  }
}

TEST_F(RegisterCliTest, AnUnknownSerialNeedsForce) {
  // Without --force an unknown serial fails before anything is written, so even the CRL folder is
  // not created.
  ASSERT_EQ(run({"revoke", "--serial", "1234"}), EXIT_STATUS_FAILURE);
  EXPECT_EQ(streams_.out, "");
  EXPECT_NE(streams_.err.find("--force"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_.crl_folder()));
  ASSERT_EQ(run({"revoke", "--serial", "1234", "--force"}), EXIT_STATUS_SUCCESS) << streams_.err;
  // With --force it is published, and the two lines are the DER and PEM paths.
  EXPECT_EQ(lines(streams_.out).size(), 2u);
}

TEST_F(RegisterCliTest, NoticesPrintTheDraftsWritten) {
  add("ACME", "0A0B", NOW + 30 * DAY);
  // The certificate ends in 30 days, just outside a 29-day window, so no draft is written and only
  // standard error explains it.
  ASSERT_EQ(run({"notices", "--days", "29"}), EXIT_STATUS_SUCCESS);
  EXPECT_EQ(streams_.out, "");
  EXPECT_EQ(streams_.err,
            "Žádnému platnému certifikátu nekončí platnost v příštích 29 dnech. Upozornění nebylo "
            "třeba připravit.\n");

  // Without --days, the window reaches the 30 days, and the draft's path appears on standard
  // output.
  ASSERT_EQ(run({"notices"}), EXIT_STATUS_SUCCESS) << streams_.err;
  EXPECT_EQ(
      streams_.out,
      (folder_.output_folder() / "Upozorneni" / "TxlaneACME12345678_0A0B.eml").u8string() + "\n");
  EXPECT_EQ(streams_.err, "");
}

// A mistyped --folder: no command makes the folder, lists an empty register, notifies nobody or
// publishes an empty CRL number 1 that would replace the real one on the servers.
TEST_F(RegisterCliTest, AMistypedFolderFailsEveryCommandNamingIt) {
  add("ACME", "0A0B", NOW + 30 * DAY);
  const fs::path certificate = folder_.scratch() / "TxlaneACME12345678.pem";
  // The certificate file is copied outside the output folder, so that `revoke --file` has a
  // readable file and can fail only on the folder.
  fs::copy_file(folder_.output_folder() / "TxlaneACME12345678.pem", certificate);
  const fs::path mistyped = folder_.scratch() / "Norvik Textlan";
  struct command_row {
    const char* name;
    std::vector<std::string> arguments;
  };
  const command_row rows[] = {
      {"list", {"list"}},
      {"list --csv", {"list", "--csv"}},
      {"revoke --serial --force", {"revoke", "--serial", "0A0B", "--force"}},
      {"revoke --file", {"revoke", "--file", certificate.u8string()}},
      {"crl", {"crl"}},
      {"notices", {"notices"}},
  };
  for (const command_row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::wstring> all = {L"--folder", mistyped.wstring(), L"--ca-dir",
                                     folder_.ca_folder().wstring()};
    for (const std::wstring& argument : wide(row.arguments)) {
      all.push_back(argument);
    }
    streams_ = cli_streams{};
    // Every command fails on the missing output folder with the same message, and the folder must
    // still not exist afterwards.
    EXPECT_EQ(run_register_cli(all, NOW, &streams_), EXIT_STATUS_FAILURE);
    EXPECT_EQ(streams_.out, "");
    EXPECT_EQ(streams_.err,
              "Čtení výstupní složky (výstupní složka neexistuje: " + mistyped.u8string() + ")\n");
    EXPECT_FALSE(fs::exists(mistyped));
  }
}

// One draft blocked by a folder at its name: the other customer is notified still, the blocked one
// named, and the run fails.
TEST_F(RegisterCliTest, ADraftThatCannotBeWrittenIsNamedAndTheOthersAreWritten) {
  add("ACME", "0A0B", NOW + 30 * DAY);
  add("Beta", "0C0D", NOW + 30 * DAY);
  const fs::path drafts = folder_.output_folder() / "Upozorneni";
  // A directory placed at ACME's draft name blocks only that draft.
  fs::create_directories(drafts / "TxlaneACME12345678_0A0B.eml");

  // Beta's draft is still written and printed, ACME's is named on standard error, and the final
  // line counts 1 of 2 failed, so the run as a whole fails.
  EXPECT_EQ(run({"notices"}), EXIT_STATUS_FAILURE);
  EXPECT_EQ(streams_.out, (drafts / "TxlaneBeta12345678_0C0D.eml").u8string() + "\n");
  EXPECT_EQ(streams_.err,
            "Upozornění nezapsáno: ACME, sériové číslo 0A0B: Zápis upozornění na konec platnosti "
            "(na místě upozornění je odkaz, složka nebo cizí soubor)\n"
            "Zápis upozornění na konec platnosti (upozornění nelze zapsat: 1 / 2)\n");
}

TEST_F(RegisterCliTest, AFailureNamesTheStepOnStandardErrorAndExitsWithOne) {
  struct failure_row {
    const char* name;
    std::vector<std::string> arguments;
    const char* missing;  // removed from the CA folder first
    std::string message;
  };
  const failure_row rows[] = {
      {"the CA certificate is missing",
       {"list"},
       "cacert.dll",
       "Načtení certifikátu certifikační autority ("},
      {"the passphrase file is missing",
       {"crl"},
       "cakey.pass",
       "Načtení klíče certifikační autority (soubor s heslem klíče (cakey.pass) nelze otevřít)\n"},
      {"a file that is no certificate",
       {"revoke", "--file", "absent.pem"},
       nullptr,
       "Načtení certifikátu ke zrušení (soubor nelze přečíst nebo neobsahuje certifikát PEM)\n"},
  };
  for (const failure_row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.missing != nullptr) {
      // The file is moved out before the run and back after it, so each row starts from a complete
      // CA folder.
      fs::rename(folder_.ca_folder() / row.missing, folder_.scratch() / row.missing);
    }
    EXPECT_EQ(run(row.arguments), EXIT_STATUS_FAILURE);
    EXPECT_EQ(streams_.out, "");
    // Only the start of the message is compared: the CA certificate row stops at the opening
    // parenthesis.
    EXPECT_EQ(streams_.err.rfind(row.message, 0), 0u) << streams_.err;
    if (row.missing != nullptr) {
      fs::rename(folder_.scratch() / row.missing, folder_.ca_folder() / row.missing);
    }
  }
}

// The path line of protect-passphrase shows a CA folder whose name reverses the text after it
// (Windows allows the character in a name) without the control; on a failed flush of the folder
// after the replacement, the command says that cakey.pass was replaced. Where the system can
// protect anything.
TEST_F(RegisterCliTest, ProtectPassphrasePrintsItsPathShownAndSaysWhenTheFlushFailed) {
  if (!platform_has_data_protection()) {
    GTEST_SKIP() << "no data protection on this system";
  }
  // The folder name holds U+202E, whose UTF-8 form is the three bytes checked below. The printed
  // path must show a question mark in its place.
  const fs::path ca_folder = folder_.scratch() / fs::path(L"ca\u202Etxt");
  fs::create_directories(ca_folder);
  install_ca_files(ca_folder, make_test_ca(NOW - YEAR, NOW + YEAR));
  cli_streams streams;
  ASSERT_EQ(
      run_register_cli({L"--ca-dir", ca_folder.wstring(), L"protect-passphrase"}, NOW, &streams),
      EXIT_STATUS_SUCCESS)
      << streams.err;
  EXPECT_NE(streams.out.find("ca?txt"), std::string::npos) << streams.out;
  EXPECT_EQ(streams.out.find("\xE2\x80\xAE"), std::string::npos) << streams.out;

  // The CA is installed again, so the passphrase file is plain once more, and that text is kept
  // for comparison.
  install_ca_files(ca_folder, make_test_ca(NOW - YEAR, NOW + YEAR));
  const std::string plain = read_file(ca_folder / "cakey.pass");
  // The hook fails every folder flush. It is cleared right after the run, so no later test
  // inherits it.
  platform_set_fault_hook(
      [](platform_file_op op, const wchar_t*) { return op == platform_file_op::flush_folder; });
  streams = cli_streams{};
  const int status =
      run_register_cli({L"--ca-dir", ca_folder.wstring(), L"protect-passphrase"}, NOW, &streams);
  platform_set_fault_hook(nullptr);
  EXPECT_EQ(status, EXIT_STATUS_FAILURE);
  EXPECT_EQ(streams.out, "");
  EXPECT_EQ(streams.err.rfind("Uložení chráněného hesla klíče (", 0), 0u) << streams.err;
  EXPECT_NE(streams.err.find("Soubor cakey.pass už je nahrazen chráněnou podobou"),
            std::string::npos)
      << streams.err;
  // The file was replaced even though the flush failed, matching what the error text says.
  EXPECT_NE(read_file(ca_folder / "cakey.pass"), plain);
}

// A CRL published while the clock ran a year ahead, the clock then put right: servers refuse every
// client until that CRL starts, and every publication would be issued before it. The register
// says so and `crl --recover` publishes the next number now with every entry.
TEST_F(RegisterCliTest, ACrlFromAClockThatRanAheadIsRecoveredFrom) {
  add("ACME", "0A0B", NOW + 2 * YEAR);
  add("Beta", "0C0D", NOW + 2 * YEAR);
  // run() prints paths through string() here. The other tests use u8string().
  const std::string der_path = folder_.crl_der().string() + "\n";
  const std::string both_paths = der_path + folder_.crl_pem().string() + "\n";
  struct step_row {
    const char* name;
    std::vector<std::string> arguments;
    int64_t now;
    int status;
    std::string out;        // the whole of standard output, unless `out_holds`
    const char* out_holds;  // when not null: a text standard output holds
    const char* err_holds;  // a text standard error holds; null: it is empty
  };
  // The steps share one folder and run in order. The revoke at NOW + YEAR makes CRL 1, valid from
  // 2027-01-01. Back at NOW, the list warns and names the recovery, and `crl` and `revoke` are
  // refused. `crl --recover` then makes CRL 2, valid from NOW, and a second recovery is refused as
  // unneeded.
  const step_row steps[] = {
      // The revocation while the clock ran ahead: CRL 1, valid from a year ahead.
      {"revoked with the clock a year ahead",
       {"revoke", "--serial", "0A0B"},
       NOW + YEAR,
       EXIT_STATUS_SUCCESS,
       both_paths,
       nullptr,
       nullptr},
      // The clock put right: the list says what servers do and names the way out.
      {"the list warns",
       {"list"},
       NOW,
       EXIT_STATUS_SUCCESS,
       "",
       "platí až od 2027-01-01T00:00:00Z",
       nullptr},
      {"the list names the recovery",
       {"list"},
       NOW,
       EXIT_STATUS_SUCCESS,
       "",
       "do té doby odmítnou všechny klienty. Vydejte nový. Příkaz: quillon-register crl "
       "--recover",
       nullptr},
      // Publishing and revoking are refused, naming the recovery.
      {"crl is refused",
       {"crl"},
       NOW,
       EXIT_STATUS_FAILURE,
       "",
       nullptr,
       "quillon-register crl --recover"},
      {"revoke is refused",
       {"revoke", "--serial", "0C0D"},
       NOW,
       EXIT_STATUS_FAILURE,
       "",
       nullptr,
       "quillon-register crl --recover"},
      // The recovery: CRL 2, valid from now.
      {"recovered", {"crl", "--recover"}, NOW, EXIT_STATUS_SUCCESS, both_paths, nullptr, nullptr},
      // Nothing starts in the future any more: no recovery is needed, a revocation goes out.
      {"a second recovery is refused",
       {"crl", "--recover"},
       NOW,
       EXIT_STATUS_FAILURE,
       "",
       nullptr,
       "obnova není potřeba"},
      {"revoked after the recovery",
       {"revoke", "--serial", "0C0D"},
       NOW,
       EXIT_STATUS_SUCCESS,
       both_paths,
       nullptr,
       nullptr},
  };
  for (const step_row& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(run(step.arguments, step.now), step.status) << streams_.err;
    if (step.out_holds != nullptr) {
      EXPECT_NE(streams_.out.find(step.out_holds), std::string::npos) << streams_.out;
    } else {
      EXPECT_EQ(streams_.out, step.out);
    }
    if (step.err_holds != nullptr) {
      EXPECT_NE(streams_.err.find(step.err_holds), std::string::npos) << streams_.err;
    } else {
      EXPECT_EQ(streams_.err, "");
    }
  }
  // After the recovery and one more revocation the list carries no warning: CRL number 3 holds
  // both serials.
  ASSERT_EQ(run({"list"}, NOW), EXIT_STATUS_SUCCESS);
  EXPECT_EQ(streams_.out.find("Pozor"), std::string::npos) << streams_.out;
  EXPECT_NE(streams_.out.find("Seznam zrušených certifikátů (CRL) č. 3 ze dne"), std::string::npos)
      << streams_.out;
  EXPECT_NE(streams_.out.find("Zrušených certifikátů: 2."), std::string::npos) << streams_.out;
}

// `list` always opens: a CRL it cannot use and the stray files its history passed over are
// warnings after the CRL's line (on standard error with --csv), each naming what to do.
TEST_F(RegisterCliTest, TheListWarnsOfACrlItCannotUseAndOfStrayFiles) {
  add("ACME", "0A0B", NOW + YEAR);
  struct crl_folder_row {
    const char* name;
    const char* file;      // written into the CRL folder
    const char* contents;  // of it
    std::string crl_line;  // the table's CRL line
    std::string warning;   // the whole of what follows it
  };
  const crl_folder_row rows[] = {
      // Only the name of a copy: passed over, and the first CRL is still to come.
      {"an empty file named as a copy", "textlane-1.crl", "",
       "Seznam zrušených certifikátů (CRL) zatím nebyl vydán. Vydejte jej, aby jej servery služby "
       "mohly načíst. Příkaz: quillon-register crl",
       "Upozornění: soubor textlane-1.crl ve složce CRL není seznam této certifikační autority "
       "(prázdný, nečitelný nebo cizí), historie seznamů ho vynechává. Přesuňte ho ze složky CRL "
       "jinam.\n"},
      // The published CRL damaged: its number is unknown, and nothing else can tell it.
      {"a damaged textlane.crl", "textlane.crl", "damaged",
       "Seznam zrušených certifikátů: nelze načíst",
       "Pozor: seznam zrušených certifikátů (CRL) nelze rozšířit, zrušit certifikát ani vydat "
       "nový CRL nepůjde: Načtení seznamu zrušených certifikátů (soubor textlane.crl není seznam "
       "zrušených certifikátů; ve složce CRL není jiný seznam této certifikační autority: obnovte "
       "ho ze zálohy složky CRL, nebo ho přesuňte jinam a vydejte nový seznam (začne číslem 1, "
       "zrušení je pak třeba zopakovat)). Stavy certifikátů žádná zrušení neukazují.\n"},
  };
  for (const crl_folder_row& row : rows) {
    SCOPED_TRACE(row.name);
    // The CRL folder is rebuilt per row holding just that one file, so no earlier row's
    // publication remains.
    fs::remove_all(folder_.crl_folder());
    fs::create_directory(folder_.crl_folder());
    write_file(folder_.crl_folder() / row.file, row.contents);
    // `list` still succeeds, with nothing on standard error: the whole warning is the text after
    // the CRL's line.
    ASSERT_EQ(run({"list"}), EXIT_STATUS_SUCCESS) << streams_.err;
    EXPECT_EQ(streams_.err, "");
    const std::size_t line = streams_.out.find(row.crl_line + "\n");
    ASSERT_NE(line, std::string::npos) << streams_.out;
    EXPECT_EQ(streams_.out.substr(line + row.crl_line.size() + 1), row.warning);
    // With --csv the same warning goes whole to standard error, and standard output keeps only the
    // header and the one certificate.
    ASSERT_EQ(run({"list", "--csv"}), EXIT_STATUS_SUCCESS) << streams_.err;
    EXPECT_EQ(streams_.err, row.warning);
    EXPECT_EQ(lines(streams_.out, "\r\n").size(), 2u) << streams_.out;
  }
}

}  // namespace
