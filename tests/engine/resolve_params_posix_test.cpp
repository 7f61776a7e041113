// Native only: the Documents folder comes from HOME and the XDG user-dirs file, set per case.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/generator.h"
#include "platform/platform.h"
#include "tests/support/scoped_environment_posix.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;

// One case of where the Documents folder comes from; a relative expectation is joined to HOME,
// while one starting with '/' is taken as it stands (see the check on `documents` below).
struct documents_row {
  const char* name;
  const char* user_dirs;  // contents of user-dirs.dirs, null: no such file
  const char* documents;  // expected Documents folder below HOME, or an absolute path
};

// A missing file, a relative value or a file without XDG_DOCUMENTS_DIR each fall back to
// HOME/Documents; "$HOME/Dokumenty" resolves to HOME/Dokumenty, and "/srv/papers" is kept whole.
static const documents_row kRows[] = {
    {"no user-dirs.dirs", /*user_dirs=*/nullptr, /*documents=*/"Documents"},
    {"documents under HOME",
     "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Plocha\"\n"
     "XDG_DOCUMENTS_DIR=\"$HOME/Dokumenty\"\n",
     "Dokumenty"},
    {"absolute documents folder", "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", "/srv/papers"},
    {"relative value is not trusted", "XDG_DOCUMENTS_DIR=\"papers\"\n", "Documents"},
    {"file without the key", "XDG_MUSIC_DIR=\"$HOME/Hudba\"\n", "Documents"},
};

TEST(ResolveGeneratorParams, FillsTheCaPathsBesideTheExecutableAndTheOutputUnderDocuments) {
  // The CA files are expected beside the running test binary, whose path the Linux /proc/self/exe
  // link gives.
  const fs::path executable_folder = fs::read_symlink("/proc/self/exe").parent_path();
  for (const documents_row& row : kRows) {
    SCOPED_TRACE(row.name);
    scratch_folder home;
    const scoped_variable home_variable("HOME", home.path().string());
    // XDG_CONFIG_HOME points into the scratch HOME even when no config folder is made, so the
    // user's real user-dirs.dirs never decides a row.
    const scoped_variable config_variable("XDG_CONFIG_HOME", (home.path() / "config").string());
    if (row.user_dirs != nullptr) {
      fs::create_directory(home.path() / "config");
      write_file(home.path() / "config" / "user-dirs.dirs", row.user_dirs);
    }
    generator_params params{};
    // Stale values that resolving must replace: the format becomes AES-256 and the passphrase
    // null.
    params.p12_format = 7;
    params.ca_key_passphrase = "stale";
    wchar_t ca_cert[PLATFORM_PATH_SIZE];
    wchar_t ca_key[PLATFORM_PATH_SIZE];
    wchar_t output[PLATFORM_PATH_SIZE];
    ASSERT_NE(resolve_generator_params(&params, ca_cert, ca_key, output), 0);
    // These compare pointers: the request points into the caller's three buffers rather than at
    // copies.
    EXPECT_EQ(params.ca_cert_path, ca_cert);
    EXPECT_EQ(params.ca_key_path, ca_key);
    EXPECT_EQ(params.output_dir, output);
    EXPECT_EQ(params.ca_key_passphrase, nullptr);
    EXPECT_EQ(params.p12_format, P12_FORMAT_AES256);
    EXPECT_EQ(fs::path(ca_cert), executable_folder / "cacert.dll");
    EXPECT_EQ(fs::path(ca_key), executable_folder / "cakey.dll");
    // The expected Documents path is the row's absolute path, or the row's name joined to the
    // scratch HOME.
    const fs::path documents =
        row.documents[0] == '/' ? fs::path(row.documents) : home.path() / row.documents;
    EXPECT_EQ(fs::path(output), documents / "Norvik Textlane");
    // Resolving creates nothing.
    EXPECT_FALSE(fs::exists(documents / "Norvik Textlane"));
  }
}

TEST(ResolveGeneratorParams, AnOutputPathBeyond259CharactersLeavesTheRequestZeroed) {
  const std::string long_home = "/" + std::string(230, 'h');
  const scoped_variable home_variable("HOME", long_home);
  const scoped_variable config_variable("XDG_CONFIG_HOME", long_home + "/config");
  generator_params params{};
  params.p12_format = 7;
  params.ca_key_passphrase = "stale";
  wchar_t ca_cert[PLATFORM_PATH_SIZE];
  wchar_t ca_key[PLATFORM_PATH_SIZE];
  wchar_t output[PLATFORM_PATH_SIZE];
  // "/hhh…/Documents/Norvik Textlane" has 231 + 10 + 16 = 257 characters: it still fits.
  ASSERT_NE(resolve_generator_params(&params, ca_cert, ca_key, output), 0);
  EXPECT_EQ(std::wstring(output).size(), 257u);

  // "/" plus 233 letters, then "/Documents/Norvik Textlane", gives 234 + 26 = 260 characters, one
  // past 259.
  const std::string longer_home = "/" + std::string(233, 'h');
  // This second variable overrides HOME while the first is still in scope; XDG_CONFIG_HOME keeps
  // its earlier value.
  const scoped_variable longer_variable("HOME", longer_home);
  EXPECT_EQ(resolve_generator_params(&params, ca_cert, ca_key, output), 0);
  // On failure every field is zeroed, even the format that the successful call above set to
  // AES-256.
  EXPECT_EQ(params.ca_cert_path, nullptr);
  EXPECT_EQ(params.ca_key_path, nullptr);
  EXPECT_EQ(params.ca_key_passphrase, nullptr);
  EXPECT_EQ(params.output_dir, nullptr);
  EXPECT_EQ(params.p12_format, 0);
}

}  // namespace
