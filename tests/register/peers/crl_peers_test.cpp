// Other programs read the CRL the register publishes: openssl and GnuTLS verify it against the CA,
// `openssl verify -crl_check` refuses exactly the revoked client certificates, and `openssl crl`
// shows the fields a server relies on.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diag/gen_error.h"
#include "register/register.h"
#include "tests/engine/peers/peer_process.h"
#include "tests/register/peers/published_register.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t DAY = 86400;
constexpr int64_t YEAR = 365 * DAY;

// Seconds any peer process may live.
const std::string LIMIT = "timeout 10 ";

// The two encodings the register publishes the CRL in, each in its own file.
enum class crl_form { der, pem };

// The spelling openssl takes after -inform, also used in the trace names.
const char* form_name(crl_form form) { return form == crl_form::der ? "DER" : "PEM"; }

// "Dec 14 06:00:53 2026 GMT" as openssl prints a time; -1 when it is not one.
int64_t seconds_of_openssl_time(const std::string& text) {
  // Starts at zero, so fields strptime leaves unset carry no leftover values into timegm.
  std::tm parts{};
  // The format must cover the whole text: a missing field or trailing text makes the result -1,
  // and so does the empty string printed_value returns for an absent field.
  const char* end = strptime(text.c_str(), "%b %d %H:%M:%S %Y GMT", &parts);
  // timegm reads the fields as UTC, matching the GMT openssl prints; two times a day apart give
  // results 86400 apart.
  return end != nullptr && *end == '\0' ? static_cast<int64_t>(timegm(&parts)) : -1;
}

// The value after "name=" on its own line of `openssl crl -noout -<name>` output.
std::string printed_value(const std::string& output, const std::string& name) {
  const std::string prefix = name + "=";
  // The first occurrence anywhere counts; an absent name gives an empty string, which the callers'
  // hex or time parsing then turns into a failed test.
  const std::size_t at = output.find(prefix);
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t start = at + prefix.size();
  // The value runs to the end of that line, or to the end of the output when no newline follows:
  // "crlNumber=03\n" yields "03".
  return output.substr(start, output.find('\n', start) - start);
}

// The revoked entries of `openssl crl -text` by serial: the text of each entry's block.
std::map<std::string, std::string> revoked_blocks(const std::string& text) {
  std::map<std::string, std::string> blocks;
  // Serials are looked for only after this heading, so nothing earlier in the text is mistaken for
  // an entry; without the heading the map stays empty.
  const std::size_t list = text.find("Revoked Certificates:");
  if (list == std::string::npos) {
    return blocks;
  }
  const std::string marker = "Serial Number: ";
  std::size_t at = text.find(marker, list);
  while (at != std::string::npos) {
    const std::size_t serial_start = at + marker.size();
    const std::size_t serial_end = text.find('\n', serial_start);
    // Each block ends where the next entry's serial begins; the last ends at "Signature
    // Algorithm", which openssl prints after the list.
    const std::size_t next = text.find(marker, serial_end);
    const std::size_t block_end =
        next != std::string::npos ? next : text.find("Signature Algorithm", serial_end);
    // Keyed by the serial exactly as openssl prints it; the test looks these keys up by
    // register_entry serials, so both must be written alike.
    blocks[text.substr(serial_start, serial_end - serial_start)] =
        text.substr(serial_end, block_end - serial_end);
    at = next;
  }
  return blocks;
}

class CrlPeersTest : public testing::Test {
 protected:
  // Path of the published CRL in the given form within the shared register folder.
  fs::path crl(crl_form form) const {
    return form == crl_form::der ? published_.folder().crl_der() : published_.folder().crl_pem();
  }

  // The real clock: the peer programs check CRL and certificate dates against the machine's time,
  // so the register must be built on it.
  const int64_t now_ = static_cast<int64_t>(std::time(nullptr));
  // Declared after now_, so now_ is already set when published_ is built from it.
  const published_register published_{now_};
};

