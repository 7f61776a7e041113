/*
 * Parses the register tool's arguments into a command_request in three stages: global options
 * (--folder, --ca-dir), then the command name, then the options that belong to that command.
 * argument_reader walks the argument vector and remembers an inline "=value" from the last option
 * taken, so value() uses that value or else consumes the next argument. Each refusal stores its
 * message in the caller's problem string and returns false, so parsing stops at the first problem.
 * --help or -h ends parsing at once, and revoke gets a final cross-check of its options.
 */
#include "cli/command_line.h"

#include <cstdlib>
#include <cwchar>

#include "register/text_encoding.h"

namespace {

struct command_name {
  const wchar_t* name;
  register_command command;
};

// Command names are matched exactly and case-sensitively; there are no abbreviations.
constexpr command_name kCommands[] = {
    {L"list", register_command::list},
    {L"revoke", register_command::revoke},
    {L"crl", register_command::crl},
    {L"notices", register_command::notices},
    {L"protect-passphrase", register_command::protect_passphrase},
};

// Splits "--name=value"; `out_value` is set only when the argument held '='.
std::wstring option_name(const std::wstring& argument, std::wstring* out_value, bool* out_inline) {
  const std::size_t equals = argument.find(L'=');
  *out_inline = argument.compare(0, 2, L"--") == 0 && equals != std::wstring::npos;
  if (!*out_inline) {
    return argument;
  }
  *out_value = argument.substr(equals + 1);
  return argument.substr(0, equals);
}

bool parse_count(const std::wstring& text, long low, long high, int* out_count) {
  // Six digits cover every day range (at most 3660) and stay far inside a 32-bit long, which is
  // what wcstol returns on Windows, so no overflow needs handling.
  if (text.empty() || text.size() > 6) {
    return false;
  }
  // Digits only, so "+5", "-1" and " 7" are refused, while "007" reads as 7; both bounds are
  // inclusive.
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') {
      return false;
    }
  }
  const long value = std::wcstol(text.c_str(), nullptr, 10);
  if (value < low || value > high) {
    return false;
  }
  *out_count = static_cast<int>(value);
  return true;
}

class argument_reader {
 public:
  argument_reader(const std::vector<std::wstring>& arguments, std::string* problem)
      : arguments_(arguments), problem_(problem) {}

  bool done() const { return next_ >= arguments_.size(); }
  // Only valid while done() is false.
  const std::wstring& peek() const { return arguments_[next_]; }

  // The next option's name; its value, when it has one, comes from value().
  std::wstring take_option() {
    // Clears the previous option's leftover value; option_name sets has_inline_value_ again for
    // every argument.
    inline_value_.clear();
    return option_name(arguments_[next_++], &inline_value_, &has_inline_value_);
  }

  // Without an inline value, the next argument is taken as the value whatever it is, so "--folder
  // --csv" sets the folder to "--csv".
  bool value(const std::wstring& option, std::wstring* out_value) {
    if (has_inline_value_) {
      *out_value = inline_value_;
      has_inline_value_ = false;
      return true;
    }
    if (done()) {
      return refuse("volba " + utf8_from_wide(option) + " potřebuje hodnotu");
    }
    *out_value = arguments_[next_++];
    return true;
  }

  // An option that takes no value must not be given one.
  bool no_value(const std::wstring& option) {
    // Refuses a flag given as "--csv=1"; a bare flag passes.
    return !has_inline_value_ || refuse("volba " + utf8_from_wide(option) + " nemá hodnotu");
  }

  // Always returns false, so callers can chain it after || as the failing branch.
  bool refuse(const std::string& problem) {
    *problem_ = problem;
    return false;
  }

 private:
  const std::vector<std::wstring>& arguments_;
  std::string* problem_;
  std::size_t next_ = 0;
  std::wstring inline_value_;
  bool has_inline_value_ = false;
};

// Before the command name only these two options are known, so a command option placed there is
// refused as unknown; a repeated option keeps the last value.
bool parse_global_option(argument_reader* reader, const std::wstring& option,
                         command_request* request) {
  if (option == L"--folder") {
    return reader->value(option, &request->folder) &&
           (!request->folder.empty() || reader->refuse("prázdná složka u volby --folder"));
  }
  if (option == L"--ca-dir") {
    return reader->value(option, &request->ca_dir) &&
           (!request->ca_dir.empty() || reader->refuse("prázdná složka u volby --ca-dir"));
  }
  return reader->refuse("neznámá volba " + utf8_from_wide(option));
}

