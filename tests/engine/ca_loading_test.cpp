/*
 * Exercises loading of the CA certificate, the CA key and the key's passphrase during an issuance,
 * plus the file reader that underlies them. Each table row first reinstalls a CA in the fixture's
 * folder, then lets a prepare function damage or alter one file, then runs an issuance. Refused
 * runs must return 0 and give the expected step and detail in the message. They must also put the
 * step after "Krok: " in the details, leave out_path_ empty, wipe the password and create no
 * output folder. Accepted runs must commit the PKCS#12 file, and the validity rows also compare
 * the certificate's notAfter. read_input_file is called directly to pin its size limit and its
 * error text.
 */
#include "engine/ca_loading.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/crypto.h>

#include "platform/cp1250.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/issuance_fixture.h"

namespace {

namespace fs = std::filesystem;

// The size limit these tests hold the reader to: files of exactly 1,048,576 bytes must be read,
// and one byte more must be refused as too large.
constexpr std::size_t SIZE_LIMIT = 1048576;
// 2026-01-01 00:00:00 UTC.
constexpr int64_t REFERENCE_NOW = 1767225600;
// Used with ONE_DAY so that 23 and 25 hours fall on either side of the 24-hour boundary in
// kValidityRows.
constexpr int64_t ONE_HOUR = 3600;

// These texts are compared byte for byte with the engine's messages, so they pass through CP1250
// just as the engine's own texts do.
const char* ca_cert_step() { return CP1250("Načtení certifikátu certifikační autority"); }
const char* ca_key_step() { return CP1250("Načtení klíče certifikační autority"); }
const char* too_large() { return CP1250("soubor nelze přečíst nebo je příliš velký"); }

// The PEM text preceded by comment lines, so that the file is exactly `size` bytes long.
std::string padded_to(const std::string& pem, std::size_t size) {
  // Requires size to be larger than pem.size(). For a 1,200-byte PEM and size 1,048,577, this
  // makes 1,047,377 bytes of padding.
  std::string padding(size - pem.size(), 'x');
  // The final padding byte becomes a line end, so the BEGIN line of the PEM block starts a line of
  // its own after the junk.
  padding.back() = '\n';
  return padding + pem;
}

// Several issuances: the suite name leaves them out of memcheck (tests/CMakeLists.txt).
class CaValidityMultiIssuanceTest : public IssuanceTest {
 protected:
  // Holds the clock the issuance reads at REFERENCE_NOW while the fixture lives, so the rows'
  // windows are measured from that fixed moment.
  fixed_clock clock_{REFERENCE_NOW};
};

// A CA validity window, and whether an issuance under that CA is expected to go through.
struct validity_row {
  const char* name;
  int64_t not_before;
  int64_t not_after;
  bool accepted;
};

// notAfter must lie more than 24 hours after now; nothing else of the CA's validity counts.
static const validity_row kValidityRows[] = {
    {"expires in 23 hours", /*not_before=*/REFERENCE_NOW - ONE_DAY,
     /*not_after=*/REFERENCE_NOW + 23 * ONE_HOUR, /*accepted=*/false},
    {"expires in exactly 24 hours", REFERENCE_NOW - ONE_DAY, REFERENCE_NOW + ONE_DAY, false},
    {"expired a year ago", REFERENCE_NOW - 3 * ONE_YEAR, REFERENCE_NOW - ONE_YEAR, false},
    {"expires in 25 hours", REFERENCE_NOW - ONE_DAY, REFERENCE_NOW + 25 * ONE_HOUR, true},
    {"valid three more years", REFERENCE_NOW - ONE_DAY, REFERENCE_NOW + 3 * ONE_YEAR, true},
    {"not yet valid itself", REFERENCE_NOW + ONE_DAY, REFERENCE_NOW + 3 * ONE_YEAR, true},
};

// Reinstalls the CA for each row, so no row depends on files left behind by the row before it.
TEST_F(CaValidityMultiIssuanceTest, RefusesACaThatEndsWithinADayAndCapsTheCertificateToIt) {
  for (const validity_row& row : kValidityRows) {
    SCOPED_TRACE(row.name);
    install_ca(row.not_before, row.not_after);
    const int result = issue();
    if (!row.accepted) {
      // A refused CA must stop the run before anything is written, and the password must still be
      // wiped.
      EXPECT_EQ(result, 0);
      EXPECT_EQ(message(), CP1250("Platnost certifikační autority skončila"));
      EXPECT_FALSE(fs::exists(output_folder()));
      EXPECT_TRUE(password_is_wiped());
      continue;
    }
    // ASSERT stops at the first accepted row that fails and prints the engine's message.
    ASSERT_EQ(result, 1) << message();
    const x509_ptr certificate = issued_certificate();
    ASSERT_TRUE(certificate);
    // The certificate ends exactly when the CA does. In the 25-hour row, notAfter is REFERENCE_NOW
    // + 90,000 seconds.
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notAfter(certificate.get()),
                                   static_cast<time_t>(row.not_after)),
              0);
    // Removes the output, because the refused rows that follow check that no output folder exists.
    fs::remove_all(output_folder());
  }
}