TEST_F(CrlPeersTest, OpensslVerifiesBothFormsAgainstTheCaAndNoImpostor) {
  struct verify_row {
    const char* name;
    crl_form form;
    fs::path ca;
    bool verified;
  };
  // Each form must verify against our CA and fail against a CA of the same name with another key.
  const verify_row rows[] = {
      // What Windows and most servers load.
      {"DER, our CA", crl_form::der, published_.ca_pem(), true},
      {"PEM, our CA", crl_form::pem, published_.ca_pem(), true},
      // Same CA name, another key: the signature does not match.
      {"DER, impostor CA", crl_form::der, published_.impostor_ca_pem(), false},
      {"PEM, impostor CA", crl_form::pem, published_.impostor_ca_pem(), false},
  };
  for (const verify_row& row : rows) {
    SCOPED_TRACE(row.name);
    const command_result result =
        run_command(LIMIT + "openssl crl -inform " + form_name(row.form) + " -in " +
                    quoted(crl(row.form)) + " -CAfile " + quoted(row.ca) + " -verify -noout");
    // OpenSSL 3.0 exits 0 after a failed signature check as well: its words tell.
    EXPECT_EQ(result.output.find("verify OK") != std::string::npos, row.verified) << result.output;
    // Checking both phrases means an output with neither fails the row whichever verdict it
    // expects.
    EXPECT_EQ(result.output.find("verify failure") != std::string::npos, !row.verified)
        << result.output;
  }
}

TEST_F(CrlPeersTest, BothFormsHoldTheSameCrl) {
  // Converting the PEM file to DER must give the DER file byte for byte, signature included, so
  // the two files hold one CRL.
  const command_result converted =
      run_command(LIMIT + "openssl crl -inform PEM -in " + quoted(crl(crl_form::pem)) +
                  " -outform DER -out " + quoted(published_.folder().scratch() / "from-pem.crl"));
  ASSERT_EQ(converted.exit_code, 0) << converted.output;
  EXPECT_EQ(read_file(published_.folder().scratch() / "from-pem.crl"),
            read_file(crl(crl_form::der)));
}

TEST_F(CrlPeersTest, OpensslVerifyRefusesTheRevokedAndAcceptsTheOthers) {
  for (const crl_form form : {crl_form::der, crl_form::pem}) {
    // Every register entry in both forms: revoked ones must be refused with the revocation named,
    // all others accepted.
    for (const register_entry& entry : register_entries()) {
      SCOPED_TRACE(std::string(form_name(form)) + ": " + entry.name);
      const fs::path certificate = published_.file_of(entry);
      const command_result result =
          run_command(LIMIT + "openssl verify -crl_check -CAfile " + quoted(published_.ca_pem()) +
                      " -CRLfile " + quoted(crl(form)) + " " + quoted(certificate));
      if (entry.revoked) {
        EXPECT_NE(result.exit_code, 0) << result.output;
        EXPECT_NE(result.output.find("certificate revoked"), std::string::npos) << result.output;
      } else {
        EXPECT_EQ(result.exit_code, 0) << result.output;
        // openssl verify prints the certificate's path followed by ": OK" when it accepts.
        EXPECT_NE(result.output.find(certificate.string() + ": OK"), std::string::npos)
            << result.output;
      }
    }
  }
}

TEST_F(CrlPeersTest, GnutlsVerifiesTheCrlAgainstTheCaAndNoImpostor) {
  struct certtool_row {
    const char* name;
    crl_form form;
    fs::path ca;  // in the CRL's form: certtool reads both with the same --inder
    bool verified;
  };
  const certtool_row rows[] = {
      {"PEM, our CA", crl_form::pem, published_.ca_pem(), true},
      {"DER, our CA", crl_form::der, published_.ca_der(), true},
      {"PEM, impostor CA", crl_form::pem, published_.impostor_ca_pem(), false},
      {"DER, impostor CA", crl_form::der, published_.impostor_ca_der(), false},
  };
  // The number of revoked entries in the register; certtool must print this count whichever CA it
  // is given.
  const auto revoked_count =
      std::count_if(register_entries().begin(), register_entries().end(),
                    [](const register_entry& entry) { return entry.revoked; });
  for (const certtool_row& row : rows) {
    SCOPED_TRACE(row.name);
    const command_result result = run_command(
        LIMIT + "certtool --verify-crl --load-ca-certificate " + quoted(row.ca) +
        (row.form == crl_form::der ? " --inder" : "") + " --infile " + quoted(crl(row.form)));
    // The exit code and the verdict text must both agree with the row.
    EXPECT_EQ(result.exit_code == 0, row.verified) << result.output;
    EXPECT_EQ(result.output.find("Verification output: Verified.") != std::string::npos,
              row.verified)
        << result.output;
    EXPECT_NE(result.output.find("Revoked certificates (" + std::to_string(revoked_count) + "):"),
              std::string::npos)
        << result.output;
  }
}

