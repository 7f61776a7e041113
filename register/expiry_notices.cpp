/*
 * Writes one e-mail draft for each expiring certificate of the register's overview into the
 * notices folder under the output folder. write_expiry_notices checks and locks the output folder,
 * reads the overview, and then calls write_draft for each expiring original. write_draft composes
 * the text with compose_expiry_notice, stages it under a temporary name and renames it to the
 * final name. An earlier draft at that name is replaced only when same_but_date finds that it
 * differs in its Date line alone; otherwise set_aside_earlier_draft first moves it to a
 * time-stamped backup name. When a draft fails, the failure is recorded and the loop goes on, so
 * the run reports every missing draft together.
 */
#include "register/expiry_notices.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include "engine/file_commit.h"
#include "platform/cp1250.h"
#include "platform/platform.h"
#include "register/folder_certificates.h"
#include "register/overview.h"
#include "register/register.h"
#include "register/register_session.h"
#include "register/register_steps.h"
#include "register/register_texts.h"
#include "register/text_encoding.h"
#include "register/utc_time.h"

namespace {

constexpr char CRLF[] = "\r\n";
// Input bytes of one encoded word: 52 Base64 characters, so that "Subject: " and the word stay
// within 78 characters.
constexpr std::size_t ENCODED_WORD_BYTES = 39;
constexpr wchar_t DRAFT_SUFFIX[] = L".eml";
constexpr wchar_t TEMPORARY_DRAFT_SUFFIX[] = L".eml.tmp";
// An earlier draft is kept as "<name>.eml.<time>", "-2", "-3", ... within one second.
constexpr int BACKUP_NAME_ATTEMPTS = 100;
// Room for '.', up to 20 characters of a signed 64-bit time, '-', an int attempt of up to 11
// characters and the terminator, which is 34 in all.
constexpr std::size_t BACKUP_SUFFIX_SIZE = 40;
// Upper bound on the bytes read back from an earlier draft when it is compared with the new one.
constexpr std::size_t DRAFT_SIZE_LIMIT = 65536;

std::string base64(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // writes; 39 bytes give 52 characters and a 53-byte buffer. The returned length leaves out the
  // NUL.
  std::vector<unsigned char> encoded(4 * ((bytes.size() + 2) / 3) + 1);
  const int len =
      EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<char*>(encoded.data()), static_cast<std::size_t>(len));
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// RFC 2047 "B" words of whole characters, folded one a line.
std::string encoded_subject(const std::string& utf8) {
  std::string header = "Subject:";
  for (std::size_t start = 0; start < utf8.size();) {
    std::size_t end =
        start + ENCODED_WORD_BYTES < utf8.size() ? start + ENCODED_WORD_BYTES : utf8.size();
    // When the byte at end is a UTF-8 continuation byte, end steps back to that character's lead
    // byte, so no character is split between two words. Example: a two-byte 'č' at bytes 38 and 39
    // moves end from 39 to 38, and the next word starts with 'č'. The end > start + 1 test keeps
    // each word at least one byte long, so the loop always advances, even on stray continuation
    // bytes.
    while (end < utf8.size() && end > start + 1 && is_utf8_continuation(utf8[end])) {
      --end;
    }
    // Each word after the first goes on a line of its own; the space that leads each word makes
    // that line a folded continuation of the header.
    if (start > 0) {
      header += CRLF;
    }
    header += " =?UTF-8?B?" + base64(utf8.substr(start, end - start)) + "?=";
    start = end;
  }
  return header + CRLF;
}

// Besides letters and digits, what RFC 5322 lets a dot-atom hold but '=' and '?': they open an
// encoded word (RFC 2047), which a mail client decodes, into another address too.
constexpr char LOCAL_PART_SYMBOLS[] = "!#$%&'*+-/^_`{|}~";

bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_local_part_character(char c) {
  // The '\0' test is needed because strchr finds the string's own terminator when asked for '\0',
  // which would admit a NUL byte.
  return is_ascii_alphanumeric(c) || (c != '\0' && std::strchr(LOCAL_PART_SYMBOLS, c) != nullptr);
}

bool is_domain_character(char c) { return is_ascii_alphanumeric(c) || c == '-'; }

// Runs of `allowed` characters joined by single dots.
bool is_dot_atom(std::string_view text, bool (*allowed)(char)) {
  // An empty text, a dot at either end or two dots in a row would each leave an empty run between
  // dots.
  if (text.empty() || text.front() == '.' || text.back() == '.' ||
      text.find("..") != std::string_view::npos) {
    return false;
  }
  for (const char c : text) {
    if (c != '.' && !allowed(c)) {
      return false;
    }
  }
  return true;
}

// A plain address, which every mail client reads as this one address and nothing more: a dot-atom
// local part and a host name (no label starting or ending with a hyphen).
bool is_plain_address(std::string_view address) {
  // Splits at the first '@'; any second '@' lands in the domain, where is_domain_character rejects
  // it, so "a@b@c" fails.
  const std::size_t at = address.find('@');
  if (at == std::string_view::npos) {
    return false;
  }
  const std::string_view domain = address.substr(at + 1);
  // is_dot_atom runs first and fails on an empty domain, so front() and back() are reached only on
  // a non-empty one. The hyphen tests reject "a@-x.cz", "a@x-.cz" and "a@x.-y.cz".
  return is_dot_atom(address.substr(0, at), is_local_part_character) &&
         is_dot_atom(domain, is_domain_character) && domain.front() != '-' &&
         domain.back() != '-' && domain.find("-.") == std::string_view::npos &&
         domain.find(".-") == std::string_view::npos;
}

// Converts the CP1250 literals to UTF-8, the charset that compose_expiry_notice declares.
std::string text(const char* cp1250_text) { return utf8_from_cp1250(cp1250_text); }

std::string body(const issued_certificate& certificate) {
  const std::string end_date = czech_date(certificate.not_after);
  const std::string lines[] = {
      text(CP1250("Dobrý den,")),
      "",
      text(CP1250("platnost klientského certifikátu, kterým se Váš server přihlašuje ke službě "
                  "Norvik Textlane, končí ")) +
          end_date + ".",
      "",
      text(CP1250("Firma: ")) + certificate.company,
      text(CP1250("IČO: ")) + certificate.ico,
      text(CP1250("Server: ")) + certificate.server,
      text(CP1250("Sériové číslo certifikátu: ")) + certificate.serial,
      text(CP1250("Platnost končí: ")) + end_date,
      "",
      text(CP1250("Po tomto dni server certifikát nebude moci použít a spojení se službou bude "
                  "odmítnuto. Požádejte nás prosím včas o vydání nového certifikátu; po jeho "
                  "obdržení ho na serveru nainstalujte místo dosavadního.")),
      "",
      text(CP1250("S pozdravem")),
  };
  std::string out;
  // Every line, the last one included, ends in CRLF.
  for (const std::string& line : lines) {
    out += line + CRLF;
  }
  return out;
}

bool fail(register_session* session, const char* detail) {
  return register_failure(session->error, register_step::write_notices, detail);
}

// The run fails naming how many drafts are missing; the report lists each.
bool fail_drafts(register_session* session, const std::vector<notice_failure>& failures,
                 std::size_t notified) {
  // Two failures among five certificates notified give "2 / 5".
  const std::string count = std::to_string(failures.size()) + " / " + std::to_string(notified);
  fail(session, (CP1250("upozornění nelze zapsat: ") + count).c_str());
  for (const notice_failure& failure : failures) {
    const std::string line =
        failure.company + ", " + failure.serial + ": " + failure.reason + "\r\n";
    gen_error_append(session->error, line.data(), line.size());
  }
  return false;
}

bool prepare_drafts_folder(register_session* session, const wchar_t* folder) {
  // An existing folder passes here, since only a failed create stops; the ownership check that
  // follows refuses a link, a file or a foreign folder at that name.
  if (platform_create_directory(folder) == directory_result::failed) {
    return fail(session, std::strerror(errno));
  }
  if (!platform_is_own_folder(folder)) {
    return fail(session, CP1250("na místě složky upozornění je odkaz, soubor nebo cizí složka"));
  }
  return true;
}

// The same text but for the Date line that leads it: a draft as the register wrote it, which
// the new one may replace without losing anything.
bool same_but_date(const std::string& earlier, const std::string& draft) {
  const std::size_t earlier_end = earlier.find(CRLF);
  const std::size_t draft_end = draft.find(CRLF);
  // Compares everything from the first CRLF on, so only the first line may differ, and the earlier
  // file's first line must be a Date header. Two drafts of one certificate written on different
  // days therefore count as the same.
  return earlier.compare(0, 6, "Date: ") == 0 && earlier_end != std::string::npos &&
         draft_end != std::string::npos &&
         earlier.compare(earlier_end, std::string::npos, draft, draft_end, std::string::npos) == 0;
}

bool earlier_draft_unchanged(const wchar_t* path, const std::string& draft) {
  std::vector<unsigned char> contents(DRAFT_SIZE_LIMIT);
  std::size_t len = 0;
  // A read that fails counts as changed, so the earlier draft is set aside rather than
  // overwritten.
  return platform_read_regular_file(path, contents.data(), contents.size(), &len) &&
         same_but_date(std::string(reinterpret_cast<char*>(contents.data()), len), draft);
}

bool compose_backup_path(wchar_t* out_path, const wchar_t* final_path, int64_t now, int attempt) {
  char suffix[BACKUP_SUFFIX_SIZE];
  // With now = 5000, attempt 1 gives ".5000" and attempt 3 gives ".5000-3". The suffix is appended
  // to the whole final path, ".eml" included.
  if (attempt == 1) {
    std::snprintf(suffix, sizeof suffix, ".%" PRId64, now);
  } else {
    std::snprintf(suffix, sizeof suffix, ".%" PRId64 "-%d", now, attempt);
  }
  const std::wstring wide_suffix(suffix, suffix + std::strlen(suffix));
  return platform_build_path(out_path, {final_path, wide_suffix});
}

// Moves the earlier draft, which the operator may have edited, to the first free backup name.
bool set_aside_earlier_draft(register_session* session, const wchar_t* final_path, int64_t now) {
  platform_held_file* earlier = platform_hold_name(final_path);
  if (earlier == nullptr) {
    return fail(session, std::strerror(errno));
  }
  const char* problem = register_text_cp1250(IDS_BACKUP_NAMES_TAKEN);
  bool renamed = false;
  platform_path backup_path;
  // Only EEXIST moves on to the next name; any other rename error, or a path that is too long,
  // stops at once. When all 100 names are taken, the preset message about taken backup names is
  // reported.
  for (int attempt = 1; attempt <= BACKUP_NAME_ATTEMPTS && !renamed; ++attempt) {
    if (!compose_backup_path(backup_path, final_path, now, attempt)) {
      problem = register_text_cp1250(IDS_PATH_TOO_LONG);
      break;
    }
    renamed = platform_rename_held_file(earlier, backup_path) == 0;
    if (!renamed && errno != EEXIST) {
      problem = std::strerror(errno);
      break;
    }
  }
  // The hold is released whether or not a rename succeeded.
  platform_release_file(earlier);
  return renamed || fail(session, problem);
}

// Written to a temporary file of ours, then renamed; an earlier draft of ours is replaced only
// when it is the same but for its date, else kept under a backup name.
bool write_draft(register_session* session, const wchar_t* folder,
                 const issued_certificate& certificate, int64_t now, written_files* out_drafts) {
  // An address that is not plain fails this draft outright, even though compose_expiry_notice by
  // itself would only leave out the To line.
  if (!is_plain_address(certificate.email)) {
    return fail(session, CP1250("e-mail certifikátu není prostá adresa (jméno@doména), poštovní "
                                "program by v něm mohl vyčíst jinou adresu; napište upozornění "
                                "ručně"));
  }
  const std::wstring name = expiry_notice_name(certificate);
  platform_path final_path;
  platform_path temporary_path;
  if (!platform_path_in_folder(final_path, folder, name.c_str(), DRAFT_SUFFIX) ||
      !platform_path_in_folder(temporary_path, folder, name.c_str(), TEMPORARY_DRAFT_SUFFIX)) {
    return fail(session, register_text_cp1250(IDS_PATH_TOO_LONG));
  }
  const std::string draft = compose_expiry_notice(certificate, now);
  BIO* bio = BIO_new_mem_buf(draft.data(), static_cast<int>(draft.size()));
  remove_leftover(temporary_path);
  staged_file* staged =
      bio != nullptr
          ? session->files.stage(temporary_path, bio,
                                 register_step_text(register_step::write_notices), session->error)
          : nullptr;
  // Freed right after staging, whether staging succeeded or not; BIO_free accepts null when the
  // BIO could not be created.
  BIO_free(bio);
  if (staged == nullptr) {
    return false;
  }
  bool replacing = false;
  // An absent name takes a plain rename. Our own plain file is replaced only when it differs in
  // its Date line alone; otherwise it is first moved to a backup name so that the new draft finds
  // the name free. Anything else at the name stops this draft.
  switch (platform_inspect_path(final_path)) {
    case path_kind::absent:
      break;
    case path_kind::own_plain_file:
      replacing = earlier_draft_unchanged(final_path, draft);
      if (!replacing && !set_aside_earlier_draft(session, final_path, now)) {
        return false;
      }
      break;
    case path_kind::other:
      return fail(session, CP1250("na místě upozornění je odkaz, složka nebo cizí soubor"));
  }
  // Replacing is used only for the unchanged earlier draft; everywhere else the name is expected
  // to be free.
  if ((replacing ? staged->rename_replacing(final_path) : staged->rename(final_path)) != 0) {
    return fail(session, std::strerror(errno));
  }
  // Only after a successful rename is the staged file kept and its path added to the written
  // drafts.
  staged->keep();
  out_drafts->push_back(final_path);
  return true;
}

}  // namespace