// prepare null leaves the installed CA files as they are. passphrase null sends the request
// without a passphrase, so cakey.pass is used.
struct file_failure_row {
  const char* name;
  void (*prepare)(const fs::path& folder);
  const char* passphrase;
  std::string expected_message;
  // A wrong key usually breaks the padding; about one time in 256 the padding looks right and the
  // decrypted bytes fail to decode instead. Both are the library's answer to a wrong passphrase.
  bool wrong_passphrase = false;
};

void remove_ca_certificate(const fs::path& folder) { fs::remove(folder / "cacert.dll"); }
void remove_ca_key(const fs::path& folder) { fs::remove(folder / "cakey.dll"); }
void empty_ca_certificate(const fs::path& folder) { write_file(folder / "cacert.dll", ""); }
// The padding keeps the PEM block intact, so only the size can cause the refusal, and the limit is
// checked before any parsing.
void oversize_ca_certificate(const fs::path& folder) {
  write_file(folder / "cacert.dll", padded_to(read_file(folder / "cacert.dll"), SIZE_LIMIT + 1));
}
void oversize_ca_key(const fs::path& folder) {
  write_file(folder / "cakey.dll", padded_to(read_file(folder / "cakey.dll"), SIZE_LIMIT + 1));
}
// A key encrypted with the right passphrase that decrypts without error, so the failure can only
// come from the key not matching the certificate.
void key_of_another_ca(const fs::path& folder) {
  write_file(folder / "cakey.dll",
             pem_encrypted_key(shared_rsa_key("other ca"), TEST_CA_PASSPHRASE));
}
// Puts another CA's certificate in front of the real one, so the reader meets a certificate that
// does not match the key.
void other_certificate_first(const fs::path& folder) {
  const test_ca other = make_test_ca(0, 4102444800, "other ca", "Other CA");
  write_file(folder / "cacert.dll",
             pem_certificate(other.certificate.get()) + read_file(folder / "cacert.dll"));
}
void garbage_ca_key(const fs::path& folder) { write_file(folder / "cakey.dll", "not a key\n"); }
// The PEM block of `file` with only the first line of its body left.
void cut_pem_body(const fs::path& file) {
  const std::string pem = read_file(file);
  const std::size_t begin_line_end = pem.find('\n');
  // The label is whatever lies between "-----BEGIN " and the closing five dashes. For "-----BEGIN
  // CERTIFICATE-----", begin_line_end is 27 and the length is 27 - 16 = 11, which gives
  // "CERTIFICATE". LF line ends are assumed.
  const std::string label =
      pem.substr(std::strlen("-----BEGIN "), begin_line_end - std::strlen("-----BEGIN -----"));
  const std::size_t first_line_end = pem.find('\n', begin_line_end + 1);
  // Keeps the BEGIN line and the first body line, then closes the block. The base64 still decodes,
  // but the DER inside it ends early.
  write_file(file, pem.substr(0, first_line_end + 1) + "-----END " + label + "-----\n");
}
void truncated_ca_key(const fs::path& folder) { cut_pem_body(folder / "cakey.dll"); }
void truncated_ca_certificate(const fs::path& folder) { cut_pem_body(folder / "cacert.dll"); }
void remove_passphrase_file(const fs::path& folder) { fs::remove(folder / "cakey.pass"); }
void wrong_passphrase_in_file(const fs::path& folder) {
  // A 32-character passphrase made of letters and digits, so only its value is wrong, not its
  // form.
  write_file(folder / "cakey.pass", "Wr0ngPassphrase0123456789abcdefg\n");
}
void passphrase_31_characters(const fs::path& folder) {
  write_file(folder / "cakey.pass", std::string(TEST_CA_PASSPHRASE).substr(1) + "\n");
}
void passphrase_33_characters(const fs::path& folder) {
  write_file(folder / "cakey.pass", std::string(TEST_CA_PASSPHRASE) + "x\n");
}
void passphrase_with_hyphen(const fs::path& folder) {
  std::string passphrase = TEST_CA_PASSPHRASE;
  // Only one character is replaced and the length stays the same, so the character set alone makes
  // the file invalid.
  passphrase[7] = '-';
  write_file(folder / "cakey.pass", passphrase + "\n");
}
// A second line end is refused, while a single LF, a single CR LF or no line end at all is
// accepted, as kPassphraseRows shows.
void passphrase_two_line_ends(const fs::path& folder) {
  write_file(folder / "cakey.pass", std::string(TEST_CA_PASSPHRASE) + "\n\n");
}
void passphrase_lone_cr(const fs::path& folder) {
  write_file(folder / "cakey.pass", std::string(TEST_CA_PASSPHRASE) + "\r");
}
void passphrase_leading_space(const fs::path& folder) {
  write_file(folder / "cakey.pass", " " + std::string(TEST_CA_PASSPHRASE));
}
void empty_passphrase_file(const fs::path& folder) { write_file(folder / "cakey.pass", ""); }