TEST_F(CrlPeersTest, OpensslShowsVersionTwoSha256TheCaKeyAndEachReason) {
  const command_result text = run_command(LIMIT + "openssl crl -inform DER -in " +
                                          quoted(crl(crl_form::der)) + " -text -noout");
  ASSERT_EQ(text.exit_code, 0) << text.output;
  // The CA's subject and subject key identifier, as openssl prints them, are what the CRL's Issuer
  // and Authority Key Identifier must repeat.
  const command_result subject =
      run_command(LIMIT + "openssl x509 -in " + quoted(published_.ca_pem()) + " -noout -subject");
  const command_result key_id =
      run_command(LIMIT + "openssl x509 -in " + quoted(published_.ca_pem()) +
                  " -noout -ext subjectKeyIdentifier");
  ASSERT_EQ(subject.exit_code, 0) << subject.output;
  ASSERT_EQ(key_id.exit_code, 0) << key_id.output;
  const std::string ca_name = printed_value(subject.output, "subject");
  // The key identifier is the text after the last space of the output; a trailing newline is cut
  // off before the search below.
  const std::string ca_key_id = key_id.output.substr(key_id.output.rfind(' ') + 1);

  // Version 2 is the CRL version that carries the CRL and entry extensions checked below.
  EXPECT_NE(text.output.find("Version 2 (0x1)"), std::string::npos) << text.output;
  // The signature algorithm is printed inside the signed part and beside the signature.
  EXPECT_EQ(count_of(text.output, "Signature Algorithm: sha256WithRSAEncryption"), 2)
      << text.output;
  // The trailing newline makes this a match of the whole Issuer line, not of a prefix.
  EXPECT_NE(text.output.find("Issuer: " + ca_name + "\n"), std::string::npos) << text.output;
  const std::size_t authority = text.output.find("X509v3 Authority Key Identifier:");
  ASSERT_NE(authority, std::string::npos) << text.output;
  // Searched from the Authority Key Identifier heading on, so the match is the identifier the CRL
  // names for its signer.
  EXPECT_NE(text.output.find(ca_key_id.substr(0, ca_key_id.find('\n')), authority),
            std::string::npos)
      << text.output;
  EXPECT_NE(text.output.find("X509v3 CRL Number:"), std::string::npos) << text.output;

  const std::map<std::string, std::string> blocks = revoked_blocks(text.output);
  std::size_t revoked = 0;
  for (const register_entry& entry : register_entries()) {
    SCOPED_TRACE(entry.name);
    const auto found = blocks.find(entry.serial);
    // A serial is listed exactly when the entry is revoked; the ASSERT ends this entry before
    // found is dereferenced.
    ASSERT_EQ(found != blocks.end(), entry.revoked);
    if (!entry.revoked) {
      continue;
    }
    ++revoked;
    const std::string& block = found->second;
    EXPECT_NE(block.find("Revocation Date: "), std::string::npos) << block;
    // An entry without a reason text must carry no reason code extension at all.
    if (entry.reason_text == nullptr) {
      EXPECT_EQ(block.find("CRL Reason Code"), std::string::npos) << block;
    } else {
      const std::size_t reason = block.find("X509v3 CRL Reason Code:");
      ASSERT_NE(reason, std::string::npos) << block;
      // The reason must be printed inside this entry's block, after its reason heading.
      EXPECT_NE(block.find(entry.reason_text, reason), std::string::npos) << block;
    }
  }
  // With every revoked entry found once, an equal size means the CRL lists no serial outside the
  // register.
  EXPECT_EQ(blocks.size(), revoked);
}

