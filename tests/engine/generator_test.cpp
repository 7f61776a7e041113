/*
 * Tests generate_certificate_ex through the IssuanceTest fixture in three areas: the argument
 * checks and the order in which they run, the OpenSSL error queue, and the PKCS#12 password over
 * repeated issuances. Each failing run is checked the same way. It must return 0, give the
 * expected message, put a "Krok: " step into the details, return an empty output path, wipe the
 * password buffer and leave no output folder. Successful runs are checked by opening the written
 * .p12 with the password they returned.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include "platform/cp1250.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/issuance_fixture.h"

namespace {

namespace fs = std::filesystem;

// The message shared by every row whose data is missing or whose file-name characters are refused.
const char* bad_parameters() { return CP1250("Chybné parametry generátoru"); }
const char* non_ascii() {
  return CP1250("Údaje obsahují nepodporovaný znak (povoleny jsou jen znaky bez diakritiky)");
}

// request stands for a null params pointer as a whole; each other value nulls just that one path
// inside the params.
enum class broken_field { none, request, ca_cert_path, ca_key_path, output_dir };

struct argument_row {
  const char* name;
  broken_field field;
  int32_t p12_format;
  request_values values;
  std::string expected_message;
};

// Field indexes run 0 server, 1 company, 2 ico, 3 department, 4 address, 5 email. Only the pointer
// is stored, so the text must outlive the row that holds it.
request_values with_field(int index, const char* text) {
  request_values values;
  const char** fields[] = {&values.server,     &values.company, &values.ico,
                           &values.department, &values.address, &values.email};
  *fields[index] = text;
  return values;
}

// The argument checks run before any file is read: the CA files are removed, so a run that got
// past them would fail at the CA certificate instead.
class ArgumentCheckTest : public IssuanceTest {
 protected:
  void SetUp() override {
    fs::remove(folder_.path() / "cacert.dll");
    fs::remove(folder_.path() / "cakey.dll");
  }

  // Builds params from the fixture's paths and output folder, then nulls at most one field. The
  // data strings always come from values, whatever field is broken.
  int issue_with(broken_field field, int32_t p12_format, const request_values& values) {
    generator_params request{ca_cert_path_.c_str(), ca_key_path_.c_str(), nullptr,
                             output_dir_.c_str(), p12_format};
    switch (field) {
      case broken_field::ca_cert_path:
        request.ca_cert_path = nullptr;
        break;
      case broken_field::ca_key_path:
        request.ca_key_path = nullptr;
        break;
      case broken_field::output_dir:
        request.output_dir = nullptr;
        break;
      default:
        break;
    }
    return generate_certificate_ex(field == broken_field::request ? nullptr : &request,
                                   values.server, values.company, values.ico, values.department,
                                   values.address, values.email, message_, details_, out_path_);
  }
};

TEST_F(ArgumentCheckTest, RefusesBadArgumentsInOrderBeforeAnyFileIsRead) {
  const std::string missing_ca =
      with_detail(CP1250("Načtení certifikátu certifikační autority"), "No such file or directory");
  std::vector<argument_row> rows = {
      {"no request", broken_field::request, /*p12_format=*/0, /*values=*/{},
       /*expected_message=*/bad_parameters()},
      {"no CA certificate path", broken_field::ca_cert_path, 0, {}, bad_parameters()},
      {"no CA key path", broken_field::ca_key_path, 0, {}, bad_parameters()},
      {"no output folder", broken_field::output_dir, 0, {}, bad_parameters()},
      {"format 2", broken_field::none, 2, {}, CP1250("Neplatný formát PKCS#12")},
      {"format -1", broken_field::none, -1, {}, CP1250("Neplatný formát PKCS#12")},
      // Missing data is checked before the format, the format before the characters.
      {"null e-mail and format 2", broken_field::none, 2, with_field(5, nullptr), bad_parameters()},
      {"format 2 and e-acute", broken_field::none, 2, with_field(3, "R\xE9kl"),
       CP1250("Neplatný formát PKCS#12")},
      {"e-acute in the department", broken_field::none, 0, with_field(3, "R\xE9kl"), non_ascii()},
      {"0x80 at the end of the e-mail", broken_field::none, 0, with_field(5, "a@b.cz\x80"),
       non_ascii()},
      // Characters that would steer the output path go no further than the check.
      {"slash in the department is no file name", broken_field::none, 0, with_field(3, "R/D"),
       missing_ca},
      // An empty e-mail passes here; the subject refuses it later.
      {"empty e-mail", broken_field::none, 0, with_field(5, ""), missing_ca},
  };
  // Adds two rows for each of the six data fields, twelve in all: a null string and a 0xFF byte.
  for (int index = 0; index < 6; ++index) {
    rows.push_back(
        {"null data string", broken_field::none, 0, with_field(index, nullptr), bad_parameters()});
    rows.push_back({"byte 0xFF in a data string", broken_field::none, 0,
                    with_field(index, "x\xFFy"), non_ascii()});
  }
  // sizeof counts the terminator, so the loop below visits the 9 characters and fills 18 texts.
  static const char kForbidden[] = "\\/:*?\"<>|";
  // Static so that the c_str pointers kept by the rows stay valid after this loop ends. For
  // example, i = 1 gives "AC/ME" and "1234/".
  static std::string forbidden_texts[2 * (sizeof kForbidden - 1)];
  for (std::size_t i = 0; i + 1 < sizeof kForbidden; ++i) {
    forbidden_texts[2 * i] = std::string("AC") + kForbidden[i] + "ME";
    forbidden_texts[2 * i + 1] = std::string("1234") + kForbidden[i];
    rows.push_back({"forbidden character in the company", broken_field::none, 0,
                    with_field(1, forbidden_texts[2 * i].c_str()), bad_parameters()});
    rows.push_back({"forbidden character in the ICO", broken_field::none, 0,
                    with_field(2, forbidden_texts[2 * i + 1].c_str()), bad_parameters()});
  }

  // Control characters: a file name that Windows would refuse only at the write, after the key.
  static const std::string control_texts[] = {std::string("AC\x01ME"), "ACME\t",
                                              std::string("1234\x1f"), "12\n34"};
  rows.push_back({"0x01 in the company", broken_field::none, 0,
                  with_field(1, control_texts[0].c_str()), bad_parameters()});
  rows.push_back({"tab in the company", broken_field::none, 0,
                  with_field(1, control_texts[1].c_str()), bad_parameters()});
  rows.push_back({"0x1F in the ICO", broken_field::none, 0, with_field(2, control_texts[2].c_str()),
                  bad_parameters()});
  rows.push_back({"line end in the ICO", broken_field::none, 0,
                  with_field(2, control_texts[3].c_str()), bad_parameters()});

  for (const argument_row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " / " +
                 (row.values.company != nullptr ? row.values.company : "-") + " / " +
                 (row.values.ico != nullptr ? row.values.ico : "-"));
    // Filling the whole buffer with 'X' makes password_is_wiped prove that this run cleared it,
    // not an earlier one.
    std::fill(std::begin(p12_password), std::end(p12_password), 'X');
    EXPECT_EQ(issue_with(row.field, row.p12_format, row.values), 0);
    EXPECT_EQ(message(), row.expected_message);
    EXPECT_NE(details().find("Krok: "), std::string::npos);
    EXPECT_STREQ(out_path_, L"");
    EXPECT_TRUE(password_is_wiped());
    // No row gets as far as creating the folder, even rows whose CA files are missing.
    EXPECT_FALSE(fs::exists(output_folder()));
  }
}

