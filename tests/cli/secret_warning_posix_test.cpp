// list warns in its last lines while other accounts may read the CA key or its passphrase: in the
// table on standard output, with --csv on standard error.
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "cli/register_cli.h"
#include "tests/support/register_folder.h"

namespace {

constexpr int64_t NOW = 1767225600;  // 2026-01-01 00:00:00 UTC

const char KEY_WARNING[] =
    "Pozor: soubor cakey.dll mohou číst i jiné účty. Ponechte čtení jen účtu operátora.\n";
const char PASSPHRASE_WARNING[] =
    "Pozor: soubor cakey.pass mohou číst i jiné účty. Ponechte čtení jen účtu operátora.\n";
const char CRL_LINE[] =
    "Seznam zrušených certifikátů (CRL) zatím nebyl vydán. Vydejte jej, aby jej servery služby "
    "mohly načíst. Příkaz: quillon-register crl\n";

struct warning_row {
  const char* name;
  mode_t key_mode;
  mode_t passphrase_mode;
  std::string warnings;  // the lines after the CRL's
};

TEST(RegisterCliSecretWarningTest, ListWarnsLastWhileOtherAccountsMayReadTheKeyOrPassphrase) {
  const std::vector<warning_row> rows = {
      // As installed by the guides: no warning, the CRL's state stays last.
      {"owner only", /*key_mode=*/0600, /*passphrase_mode=*/0600, /*warnings=*/""},
      {"key readable by the group", 0640, 0600, KEY_WARNING},
      {"passphrase readable by everyone", 0600, 0644, PASSPHRASE_WARNING},
      {"both", 0644, 0640, std::string(KEY_WARNING) + PASSPHRASE_WARNING},
  };
  register_folder folder(NOW);
  const std::vector<std::wstring> base = {L"--folder", folder.output_folder().wstring(),
                                          L"--ca-dir", folder.ca_folder().wstring(), L"list"};
  for (const warning_row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(chmod((folder.ca_folder() / "cakey.dll").c_str(), row.key_mode), 0);
    ASSERT_EQ(chmod((folder.ca_folder() / "cakey.pass").c_str(), row.passphrase_mode), 0);
    cli_streams table;
    ASSERT_EQ(run_register_cli(base, NOW, &table), EXIT_STATUS_SUCCESS) << table.err;
    const std::string expected_end = CRL_LINE + row.warnings;
    ASSERT_GE(table.out.size(), expected_end.size());
    EXPECT_EQ(table.out.substr(table.out.size() - expected_end.size()), expected_end);
    EXPECT_EQ(table.err, "");

    std::vector<std::wstring> csv_arguments = base;
    csv_arguments.push_back(L"--csv");
    cli_streams csv;
    ASSERT_EQ(run_register_cli(csv_arguments, NOW, &csv), EXIT_STATUS_SUCCESS) << csv.err;
    EXPECT_EQ(csv.err, row.warnings);
    EXPECT_EQ(csv.out.find("Pozor"), std::string::npos);
  }
}

}  // namespace
