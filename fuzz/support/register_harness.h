// A register for the fuzz targets, in RAM: the fixture CA in ca/ as the register finds it
// (cacert.dll, cakey.dll, cakey.pass) and the output folder out/ holding one current certificate
// of ours. With the checks every run must pass whatever the input, judged by OpenSSL alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <openssl/x509.h>

#include "diag/gen_error.h"
#include "register/register.h"

// The time of every run: the fixture CA is valid then, and stays so until 2056.
constexpr int64_t FUZZ_NOW = 1767225600;  // 2026-01-01 00:00:00 UTC

// The certificate of ours that the output folder always holds.
constexpr char OUR_CERTIFICATE_FILE[] = "TxlaneOurs12345678.pem";
constexpr char OUR_CERTIFICATE_SERIAL[] = "0101";

class register_harness {
 public:
  register_harness();
  ~register_harness();
  register_harness(const register_harness&) = delete;
  register_harness& operator=(const register_harness&) = delete;

  register_location location() const { return {output_wide_.c_str(), ca_wide_.c_str()}; }
  const std::filesystem::path& output_folder() const { return output_; }
  std::filesystem::path crl_folder() const { return output_ / "CRL"; }
  X509* ca_certificate() const { return ca_certificate_; }

  // Writes a file as the input gives it.
  static void write_bytes(const std::filesystem::path& path, const uint8_t* data, std::size_t size);

  // Removes everything in the output folder but our certificate, so that the next run starts
  // from the same folder.
  void reset() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path output_;
  std::wstring output_wide_;
  std::wstring ca_wide_;
  X509* ca_certificate_;
};

// Error buffers exactly as large as the caller's, so that ASan sees any write past them.
struct fuzz_error {
  std::unique_ptr<char[]> message{new char[GEN_ERROR_MESSAGE_SIZE]()};
  std::unique_ptr<char[]> details{new char[GEN_ERROR_DETAILS_SIZE]()};
  gen_error record{message.get(), details.get()};

  // Aborts unless both texts end within their buffers.
  void check_terminated() const;
};

// The bytes as a DER CRL that our CA signed, or null. The caller frees it.
X509_CRL* crl_signed_by(const std::string& der, X509* ca_certificate);

// The first PEM certificate in the bytes when our CA signed it, or null. The caller frees it.
X509* certificate_signed_by(const std::string& pem, X509* ca_certificate);

// Whether `text` starts with the Windows-1250 text `prefix`.
bool starts_with(const char* text, const char* prefix);

std::string read_bytes(const std::filesystem::path& path);
