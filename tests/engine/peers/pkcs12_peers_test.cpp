// Independent readers open what the engine wrote: OpenSSL's command line, GnuTLS and NSS.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/engine/peers/peer_process.h"
#include "tests/support/issuance_fixture.h"

namespace {

namespace fs = std::filesystem;

struct format_row {
  const char* name;
  int32_t p12_format;
  const char* openssl_mac;
  const char* openssl_bags;  // how `openssl pkcs12 -info` names the certificate safe's cipher
  const char* openssl_key;   // and the key bag's
  const char* certtool_mac;
  const char* certtool_cipher;
};

static const format_row kFormats[] = {
    {"AES-256", P12_FORMAT_AES256, /*openssl_mac=*/"MAC: sha256, Iteration 2048",
     /*openssl_bags=*/"PKCS7 Encrypted data: PBES2, PBKDF2, AES-256-CBC, Iteration 2048",
     /*openssl_key=*/"Shrouded Keybag: PBES2, PBKDF2, AES-256-CBC, Iteration 2048",
     /*certtool_mac=*/"MAC: SHA256", /*certtool_cipher=*/"Cipher: AES-256-CBC"},
    {"3DES", P12_FORMAT_3DES, "MAC: sha1, Iteration 2048",
     "PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048",
     "Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048", "MAC: SHA1",
     "Cipher: 3DES-CBC"},
};

// One issuance per format for the whole suite, with the password each run showed.
struct issued_pair {
  std::unique_ptr<issuance_scene> scene;
  int result = 0;
  std::string password;
};

class Pkcs12PeerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int i = 0; i < 2; ++i) {
      issued_[i].scene = issuance_scene::make();
      issued_[i].result = issued_[i].scene->issue({}, kFormats[i].p12_format);
      issued_[i].password = p12_password;
    }
  }
  static void TearDownTestSuite() {
    for (issued_pair& pair : issued_) {
      pair.scene.reset();
    }
  }
  void SetUp() override {
    for (const issued_pair& pair : issued_) {
      ASSERT_EQ(pair.result, 1) << pair.scene->message();
    }
  }

  static issued_pair issued_[2];
};

issued_pair Pkcs12PeerTest::issued_[2];

std::string first_certificate_block(const std::string& text) {
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::string end = "-----END CERTIFICATE-----\n";
  const std::size_t from = text.find(begin);
  const std::size_t to = text.find(end, from);
  return from == std::string::npos || to == std::string::npos
             ? ""
             : text.substr(from, to + end.size() - from);
}

TEST_F(Pkcs12PeerTest, OpensslReadsBagsMacAndContents) {
  for (int i = 0; i < 2; ++i) {
    const format_row& row = kFormats[i];
    SCOPED_TRACE(row.name);
    const issuance_scene& scene = *issued_[i].scene;
    const std::string pass = " -passin pass:" + issued_[i].password;
    const command_result info =
        run_command("openssl pkcs12 -info -noenc -in " + quoted(scene.final_p12()) + pass);
    ASSERT_EQ(info.exit_code, 0) << info.output;
    EXPECT_NE(info.output.find(row.openssl_mac), std::string::npos) << info.output;
    EXPECT_NE(info.output.find(row.openssl_bags), std::string::npos) << info.output;
    EXPECT_NE(info.output.find(row.openssl_key), std::string::npos) << info.output;
    // The key's bag and the certificate's bag carry the name; the CA certificate's does not.
    EXPECT_EQ(count_of(info.output, "friendlyName: Norvik Textlane"), 2) << info.output;
    EXPECT_EQ(count_of(info.output, "-----BEGIN CERTIFICATE-----"), 2);
    EXPECT_EQ(count_of(info.output, "-----BEGIN PRIVATE KEY-----"), 1);
    EXPECT_NE(info.output.find("subject=C = CZ, O = Quillon Tests, CN = Quillon Test CA"),
              std::string::npos);

    // The .pem is exactly the client certificate of the .p12.
    const command_result client =
        run_command("openssl pkcs12 -clcerts -nokeys -in " + quoted(scene.final_p12()) + pass);
    ASSERT_EQ(client.exit_code, 0) << client.output;
    const std::string pem = read_file(scene.final_pem());
    EXPECT_EQ(count_of(pem, "-----BEGIN"), 1);
    EXPECT_EQ(first_certificate_block(client.output), pem);

    const command_result wrong =
        run_command("openssl pkcs12 -info -noenc -in " + quoted(scene.final_p12()) +
                    " -passin pass:abcdefghjkmn");
    EXPECT_NE(wrong.exit_code, 0);
  }
}