bool parse_days(argument_reader* reader, const std::wstring& option, register_day_range range,
                int* out_days) {
  std::wstring value;
  return reader->value(option, &value) &&
         (parse_count(value, range.low, range.high, out_days) ||
          reader->refuse("volba " + utf8_from_wide(option) + " chce celé číslo od " +
                         std::to_string(range.low) + " do " + std::to_string(range.high)));
}

bool parse_reason(argument_reader* reader, const std::wstring& option, command_request* request) {
  std::wstring value;
  if (!reader->value(option, &value)) {
    return false;
  }
  const std::string name = utf8_from_wide(value);
  return parse_revocation_reason(name.c_str(), &request->reason) ||
         reader->refuse("neznámý důvod zrušení " + name +
                        " (unspecified, keyCompromise, affiliationChanged, superseded, "
                        "cessationOfOperation)");
}

// Each option is accepted only for its commands: --days for list and notices, --crl-days for
// revoke and crl, and --recover only for crl. A flag set before no_value refuses it does not
// matter, because the parse fails there.
bool parse_command_option(argument_reader* reader, const std::wstring& option,
                          command_request* request) {
  const register_command command = request->command;
  const bool lists = command == register_command::list;
  const bool revokes = command == register_command::revoke;
  const bool publishes = revokes || command == register_command::crl;
  if (option == L"--days" && (lists || command == register_command::notices)) {
    return parse_days(reader, option, REGISTER_EXPIRING_DAYS_RANGE, &request->days);
  }
  if (option == L"--csv" && lists) {
    request->csv = true;
    return reader->no_value(option);
  }
  if (option == L"--crl-days" && publishes) {
    return parse_days(reader, option, REGISTER_CRL_DAYS_RANGE, &request->crl_days);
  }
  if (option == L"--recover" && command == register_command::crl) {
    request->recover = true;
    return reader->no_value(option);
  }
  if (option == L"--serial" && revokes) {
    std::wstring value;
    if (!reader->value(option, &value)) {
      return false;
    }
    request->serial = utf8_from_wide(value);
    return !request->serial.empty() || reader->refuse("prázdné sériové číslo");
  }
  if (option == L"--file" && revokes) {
    return reader->value(option, &request->file) &&
           (!request->file.empty() || reader->refuse("prázdná cesta u volby --file"));
  }
  if (option == L"--reason" && revokes) {
    // Set before the name is checked, so check_revoke_options sees that a reason was named.
    request->reason_given = true;
    return parse_reason(reader, option, request);
  }
  if (option == L"--superseded" && revokes) {
    request->superseded = true;
    return reader->no_value(option);
  }
  if (option == L"--force" && revokes) {
    request->force = true;
    return reader->no_value(option);
  }
  const bool protects = command == register_command::protect_passphrase;
  if (option == L"--machine" && protects) {
    request->machine = true;
    return reader->no_value(option);
  }
  if (option == L"--stdin" && protects) {
    request->from_stdin = true;
    return reader->no_value(option);
  }
  // Whatever stands there may be the passphrase: it is not repeated where others could read it.
  if (protects && option.compare(0, 1, L"-") != 0) {
    return reader->refuse(
        "heslo klíče se na příkazovém řádku nezadává, čte se z cakey.pass nebo "
        "ze standardního vstupu (--stdin)");
  }
  if (option.compare(0, 1, L"-") != 0) {
    return reader->refuse("nečekaný argument " + utf8_from_wide(option));
  }
  // A dashed option that is either unknown or belongs to another command ends up here.
  return reader->refuse("volba " + utf8_from_wide(option) + " k tomuto příkazu nepatří");
}

bool parse_command_name(argument_reader* reader, command_request* request) {
  // The leading loop has already consumed every dashed argument, so this is the first argument
  // that does not start with "-".
  const std::wstring name = reader->take_option();
  for (const command_name& entry : kCommands) {
    if (name == entry.name) {
      request->command = entry.command;
      return true;
    }
  }
  return reader->refuse("neznámý příkaz " + utf8_from_wide(name));
}

