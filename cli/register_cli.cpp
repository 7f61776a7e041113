/*
 * Runs one quillon-register command and gives back its two output texts and an exit status.
 * run_register_cli lets run_command_line write into a private cli_streams, then passes every line
 * of both texts through shown_lines before adding them to the caller's. run_command_line parses
 * the arguments, answers help, fills in the default folders and hands off to one run_* function
 * per command. Each of those calls the register library with an error_record, whose Windows-1250
 * message is converted to UTF-8 when printed. Standard output gets only what a script reads (the
 * CSV or table, written paths); notes and errors go to standard error.
 */
#include "cli/register_cli.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include <openssl/crypto.h>

#include "cli/command_line.h"
#include "diag/gen_error.h"
#include "engine/ca_file_names.h"
#include "engine/generator.h"
#include "engine/passphrase_file.h"
#include "engine/passphrase_protection.h"
#include "platform/platform.h"
#include "register/register.h"
#include "register/register_texts.h"
#include "register/text_encoding.h"
#include "register/utc_time.h"

namespace {

// Column order must match the fields array in csv_text; the state column uses
// certificate_state_name, not the label the table shows.
constexpr char CSV_HEADER[] = "serial,company,ico,email,server,not_before,not_after,state,file";
// RFC 4180 line end; shown_lines keeps the CR, so every CSV line reaches the reader ending in CR
// LF.
constexpr char CSV_LINE_END[] = "\r\n";
// Spaces added after the widest cell of each column; the last column gets none.
constexpr std::size_t COLUMN_GAP = 2;
// Order must match the cells pushed per certificate in table_text: this header row sets how many
// columns, and so how many widths, the table has.
constexpr int TABLE_HEADINGS[] = {IDS_COLUMN_STATE,      IDS_COLUMN_SERIAL,   IDS_COLUMN_COMPANY,
                                  IDS_COLUMN_ICO,        IDS_COLUMN_EMAIL,    IDS_COLUMN_SERVER,
                                  IDS_COLUMN_VALID_FROM, IDS_COLUMN_VALID_TO, IDS_COLUMN_FILE};

// The library's error texts for one call.
struct error_record {
  // Both buffers start empty; `record` holds pointers to these two arrays of the same object, so
  // whatever the library writes through it lands here.
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error record{message, details};

  // Only the message is printed; the details are never shown by the command line.
  std::string line() const { return utf8_from_cp1250(message) + "\n"; }
};

// A text of the register's table, the one the dialog shows too, filled and ended as a line.
std::string register_line(int id, std::initializer_list<std::string_view> values = {}) {
  return filled_register_text(id, values) + "\n";
}

// The same with the command that is the way out here, where the dialog has a button instead.
std::string register_line_naming(const char* command, int id,
                                 std::initializer_list<std::string_view> values = {}) {
  return filled_register_text(id, values) + " Příkaz: " + command + "\n";
}

// Where the register lives, the defaults filled in.
struct resolved_location {
  std::wstring folder;
  std::wstring ca_dir;
  register_location location() const { return {folder.c_str(), ca_dir.c_str()}; }
};

// protect-passphrase fills in only the CA folder and leaves `folder` as given. Every other command
// skips the defaults only when both folders were given. If one is missing,
// default_register_location must succeed. Example: --folder given, --ca-dir not, defaults
// unavailable: false, although the given folder would do.
bool resolve_location(const command_request& request, resolved_location* out_location) {
  out_location->folder = request.folder;
  out_location->ca_dir = request.ca_dir;
  // It touches the CA's folder alone: an account without Documents may run it.
  if (request.command == register_command::protect_passphrase) {
    return !request.ca_dir.empty() || default_ca_folder(&out_location->ca_dir);
  }
  if (!request.folder.empty() && !request.ca_dir.empty()) {
    return true;
  }
  std::wstring default_folder;
  std::wstring default_ca_dir;
  if (!default_register_location(&default_folder, &default_ca_dir)) {
    return false;
  }
  if (out_location->folder.empty()) {
    out_location->folder = default_folder;
  }
  if (out_location->ca_dir.empty()) {
    out_location->ca_dir = default_ca_dir;
  }
  return true;
}

// A spreadsheet would take such a field for a formula (CWE-1236).
bool reads_as_formula(const std::string& value) {
  // The '\0' check is needed because strchr also matches the string's terminator, so a leading NUL
  // byte would otherwise count as a formula.
  return !value.empty() && value[0] != '\0' && std::strchr("=+-@\t\r", value[0]) != nullptr;
}

// RFC 4180; a field a spreadsheet would run as a formula gets a leading apostrophe and quotes,
// which make it text.
std::string csv_field(const std::string& value) {
  const bool formula = reads_as_formula(value);
  // A field with no formula start and none of comma, quote, CR or LF passes unchanged.
  if (!formula && value.find_first_of(",\"\r\n") == std::string::npos) {
    return value;
  }
  // Example: =1+2 becomes "'=1+2" and a"b becomes "a""b"; the inner quotes are doubled after the
  // apostrophe either way.
  std::string quoted = formula ? "\"'" : "\"";
  for (const char c : value) {
    quoted += c;
    if (c == '"') {
      quoted += '"';
    }
  }
  return quoted + "\"";
}

std::string csv_text(const register_overview& overview) {
  std::string text = std::string(CSV_HEADER) + CSV_LINE_END;
  for (const issued_certificate& certificate : overview.certificates) {
    const std::string fields[] = {certificate.serial,
                                  certificate.company,
                                  certificate.ico,
                                  certificate.email,
                                  certificate.server,
                                  utc_timestamp(certificate.not_before),
                                  utc_timestamp(certificate.not_after),
                                  certificate_state_name(certificate.state),
                                  shown_file_name(certificate.file)};
    // A comma goes before every field but the first, so nine fields give eight commas.
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      text += (i > 0 ? "," : "") + csv_field(fields[i]);
    }
    text += CSV_LINE_END;
  }
  return text;
}

