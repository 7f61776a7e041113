// Issues one certificate into "Norvik Textlane" under the current folder, signed by a test CA
// installed there, and prints the password, so that a peer on the build machine can open the
// files the Windows build wrote. Usage: issue_into_folder FORMAT [existing-ca] (FORMAT 0 AES-256,
// 1 3DES; with existing-ca the CA files already in the folder are used as they are)
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "diag/gen_error.h"
#include "engine/generator.h"
#include "platform/platform.h"
#include "tests/support/test_ca.h"

int main(int argc, char** argv) {
  const bool existing_ca = argc == 3 && std::string(argv[2]) == "existing-ca";
  if (argc != 2 && !existing_ca) {
    std::fprintf(stderr, "usage: issue_into_folder FORMAT [existing-ca]\n");
    return 2;
  }
  const auto format = static_cast<int32_t>(std::atoi(argv[1]));
  const std::filesystem::path folder = std::filesystem::current_path();
  const auto now = static_cast<int64_t>(std::time(nullptr));
  if (!existing_ca) {
    install_ca_files(folder, make_test_ca(now - 86400, now + 5 * 365 * 86400));
  }

  const std::wstring ca_cert = (folder / "cacert.dll").wstring();
  const std::wstring ca_key = (folder / "cakey.dll").wstring();
  const std::wstring output = (folder / "Norvik Textlane").wstring();
  const generator_params request{ca_cert.c_str(), ca_key.c_str(), nullptr, output.c_str(), format};
  char message[GEN_ERROR_MESSAGE_SIZE];
  char details[GEN_ERROR_DETAILS_SIZE];
  wchar_t out_path[PLATFORM_PATH_SIZE];
  if (generate_certificate_ex(&request, "server.example.cz", "ACME", "12345678", "Vyvoj",
                              "Dlouha 5, Praha, 110 00", "it@acme.cz", message, details,
                              out_path) != 1) {
    std::fprintf(stderr, "%s\n%s\n", message, details);
    return 1;
  }
  std::printf("%s\n", p12_password);
  return 0;
}