class CaFileTest : public IssuanceTest {};

// Every failure must happen before output is committed and must leave the password wiped.
TEST_F(CaFileTest, FailuresNameTheFileStepAndTouchNoOutput) {
  const std::string unreadable_pass = CP1250("soubor s heslem klíče (cakey.pass) nelze otevřít");
  const std::string invalid_pass = CP1250("soubor s heslem klíče (cakey.pass) nemá platný obsah");
  const file_failure_row rows[] = {
      // The C run time's own text for a file that is not there.
      {"missing cacert.dll", remove_ca_certificate, /*passphrase=*/nullptr,
       /*expected_message=*/with_detail(ca_cert_step(), "No such file or directory")},
      {"missing cakey.dll", remove_ca_key, nullptr,
       with_detail(ca_key_step(), "No such file or directory")},
      // Read with length 0, then refused by the PEM reader.
      {"empty cacert.dll", empty_ca_certificate, nullptr,
       with_detail(ca_cert_step(), "no start line")},
      {"cacert.dll one byte over the limit", oversize_ca_certificate, nullptr,
       with_detail(ca_cert_step(), too_large())},
      {"cakey.dll one byte over the limit", oversize_ca_key, nullptr,
       with_detail(ca_key_step(), too_large())},
      // The library's decoders report a text they cannot read as unsupported.
      {"cakey.dll holds no key", garbage_ca_key, nullptr,
       with_detail(ca_key_step(), "unsupported")},
      // A PEM block cut short: the reasons of the DER decoders, the same on OpenSSL 3.0 and 3.5.
      {"cakey.dll cut short", truncated_ca_key, nullptr,
       with_detail(ca_key_step(), "nested asn1 error")},
      {"cacert.dll cut short", truncated_ca_certificate, nullptr,
       with_detail(ca_cert_step(), "ASN1 lib")},
      {"key of another CA", key_of_another_ca, nullptr,
       with_detail(CP1250("Klíč certifikační autority neodpovídá jejímu certifikátu"),
                   "key values mismatch")},
      // Only the first certificate of the file counts.
      {"another CA's certificate first", other_certificate_first, nullptr,
       with_detail(CP1250("Klíč certifikační autority neodpovídá jejímu certifikátu"),
                   "key values mismatch")},
      {"wrong request passphrase", nullptr, "Wr0ngPassphrase0123456789abcdefg",
       with_detail(ca_key_step(), "pkcs12 cipherfinal error"), /*wrong_passphrase=*/true},
      // An explicit passphrase is used alone, even when it is wrong and cakey.pass is right.
      {"wrong request passphrase beside a good cakey.pass", nullptr, "x",
       with_detail(ca_key_step(), "pkcs12 cipherfinal error"), /*wrong_passphrase=*/true},
      {"wrong passphrase in cakey.pass", wrong_passphrase_in_file, nullptr,
       with_detail(ca_key_step(), "pkcs12 cipherfinal error"), /*wrong_passphrase=*/true},
      {"cakey.pass missing", remove_passphrase_file, nullptr,
       with_detail(ca_key_step(), unreadable_pass)},
      {"cakey.pass empty", empty_passphrase_file, nullptr,
       with_detail(ca_key_step(), invalid_pass)},
      {"cakey.pass with 31 characters", passphrase_31_characters, nullptr,
       with_detail(ca_key_step(), invalid_pass)},
      {"cakey.pass with 33 characters", passphrase_33_characters, nullptr,
       with_detail(ca_key_step(), invalid_pass)},
      {"cakey.pass with a hyphen", passphrase_with_hyphen, nullptr,
       with_detail(ca_key_step(), invalid_pass)},
      {"cakey.pass with two line ends", passphrase_two_line_ends, nullptr,
       with_detail(ca_key_step(), invalid_pass)},
      {"cakey.pass ending in a lone CR", passphrase_lone_cr, nullptr,
       with_detail(ca_key_step(), invalid_pass)},
      {"cakey.pass with a leading space", passphrase_leading_space, nullptr,
       with_detail(ca_key_step(), invalid_pass)},
  };
  for (const file_failure_row& row : rows) {
    SCOPED_TRACE(row.name);
    // The window runs from a day ago to a year ahead of the real time, so CA validity never causes
    // one of these failures.
    install_ca(std::time(nullptr) - ONE_DAY, std::time(nullptr) + ONE_YEAR);
    if (row.prepare != nullptr) {
      row.prepare(folder_.path());
    }
    // Asks for AES-256 PKCS#12 with the row's passphrase. A null passphrase means cakey.pass
    // supplies it.
    EXPECT_EQ(issue({}, P12_FORMAT_AES256, row.passphrase), 0);
    const std::string decode_error = with_detail(ca_key_step(), "decode error");
    // On wrong-passphrase rows, "decode error" is also accepted, as the comment on the row type
    // explains. Every other row must give exactly its expected message.
    EXPECT_EQ(message(), row.wrong_passphrase && message() == decode_error ? decode_error
                                                                           : row.expected_message);
    // The part of the message before " (" is the step name. For "X (no start line)", the details
    // must contain "Krok: X".
    EXPECT_NE(details().find(std::string("Krok: ") + message().substr(0, message().find(" ("))),
              std::string::npos);
    EXPECT_STREQ(out_path_, L"");
    EXPECT_TRUE(password_is_wiped());
    EXPECT_FALSE(fs::exists(output_folder()));
  }
}

