// Where the register lives, found as issuance finds its files.
#include <string>

#include "engine/generator.h"
#include "platform/platform.h"
#include "register/register.h"

// Asks issuance's own resolver for its parameters, so the register sees the same output folder and
// CA certificate path that issuance would use; a zero result fails the call and leaves both
// outputs untouched.
bool default_register_location(std::wstring* out_output_folder, std::wstring* out_ca_folder) {
  generator_params params{};
  platform_path ca_cert_path;
  platform_path ca_key_path;
  platform_path output_folder;
  if (resolve_generator_params(&params, ca_cert_path, ca_key_path, output_folder) == 0) {
    return false;
  }
  // The CA files lie where issuance finds them: the folder of cacert.dll.
  const std::wstring ca_cert = ca_cert_path;
  // The CA folder is the certificate path cut at its last separator, e.g. "C:\Prog\cacert.dll"
  // gives "C:\Prog"; a path without a separator fails.
  const std::size_t separator = ca_cert.rfind(PLATFORM_PATH_SEPARATOR);
  if (separator == std::wstring::npos) {
    return false;
  }
  *out_output_folder = output_folder;
  *out_ca_folder = ca_cert.substr(0, separator);
  return true;
}

// Takes the folder of the running executable, cut the same way at the last separator, without
// resolving any output folder.
bool default_ca_folder(std::wstring* out_ca_folder) {
  platform_path program;
  if (!platform_executable_path(program, PLATFORM_PATH_SIZE)) {
    return false;
  }
  const std::wstring path = program;
  const std::size_t separator = path.rfind(PLATFORM_PATH_SEPARATOR);
  if (separator == std::wstring::npos) {
    return false;
  }
  *out_ca_folder = path.substr(0, separator);
  return true;
}
