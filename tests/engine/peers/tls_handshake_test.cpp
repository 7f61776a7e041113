// A real mutual-TLS handshake on the loopback interface with the issued client certificate.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/engine/peers/peer_process.h"
#include "tests/support/issuance_fixture.h"

namespace {

namespace fs = std::filesystem;

// Seconds any peer process may live.
constexpr int PEER_TIME_LIMIT = 10;

class TlsHandshakeTest : public IssuanceTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(issue(), 1) << message();
    const auto now = static_cast<int64_t>(std::time(nullptr));
    const test_ca ca = make_test_ca(now - ONE_DAY, now + 5 * ONE_YEAR);
    const x509_ptr server = issue_server_certificate(ca, shared_rsa_key("tls server"), "localhost",
                                                     now - ONE_DAY, now + ONE_YEAR);
    write_file(peers_ / "server.pem", pem_certificate(server.get()));
    write_file(peers_ / "server.key", pem_private_key(shared_rsa_key("tls server")));
    fs::copy_file(folder_.path() / "cacert.dll", peers_ / "ca.pem");
    const test_ca other = make_test_ca(now - ONE_DAY, now + ONE_YEAR, "other ca", "Other CA");
    write_file(peers_ / "other-ca.pem", pem_certificate(other.certificate.get()));

    // The client key as another program reads it out of the .p12 with the shown password.
    const command_result key =
        run_command("openssl pkcs12 -nocerts -noenc -in " + quoted(final_p12()) + " -passin pass:" +
                    std::string(p12_password) + " -out " + quoted(peers_ / "client.key"));
    ASSERT_EQ(key.exit_code, 0) << key.output;
  }

  // One connection: a server that demands a client certificate from `trusted_ca`, and the
  // client with the issued certificate asking for one page. The client's output.
  std::string connect(const fs::path& trusted_ca, std::string* out_server_log) {
    const int port = free_local_port();
    EXPECT_GT(port, 0);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const fs::path server_log = peers_ / ("server-" + std::to_string(port) + ".log");
    const std::string limit = "timeout " + std::to_string(PEER_TIME_LIMIT) + " ";
    run_command(
        limit + "openssl s_server -accept " + address + " -cert " + quoted(peers_ / "server.pem") +
        " -key " + quoted(peers_ / "server.key") + " -CAfile " + quoted(trusted_ca) +
        " -Verify 1 -verify_return_error -www -naccept 1 > " + quoted(server_log) + " 2>&1 &");
    EXPECT_TRUE(wait_for_text(server_log, "ACCEPT", PEER_TIME_LIMIT));
    const command_result client = run_command(
        "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | " + limit + "openssl s_client -connect " + address +
        " -cert " + quoted(final_pem()) + " -key " + quoted(peers_ / "client.key") + " -CAfile " +
        quoted(peers_ / "ca.pem") + " -verify_return_error -ign_eof");
    wait_for_text(server_log, "server accepts that finished", 2);
    *out_server_log = read_file(server_log);
    return client.output;
  }

  fs::path peers_ = folder_.path();
};

TEST_F(TlsHandshakeTest, ServerTrustingTheCaAcceptsTheIssuedClientCertificate) {
  std::string server_log;
  const std::string client = connect(peers_ / "ca.pem", &server_log);
  EXPECT_NE(client.find("Verify return code: 0 (ok)"), std::string::npos) << client;
  EXPECT_NE(client.find("HTTP/1.0 200 ok"), std::string::npos) << client;
  // The page describes the client certificate the server verified.
  const std::size_t client_certificate = client.find("Client certificate");
  ASSERT_NE(client_certificate, std::string::npos) << client;
  EXPECT_NE(client.find("CN=server.example.cz", client_certificate), std::string::npos);
  EXPECT_NE(server_log.find("CN = server.example.cz"), std::string::npos) << server_log;
  EXPECT_EQ(count_of(server_log, "verify return:1"), 2) << server_log;
  EXPECT_NE(server_log.find("1 server accepts that finished"), std::string::npos) << server_log;
}

TEST_F(TlsHandshakeTest, ServerTrustingAnotherCaRefusesIt) {
  std::string server_log;
  const std::string client = connect(peers_ / "other-ca.pem", &server_log);
  EXPECT_EQ(client.find("HTTP/1.0 200 ok"), std::string::npos) << client;
  EXPECT_EQ(client.find("Client certificate"), std::string::npos) << client;
  EXPECT_EQ(server_log.find("1 server accepts that finished"), std::string::npos) << server_log;
}

}  // namespace