// Several issuances: the suite name leaves them out of memcheck (tests/CMakeLists.txt).
class ErrorQueueMultiIssuanceTest : public IssuanceTest {};

TEST_F(ErrorQueueMultiIssuanceTest, DetailsHoldOnlyThisRunsErrorsAndTheQueueIsEmptyAfterEveryRun) {
  // Puts a stale entry on the thread's error queue before the run. The details must not report it,
  // and the run must leave the queue empty.
  ERR_raise_data(ERR_LIB_USER, 77, "%s", "left over from before the run");
  // The third argument makes the run fail while OpenSSL decrypts, so OpenSSL's own error lines
  // must reach the details.
  EXPECT_EQ(issue({}, P12_FORMAT_AES256, "Wr0ngPassphrase0123456789abcdefg"), 0);
  EXPECT_EQ(details().find("left over from before the run"), std::string::npos) << details();
  // The library's own lines of this failure are there. A wrong key usually breaks the padding;
  // about one time in 256 the padding looks right and the decrypted bytes fail to decode.
  EXPECT_TRUE(details().find("cipherfinal error") != std::string::npos ||
              details().find("PKCS12_item_decrypt_d2i_ex:decode error") != std::string::npos)
      << details();
  EXPECT_EQ(ERR_peek_error(), 0u);

  ERR_raise_data(ERR_LIB_USER, 77, "%s", "left over again");
  // A success after a stale entry must also empty the queue and still leave the details empty.
  EXPECT_EQ(issue(), 1) << message();
  EXPECT_EQ(ERR_peek_error(), 0u);
  EXPECT_STREQ(details_, "");
}