// The CRL publications of a new folder through the command line, as a scheduler runs it.
TEST(CrlPublicationPeersTest, TheNumberOnlyGrowsAndTheNextUpdateIsTheChosenDaysOn) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // A fresh folder on the real clock, since the CRL's dates are compared with the time read around
  // each command.
  register_folder folder(now);
  client_certificate_order first;
  first.subject.company = "First";
  first.serial_hex = "0101";
  first.not_before = now - YEAR;
  first.not_after = now + 9 * YEAR;
  folder.add_certificate(first);
  // A copy of the first order with a new company and serial; its certificate file is kept for the
  // revocation by file.
  client_certificate_order second = first;
  second.subject.company = "Second";
  second.serial_hex = "0202";
  const fs::path second_file = folder.add_certificate(second);

  struct publication_row {
    const char* name;
    std::vector<std::string> arguments;
    bool publishes;
    int days;           // the CRL's validity afterwards
    int number;         // its CRL number
    std::size_t count;  // its entries
  };
  // Rows run in order on one folder, each seeing what the earlier ones left: the CRL number rises
  // by one per publication, 1 to 5, while the already-revoked row, giving 0101 as "01:01",
  // publishes nothing and keeps 3; a row without --crl-days takes REGISTER_CRL_DAYS, not the
  // previous row's days.
  const publication_row rows[] = {
      // An empty CRL, so that servers can load one from the first day.
      {"first CRL of a new folder", {"crl"}, true, REGISTER_CRL_DAYS, 1, 0},
      {"a revocation, 30 days",
       {"revoke", "--serial", "0101", "--reason", "keyCompromise", "--crl-days", "30"},
       true,
       30,
       2,
       1},
      {"a fresh CRL for one day", {"crl", "--crl-days", "1"}, true, 1, 3, 1},
      // Already on the CRL: nothing is published, the CRL stays as it was.
      {"already revoked", {"revoke", "--serial", "01:01"}, false, 1, 3, 1},
      {"revocation by file",
       {"revoke", "--file", second_file.string(), "--reason", "superseded"},
       true,
       REGISTER_CRL_DAYS,
       4,
       2},
      {"a fresh CRL for ten years", {"crl", "--crl-days", "3650"}, true, 3650, 5, 2},
  };
  // Every command targets this folder's output and CA directories.
  const std::string where =
      " --folder " + quoted(folder.output_folder()) + " --ca-dir " + quoted(folder.ca_folder());
  // The thisUpdate of the last publishing row, which a row that publishes nothing must leave in
  // place.
  int64_t published_at = 0;
  for (const publication_row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string command = LIMIT + quoted(QUILLON_REGISTER_PROGRAM) + where;
    for (const std::string& argument : row.arguments) {
      // Each argument is quoted on its own, so the file path in the revocation by file passes as
      // one word.
      command += " " + quoted(fs::path(argument));
    }
    // A published CRL's thisUpdate must fall between these two readings of the clock.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const command_result program = run_command(command);
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    ASSERT_EQ(program.exit_code, 0) << program.output;
    // A publishing run prints the DER path first, followed by a newline; a run that publishes
    // nothing must not.
    EXPECT_EQ(program.output.find(folder.crl_der().string() + "\n") == 0, row.publishes)
        << program.output;

    const command_result fields =
        run_command(LIMIT + "openssl crl -inform DER -in " + quoted(folder.crl_der()) +
                    " -noout -crlnumber -lastupdate -nextupdate -text");
    ASSERT_EQ(fields.exit_code, 0) << fields.output;
    // openssl prints the CRL number in hex, so it is read in base 16: "03" gives 3.
    EXPECT_EQ(std::stoi(printed_value(fields.output, "crlNumber"), nullptr, 16), row.number);
    const int64_t this_update = seconds_of_openssl_time(printed_value(fields.output, "lastUpdate"));
    const int64_t next_update = seconds_of_openssl_time(printed_value(fields.output, "nextUpdate"));
    // A positive time shows lastUpdate was found and parsed.
    ASSERT_GT(this_update, 0) << fields.output;
    if (row.publishes) {
      EXPECT_GE(this_update, before);
      EXPECT_LE(this_update, after);
      published_at = this_update;
    } else {
      EXPECT_EQ(this_update, published_at);
    }
    // nextUpdate is exactly the chosen days after thisUpdate: 30 days is 2592000 seconds.
    EXPECT_EQ(next_update - this_update, row.days * DAY);
    // -text prints one "Serial Number:" line per revoked entry, so this counts the CRL's entries.
    EXPECT_EQ(static_cast<std::size_t>(count_of(fields.output, "Serial Number:")), row.count);
  }
}

