// A real mutual-TLS handshake on the loopback interface with a server that loads the published
// CRL: it refuses a revoked client certificate and lets the others in.
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/engine/peers/peer_process.h"
#include "tests/register/peers/published_register.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t DAY = 86400;
constexpr int64_t YEAR = 365 * DAY;
// Seconds any peer process may live.
constexpr int PEER_TIME_LIMIT = 10;

struct connection {
  std::string client_output;
  std::string server_log;
};

class CrlHandshakeTest : public testing::Test {
 protected:
  void SetUp() override {
    const register_folder& folder = published_.folder();
    const x509_ptr server = issue_server_certificate(folder.ca(), shared_rsa_key("tls server"),
                                                     "localhost", now_ - DAY, now_ + YEAR);
    write_file(server_pem(), pem_certificate(server.get()));
    write_file(server_key(), pem_private_key(shared_rsa_key("tls server")));
  }

  fs::path server_pem() const { return published_.folder().scratch() / "server.pem"; }
  fs::path server_key() const { return published_.folder().scratch() / "server.key"; }

  // A server that demands a client certificate from our CA and checks it against the CRL in
  // `crl_form`, and a client that presents `client_certificate` and asks for one page.
  connection connect(const fs::path& client_certificate, const fs::path& crl,
                     const char* crl_form) const {
    const int port = free_local_port();
    EXPECT_GT(port, 0);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const fs::path log =
        published_.folder().scratch() / ("server-" + std::to_string(port) + ".log");
    const std::string limit = "timeout " + std::to_string(PEER_TIME_LIMIT) + " ";
    run_command(limit + "openssl s_server -accept " + address + " -cert " + quoted(server_pem()) +
                " -key " + quoted(server_key()) + " -CAfile " + quoted(published_.ca_pem()) +
                " -CRL " + quoted(crl) + " -CRLform " + crl_form +
                " -crl_check -Verify 1 -verify_return_error -www -naccept 1 > " + quoted(log) +
                " 2>&1 &");
    EXPECT_TRUE(wait_for_text(log, "ACCEPT", PEER_TIME_LIMIT));
    const command_result client = run_command(
        "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | " + limit + "openssl s_client -connect " + address +
        " -cert " + quoted(client_certificate) + " -key " + quoted(published_.client_key()) +
        " -CAfile " + quoted(published_.ca_pem()) + " -verify_return_error -ign_eof");
    wait_for_text(log, "server accepts that finished", 2);
    return {client.output, read_file(log)};
  }

  const int64_t now_ = static_cast<int64_t>(std::time(nullptr));
  const published_register published_{now_};
};

TEST_F(CrlHandshakeTest, ServerCheckingTheCrlRefusesTheRevokedAndAcceptsTheOthers) {
  struct handshake_row {
    const char* name;
    const char* serial;
    bool der;  // the CRL form the server loads
  };
  static const handshake_row kRows[] = {
      // The form Windows servers and most others load.
      {"valid", "0101", true},
      {"superseded, not revoked", "0201", true},
      {"revoked: key compromise", "0301", true},
      {"revoked backup", "0401", true},
      {"revoked, 20-octet serial", "7B1B2C3D4E5F60718293A4B5C6D7E8F901234567", true},
      // The PEM form says the same.
      {"valid, PEM CRL", "0101", false},
      {"revoked, PEM CRL", "0301", false},
  };
  for (const handshake_row& row : kRows) {
    SCOPED_TRACE(row.name);
    const register_entry& entry = register_entry_of(row.serial);
    const fs::path crl = row.der ? published_.folder().crl_der() : published_.folder().crl_pem();
    const connection seen = connect(published_.file_of(entry), crl, row.der ? "DER" : "PEM");
    const bool served = seen.client_output.find("HTTP/1.0 200 ok") != std::string::npos;
    EXPECT_EQ(served, !entry.revoked) << seen.client_output << seen.server_log;
    if (entry.revoked) {
      EXPECT_NE(seen.server_log.find("certificate revoked"), std::string::npos) << seen.server_log;
      EXPECT_EQ(seen.server_log.find("1 server accepts that finished"), std::string::npos)
          << seen.server_log;
    } else {
      // The page describes the client certificate the server checked.
      EXPECT_NE(seen.client_output.find("Client certificate"), std::string::npos)
          << seen.client_output;
      EXPECT_NE(seen.server_log.find("O = \"" + std::string(entry.company) + ", ICO: "),
                std::string::npos)
          << seen.server_log;
      EXPECT_NE(seen.server_log.find("1 server accepts that finished"), std::string::npos)
          << seen.server_log;
    }
  }
}

}  // namespace
