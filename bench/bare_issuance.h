// The work of one issuance outside key generation, done bare, with no engine around it: the floor
// that the engine's time outside key generation is held to. Same CA files, same certificate, same
// PKCS#12 protection and iterations, the same two files and flushes; none of the engine's checks,
// locks, temporary names or renames.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <openssl/evp.h>

struct bare_issuance_request {
  std::filesystem::path ca_cert;
  std::filesystem::path ca_key;
  std::filesystem::path ca_passphrase;  // cakey.pass: the passphrase, then at most a line end
  std::vector<std::pair<std::string, std::string>> subject;  // attribute, value
  std::string extensions;                                    // openssl extension-file text
  EVP_PKEY* key_pair;  // made once: key generation is timed elsewhere
  int pbe_nid;         // the key bag's and the certificate safe's cipher
  const EVP_MD* mac_digest;
  std::filesystem::path output_folder;  // must exist, on the disk the engine writes to
};

// Milliseconds per step of one bare issuance.
struct bare_issuance_times {
  double ca_loading;       // read cacert.dll, cakey.dll and cakey.pass; decrypt the key
  double certificate;      // build and sign the certificate
  double pkcs12_creation;  // PKCS#12 with its MAC, serialised; the certificate's PEM
  double pkcs12_parse;     // the serialised PKCS#12 opened with its password
  double files;            // write and flush the .p12 and the .pem, flush the folder
  double whole;
  std::size_t p12_len;
  std::size_t pem_len;
};

// Times one bare issuance; the two files it writes are removed afterwards, outside the timing.
// Throws std::runtime_error when a step fails.
bare_issuance_times time_bare_issuance(const bare_issuance_request& request);