// Servers check the CRL's own dates: one published for the first day lets every client in, one
// that lapsed shuts every client out.
TEST(CrlPublicationPeersTest, ACheckingVerifierTakesAnEmptyCrlAndRefusesALapsedOne) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  struct lapse_row {
    const char* name;
    int64_t published_at;
    int crl_days;
    const char* refusal;  // null: accepted
  };
  // published_at is moved back so the verifier meets a CRL still before its nextUpdate or one past
  // it, which openssl reports as "CRL has expired".
  const lapse_row rows[] = {
      {"published now", now, REGISTER_CRL_DAYS, nullptr},
      {"one day left", now - 179 * DAY, REGISTER_CRL_DAYS, nullptr},
      {"lapsed a day ago", now - 181 * DAY, REGISTER_CRL_DAYS, "CRL has expired"},
  };
  for (const lapse_row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new folder for each row, so each CRL is published into a folder with no revocation.
    register_folder folder(now);
    client_certificate_order order;
    order.serial_hex = "0101";
    order.not_before = now - YEAR;
    order.not_after = now + 9 * YEAR;
    const fs::path certificate = folder.add_certificate(order);
    char message[GEN_ERROR_MESSAGE_SIZE] = "";
    char details[GEN_ERROR_DETAILS_SIZE] = "";
    gen_error error{message, details};
    written_files published;
    // publish_crl takes the publication time as an argument, so a CRL dated in the past needs no
    // change to the clock.
    ASSERT_TRUE(publish_crl(folder.location(), row.crl_days, row.published_at, &published, &error))
        << message;
    const command_result result = run_command(
        LIMIT + "openssl verify -crl_check -CAfile " + quoted(folder.ca_folder() / "cacert.dll") +
        " -CRLfile " + quoted(folder.crl_der()) + " " + quoted(certificate));
    if (row.refusal == nullptr) {
      EXPECT_EQ(result.exit_code, 0) << result.output;
    } else {
      EXPECT_NE(result.exit_code, 0) << result.output;
      EXPECT_NE(result.output.find(row.refusal), std::string::npos) << result.output;
    }
  }
}

// Both forms put back from their backups, as a restore or a sync client does: the register
// refuses to extend them and names the copy that still holds the newest CRL; restored from it,
// the next CRL keeps the revocation for a compromised key, and a checking verifier refuses it.
TEST(CrlPublicationPeersTest, ARevocationSurvivesAnEarlierCrlPutBack) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  register_folder folder(now);
  std::vector<fs::path> certificates;
  for (const char* serial : {"0A01", "0B02"}) {
    client_certificate_order order;
    order.subject.company = std::string("Company") + serial;
    order.serial_hex = serial;
    order.not_before = now - YEAR;
    order.not_after = now + 9 * YEAR;
    certificates.push_back(folder.add_certificate(order));
  }
  const std::string program = LIMIT + quoted(QUILLON_REGISTER_PROGRAM) + " --folder " +
                              quoted(folder.output_folder()) + " --ca-dir " +
                              quoted(folder.ca_folder());
  // Two revocations through the command line, each publishing a CRL; the loop below finds suffixed
  // copies beside the live files.
  ASSERT_EQ(run_command(program + " revoke --serial 0A01").exit_code, 0);
  ASSERT_EQ(run_command(program + " revoke --serial 0B02 --reason keyCompromise").exit_code, 0);
  // folder_entries yields sorted names, so each live file ends as a copy of the last-named copy of
  // its form; a PEM copy's name also fits the DER prefix and is caught by the first branch.
  for (const std::string& name : folder_entries(folder.crl_folder())) {
    if (name.rfind("textlane.crl.pem.", 0) == 0) {
      fs::copy_file(folder.crl_folder() / name, folder.crl_pem(),
                    fs::copy_options::overwrite_existing);
    } else if (name.rfind("textlane.crl.", 0) == 0 && name != "textlane.crl.pem") {
      fs::copy_file(folder.crl_folder() / name, folder.crl_der(),
                    fs::copy_options::overwrite_existing);
    }
  }
  // With the copies put back, the register refuses to publish, exits with 1 and names a file
  // inside its message.
  const command_result refused = run_command(program + " crl");
  EXPECT_EQ(refused.exit_code, 1) << refused.output;
  const std::string marker = "obnovte ho ze souboru ";
  const std::size_t at = refused.output.find(marker);
  ASSERT_NE(at, std::string::npos) << refused.output;
  // The name runs from the end of the marker to the next ')'.
  const std::string named =
      refused.output.substr(at + marker.size(), refused.output.find(')', at) - at - marker.size());
  const command_result copy =
      run_command(LIMIT + "openssl crl -inform DER -in " + quoted(folder.crl_folder() / named) +
                  " -CAfile " + quoted(folder.ca_folder() / "cacert.dll") + " -noout -crlnumber");
  // The named copy verifies against the CA and carries CRL number 2, the newest published before
  // the put-back.
  EXPECT_NE(copy.output.find("verify OK"), std::string::npos) << copy.output;
  EXPECT_EQ(std::stoi(printed_value(copy.output, "crlNumber"), nullptr, 16), 2) << copy.output;

  // Only the DER file is restored from the named copy; the next publication then succeeds.
  fs::copy_file(folder.crl_folder() / named, folder.crl_der(),
                fs::copy_options::overwrite_existing);
  const command_result published = run_command(program + " crl");
  ASSERT_EQ(published.exit_code, 0) << published.output;
  const command_result fields = run_command(LIMIT + "openssl crl -inform DER -in " +
                                            quoted(folder.crl_der()) + " -noout -crlnumber");
  // The new CRL continues from 2 with number 3.
  EXPECT_EQ(std::stoi(printed_value(fields.output, "crlNumber"), nullptr, 16), 3) << fields.output;
  for (const fs::path& certificate : certificates) {
    SCOPED_TRACE(certificate.filename().string());
    const command_result result = run_command(
        LIMIT + "openssl verify -crl_check -CAfile " + quoted(folder.ca_folder() / "cacert.dll") +
        " -CRLfile " + quoted(folder.crl_der()) + " " + quoted(certificate));
    // Both stay refused: 0A01 revoked without a reason, 0B02 for a compromised key.
    EXPECT_NE(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("certificate revoked"), std::string::npos) << result.output;
  }
}