std::wstring expiry_notice_name(const issued_certificate& certificate) {
  std::wstring base_name;
  // A name that is no certificate file name is used whole as the base. Example: file
  // "TxlaneAcme1.pem.42" with serial "0A1B" gives "TxlaneAcme1_0A1B", to which ".eml" is added.
  // Each char of the serial is widened one to one.
  if (!certificate_file_base_name(certificate.file, &base_name)) {
    base_name = certificate.file;
  }
  // A planted name must not carry its controls on; '?' cannot be part of a Windows file name.
  for (wchar_t& c : base_name) {
    if (is_disguising_character(static_cast<char32_t>(c))) {
      c = L'_';
    }
  }
  return base_name + L"_" + std::wstring(certificate.serial.begin(), certificate.serial.end());
}

std::string compose_expiry_notice(const issued_certificate& certificate, int64_t now) {
  const std::string subject = text(CP1250("Končí platnost certifikátu pro server ")) +
                              certificate.server + " (" + czech_date(certificate.not_after) + ")";
  // Date must be the first line, because same_but_date compares drafts from the first CRLF on and
  // requires an earlier draft to begin with "Date: ".
  std::string draft = "Date: " + mail_date(now) + CRLF;
  if (is_plain_address(certificate.email)) {
    draft += "To: " + certificate.email + CRLF;
  }
  draft += encoded_subject(subject);
  draft += std::string("MIME-Version: 1.0") + CRLF;
  draft += std::string("Content-Type: text/plain; charset=UTF-8") + CRLF;
  draft += std::string("Content-Transfer-Encoding: 8bit") + CRLF;
  draft += std::string("X-Unsent: 1") + CRLF;
  // The empty line ends the header section; the body follows it.
  draft += CRLF;
  return draft + body(certificate);
}