// Characters, not bytes, so that Czech letters line up.
std::size_t display_width(const std::string& utf8) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). Example: "Č" is two bytes,
  // C4 8C, and counts as one.
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string table_text(const register_overview& overview) {
  // Row zero is the header, filled from TABLE_HEADINGS before any certificate row.
  std::vector<std::vector<std::string>> rows(1);
  for (const int heading : TABLE_HEADINGS) {
    rows.front().push_back(register_text_utf8(heading));
  }
  for (const issued_certificate& certificate : overview.certificates) {
    rows.push_back({utf8_from_cp1250(certificate_state_label(certificate.state)),
                    certificate.serial, certificate.company, certificate.ico, certificate.email,
                    certificate.server, czech_date(certificate.not_before),
                    czech_date(certificate.not_after), shown_file_name(certificate.file)});
  }
  // Every data row has as many cells as the header, so indexing widths by the header's count is in
  // range.
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], display_width(row[i]));
    }
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // The last cell is not padded, so no line ends in spaces. Example: column width 10, cell 7
      // characters: 3 + COLUMN_GAP = 5 spaces follow.
      if (i + 1 < row.size()) {
        line += std::string(widths[i] - display_width(row[i]) + COLUMN_GAP, ' ');
      }
    }
    text += line + "\n";
  }
  // The header row is printed even then, followed by this note.
  if (overview.certificates.empty()) {
    text += "(ve složce nejsou žádné certifikáty)\n";
  }
  return text;
}

std::string crl_state_text(const crl_status& crl) {
  // Unpublished with a problem means a CRL exists but cannot be read. Unpublished without one
  // means none was made yet, and the line names the crl command.
  if (!crl.published && !crl.problem.empty()) {
    return "Seznam zrušených certifikátů: nelze načíst\n";
  }
  if (!crl.published) {
    return register_line_naming("quillon-register crl", IDS_CRL_NONE);
  }
  return register_line(IDS_CRL_VALID,
                       {crl.number, czech_date(crl.this_update), czech_date(crl.next_update),
                        std::to_string(crl.revoked_count)});
}