// A revocation published while the clock ran a year ahead shuts every client out of a checking
// server until that day; `quillon-register crl --recover`, run with the clock put right, lets the
// valid client in again and keeps the revoked one out, in either form.
TEST(CrlPublicationPeersTest, TheRecoveryFromAClockThatRanAheadLetsValidClientsInAgain) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  register_folder folder(now);
  std::vector<fs::path> certificates;
  for (const char* serial : {"0A01", "0B02"}) {
    client_certificate_order order;
    order.subject.company = std::string("Company") + serial;
    order.serial_hex = serial;
    order.not_before = now - YEAR;
    order.not_after = now + 9 * YEAR;
    certificates.push_back(folder.add_certificate(order));
  }
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error error{message, details};
  written_files published;
  // Revoked with the clock a year ahead, so the CRL it publishes starts a year in the future.
  ASSERT_EQ(revoke_certificate(folder.location(), "0B02", revocation_reason::key_compromise, false,
                               REGISTER_CRL_DAYS, now + YEAR, &published, &error),
            revocation_result::revoked)
      << message;
  struct verifier_row {
    const char* name;
    crl_form form;
    std::size_t certificate;  // 0 valid, 1 revoked
    const char* before;       // the refusal before the recovery
    const char* after;        // and after it; null: accepted
  };
  // Before the recovery every client is refused because the CRL is not yet valid; after it the
  // valid client is accepted and the revoked one refused by name.
  static const verifier_row kRows[] = {
      {"the valid client, DER", crl_form::der, 0, "CRL is not yet valid", nullptr},
      {"the valid client, PEM", crl_form::pem, 0, "CRL is not yet valid", nullptr},
      {"the revoked client, DER", crl_form::der, 1, "CRL is not yet valid", "certificate revoked"},
      {"the revoked client, PEM", crl_form::pem, 1, "CRL is not yet valid", "certificate revoked"},
  };
  // Captures by reference, so both passes read the live CRL files and the certificates built
  // above.
  const auto verify = [&](const verifier_row& row) {
    const fs::path crl = row.form == crl_form::der ? folder.crl_der() : folder.crl_pem();
    return run_command(LIMIT + "openssl verify -crl_check -CAfile " +
                       quoted(folder.ca_folder() / "cacert.dll") + " -CRLfile " + quoted(crl) +
                       " " + quoted(certificates[row.certificate]));
  };
  for (const verifier_row& row : kRows) {
    SCOPED_TRACE(row.name);
    const command_result result = verify(row);
    EXPECT_NE(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find(row.before), std::string::npos) << result.output;
  }
  // Run on the real clock; the passes after it check that the revocation is kept while the valid
  // client gets in.
  const command_result recovered = run_command(
      LIMIT + quoted(QUILLON_REGISTER_PROGRAM) + " --folder " + quoted(folder.output_folder()) +
      " --ca-dir " + quoted(folder.ca_folder()) + " crl --recover");
  ASSERT_EQ(recovered.exit_code, 0) << recovered.output;
  for (const verifier_row& row : kRows) {
    SCOPED_TRACE(row.name);
    const command_result result = verify(row);
    if (row.after == nullptr) {
      EXPECT_EQ(result.exit_code, 0) << result.output;
    } else {
      EXPECT_NE(result.exit_code, 0) << result.output;
      EXPECT_NE(result.output.find(row.after), std::string::npos) << result.output;
    }
  }
}

}  // namespace