// Several issuances: the suite name leaves them out of memcheck (tests/CMakeLists.txt).
class PasswordMultiIssuanceTest : public IssuanceTest {};

// Accepts exactly 12 characters from a 31-character alphabet that leaves out i, l, o, 0 and 1.
bool is_password(const char* text) {
  static const std::string kAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";
  const std::string password(text);
  if (password.size() != 12) {
    return false;
  }
  for (const char c : password) {
    if (kAlphabet.find(c) == std::string::npos) {
      return false;
    }
  }
  return true;
}

// Returns false both when the DER does not parse and when the MAC does not verify. Length -1 tells
// OpenSSL that the password is NUL-terminated.
bool opens_p12(const fs::path& path, const char* password) {
  const std::string der = read_file(path);
  // d2i_PKCS12 moves the pointer it is given, so a copy of der.data() is passed.
  const auto* data = reinterpret_cast<const unsigned char*>(der.data());
  PKCS12* p12 = d2i_PKCS12(nullptr, &data, static_cast<long>(der.size()));
  const bool opens = p12 != nullptr && PKCS12_verify_mac(p12, password, -1) == 1;
  PKCS12_free(p12);
  return opens;
}

TEST_F(PasswordMultiIssuanceTest, TwoRunsLeaveTheSecondPasswordAndEachFileOpensWithItsOwn) {
  // Pins the commit time, so the backup of the first run's .p12 gets the suffix 1767225600.
  const fixed_clock clock(1767225600);
  ASSERT_EQ(issue(), 1) << message();
  ASSERT_TRUE(is_password(p12_password));
  // The buffer ends with a terminator straight after the 12 password characters.
  EXPECT_EQ(p12_password[12], '\0');
  const std::string first = p12_password;

  ASSERT_EQ(issue({}, P12_FORMAT_3DES), 1) << message();
  ASSERT_TRUE(is_password(p12_password));
  const std::string second = p12_password;
  EXPECT_NE(first, second);
  // The final .p12 now holds the second run's package, so only the second password opens it.
  EXPECT_TRUE(opens_p12(final_p12(), second.c_str()));
  EXPECT_FALSE(opens_p12(final_p12(), first.c_str()));
  // The second run moved the first run's .p12 to this name: the final name plus the pinned
  // seconds.
  const fs::path backup = output_folder() / "TxlaneACME12345678.p12.1767225600";
  EXPECT_TRUE(opens_p12(backup, first.c_str()));
}

TEST_F(PasswordMultiIssuanceTest, FailedRunAfterASuccessZeroesAllThirteenBytes) {
  ASSERT_EQ(issue(), 1) << message();
  ASSERT_TRUE(is_password(p12_password));
  request_values values;
  // An empty e-mail passes the argument checks and is refused later, when the subject is built.
  values.email = "";
  EXPECT_EQ(issue(values), 0);
  EXPECT_EQ(message(), with_detail(CP1250("Neplatný údaj v poli e-mail (např. příliš dlouhý)"),
                                   "string too short"));
  // The password from the earlier success must be gone from all 13 bytes, terminator included, not
  // left in the buffer.
  EXPECT_TRUE(password_is_wiped());
  EXPECT_STREQ(out_path_, L"");
}

}  // namespace