// What stops the CRL from being extended, and the files its history passed over; empty when
// there is neither.
std::string crl_problem_text(const crl_status& crl) {
  std::string text;
  if (!crl.problem.empty()) {
    const std::string statement =
        filled_register_text(IDS_CRL_PROBLEM, {utf8_from_cp1250(crl.problem)});
    // The suffix says which revocations the listed states reflect: those of the published file, or
    // none when nothing is published.
    text += statement + (crl.published
                             ? ". Stavy certifikátů ukazují zrušení ze souboru textlane.crl.\n"
                             : ". Stavy certifikátů žádná zrušení neukazují.\n");
  }
  for (const std::wstring& name : crl.ignored_files) {
    text += "Upozornění: soubor " + shown_file_name(name) +
            " ve složce CRL není seznam této certifikační autority (prázdný, nečitelný nebo "
            "cizí), historie seznamů ho vynechává. Přesuňte ho ze složky CRL jinam.\n";
  }
  return text;
}

// Empty while the CRL stays valid longer than the warning period.
std::string crl_warning_text(const crl_status& crl) {
  // One warning at most, in this order: a start in the future points to --recover and outranks a
  // lapse, which outranks a lapse soon.
  if (crl.starts_in_future) {
    return register_line_naming("quillon-register crl --recover", IDS_CRL_STARTS_LATER,
                                {crl.number, utc_timestamp(crl.this_update)});
  }
  if (crl.lapsed) {
    return register_line_naming("quillon-register crl", IDS_CRL_LAPSED,
                                {crl.number, czech_date(crl.next_update)});
  }
  if (crl.lapses_soon) {
    return register_line_naming("quillon-register crl", IDS_CRL_LAPSES_SOON,
                                {crl.number, czech_date(crl.next_update)});
  }
  return "";
}

// While the CA's secret lies open to whoever copies the folder or uses another account.
std::string secret_warning_text(const register_location& location) {
  // The CA folder's files are inspected on every list run, not read from the overview.
  const ca_secret_exposure exposure = inspect_ca_secret_exposure(location.ca_folder);
  std::string text;
  if (exposure.passphrase_plain) {
    text += register_line(IDS_SECRET_PLAIN);
  }
  // One line per file open to others, the key and the passphrase file checked alike.
  for (const auto& [readable, name] :
       {std::pair{exposure.key_readable_by_others, CA_KEY_FILE_NAME_NARROW},
        std::pair{exposure.passphrase_readable_by_others, CA_PASSPHRASE_FILE_NAME_NARROW}}) {
    if (readable) {
      text += register_line(IDS_SECRET_READABLE, {name});
    }
  }
  return text;
}

// Empty while the CA certificate stays valid longer than the warning period.
std::string ca_warning_text(const ca_status& ca) {
  // An ended certificate outranks one ending soon; both lines carry the end date.
  if (ca.ended || ca.ends_soon) {
    return register_line(ca.ended ? IDS_CA_ENDED : IDS_CA_ENDS_SOON, {czech_date(ca.not_after)});
  }
  return "";
}

std::string unreadable_text(const register_overview& overview) {
  std::string text;
  for (const std::wstring& name : overview.unreadable) {
    text += "Soubor " + shown_file_name(name) + " neobsahuje čitelný certifikát, vynechán.\n";
  }
  return text;
}

// One serial is one certificate: a file that repeats another's is named with its original.
std::string copies_text(const register_overview& overview) {
  std::string text;
  for (const issued_certificate& certificate : overview.certificates) {
    if (!certificate.copy_of.empty()) {
      text += "Soubor " + shown_file_name(certificate.file) + " je kopií certifikátu ze souboru " +
              shown_file_name(certificate.copy_of) + " (sériové číslo " + certificate.serial +
              "), počítá se jako jeden certifikát.\n";
    }
  }
  return text;
}

std::string shared_names_text(const register_overview& overview) {
  std::string text;
  for (const std::vector<std::wstring>& files : overview.shared_names) {
    std::string names;
    for (const std::wstring& file : files) {
      names += (names.empty() ? "" : ", ") + shown_file_name(file);
    }
    text += "Soubory " + names +
            " nesou jeden název, ale certifikáty různých zákazníků (jiná firma, IČO nebo e-mail); "
            "žádný z nich nenahrazuje jiný.\n";
  }
  return text;
}

