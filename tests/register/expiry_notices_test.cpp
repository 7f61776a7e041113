// Expiry notices: which certificates get a draft, what the draft says and how it is written, and
// that writing again replaces only the same certificate's draft.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform/cp1250.h"
#include "register/register.h"
#include "tests/support/register_folder.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// The fixed clock handed to the register folder and to every run, so the notice window, the Date
// headers and the backup names come out the same each time.
constexpr int64_t NOW = 1767225600;  // Thu, 1 Jan 2026 00:00:00 UTC
constexpr int64_t DAY = 86400;
// 365 days with no leap day; it only places validity dates far from the 90-day window, so the
// missing day never matters.
constexpr int64_t YEAR = 365 * DAY;

// Builds an order for company with serial_hex and not_after; subject fields not set here keep the
// order's defaults, and callers fill server or email themselves.
client_certificate_order order(const std::string& company, const std::string& serial,
                               int64_t not_after, int64_t backup_time = 0,
                               client_signer signer = client_signer::register_ca) {
  client_certificate_order out;
  out.subject.company = company;
  out.serial_hex = serial;
  // With a backup_time the certificate starts two years before NOW, otherwise one: for the
  // superseded row below, NOW - 730 days rather than NOW - 365 days.
  out.not_before = backup_time != 0 ? NOW - 2 * YEAR : NOW - YEAR;
  out.not_after = not_after;
  out.backup_time = backup_time;
  out.signer = signer;
  return out;
}

// The draft's header fields by name, and its body.
struct parsed_draft {
  // Keyed by the text before the first ": "; a repeated name keeps only its last value, and a
  // folded line is appended to the value of the header above it.
  std::map<std::string, std::string> headers;
  std::string body;
  // Stays true only if every line break in the whole text, headers and body, is a CR LF pair.
  bool crlf_only = true;
};

parsed_draft parse(const std::string& text) {
  parsed_draft draft;
  // Walks the text one CR LF line at a time up to the first empty line; at then points just past
  // that blank line, where the body starts.
  std::size_t at = 0;
  std::string last;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    // With no CR LF left, end is npos, so substr took the rest of the text and at jumps to its
    // end, which ends the loop.
    at = end == std::string::npos ? text.size() : end + 2;
    // The text was split on CR LF, so any CR or LF still inside a line is a bare one.
    draft.crlf_only = draft.crlf_only && line.find('\n') == std::string::npos &&
                      line.find('\r') == std::string::npos;
    // The blank line ends the headers; if the text has none, every line is read as a header and
    // the body stays empty.
    if (line.empty()) {
      break;
    }
    if (line[0] == ' ') {
      // The continuation keeps its leading space, so the encoded words of a folded Subject arrive
      // separated by white space, which decode_subject skips.
      draft.headers[last] += line;  // a folded line
      continue;
    }
    const std::size_t colon = line.find(": ");
    last = line.substr(0, colon);
    draft.headers[last] = line.substr(colon + 2);
  }
  // Everything after the blank line, byte for byte; its line breaks are checked just below.
  draft.body = text.substr(at);
  for (std::size_t i = 0; i < draft.body.size(); ++i) {
    // An LF at position 0 counts as bare too: the byte before it in the text is the LF of the
    // separator, not a CR.
    if (draft.body[i] == '\n' && (i == 0 || draft.body[i - 1] != '\r')) {
      draft.crlf_only = false;
    }
  }
  return draft;
}

// RFC 2047 "B" words, one after another, decoded and joined.
std::string decode_subject(const std::string& header) {
  std::string decoded;
  const std::string open = "=?UTF-8?B?";
  // Each search starts one past the previous word's start, so every encoded word is found in order
  // wherever the folding put it.
  for (std::size_t at = header.find(open); at != std::string::npos;
       at = header.find(open, at + 1)) {
    const std::size_t start = at + open.size();
    // The Base64 text runs up to the next "?="; the white space between words is never appended,
    // as RFC 2047 ignores it between adjacent encoded words.
    const std::string word = header.substr(start, header.find("?=", start) - start);
    // Base64 yields three bytes per four characters, so a buffer of the word's length is large
    // enough.
    std::vector<unsigned char> bytes(word.size());
    const int len =
        EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(word.data()),
                        static_cast<int>(word.size()));
    // EVP_DecodeBlock counts each trailing '=' as a zero byte, so they are taken off its length: a
    // 4-character word ending in one '=' gives len 3, padding 4 - 2 - 1 = 1, and 2 bytes appended.
    const std::size_t padding = word.size() - word.find_last_not_of('=') - 1;
    decoded.append(reinterpret_cast<char*>(bytes.data()), static_cast<std::size_t>(len) - padding);
  }
  return decoded;
}