bool expiry_notices_folder(const register_location& location, std::wstring* out_folder) {
  platform_path folder;
  if (!platform_path_in_folder(folder, location.output_folder, NOTICES_FOLDER_NAME)) {
    return false;
  }
  *out_folder = folder;
  return true;
}

bool write_expiry_notices(const register_location& location, int days, int64_t now,
                          written_files* out_drafts, std::vector<notice_failure>* out_failures,
                          gen_error* error) {
  register_session session(error);
  crl_paths paths;
  platform_path folder;
  register_overview overview;
  // Both paths are composed first, and either one being too long fails the run before anything is
  // read or locked.
  if (!compose_crl_paths(location.output_folder, &paths) ||
      !platform_path_in_folder(folder, location.output_folder, NOTICES_FOLDER_NAME)) {
    return fail_crl_paths(&session);
  }
  // The steps run in order and the first failure ends the run, so the overview is read only after
  // the output folder is locked.
  if (!check_output_folder(&session, location.output_folder) ||
      !load_register_ca(&session, location, /*with_key=*/false) ||
      !lock_output_folder(&session, location.output_folder, register_step::write_notices) ||
      !read_overview(&session, location, paths, /*with_pem=*/false, days, now, &overview)) {
    return false;
  }
  // The notices folder is created only once a certificate needs a draft, so a run with no expiring
  // original creates no folder.
  bool folder_ready = false;
  std::size_t notified = 0;
  for (const issued_certificate& certificate : overview.certificates) {
    // A copy is the same certificate as its original, which gets the draft.
    if (certificate.state != certificate_state::expiring || !certificate.copy_of.empty()) {
      continue;
    }
    if (!folder_ready && !prepare_drafts_folder(&session, folder)) {
      return false;
    }
    folder_ready = true;
    // Counts attempted drafts, failed ones included; this is the denominator of the failure
    // summary.
    ++notified;
    // One draft that cannot be written keeps no other customer from being notified.
    if (!write_draft(&session, folder, certificate, now, out_drafts)) {
      // The reason is the message that the failed write left in the error. A later success does
      // not remove a recorded failure.
      out_failures->push_back({certificate.company, certificate.serial, error->message});
    }
  }
  // Flushed once, after all renames, and only when the folder was prepared.
  if (folder_ready && platform_flush_folder(folder) != 0) {
    return fail(&session, std::strerror(errno));
  }
  return out_failures->empty() || fail_drafts(&session, *out_failures, notified);
}