// Each line as shown_text shows it, its line end (LF, or CR LF as in the CSV) kept: whatever a
// text carries from a file name, an argument or the library reaches no terminal as a control.
std::string shown_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // A last line with no LF gets end == text.size() from the min over npos.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    // The CR before an LF is kept out of shown_text so it survives. `end > at` keeps an empty line
    // from reading before its own start. Example: "a,b\r\n": at 0, end 4, line_end 3; shown_text
    // gets "a,b".
    const std::size_t line_end =
        end < text.size() && end > at && text[end - 1] == '\r' ? end - 1 : end;
    out += shown_text(text.substr(at, line_end - at));
    // Appends the kept CR, if any, and the LF; a final line without LF appends nothing.
    out.append(text.substr(line_end, end - line_end + (end < text.size() ? 1 : 0)));
    // After the last line, at passes text.size() and the loop ends.
    at = end + 1;
  }
  return out;
}

std::string path_lines(const written_files& paths) {
  std::string text;
  for (const std::wstring& path : paths) {
    text += shown_file_name(path) + "\n";
  }
  return text;
}

int run_list(const command_request& request, const register_location& location, int64_t now,
             cli_streams* streams) {
  error_record error;
  register_overview overview;
  if (!read_register(location, request.days, now, &overview, &error.record)) {
    streams->err += error.line();
    return EXIT_STATUS_FAILURE;
  }
  // Skipped, copied and shared-name files are reported on standard error in both output forms,
  // before anything else.
  streams->err += unreadable_text(overview) + copies_text(overview) + shared_names_text(overview);
  const std::string warnings = crl_problem_text(overview.crl) + crl_warning_text(overview.crl) +
                               ca_warning_text(overview.ca) + secret_warning_text(location);
  // With --csv, warnings go to standard error so standard output holds nothing but the CSV; in the
  // table form they follow the table and CRL state on standard output.
  if (request.csv) {
    streams->out += csv_text(overview);
    streams->err += warnings;
  } else {
    streams->out += table_text(overview) + "\n" + crl_state_text(overview.crl) + warnings;
  }
  return EXIT_STATUS_SUCCESS;
}

// The superseded certificates of every customer, or of the one whose certificate --file names.
int run_revoke_superseded(const command_request& request, const register_location& location,
                          int64_t now, cli_streams* streams) {
  error_record error;
  std::string customer_serial;
  // Without --file the serial stays empty, and that empty serial is what revoke_superseded
  // receives.
  if (!request.file.empty() && !serial_of_certificate_file(location, request.file.c_str(),
                                                           &customer_serial, &error.record)) {
    streams->err += error.line();
    return EXIT_STATUS_FAILURE;
  }
  std::vector<issued_certificate> revoked;
  written_files published;
  const revocation_result result =
      revoke_superseded(location, customer_serial, /*confirmed=*/nullptr, request.crl_days, now,
                        &revoked, &published, &error.record);
  // Published paths are printed whatever the result, as are the revoked certificates below.
  streams->out += path_lines(published);
  // Two customers may bear one company and IČO: the line says what else tells them apart.
  for (const issued_certificate& certificate : revoked) {
    streams->err +=
        "Zrušen nahrazený certifikát " + certificate.serial + " (" + certificate.company +
        ", IČO " + certificate.ico + ", e-mail " + certificate.email + ", server " +
        certificate.server + ", soubor " + shown_file_name(certificate.file) + ", platný od " +
        czech_date(certificate.not_before) + " do " + czech_date(certificate.not_after) + ")\n";
  }
  if (result == revocation_result::revoked) {
    return EXIT_STATUS_SUCCESS;
  }
  streams->err += error.line();
  // nothing_to_revoke still exits 0, with the library's message on standard error.
  return result == revocation_result::nothing_to_revoke ? EXIT_STATUS_SUCCESS : EXIT_STATUS_FAILURE;
}

