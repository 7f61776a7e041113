// One issuance per fuzz input, in a scratch folder in RAM that holds the CA files, with the checks
// that every run must pass whatever the input: terminated error texts, no secret in them, the
// password wiped after a failure, no temporary or partial file left behind. The customer's key
// pair is made once and handed to every run through the engine's test seam, so that the runs
// spend their time on the CA files, the signing and the package rather than on key generation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

#include <openssl/evp.h>

class issuance_harness {
 public:
  // Copies the fixture CA pair (cacert.dll, cakey.dll, cakey.pass) into a fresh scratch folder
  // and makes the key pair that every run uses.
  issuance_harness();
  ~issuance_harness();
  issuance_harness(const issuance_harness&) = delete;
  issuance_harness& operator=(const issuance_harness&) = delete;

  // Replaces one file of the scratch folder.
  void write_file(const char* name, const uint8_t* data, std::size_t size) const;

  // Restores one file from the fixture pair.
  void restore_fixture(const char* name) const;

  // Runs generate_certificate_ex and checks the outcome; aborts on any violation. A failure must
  // begin with one of `allowed_steps` (Windows-1250 step texts). Leaves the output folder empty.
  void issue(std::initializer_list<const char*> allowed_steps) const;

 private:
  std::filesystem::path folder_;
  std::string passphrase_;
  EVP_PKEY* key_pair_;
};

// A fresh folder of the fuzz target's own, in RAM where the system has /dev/shm.
std::filesystem::path make_scratch_folder();

// Prints what was violated and aborts, so that libFuzzer keeps the input as a finding.
[[noreturn]] void fuzz_violation(const std::string& what);