// A way of preparing the CA folder and an optional request passphrase under which the key must
// open.
struct passphrase_success_row {
  const char* name;
  void (*prepare)(const fs::path& folder);
  const char* passphrase;
};

void passphrase_crlf(const fs::path& folder) {
  write_file(folder / "cakey.pass", std::string(TEST_CA_PASSPHRASE) + "\r\n");
}
void passphrase_no_line_end(const fs::path& folder) {
  write_file(folder / "cakey.pass", TEST_CA_PASSPHRASE);
}
// Appends the second certificate after the CA's own, so the first certificate read still matches
// the key.
void other_certificate_second(const fs::path& folder) {
  const test_ca other = make_test_ca(0, 4102444800, "other ca", "Other CA");
  write_file(folder / "cacert.dll",
             read_file(folder / "cacert.dll") + pem_certificate(other.certificate.get()));
}
// Padded to exactly the limit, the file is still read, whereas one byte more is refused among the
// failure rows.
void ca_certificate_at_the_limit(const fs::path& folder) {
  write_file(folder / "cacert.dll", padded_to(read_file(folder / "cacert.dll"), SIZE_LIMIT));
}

// Runs that open the CA key and go on to commit both files.
static const passphrase_success_row kPassphraseRows[] = {
    {"cakey.pass ending in LF", /*prepare=*/nullptr, /*passphrase=*/nullptr},
    {"cakey.pass ending in CR LF", passphrase_crlf, nullptr},
    {"cakey.pass without a line end", passphrase_no_line_end, nullptr},
    // cakey.pass is not even looked at when the request brings its own passphrase.
    {"request passphrase without cakey.pass", remove_passphrase_file, TEST_CA_PASSPHRASE},
    {"cacert.dll of exactly 1,048,576 bytes", ca_certificate_at_the_limit, nullptr},
    {"a second certificate after the CA's is ignored", other_certificate_second, nullptr},
};