int run_revoke(const command_request& request, const register_location& location, int64_t now,
               cli_streams* streams) {
  if (request.superseded) {
    return run_revoke_superseded(request, location, now, streams);
  }
  error_record error;
  // --file, when given, replaces this with the serial read from that certificate file.
  std::string serial = request.serial;
  if (!request.file.empty() &&
      !serial_of_certificate_file(location, request.file.c_str(), &serial, &error.record)) {
    streams->err += error.line();
    return EXIT_STATUS_FAILURE;
  }
  written_files published;
  const revocation_result result =
      revoke_certificate(location, serial, request.reason, request.force, request.crl_days, now,
                         &published, &error.record);
  streams->out += path_lines(published);
  // already_revoked counts as success but still prints the library's message; unknown_serial fails
  // and adds the hint about --force.
  switch (result) {
    case revocation_result::revoked:
      return EXIT_STATUS_SUCCESS;
    case revocation_result::already_revoked:
      streams->err += error.line();
      return EXIT_STATUS_SUCCESS;
    case revocation_result::unknown_serial:
      streams->err += error.line() + "Zrušit ho lze volbou --force.\n";
      return EXIT_STATUS_FAILURE;
    case revocation_result::nothing_to_revoke:
    case revocation_result::failed:
      break;
  }
  streams->err += error.line();
  return EXIT_STATUS_FAILURE;
}

int run_crl(const command_request& request, const register_location& location, int64_t now,
            cli_streams* streams) {
  error_record error;
  written_files published;
  // --recover selects recover_crl; both write the paths they publish into the same list.
  const bool done = request.recover
                        ? recover_crl(location, request.crl_days, now, &published, &error.record)
                        : publish_crl(location, request.crl_days, now, &published, &error.record);
  if (!done) {
    streams->err += error.line();
    return EXIT_STATUS_FAILURE;
  }
  // Paths are printed only on success; on failure only the error appears.
  streams->out += path_lines(published);
  return EXIT_STATUS_SUCCESS;
}

int run_notices(const command_request& request, const register_location& location, int64_t now,
                cli_streams* streams) {
  error_record error;
  written_files drafts;
  std::vector<notice_failure> failures;
  // Drafts and per-certificate failures are printed even when the whole run then fails.
  const bool written =
      write_expiry_notices(location, request.days, now, &drafts, &failures, &error.record);
  streams->out += path_lines(drafts);
  for (const notice_failure& failure : failures) {
    streams->err += "Upozornění nezapsáno: " + failure.company + ", sériové číslo " +
                    failure.serial + ": " + utf8_from_cp1250(failure.reason) + "\n";
  }
  if (!written) {
    streams->err += error.line();
    return EXIT_STATUS_FAILURE;
  }
  // No drafts is still success; the note names the day count searched.
  if (drafts.empty()) {
    streams->err += register_line(IDS_NO_NOTICES, {std::to_string(request.days)});
  }
  return EXIT_STATUS_SUCCESS;
}

// Empty once the plain file's bytes were overwritten; else what may still hold them.
std::string plain_bytes_text(replaced_bytes plain_bytes) {
  switch (plain_bytes) {
    case replaced_bytes::wiped:
      break;
    case replaced_bytes::under_other_name:
      return "Soubor cakey.pass měl ještě jiný název (pevný odkaz); pod ním nechráněné heslo "
             "zůstává, nepřepsané, protože to může být jeho jediná další kopie. Není-li to Vaše "
             "záložní kopie, ten soubor najděte a smažte.\n";
    case replaced_bytes::left:
      return "Systém souborů nedovolil přepsat původní nechráněný obsah cakey.pass; jeho bajty "
             "mohou na disku zůstat, dokud je nepřepíše jiný soubor.\n";
  }
  return "";
}

