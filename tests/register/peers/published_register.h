// A register folder as an operator has it after some use, for the programs that read what the
// register publishes: current certificates, renewals whose predecessors are still valid, and
// revocations with each reason code, all published on the folder's CRL. Certificates and CRL are
// current at the real time, since the peers check them against their own clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "register/register.h"
#include "tests/support/register_folder.h"

struct register_entry {
  const char* name;
  const char* company;
  const char* serial;  // as the certificate carries it, uppercase hex of whole octets
  bool backup;         // an earlier certificate of its customer, under a backup name
  bool revoked;
  revocation_reason reason;
  const char* reason_text;  // as `openssl crl -text` prints it; null: no reason code
};

// Every certificate of the folder, each row a case of its own.
const std::vector<register_entry>& register_entries();

// The entry of that serial; throws when there is none.
const register_entry& register_entry_of(const std::string& serial);

class published_register {
 public:
  // Issues every entry's certificate and revokes those marked, one publication each.
  explicit published_register(int64_t now);

  const register_folder& folder() const { return folder_; }
  std::filesystem::path file_of(const register_entry& entry) const;
  std::filesystem::path ca_pem() const { return folder_.ca_folder() / "cacert.dll"; }
  std::filesystem::path ca_der() const { return folder_.scratch() / "ca.der"; }
  // A CA of the same name as ours with another key: only a signature check tells them apart.
  std::filesystem::path impostor_ca_pem() const { return folder_.scratch() / "impostor-ca.pem"; }
  std::filesystem::path impostor_ca_der() const { return folder_.scratch() / "impostor-ca.der"; }
  // The key of every client certificate, for a client that presents one.
  std::filesystem::path client_key() const { return folder_.scratch() / "client.key"; }

 private:
  int64_t now_;
  register_folder folder_;
};

// The certificate as DER.
std::string der_certificate(X509* certificate);