TEST_F(Pkcs12PeerTest, GnutlsReadsBothBagsAndTheMac) {
  for (int i = 0; i < 2; ++i) {
    const format_row& row = kFormats[i];
    SCOPED_TRACE(row.name);
    const command_result info =
        run_command("certtool --p12-info --inder --password=" + issued_[i].password + " --infile " +
                    quoted(issued_[i].scene->final_p12()));
    ASSERT_EQ(info.exit_code, 0) << info.output;
    EXPECT_NE(info.output.find(row.certtool_mac), std::string::npos) << info.output;
    EXPECT_EQ(count_of(info.output, row.certtool_cipher), 2) << info.output;
    // MAC, certificate safe and key bag.
    EXPECT_EQ(count_of(info.output, "Iteration count: 2048"), 3) << info.output;
    EXPECT_EQ(count_of(info.output, "Friendly name: Norvik Textlane"), 2) << info.output;
    EXPECT_EQ(count_of(info.output, "Type: Certificate"), 2) << info.output;
    EXPECT_EQ(count_of(info.output, "Type: PKCS #8 Encrypted key"), 1) << info.output;
  }
}

TEST_F(Pkcs12PeerTest, NssImportsKeyAndCertificateUnderTheFriendlyName) {
  for (int i = 0; i < 2; ++i) {
    const format_row& row = kFormats[i];
    SCOPED_TRACE(row.name);
    scratch_folder database;
    const std::string db = " -d sql:" + quoted(database.path());
    const command_result created = run_command("certutil -N --empty-password" + db);
    ASSERT_EQ(created.exit_code, 0) << created.output;
    const command_result imported =
        run_command("pk12util -i " + quoted(issued_[i].scene->final_p12()) + db + " -W " +
                    issued_[i].password + " -K ''");
    ASSERT_EQ(imported.exit_code, 0) << imported.output;
    EXPECT_NE(imported.output.find("PKCS12 IMPORT SUCCESSFUL"), std::string::npos);

    const command_result listed = run_command("certutil -L" + db);
    ASSERT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_NE(listed.output.find("Norvik Textlane"), std::string::npos) << listed.output;
    const command_result exported = run_command("certutil -L -a -n 'Norvik Textlane'" + db);
    ASSERT_EQ(exported.exit_code, 0) << exported.output;
    const std::string pem = read_file(issued_[i].scene->final_pem());
    std::string exported_pem = first_certificate_block(exported.output);
    // NSS writes CR LF line ends.
    exported_pem.erase(std::remove(exported_pem.begin(), exported_pem.end(), '\r'),
                       exported_pem.end());
    EXPECT_EQ(exported_pem, pem);
    const command_result keys = run_command("certutil -K" + db);
    EXPECT_NE(keys.output.find("Norvik Textlane"), std::string::npos) << keys.output;

    scratch_folder refusing;
    const std::string refusing_db = " -d sql:" + quoted(refusing.path());
    ASSERT_EQ(run_command("certutil -N --empty-password" + refusing_db).exit_code, 0);
    const command_result wrong =
        run_command("pk12util -i " + quoted(issued_[i].scene->final_p12()) + refusing_db +
                    " -W abcdefghjkmn -K ''");
    EXPECT_NE(wrong.exit_code, 0) << wrong.output;
  }
}

}  // namespace