int run_protect_passphrase(const command_request& request, const register_location& location,
                           cli_streams* streams) {
  // 32 characters, a line end, and one more to see a longer line refused.
  char line[CA_KEY_PASSPHRASE_SIZE + 3] = "";
  // Typed at a terminal or console, it is neither shown nor kept in a line history.
  if (request.from_stdin && !platform_read_secret_line(streams->in, line, sizeof line)) {
    // Reached only with --stdin, when no line could be read.
    streams->err += "Na standardním vstupu chybí heslo klíče.\n";
    return EXIT_STATUS_FAILURE;
  }
  error_record error;
  // Starts at the value that warns, so plain_bytes_text only stays silent when the call gives
  // wiped.
  replaced_bytes plain_bytes = replaced_bytes::left;
  // Without --stdin no passphrase is passed; --machine selects the machine scope, otherwise the
  // user's.
  const passphrase_protection_request protection{
      location.ca_folder, request.from_stdin ? line : nullptr,
      request.machine ? protection_scope::machine : protection_scope::user};
  const passphrase_protection_result result =
      protect_ca_passphrase(protection, &plain_bytes, &error.record);
  // Runs before any return below, whatever the result and also when nothing was read.
  OPENSSL_cleanse(line, sizeof line);
  // Only protected_now prints to standard output (the passphrase file's path). protected_unflushed
  // exits 1 although the file was replaced; already_protected exits 0.
  switch (result) {
    case passphrase_protection_result::protected_now:
      streams->out += shown_file_name(std::wstring(location.ca_folder) + PLATFORM_PATH_SEPARATOR +
                                      CA_PASSPHRASE_FILE_NAME) +
                      "\n";
      streams->err += plain_bytes_text(plain_bytes);
      return EXIT_STATUS_SUCCESS;
    case passphrase_protection_result::protected_unflushed:
      streams->err +=
          error.line() +
          "Soubor cakey.pass už je nahrazen chráněnou podobou, systém ale nepotvrdil, že změna "
          "dorazila na disk: po pádu systému nebo výpadku napájení může cakey.pass být opět "
          "nechráněný. Ověřte to příkazem quillon-register list a případně příkaz spusťte "
          "znovu.\n" +
          plain_bytes_text(plain_bytes);
      return EXIT_STATUS_FAILURE;
    case passphrase_protection_result::already_protected:
      streams->err +=
          "Heslo klíče v cakey.pass už je chráněné, nic se nezměnilo. Pro jiný účet nebo počítač "
          "ho zadejte volbou --stdin.\n";
      return EXIT_STATUS_SUCCESS;
    case passphrase_protection_result::failed:
      break;
  }
  streams->err += error.line();
  return EXIT_STATUS_FAILURE;
}

// Order: parse, help, folders, command. A usage error exits 2 with the problem and usage on
// standard error. Help prints usage on standard output without resolving any folder.
int run_command_line(const std::vector<std::wstring>& arguments, int64_t now,
                     cli_streams* out_streams) {
  command_request request;
  std::string problem;
  if (!parse_command_line(arguments, &request, &problem)) {
    out_streams->err += "quillon-register: " + problem + "\n\n" + usage_text();
    return EXIT_STATUS_USAGE;
  }
  if (request.command == register_command::help) {
    out_streams->out += usage_text();
    return EXIT_STATUS_SUCCESS;
  }
  resolved_location resolved;
  if (!resolve_location(request, &resolved)) {
    // The message depends on the command because protect-passphrase needs only the CA folder.
    out_streams->err += request.command == register_command::protect_passphrase
                            ? "Složku programu nelze určit; zadejte --ca-dir.\n"
                            : "Výchozí složky nelze určit (výstupní složka nebo složka programu); "
                              "zadejte --folder a --ca-dir.\n";
    return EXIT_STATUS_FAILURE;
  }
  // `location` points into the strings of `resolved`, which outlives every run_* call made here.
  const register_location location = resolved.location();
  switch (request.command) {
    case register_command::list:
      return run_list(request, location, now, out_streams);
    case register_command::revoke:
      return run_revoke(request, location, now, out_streams);
    case register_command::crl:
      return run_crl(request, location, now, out_streams);
    case register_command::notices:
      return run_notices(request, location, now, out_streams);
    case register_command::protect_passphrase:
      return run_protect_passphrase(request, location, out_streams);
    case register_command::help:
      break;
  }
  return EXIT_STATUS_SUCCESS;
}

}  // namespace

int run_register_cli(const std::vector<std::wstring>& arguments, int64_t now,
                     cli_streams* out_streams) {
  // The unfiltered output is collected here; the input stream is taken over so --stdin reads from
  // the caller's stream.
  cli_streams raw;
  raw.in = out_streams->in;
  const int status = run_command_line(arguments, now, &raw);
  // Filtered text is appended to what the caller's streams already hold, each stream line by line.
  out_streams->out += shown_lines(raw.out);
  out_streams->err += shown_lines(raw.err);
  return status;
}
