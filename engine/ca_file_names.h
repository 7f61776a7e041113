// The names of the CA's files beside the executable, for every piece that finds, writes or names
// them: wide for paths, narrow for texts and for tools that build a CA folder. The deployment
// ships them under these names, so each is spelled once here and both forms must agree.
#pragma once

#include <cstddef>

// The CA certificate and its encrypted key.
constexpr wchar_t CA_CERT_FILE_NAME[] = L"cacert.dll";
constexpr char CA_CERT_FILE_NAME_NARROW[] = "cacert.dll";
constexpr wchar_t CA_KEY_FILE_NAME[] = L"cakey.dll";
constexpr char CA_KEY_FILE_NAME_NARROW[] = "cakey.dll";

// The key's passphrase beside the key, plain or protected by the system.
constexpr wchar_t CA_PASSPHRASE_FILE_NAME[] = L"cakey.pass";
constexpr char CA_PASSPHRASE_FILE_NAME_NARROW[] = "cakey.pass";

// True when the two forms spell the same ASCII name.
template <std::size_t N>
constexpr bool same_file_name(const wchar_t (&wide)[N], const char (&narrow)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (wide[i] != static_cast<wchar_t>(narrow[i])) {
      return false;
    }
  }
  return true;
}
static_assert(same_file_name(CA_CERT_FILE_NAME, CA_CERT_FILE_NAME_NARROW));
static_assert(same_file_name(CA_KEY_FILE_NAME, CA_KEY_FILE_NAME_NARROW));
static_assert(same_file_name(CA_PASSPHRASE_FILE_NAME, CA_PASSPHRASE_FILE_NAME_NARROW));
