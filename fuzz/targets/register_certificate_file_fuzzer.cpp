// Any bytes as a certificate file of the output folder, under the name of a current certificate
// or of a backup, beside one certificate of ours. Reading the register still succeeds; the file is
// listed once, as a certificate or as unreadable; it counts as ours only when our CA signed it;
// our certificate keeps its state unless a newer one of ours supersedes it; every text shown is
// UTF-8 without control characters; `list --csv` stays one RFC 4180 record per certificate.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fuzzer/FuzzedDataProvider.h>
#include <iterator>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "cli/register_cli.h"
#include "fuzz/support/issuance_harness.h"
#include "fuzz/support/register_harness.h"

namespace {

namespace fs = std::filesystem;

// Every record, the header included, must split into exactly this many fields, one per name in
// CSV_HEADER.
constexpr std::size_t CSV_FIELDS = 9;
constexpr char CSV_HEADER[] = "serial,company,ico,email,server,not_before,not_after,state,file";

// Where the input lands: a customer of its own, or beside our certificate.
constexpr const char* FILE_NAMES[] = {
    "TxlaneFuzz87654321.pem",
    "TxlaneFuzz87654321.pem.1767139200",
    "TxlaneOurs12345678.pem.1767139200",
};

// Walks lead bytes and returns false on C0 controls or DEL, on a lead byte from 0x80 to 0xC1 or
// above 0xF4, on a sequence cut short by the end of the text, and on a continuation byte without
// the 10xxxxxx pattern; for example "é" as C3 A9 gives extra 1, A9 passes the 0xC0 mask, and i
// moves to 2.
bool is_clean_utf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (lead < 0x20 || lead == 0x7F) {
      return false;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
    } else if (lead >= 0x80) {
      return false;
    }
    // With extra 0 this always holds false, since i is below size; with extra 1 on a text ending
    // in C3 it is 1 >= 1, so the cut sequence is refused.
    if (i + extra >= text.size()) {
      return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += extra + 1;
  }
  return true;
}

// Uppercase hex as the certificate carries it; a CA that breaks RFC 5280 may sign a negative one.
bool is_serial_text(const std::string& text) {
  // An optional leading minus is skipped, and at least one hex digit must follow: "-0A" passes,
  // while "-" and "" fail because size does not exceed sign_len.
  const std::size_t sign_len = !text.empty() && text[0] == '-' ? 1 : 0;
  return text.size() > sign_len &&
         text.find_first_not_of("0123456789ABCDEF", sign_len) == std::string::npos;
}

// RFC 4180 records of CRLF-ended lines; false on anything else.
bool parse_csv(const std::string& text, std::vector<std::vector<std::string>>* out_records) {
  // The record starts with one empty field, so a quote opens a quoted field only while the current
  // field is still empty; a quote anywhere else is refused further down.
  std::vector<std::string> record(1);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"' && record.back().empty()) {
      for (++i;; ++i) {
        if (i >= text.size()) {
          return false;
        }
        if (text[i] == '"') {
          // A doubled quote inside a quoted field stands for one quote: the text "a""b",c followed
          // by CRLF yields the fields a"b and c.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            record.back() += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        record.back() += text[i];
      }
      // After the closing quote only a comma, a CR or the end may follow; a lone CR is refused
      // later, because it does not match the CRLF check.
      if (i < text.size() && text[i] != ',' && text[i] != '\r') {
        return false;
      }
      continue;
    }
    if (text[i] == ',') {
      record.emplace_back();
      ++i;
    } else if (text.compare(i, 2, "\r\n") == 0) {
      out_records->push_back(record);
      record.assign(1, "");
      i += 2;
    } else if (text[i] == '"' || text[i] == '\r' || text[i] == '\n') {
      return false;
    } else {
      record.back() += text[i++];
    }
  }
  // The text must end with CRLF: anything after the last line end leaves a field with content or
  // an extra field in the pending record.
  return record.size() == 1 && record.front().empty();
}

// The name is widened byte by byte, which compares correctly only for ASCII names, as all the
// names used here are. A second match is reported instead of being ignored.
const issued_certificate* find_file(const register_overview& overview, const std::string& name) {
  const std::wstring wide(name.begin(), name.end());
  const issued_certificate* found = nullptr;
  for (const issued_certificate& certificate : overview.certificates) {
    if (certificate.file == wide) {
      if (found != nullptr) {
        fuzz_violation("a file listed twice");
      }
      found = &certificate;
    }
  }
  return found;
}

