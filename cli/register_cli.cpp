#include "cli/register_cli.h"

#include <algorithm>
#include <iterator>

#include "cli/command_line.h"
#include "diag/gen_error.h"
#include "engine/generator.h"
#include "platform/platform.h"
#include "register/register.h"
#include "register/text_encoding.h"
#include "register/utc_time.h"

namespace {

constexpr char CSV_HEADER[] = "serial,company,ico,email,server,not_before,not_after,state,file";
constexpr char CSV_LINE_END[] = "\r\n";
constexpr std::size_t COLUMN_GAP = 2;

// The library's error texts for one call.
struct error_record {
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error record{message, details};

  std::string line() const { return utf8_from_cp1250(message) + "\n"; }
};

// Where the register lives, the defaults filled in.
struct resolved_location {
  std::wstring folder;
  std::wstring ca_dir;
  register_location location() const { return {folder.c_str(), ca_dir.c_str()}; }
};

bool resolve_location(const command_request& request, resolved_location* out_location) {
  out_location->folder = request.folder;
  out_location->ca_dir = request.ca_dir;
  if (!request.folder.empty() && !request.ca_dir.empty()) {
    return true;
  }
  generator_params params{};
  platform_path ca_cert_path;
  platform_path ca_key_path;
  platform_path output_dir;
  if (resolve_generator_params(&params, ca_cert_path, ca_key_path, output_dir) == 0) {
    return false;
  }
  if (out_location->folder.empty()) {
    out_location->folder = output_dir;
  }
  if (out_location->ca_dir.empty()) {
    const std::wstring ca_cert = ca_cert_path;
    const std::size_t separator = ca_cert.rfind(PLATFORM_PATH_SEPARATOR);
    out_location->ca_dir = ca_cert.substr(0, separator != std::wstring::npos ? separator : 0);
  }
  return true;
}

std::string csv_field(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) {
    return value;
  }
  std::string quoted = "\"";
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
                                  utf8_from_wide(certificate.file)};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      text += (i > 0 ? "," : "") + csv_field(fields[i]);
    }
    text += CSV_LINE_END;
  }
  return text;
}

// Characters, not bytes, so that Czech letters line up.
std::size_t display_width(const std::string& utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string table_text(const register_overview& overview) {
  std::vector<std::vector<std::string>> rows = {{"Stav", "Sériové číslo", "Firma", "IČO", "E-mail",
                                                 "Server", "Platnost od", "Platnost do", "Soubor"}};
  for (const issued_certificate& certificate : overview.certificates) {
    rows.push_back({utf8_from_cp1250(certificate_state_label(certificate.state)),
                    certificate.serial, certificate.company, certificate.ico, certificate.email,
                    certificate.server, czech_date(certificate.not_before),
                    czech_date(certificate.not_after), utf8_from_wide(certificate.file)});
  }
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
      if (i + 1 < row.size()) {
        line += std::string(widths[i] - display_width(row[i]) + COLUMN_GAP, ' ');
      }
    }
    text += line + "\n";
  }
  if (overview.certificates.empty()) {
    text += "(ve složce nejsou žádné certifikáty)\n";
  }
  return text;
}

std::string crl_state_text(const crl_status& crl) {
  if (!crl.published) {
    return "Seznam zrušených certifikátů: dosud nevydán (vydá ho příkaz quillon-register crl)\n";
  }
  return "Seznam zrušených certifikátů: číslo " + crl.number + ", vydán " +
         czech_date(crl.this_update) + ", platný do " + czech_date(crl.next_update) +
         ", zrušených certifikátů " + std::to_string(crl.revoked_count) + "\n";
}

// Empty while the CRL stays valid longer than the warning period.
std::string crl_warning_text(const crl_status& crl) {
  if (crl.lapsed) {
    return "Upozornění: platnost seznamu zrušených certifikátů skončila " +
           czech_date(crl.next_update) +
           "; servery, které seznam kontrolují, odmítají všechny klienty. Vydejte nový příkazem "
           "quillon-register crl.\n";
  }
  if (crl.lapses_soon) {
    return "Upozornění: platnost seznamu zrušených certifikátů končí " +
           czech_date(crl.next_update) + ". Vydejte nový příkazem quillon-register crl.\n";
  }
  return "";
}

std::string unreadable_text(const register_overview& overview) {
  std::string text;
  for (const std::wstring& name : overview.unreadable) {
    text += "Soubor " + utf8_from_wide(name) + " neobsahuje čitelný certifikát, vynechán.\n";
  }
  return text;
}

std::string path_lines(const written_files& paths) {
  std::string text;
  for (const std::wstring& path : paths) {
    text += utf8_from_wide(path) + "\n";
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
  streams->err += unreadable_text(overview);
  if (request.csv) {
    streams->out += csv_text(overview);
    streams->err += crl_warning_text(overview.crl);
  } else {
    streams->out +=
        table_text(overview) + "\n" + crl_state_text(overview.crl) + crl_warning_text(overview.crl);
  }
  return EXIT_STATUS_SUCCESS;
}

// The superseded certificates of every customer, or of the one whose certificate --file names.
int run_revoke_superseded(const command_request& request, const register_location& location,
                          int64_t now, cli_streams* streams) {
  error_record error;
  std::string customer_serial;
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
  streams->out += path_lines(published);
  for (const issued_certificate& certificate : revoked) {
    streams->err += "Zrušen nahrazený certifikát " + certificate.serial + " (" +
                    certificate.company + ", IČO " + certificate.ico + ", platný do " +
                    czech_date(certificate.not_after) + ")\n";
  }
  if (result == revocation_result::revoked) {
    return EXIT_STATUS_SUCCESS;
  }
  streams->err += error.line();
  return result == revocation_result::nothing_to_revoke ? EXIT_STATUS_SUCCESS : EXIT_STATUS_FAILURE;
}

int run_revoke(const command_request& request, const register_location& location, int64_t now,
               cli_streams* streams) {
  if (request.superseded) {
    return run_revoke_superseded(request, location, now, streams);
  }
  error_record error;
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
  if (!publish_crl(location, request.crl_days, now, &published, &error.record)) {
    streams->err += error.line();
    return EXIT_STATUS_FAILURE;
  }
  streams->out += path_lines(published);
  return EXIT_STATUS_SUCCESS;
}

int run_notices(const command_request& request, const register_location& location, int64_t now,
                cli_streams* streams) {
  error_record error;
  written_files drafts;
  const bool written = write_expiry_notices(location, request.days, now, &drafts, &error.record);
  streams->out += path_lines(drafts);
  if (!written) {
    streams->err += error.line();
    return EXIT_STATUS_FAILURE;
  }
  if (drafts.empty()) {
    streams->err += "Žádný certifikát nekončí do " + std::to_string(request.days) +
                    " dní, upozornění nejsou potřeba.\n";
  }
  return EXIT_STATUS_SUCCESS;
}

}  // namespace

int run_register_cli(const std::vector<std::wstring>& arguments, int64_t now,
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
    out_streams->err +=
        "Výchozí složky nelze určit (výstupní složka nebo složka programu); zadejte --folder a "
        "--ca-dir.\n";
    return EXIT_STATUS_FAILURE;
  }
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
    case register_command::help:
      break;
  }
  return EXIT_STATUS_SUCCESS;
}