class ExpiryNoticesTest : public testing::Test {
 protected:
  // Points a gen_error at the fixture's buffers, so whatever a run reports stays readable in
  // message_ and details_ for the assertions that follow.
  gen_error error() { return gen_error{message_, details_}; }
  // The subfolder of the output folder where every draft is expected.
  fs::path drafts_folder() const { return folder_.output_folder() / "Upozorneni"; }

  // Runs the notices for the fixture's folder with a window of days; failures_ is emptied first so
  // each run's refusals are checked on their own, and now can be moved to tell runs apart by their
  // Date header.
  bool write_notices(int days, written_files* out_drafts, int64_t now = NOW) {
    gen_error record = error();
    failures_.clear();
    return write_expiry_notices(folder_.location(), days, now, out_drafts, &failures_, &record);
  }

  // Built with the same NOW, so the certificates it issues are dated on the clock the runs use.
  register_folder folder_{NOW};
  std::vector<notice_failure> failures_;
  // Start empty, so a message_ streamed after a passing call prints nothing stale.
  char message_[GEN_ERROR_MESSAGE_SIZE] = "";
  char details_[GEN_ERROR_DETAILS_SIZE] = "";
};

TEST_F(ExpiryNoticesTest, OnlyCurrentCertificatesOfOursEndingWithinTheWindowGetADraft) {
  struct notice_row {
    const char* name;
    client_certificate_order certificate;
    bool notified;
  };
  // The window is inclusive: 90 days ahead still gets a draft, 91 does not; an expired,
  // superseded, revoked or foreign-signed certificate gets none however soon it ends, and the
  // successor is nine years from its end.
  const notice_row rows[] = {
      {"ends in 30 days", order("Soon", "0101", NOW + 30 * DAY), true},
      {"ends in 90 days", order("Edge", "0201", NOW + 90 * DAY), true},
      {"ends in 91 days", order("Later", "0301", NOW + 91 * DAY), false},
      {"ended yesterday", order("Gone", "0401", NOW - DAY), false},
      {"superseded while ending soon", order("Renewed", "0501", NOW + 10 * DAY, NOW - DAY), false},
      {"its successor, far from its end", order("Renewed", "0502", NOW + 9 * YEAR), false},
      {"revoked while ending soon", order("Revoked", "0601", NOW + 10 * DAY), false},
      {"foreign while ending soon",
       order("Forged", "0701", NOW + 10 * DAY, 0, client_signer::foreign_ca_same_name), false},
  };
  for (const notice_row& row : rows) {
    folder_.add_certificate(row.certificate);
  }
  written_files published;
  gen_error record = error();
  // Revokes 0601 through the register itself at NOW with a 30-day CRL; the published CRL files are
  // not looked at here.
  ASSERT_EQ(revoke_certificate(folder_.location(), "0601", revocation_reason::unspecified, false,
                               30, NOW, &published, &record),
            revocation_result::revoked)
      << message_;

  written_files drafts;
  ASSERT_TRUE(write_notices(90, &drafts)) << message_;
  std::set<std::string> written;
  // Each draft must sit directly in the drafts folder; its names are gathered to compare with the
  // folder's contents.
  for (const std::wstring& path : drafts) {
    EXPECT_EQ(fs::path(path).parent_path(), drafts_folder());
    written.insert(fs::path(path).filename().string());
  }
  // The folder holds exactly the reported drafts, so no temporary or extra file was left behind.
  EXPECT_EQ(folder_entries(drafts_folder()), written);
  for (const notice_row& row : rows) {
    SCOPED_TRACE(row.name);
    // The expected name joins the prefix, the company, 12345678, an underscore and the serial: the
    // row ending in 30 days is looked for under Soon and 0101.
    const std::string name = "Txlane" + row.certificate.subject.company + "12345678_" +
                             row.certificate.serial_hex + ".eml";
    EXPECT_EQ(written.count(name), row.notified ? 1u : 0u);
  }
}