// Several issuances: the suite name leaves them out of memcheck (tests/CMakeLists.txt).
using CaFileMultiIssuanceTest = CaFileTest;

TEST_F(CaFileMultiIssuanceTest, OpensTheKeyWithTheChosenPassphrase) {
  // Each row starts from a freshly installed CA, and the output is removed after each run so the
  // next run's check starts fresh.
  for (const passphrase_success_row& row : kPassphraseRows) {
    SCOPED_TRACE(row.name);
    install_ca(std::time(nullptr) - ONE_DAY, std::time(nullptr) + ONE_YEAR);
    if (row.prepare != nullptr) {
      row.prepare(folder_.path());
    }
    EXPECT_EQ(issue({}, P12_FORMAT_AES256, row.passphrase), 1) << message();
    EXPECT_TRUE(fs::exists(final_p12()));
    fs::remove_all(output_folder());
  }
}

// A file size for read_input_file, and whether a file of that size must be read.
struct read_row {
  const char* name;
  std::size_t size;
  bool readable;
};

// The reader itself, at the size limit.
static const read_row kReadRows[] = {
    {"empty file", /*size=*/0, /*readable=*/true},
    {"one byte", 1, true},
    {"exactly the limit", SIZE_LIMIT, true},
    {"one byte over the limit", SIZE_LIMIT + 1, false},
};

TEST(ReadInputFile, ReadsUpToTheLimitAndRefusesMore) {
  scratch_folder folder;
  for (const read_row& row : kReadRows) {
    SCOPED_TRACE(row.name);
    // The bytes are i * 7 % 251, so the content includes zero bytes (the first is 0) and is not
    // text. This shows the read goes by length. For example, i = 37 gives 259 % 251 = 8.
    std::string contents(row.size, '\0');
    for (std::size_t i = 0; i < row.size; ++i) {
      contents[i] = static_cast<char>(i * 7 % 251);
    }
    const fs::path path = folder.path() / "input.bin";
    write_file(path, contents);
    char message[GEN_ERROR_MESSAGE_SIZE] = "";
    char details[GEN_ERROR_DETAILS_SIZE] = "";
    gen_error error{message, details};
    // The sentinel 12345 shows that a refused read leaves len untouched.
    std::size_t len = 12345;
    // The path goes in as a wide string. On success the caller owns the buffer and releases it
    // with OPENSSL_free.
    unsigned char* data = read_input_file(path.wstring().c_str(), &len, &error, "Krok");
    if (row.readable) {
      ASSERT_NE(data, nullptr) << message;
      EXPECT_EQ(len, row.size);
      // With size 0, memcmp compares nothing, so the empty-file row checks only the pointer, the
      // length and the empty message.
      EXPECT_EQ(std::memcmp(data, contents.data(), row.size), 0);
      EXPECT_STREQ(message, "");
    } else {
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(len, 12345u);
      EXPECT_EQ(std::string(message), with_detail("Krok", too_large()));
    }
    // Runs for every row, including the refused one where data is null.
    OPENSSL_free(data);
  }
}

TEST(ReadInputFile, NamesTheRunTimeErrorOfAMissingFile) {
  scratch_folder folder;
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error error{message, details};
  std::size_t len = 0;
  EXPECT_EQ(read_input_file((folder.path() / "absent").wstring().c_str(), &len, &error, "Krok"),
            nullptr);
  // The detail is the platform's own text for ENOENT, not a fixed string, so the expectation holds
  // on any C run time.
  EXPECT_EQ(std::string(message), with_detail("Krok", std::strerror(ENOENT)));
}

}  // namespace
