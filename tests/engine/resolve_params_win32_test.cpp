// Windows only: the CA files beside the executable and the output folder under Documents, as the
// system itself reports both.
#include <windows.h>

#include <filesystem>
#include <shlobj.h>
#include <string>

#include <gtest/gtest.h>

#include "engine/generator.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

TEST(ResolveGeneratorParams, UsesTheExecutableFolderAndTheDocumentsFolderOfWindows) {
  wchar_t executable[MAX_PATH];
  // GetModuleFileNameW returns 0 on failure; a nonzero length means `executable` holds this test
  // program's path.
  ASSERT_GT(GetModuleFileNameW(nullptr, executable, MAX_PATH), 0u);
  wchar_t documents[MAX_PATH];
  // CSIDL_PERSONAL asks Windows for the user's Documents folder as it currently is.
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents),
            S_OK);
  const std::wstring executable_folder = fs::path(executable).parent_path().wstring();

  generator_params params{};
  // A stale format that resolving must replace with AES-256.
  params.p12_format = 7;
  wchar_t ca_cert[PLATFORM_PATH_SIZE];
  wchar_t ca_key[PLATFORM_PATH_SIZE];
  wchar_t output[PLATFORM_PATH_SIZE];
  ASSERT_NE(resolve_generator_params(&params, ca_cert, ca_key, output), 0);
  // Windows paths are expected to be joined with a backslash, not a slash.
  EXPECT_EQ(std::wstring(ca_cert), executable_folder + L"\\cacert.dll");
  EXPECT_EQ(std::wstring(ca_key), executable_folder + L"\\cakey.dll");
  EXPECT_EQ(std::wstring(output), std::wstring(documents) + L"\\Norvik Textlane");
  EXPECT_EQ(params.output_dir, output);
  EXPECT_EQ(params.p12_format, P12_FORMAT_AES256);
  // The Documents folder must exist, so the output expectation above rests on a real folder.
  EXPECT_TRUE(fs::is_directory(fs::path(documents)));
}

}  // namespace