TEST_F(ExpiryNoticesTest, TheDraftIsAnUnsentUtf8MailToTheCertificatesAddress) {
  client_certificate_order certificate = order("ACME", "00C0FFEE", NOW + 30 * DAY);
  certificate.subject.server = "gateway.acme.cz";
  certificate.subject.email = "admin@acme.cz";
  folder_.add_certificate(certificate);
  written_files drafts;
  ASSERT_TRUE(write_notices(90, &drafts)) << message_;
  ASSERT_EQ(drafts.size(), 1u);
  // The serial 00C0FFEE appears as C0FFEE, without its leading zero octet, here and in the body.
  EXPECT_EQ(fs::path(drafts[0]).filename(), "TxlaneACME12345678_C0FFEE.eml");

  const std::string text = read_file(drafts[0]);
  const parsed_draft draft = parse(text);
  EXPECT_TRUE(draft.crlf_only);
  EXPECT_EQ(draft.headers.at("To"), "admin@acme.cz");
  EXPECT_EQ(draft.headers.at("X-Unsent"), "1");
  // The Date header is NOW in RFC 5322 form with a +0000 zone, so it follows the clock passed to
  // the run, not the machine's.
  EXPECT_EQ(draft.headers.at("Date"), "Thu, 1 Jan 2026 00:00:00 +0000");
  EXPECT_EQ(draft.headers.at("MIME-Version"), "1.0");
  EXPECT_EQ(draft.headers.at("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(draft.headers.at("Content-Transfer-Encoding"), "8bit");
  // The date in the subject is not_after, NOW + 30 days, written as day, month and year without
  // leading zeros.
  EXPECT_EQ(decode_subject(draft.headers.at("Subject")),
            "Končí platnost certifikátu pro server gateway.acme.cz (31. 1. 2026)");
  // Each line is searched as a whole, CR LF included, so the order of the body lines and any text
  // between them is free.
  for (const char* line :
       {"Firma: ACME\r\n", "IČO: 12345678\r\n", "Server: gateway.acme.cz\r\n",
        "Sériové číslo certifikátu: C0FFEE\r\n", "Platnost končí: 31. 1. 2026\r\n"}) {
    EXPECT_NE(draft.body.find(line), std::string::npos) << line;
  }
  // Header lines stay short; the subject is folded into encoded words.
  std::size_t start = 0;
  // Steps from one CR LF to the next while the line starts before the blank line that ends the
  // headers, so body lines are never measured.
  for (std::size_t end = text.find("\r\n");
       end != std::string::npos && start < text.find("\r\n\r\n");
       start = end + 2, end = text.find("\r\n", start)) {
    // 78 characters, the CR LF not counted, is the line length RFC 5322 recommends not exceeding.
    EXPECT_LE(end - start, 78u) << text.substr(start, end - start);
  }
}

TEST_F(ExpiryNoticesTest, ALongServerNameIsSplitBetweenWholeCharacters) {
  client_certificate_order certificate = order("ACME", "01", NOW + 30 * DAY);
  // A 63-character name makes the subject too long for one encoded word on a short header line;
  // decode_subject joins the words back and the whole subject must come out unchanged.
  certificate.subject.server = std::string(60, 's') + ".cz";
  folder_.add_certificate(certificate);
  written_files drafts;
  ASSERT_TRUE(write_notices(90, &drafts)) << message_;
  ASSERT_EQ(drafts.size(), 1u);
  const parsed_draft draft = parse(read_file(drafts[0]));
  EXPECT_EQ(
      decode_subject(draft.headers.at("Subject")),
      "Končí platnost certifikátu pro server " + certificate.subject.server + " (31. 1. 2026)");
}

// Only a plain address reaches the To header: anything a mail client could read as another
// address, another recipient or another header refuses that draft alone, naming the certificate.
TEST_F(ExpiryNoticesTest, OnlyAPlainAddressBecomesTheRecipientAndAnyOtherRefusesTheDraft) {
  struct address_row {
    const char* name;
    std::string email;
    bool written;
  };
  // Rows marked true must reach To unchanged; every other row must leave ACME without a draft
  // while Other still gets one.
  const address_row rows[] = {
      {"a plain address", "admin@acme.cz", true},
      {"dots, plus, hyphen and digits", "first.last+tls-2@mail2.acme-corp.cz", true},
      {"an apostrophe and capitals", "O'Brien@ACME.CZ", true},
      // A mail client decodes it to evil@attacker.example>.
      {"an encoded word as the local part", "=?utf-8?q?evil=40attacker.example=3e?=@customer.cz",
       false},
      {"an encoded word as the domain", "it@=?utf-8?q?attacker.example?=", false},
      {"an equals sign alone", "a=b@acme.cz", false},
      {"a question mark alone", "who?@acme.cz", false},
      {"a line break and another header", "it@acme.cz\r\nBcc: all@example.com", false},
      {"two recipients", "it@acme.cz, boss@acme.cz", false},
      {"a display name", "IT <it@acme.cz>", false},
      {"a quoted local part", "\"it\"@acme.cz", false},
      {"a comment", "it(x)@acme.cz", false},
      {"a space", "i t@acme.cz", false},
      {"two at signs", "it@acme@acme.cz", false},
      {"a leading dot", ".it@acme.cz", false},
      {"a trailing dot in the local part", "it.@acme.cz", false},
      {"two dots in a row", "i..t@acme.cz", false},
      {"an empty domain label", "it@acme..cz", false},
      {"a domain ending in a dot", "it@acme.cz.", false},
      {"a domain label starting with a hyphen", "it@-acme.cz", false},
      {"an underscore in the domain", "it@ac_me.cz", false},
      {"an address literal", "it@[192.0.2.1]", false},
      {"no local part", "@acme.cz", false},
      {"no domain", "it@", false},
      {"no address at all", ".", false},
  };
  for (const address_row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from an empty output folder and no drafts folder, so only this row's two
    // certificates are in the register.
    fs::remove_all(drafts_folder());
    for (const fs::path& entry : fs::directory_iterator(folder_.output_folder())) {
      fs::remove(entry);
    }
    client_certificate_order certificate = order("ACME", "01", NOW + 30 * DAY);
    certificate.subject.email = row.email;
    folder_.add_certificate(certificate);
    // A second certificate with a plain address shows that a refused address stops only its own
    // draft.
    client_certificate_order other = order("Other", "02", NOW + 30 * DAY);
    other.subject.email = "it@other.cz";
    folder_.add_certificate(other);
    written_files drafts;
    // The run as a whole reports false when any draft was refused, while the other drafts are
    // still written.
    EXPECT_EQ(write_notices(90, &drafts), row.written) << message_;
    ASSERT_EQ(drafts.size(), row.written ? 2u : 1u);
    for (const std::wstring& path : drafts) {
      const parsed_draft draft = parse(read_file(path));
      EXPECT_TRUE(draft.crlf_only);
      // Even the row holding CR LF and a Bcc line must not produce a Bcc header in either draft.
      EXPECT_EQ(draft.headers.count("Bcc"), 0u);
      // The ACME draft is told apart by its file name; any other draft must be Other's.
      const bool acme = fs::path(path).filename() == "TxlaneACME12345678_01.eml";
      EXPECT_EQ(draft.headers.at("To"), acme ? row.email : "it@other.cz");
    }
    if (row.written) {
      EXPECT_TRUE(failures_.empty());
      continue;
    }
    EXPECT_EQ(fs::path(drafts[0]).filename(), "TxlaneOther12345678_02.eml");
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_EQ(failures_[0].company, "ACME");
    EXPECT_EQ(failures_[0].serial, "01");
    // The reason is held in CP1250, so the expected words go through the CP1250 macro before the
    // search.
    EXPECT_NE(failures_[0].reason.find(CP1250("e-mail certifikátu není prostá adresa")),
              std::string::npos)
        << failures_[0].reason;
  }
}

TEST_F(ExpiryNoticesTest, WritingAgainReplacesOnlyThatCertificatesDraft) {
  folder_.add_certificate(order("ACME", "01", NOW + 30 * DAY));
  folder_.add_certificate(order("Other", "02", NOW + 30 * DAY));
  written_files drafts;
  ASSERT_TRUE(write_notices(90, &drafts)) << message_;
  ASSERT_EQ(drafts.size(), 2u);
  // An unrelated file in the drafts folder, and the other customer's draft edited by the
  // operator: a later run that no longer notifies it leaves both alone.
  write_file(drafts_folder() / "poznamky.txt", "notes");
  write_file(drafts_folder() / "TxlaneOther12345678_02.eml", "edited");
  // Removing Other's certificate file from the output folder is what keeps the next run from
  // notifying it.
  fs::remove(folder_.output_folder() / "TxlaneOther12345678.pem");

  written_files again;
  // A day later, so the rewritten ACME draft differs by its Date header.
  ASSERT_TRUE(write_notices(90, &again, NOW + DAY)) << message_;
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(fs::path(again[0]).filename(), "TxlaneACME12345678_01.eml");
  EXPECT_EQ(parse(read_file(again[0])).headers.at("Date"), "Fri, 2 Jan 2026 00:00:00 +0000");
  EXPECT_EQ(read_file(drafts_folder() / "TxlaneOther12345678_02.eml"), "edited");
  EXPECT_EQ(read_file(drafts_folder() / "poznamky.txt"), "notes");
  // Three entries: the new ACME draft, Other's edited draft and the notes; ACME's unedited draft
  // left no backup.
  EXPECT_EQ(folder_entries(drafts_folder()).size(), 3u);
}

// A draft the operator edited is kept under a backup name, "-2" after the time within one second;
// one the register wrote unchanged is replaced (only its date would differ).
TEST_F(ExpiryNoticesTest, AnEditedDraftIsKeptUnderABackupName) {
  folder_.add_certificate(order("ACME", "01", NOW + 30 * DAY));
  const fs::path draft = drafts_folder() / "TxlaneACME12345678_01.eml";
  written_files drafts;
  ASSERT_TRUE(write_notices(90, &drafts)) << message_;
  // Kept to show that the next run rewrites the file rather than leaving it.
  const std::string first = read_file(draft);

  // Unchanged: replaced, no backup.
  ASSERT_TRUE(write_notices(90, &drafts, NOW + DAY)) << message_;
  EXPECT_EQ(folder_entries(drafts_folder()), std::set<std::string>{draft.filename().string()});
  const std::string second = read_file(draft);
  // The two texts differ only because the second run's Date is a day later.
  EXPECT_NE(second, first);

  // Edited: kept, once a second and again within the same second.
  const std::string edited = second + "Pozdrav od obchodníka.\r\n";
  write_file(draft, edited);
  // Runs at NOW + 2 days on an edited draft, so the edited text moves to a backup name and a fresh
  // draft is written.
  ASSERT_TRUE(write_notices(90, &drafts, NOW + 2 * DAY)) << message_;
  const std::string edited_again = read_file(draft) + "Ještě jednou.\r\n";
  write_file(draft, edited_again);
  // Same clock as the run before, so the plain backup name is taken and this backup gets the "-2"
  // suffix.
  ASSERT_TRUE(write_notices(90, &drafts, NOW + 2 * DAY)) << message_;
  // The backup name is the draft's name, a dot and the run's clock in seconds: NOW + 2 * DAY is
  // 1767225600 + 172800 = 1767398400.
  const std::string backup = draft.filename().string() + "." + std::to_string(NOW + 2 * DAY);
  EXPECT_EQ(folder_entries(drafts_folder()),
            (std::set<std::string>{draft.filename().string(), backup, backup + "-2"}));
  EXPECT_EQ(read_file(drafts_folder() / backup), edited);
  EXPECT_EQ(read_file(drafts_folder() / (backup + "-2")), edited_again);
  // The live draft is the last run's fresh text, dated two days after NOW.
  EXPECT_EQ(parse(read_file(draft)).headers.at("Date"), "Sat, 3 Jan 2026 00:00:00 +0000");
}

// Each way one draft can fail leaves the other customers' drafts written and names the one that
// failed.
TEST_F(ExpiryNoticesTest, ADraftThatCannotBeWrittenStopsNoOther) {
  struct failure_row {
    const char* name;
    std::string file_company;  // the company as the file's name holds it
    bool folder_at_name;       // else the name is too long for a path
    const char* reason;
  };
  // The drafts' paths are longer than the certificates' by "Upozorneni", the serial and ".eml.tmp":
  // a name of this length fits the certificate's path and not the draft's. (A subject's company
  // could not be as long.)
  const std::size_t output_length = folder_.output_folder().wstring().size();
  // Subtracting the separator, the 6-character prefix, "12345678" and ".pem" leaves a company
  // length whose certificate path is exactly 259 characters: with an output folder of 40, the
  // company is 200 'M's and 40 + 1 + 6 + 200 + 8 + 4 = 259.
  const std::size_t long_company = 259 - output_length - 1 - 6 - 8 - 4;
  const failure_row rows[] = {
      {"something else at its name", "Middle", true,
       CP1250("(na místě upozornění je odkaz, složka nebo cizí soubor)")},
      {"a path too long", std::string(long_company, 'M'), false,
       CP1250("(cesta je příliš dlouhá)")},
  };
  for (const failure_row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(drafts_folder());
    for (const fs::path& entry : fs::directory_iterator(folder_.output_folder())) {
      fs::remove(entry);
    }
    folder_.add_certificate(order("Alpha", "01", NOW + 30 * DAY));
    const fs::path middle = folder_.add_certificate(order("Middle", "02", NOW + 30 * DAY));
    // Middle's certificate file is renamed to carry the row's company, so in the second row the
    // draft's path grows past what fits.
    fs::rename(middle, folder_.output_folder() / ("Txlane" + row.file_company + "12345678.pem"));
    folder_.add_certificate(order("Omega", "03", NOW + 30 * DAY));
    if (row.folder_at_name) {
      // A directory at Middle's draft name is something the register must not replace.
      fs::create_directories(drafts_folder() / ("Txlane" + row.file_company + "12345678_02.eml"));
    }
    written_files drafts;
    // One failure makes the run report false, yet Alpha and Omega, either side of it, are still
    // written.
    EXPECT_FALSE(write_notices(90, &drafts));
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(fs::path(drafts[0]).filename(), "TxlaneAlpha12345678_01.eml");
    EXPECT_EQ(fs::path(drafts[1]).filename(), "TxlaneOmega12345678_03.eml");
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_EQ(failures_[0].company, "Middle");
    EXPECT_EQ(failures_[0].serial, "02");
    EXPECT_NE(failures_[0].reason.find(row.reason), std::string::npos) << failures_[0].reason;
    // The message counts the drafts that could not be written against all three certificates to
    // notify.
    EXPECT_STREQ(message_,
                 CP1250("Zápis upozornění na konec platnosti (upozornění nelze zapsat: 1 / 3)"));
    // Details name the failing certificate as company, a comma, the serial and a colon.
    EXPECT_NE(std::string(details_).find("Middle, 02: "), std::string::npos) << details_;
  }
}

TEST_F(ExpiryNoticesTest, NothingToNotifyWritesNothing) {
  folder_.add_certificate(order("ACME", "01", NOW + 9 * YEAR));
  written_files drafts;
  ASSERT_TRUE(write_notices(90, &drafts)) << message_;
  EXPECT_TRUE(drafts.empty());
  // With nothing to write, the drafts folder is not even created.
  EXPECT_FALSE(fs::exists(drafts_folder()));
  std::wstring folder;
  // The folder's path is still reported, so a caller can show where drafts would go.
  ASSERT_TRUE(expiry_notices_folder(folder_.location(), &folder));
  EXPECT_EQ(fs::path(folder), drafts_folder());
}

TEST_F(ExpiryNoticesTest, SomethingElseAtTheDraftsNameIsNeverReplaced) {
  folder_.add_certificate(order("ACME", "01", NOW + 30 * DAY));
  fs::create_directories(drafts_folder() / "TxlaneACME12345678_01.eml");
  written_files drafts;
  EXPECT_FALSE(write_notices(90, &drafts));
  // rfind from position 0 can only match at the start, so this checks the message begins with the
  // notice heading.
  EXPECT_EQ(std::string(message_).rfind(CP1250("Zápis upozornění na konec platnosti"), 0), 0u)
      << message_;
  EXPECT_TRUE(drafts.empty());
  // The directory at the draft's name survives the run untouched.
  EXPECT_TRUE(fs::is_directory(drafts_folder() / "TxlaneACME12345678_01.eml"));
  EXPECT_EQ(folder_entries(drafts_folder()).size(), 1u);
}

}  // namespace