// One certificate by --serial or --file, or with --superseded the superseded ones of every
// customer or of the one whose --file is named; their reason is always superseded, and each is a
// certificate of ours in the folder, so neither --reason nor --force belongs to them.
bool check_revoke_options(argument_reader* reader, const command_request& request) {
  // Exactly one of serial and file must be given: both or neither make the two empty() results
  // equal and lead to a refusal.
  if (!request.superseded) {
    return request.serial.empty() != request.file.empty() ||
           reader->refuse("příkaz revoke chce právě jednu z voleb --serial a --file");
  }
  // --superseded alone covers every customer, and with --file it covers only that certificate's
  // customer.
  if (!request.serial.empty()) {
    return reader->refuse("volbu --superseded nelze spojit s --serial");
  }
  if (request.reason_given || request.force) {
    return reader->refuse(
        "volba --superseded ruší vždy s důvodem superseded a jen certifikáty ze složky; "
        "--reason ani --force k ní nepatří");
  }
  return true;
}

}  // namespace

bool parse_command_line(const std::vector<std::wstring>& arguments, command_request* out_request,
                        std::string* out_problem) {
  *out_request = command_request{};
  argument_reader reader(arguments, out_problem);
  while (!reader.done() && reader.peek().compare(0, 1, L"-") == 0) {
    const std::wstring option = reader.take_option();
    // Help wins at once, and the arguments after it are not checked.
    if (option == L"--help" || option == L"-h") {
      out_request->command = register_command::help;
      return true;
    }
    if (!parse_global_option(&reader, option, out_request)) {
      return false;
    }
  }
  // Only global options were given, or no arguments at all.
  if (reader.done()) {
    return reader.refuse("chybí příkaz");
  }
  if (!parse_command_name(&reader, out_request)) {
    return false;
  }
  while (!reader.done()) {
    const std::wstring option = reader.take_option();
    if (option == L"--help" || option == L"-h") {
      out_request->command = register_command::help;
      return true;
    }
    if (!parse_command_option(&reader, option, out_request)) {
      return false;
    }
  }
  // Only revoke has rules that span several options; the other commands are complete once each
  // option has parsed.
  if (out_request->command == register_command::revoke) {
    return check_revoke_options(&reader, *out_request);
  }
  return true;
}

std::string usage_text() {
  const std::string syntax =
      "Použití:\n"
      "  quillon-register [--folder DIR] [--ca-dir DIR] list [--days N] [--csv]\n"
      "  quillon-register [--folder DIR] [--ca-dir DIR] revoke (--serial HEX | --file PEM)"
      " [--reason REASON] [--force] [--crl-days N]\n"
      "  quillon-register [--folder DIR] [--ca-dir DIR] revoke --superseded [--file PEM]"
      " [--crl-days N]\n"
      "  quillon-register [--folder DIR] [--ca-dir DIR] crl [--recover] [--crl-days N]\n"
      "  quillon-register [--folder DIR] [--ca-dir DIR] notices [--days N]\n"
      "  quillon-register [--ca-dir DIR] protect-passphrase [--machine] [--stdin]\n"
      "\n"
      "  --folder    výstupní složka vydaných certifikátů (výchozí: Dokumenty\\Norvik Textlane)\n"
      "  --ca-dir    složka s cacert.dll, cakey.dll a cakey.pass (výchozí: složka programu)\n";
  // The defaults shown come from the same constants the request uses, so the help text follows
  // them.
  return syntax + "  --days      kolik dní předem upozornit na konec platnosti (výchozí " +
         std::to_string(REGISTER_EXPIRING_DAYS) +
         ")\n"
         "  --crl-days  kolik dní seznam zrušených certifikátů platí (výchozí " +
         std::to_string(REGISTER_CRL_DAYS) +
         ")\n"
         "  --reason    unspecified, keyCompromise, affiliationChanged, superseded,"
         " cessationOfOperation\n"
         "  --force     zrušit i sériové číslo, které ve výstupní složce není\n"
         "  --superseded  zrušit (důvod superseded) nahrazené, ale stále platné certifikáty\n"
         "              všech zákazníků, s --file jen zákazníka tohoto certifikátu\n"
         "  --recover   seznam vydaný s hodinami napřed (platný až od budoucna) nahradit\n"
         "              seznamem s dalším číslem a všemi jeho zrušeními, platným od teď\n"
         "  --machine   chránit heslo klíče pro tento počítač (každý jeho účet), ne pro tento "
         "účet\n"
         "  --stdin     heslo klíče číst ze standardního vstupu (jeden řádek), ne z cakey.pass\n";
}