void check_texts(const issued_certificate& shown) {
  for (const std::string* text : {&shown.company, &shown.ico, &shown.email, &shown.server}) {
    if (!is_clean_utf8(*text)) {
      fuzz_violation("a shown text is not clean UTF-8: " + *text);
    }
  }
  // The serial is checked apart from the free texts, since it must be hex and not just clean
  // UTF-8.
  if (!is_serial_text(shown.serial)) {
    fuzz_violation("a serial is not uppercase hex: " + shown.serial);
  }
}

void check_csv(const register_harness& harness, const register_overview& overview) {
  const std::vector<std::wstring> arguments = {L"--folder", harness.location().output_folder,
                                               L"--ca-dir", harness.location().ca_folder,
                                               L"list",     L"--csv"};
  cli_streams streams;
  // The CLI reads the same folders at the same FUZZ_NOW as the read_register call, so both see the
  // same files.
  if (run_register_cli(arguments, FUZZ_NOW, &streams) != EXIT_STATUS_SUCCESS) {
    fuzz_violation("list --csv failed: " + streams.err);
  }
  std::vector<std::vector<std::string>> records;
  if (!parse_csv(streams.out, &records)) {
    fuzz_violation("list --csv is not RFC 4180: " + streams.out);
  }
  // One header record plus one record per certificate that the overview listed.
  if (records.size() != overview.certificates.size() + 1) {
    fuzz_violation("list --csv has a record too many or too few");
  }
  for (const std::vector<std::string>& record : records) {
    if (record.size() != CSV_FIELDS) {
      fuzz_violation("a CSV record without nine fields");
    }
  }
  std::string header;
  // Header fields hold no commas, so joining them with commas rebuilds the header line exactly.
  for (const std::string& field : records.front()) {
    header += (header.empty() ? "" : ",") + field;
  }
  if (header != CSV_HEADER) {
    fuzz_violation("the CSV header changed: " + header);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Built once per process; the reset at the end restores the folder before the next input.
  static const register_harness harness;
  FuzzedDataProvider input(data, size);
  // The first bytes pick the file name, and all the remaining bytes become the file's contents.
  const std::string name =
      FILE_NAMES[input.ConsumeIntegralInRange<std::size_t>(0, std::size(FILE_NAMES) - 1)];
  const std::string contents = input.ConsumeRemainingBytesAsString();
  register_harness::write_bytes(harness.output_folder() / name,
                                reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
  // A null oracle is taken to mean that our CA did not sign these bytes; the oracle is freed only
  // after every check.
  X509* oracle = certificate_signed_by(contents, harness.ca_certificate());

  fuzz_error error;
  register_overview overview;
  const bool read =
      read_register(harness.location(), REGISTER_EXPIRING_DAYS, FUZZ_NOW, &overview, &error.record);
  error.check_terminated();
  if (!read) {
    fuzz_violation(std::string("a hostile certificate file failed the whole read: ") +
                   error.message.get());
  }
  const issued_certificate* hostile = find_file(overview, name);
  const std::size_t unreadable =
      static_cast<std::size_t>(std::count(overview.unreadable.begin(), overview.unreadable.end(),
                                          std::wstring(name.begin(), name.end())));
  // The file must appear either among the certificates or among the unreadable names, never in
  // both and never in neither.
  if ((hostile != nullptr ? 1 : 0) + unreadable != 1) {
    fuzz_violation("the hostile file is not listed exactly once");
  }
  if (hostile != nullptr) {
    check_texts(*hostile);
    // Any input may be shown as foreign, but any other state requires that our CA signed it.
    if (hostile->state != certificate_state::foreign && oracle == nullptr) {
      fuzz_violation("a certificate that our CA did not sign is shown as ours");
    }
  }
  const issued_certificate* ours = find_file(overview, OUR_CERTIFICATE_FILE);
  if (ours == nullptr) {
    fuzz_violation("our certificate is missing");
  }
  // Our certificate may be shown as superseded only when the hostile file is one our CA signed,
  // which can be a newer certificate of ours.
  if (ours->state != certificate_state::valid &&
      !(ours->state == certificate_state::superseded && oracle != nullptr)) {
    fuzz_violation(std::string("our certificate shown as ") + certificate_state_name(ours->state));
  }
  check_csv(harness, overview);
  X509_free(oracle);
  harness.reset();
  return 0;
}
