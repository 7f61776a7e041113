// The issuance engine: one request in, a committed .p12 and .pem out, or one recorded failure.
#pragma once

#include <cstddef>
#include <cstdint>

// 12 password characters and a terminator.
constexpr std::size_t P12_PASSWORD_SIZE = 13;

// The password of the last successful run; all zeros after a failed run.
extern char p12_password[P12_PASSWORD_SIZE];

constexpr int32_t P12_FORMAT_AES256 = 0;
constexpr int32_t P12_FORMAT_3DES = 1;

// The request. It owns none of its strings.
struct generator_params {
  const wchar_t* ca_cert_path;
  const wchar_t* ca_key_path;
  const char* ca_key_passphrase;  // null: the deployment setting in cakey.pass beside the CA key
  const wchar_t* output_dir;
  int32_t p12_format;  // P12_FORMAT_AES256 or P12_FORMAT_3DES
};

// Points the request at the CA files beside the executable and the output folder under
// Documents, in three caller buffers of PLATFORM_PATH_SIZE units. Non-zero on success; on
// failure the request is all zero.
int resolve_generator_params(generator_params* out_params, wchar_t* ca_cert_path,
                             wchar_t* ca_key_path, wchar_t* output_dir);

// Issues one certificate. Returns 1 with the .p12 path in `out_path` and the password in
// p12_password, or 0 with the failure in `message` (GEN_ERROR_MESSAGE_SIZE bytes) and `details`
// (GEN_ERROR_DETAILS_SIZE bytes). The six data strings must be 7-bit ASCII.
int generate_certificate_ex(const generator_params* request, const char* server,
                            const char* company, const char* ico, const char* department,
                            const char* address, const char* email, char* message, char* details,
                            wchar_t* out_path);
