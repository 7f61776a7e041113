// The protected cakey.pass with the system's data protection (under Wine in CI): its round trip
// for the account and the machine, damaged and foreign files refused with their reasons and
// nothing written, a failure at every step of the command leaving the plain file byte for byte,
// and no plain passphrase left in the CA folder or the temporary folder after success.
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ca_loading.h"
#include "engine/passphrase_file.h"
#include "engine/passphrase_protection.h"
#include "platform/cp1250.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t NOW = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr int64_t YEAR = 365 * 86400;

const std::set<std::string> kCaFiles = {"cacert.dll", "cakey.dll", "cakey.pass"};

// The record points into the buffers beside it, so it is emptied in place, never copied.
struct error_texts {
  error_texts() = default;
  error_texts(const error_texts&) = delete;
  error_texts& operator=(const error_texts&) = delete;
  void clear() {
    message[0] = '\0';
    details[0] = '\0';
  }

  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error record{message, details};
};

bool starts_with(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// The fault the hook injects: one operation, on a path ending so (any path when empty).
platform_file_op g_fault_op = platform_file_op::write;
std::wstring g_fault_suffix;
bool g_fault_armed = false;

bool inject_fault(platform_file_op op, const wchar_t* path) {
  if (!g_fault_armed || op != g_fault_op) {
    return false;
  }
  if (g_fault_suffix.empty()) {
    return true;
  }
  const std::wstring text = path != nullptr ? path : L"";
  return text.size() >= g_fault_suffix.size() &&
         text.compare(text.size() - g_fault_suffix.size(), g_fault_suffix.size(), g_fault_suffix) ==
             0;
}

class PassphraseProtectionWin32Test : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(ca_folder());
    fs::create_directories(scratch_.path() / "temp");
    install_ca_files(ca_folder(), make_test_ca(NOW - YEAR, NOW + YEAR));
  }

  void TearDown() override {
    g_fault_armed = false;
    platform_set_fault_hook(nullptr);
    platform_set_protection_fault(platform_protection_fault::none);
  }

  fs::path ca_folder() const { return scratch_.path() / "ca"; }
  fs::path passphrase_file() const { return ca_folder() / "cakey.pass"; }

  passphrase_protection_result protect(protection_scope scope, const char* passphrase = nullptr) {
    error_.clear();
    const std::wstring folder = ca_folder().wstring();
    return protect_ca_passphrase({folder.c_str(), passphrase, scope}, &plain_bytes_,
                                 &error_.record);
  }

  // Opens the key as issuance and the register do: with the passphrase from cakey.pass.
  bool load_key() {
    error_.clear();
    ca_material ca;
    const std::wstring cert = (ca_folder() / "cacert.dll").wstring();
    const std::wstring key = (ca_folder() / "cakey.dll").wstring();
    const bool loaded = load_ca_certificate(&ca, cert.c_str(), &error_.record) &&
                        load_ca_key(&ca, key.c_str(), &error_.record);
    release_ca_material(&ca);
    return loaded;
  }

  scratch_folder scratch_;
  scoped_temp_folder temp_{scratch_.path() / "temp"};
  error_texts error_;
  replaced_bytes plain_bytes_ = replaced_bytes::left;
};

TEST_F(PassphraseProtectionWin32Test, TheProtectedFormOpensTheKeyForEitherScope) {
  struct scope_row {
    const char* name;
    protection_scope scope;
  };
  static const scope_row rows[] = {
      {"the operator's account", protection_scope::user},
      {"the machine", protection_scope::machine},
  };
  for (const scope_row& row : rows) {
    SCOPED_TRACE(row.name);
    install_ca_files(ca_folder(), make_test_ca(NOW - YEAR, NOW + YEAR));
    ASSERT_EQ(protect(row.scope), passphrase_protection_result::protected_now) << error_.message;
    const std::string contents = read_file(passphrase_file());
    EXPECT_TRUE(starts_with(contents, PROTECTED_PASSPHRASE_MAGIC));
    EXPECT_EQ(contents.find(TEST_CA_PASSPHRASE), std::string::npos);
    EXPECT_EQ(folder_entries(ca_folder()), kCaFiles);

    char passphrase[CA_KEY_PASSPHRASE_SIZE] = {};
    passphrase_form form = passphrase_form::plain;
    EXPECT_TRUE(read_ca_passphrase_file(passphrase_file().wstring().c_str(), passphrase, &form,
                                        &error_.record));
    EXPECT_EQ(form, passphrase_form::protected_by_system);
    EXPECT_STREQ(passphrase, TEST_CA_PASSPHRASE);
    EXPECT_TRUE(load_key()) << error_.message;

    // Once protected it stays as it is, unless a passphrase is given.
    EXPECT_EQ(protect(row.scope), passphrase_protection_result::already_protected);
    EXPECT_EQ(read_file(passphrase_file()), contents);
    EXPECT_EQ(protect(row.scope, TEST_CA_PASSPHRASE), passphrase_protection_result::protected_now);
    EXPECT_TRUE(load_key()) << error_.message;
  }
}

TEST_F(PassphraseProtectionWin32Test, AFileThatCannotBeOpenedFailsAsTheKeysLoadingSayingWhy) {
  ASSERT_EQ(protect(protection_scope::user), passphrase_protection_result::protected_now);
  const std::string protected_form = read_file(passphrase_file());
  const std::string magic = PROTECTED_PASSPHRASE_MAGIC;
  std::vector<unsigned char> foreign_blob;
  ASSERT_TRUE(platform_protect_secret(TEST_CA_PASSPHRASE, std::strlen(TEST_CA_PASSPHRASE),
                                      "another program's own purpose", L"another program",
                                      protection_scope::user, &foreign_blob));
  const std::string foreign(foreign_blob.begin(), foreign_blob.end());
  const std::string damaged = CP1250(
      "Načtení klíče certifikační autority (chráněné heslo klíče v cakey.pass je "
      "poškozené nebo patří jinému programu)");

  struct damage_row {
    const char* name;
    std::string contents;
    std::string message;
  };
  // Bytes of the encrypted part and of the signature at the end: Wine leaves the blob's header
  // (master key, description, salt) unchecked, Windows signs it too.
  std::string encrypted_byte_changed = protected_form;
  encrypted_byte_changed[protected_form.size() - 40] ^= 0x01;
  std::string last_byte_changed = protected_form;
  last_byte_changed.back() ^= 0x01;
  const std::vector<damage_row> rows = {
      {"one byte of the encrypted part changed", encrypted_byte_changed, damaged},
      {"the last byte changed", last_byte_changed, damaged},
      {"cut short", protected_form.substr(0, protected_form.size() - 16), damaged},
      {"the magic alone", magic, damaged},
      // Our magic in front of a blob that another purpose protected.
      {"protected for another purpose", magic + foreign, damaged},
      // Without our magic a blob is no passphrase file at all.
      {"another program's blob", foreign,
       CP1250("Načtení klíče certifikační autority (soubor s heslem klíče (cakey.pass) nemá "
              "platný obsah)")},
  };
  for (const damage_row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(passphrase_file(), row.contents);
    EXPECT_FALSE(load_key());
    EXPECT_EQ(std::string(error_.message), row.message);
    EXPECT_EQ(read_file(passphrase_file()), row.contents);
    EXPECT_EQ(folder_entries(ca_folder()), kCaFiles);
  }
}

TEST_F(PassphraseProtectionWin32Test, AFailureAtEveryStepLeavesThePlainFileByteForByte) {
  struct step_row {
    const char* name;
    platform_file_op op;
    const wchar_t* suffix;  // of the path the fault is injected on; empty: any
    platform_protection_fault protection_fault;
    const char* message_start;
  };
  const auto none = platform_protection_fault::none;
  static const step_row rows[] = {
      {"reading cakey.pass", platform_file_op::open_for_reading, L"cakey.pass", none,
       CP1250("Načtení klíče certifikační autority (soubor s heslem klíče (cakey.pass) nelze "
              "otevřít)")},
      {"reading cacert.dll", platform_file_op::open_for_reading, L"cacert.dll", none,
       CP1250("Načtení certifikátu certifikační autority (")},
      {"reading cakey.dll", platform_file_op::open_for_reading, L"cakey.dll", none,
       CP1250("Načtení klíče certifikační autority (")},
      // No file operation fails here: the hook's path never matches.
      {"protecting", platform_file_op::hold, L"never", platform_protection_fault::protect,
       CP1250("Ochrana hesla klíče certifikační autority (")},
      {"opening the protected form again", platform_file_op::hold, L"never",
       platform_protection_fault::unprotect,
       CP1250("Kontrola chráněného hesla klíče certifikační autority (Načtení klíče certifikační "
              "autority (chráněné heslo klíče v cakey.pass je poškozené")},
      {"creating the temporary file", platform_file_op::open_for_writing, L"cakey.pass.tmp", none,
       CP1250("Zápis chráněného hesla klíče (")},
      {"writing", platform_file_op::write, L"", none, CP1250("Zápis chráněného hesla klíče (")},
      {"flushing", platform_file_op::flush, L"", none, CP1250("Zápis chráněného hesla klíče (")},
      {"closing", platform_file_op::close, L"", none, CP1250("Zápis chráněného hesla klíče (")},
      {"reading back", platform_file_op::read_back, L"cakey.pass.tmp", none,
       CP1250("Zápis chráněného hesla klíče (zapsaný soubor se liší od zapsaných dat)")},
      {"renaming over cakey.pass", platform_file_op::rename, L"cakey.pass.tmp", none,
       CP1250("Uložení chráněného hesla klíče (")},
  };
  const std::string plain = read_file(passphrase_file());
  for (const step_row& row : rows) {
    SCOPED_TRACE(row.name);
    g_fault_op = row.op;
    g_fault_suffix = row.suffix;
    g_fault_armed = true;
    platform_set_fault_hook(inject_fault);
    platform_set_protection_fault(row.protection_fault);
    EXPECT_EQ(protect(protection_scope::user), passphrase_protection_result::failed);
    g_fault_armed = false;
    platform_set_fault_hook(nullptr);
    platform_set_protection_fault(none);
    EXPECT_TRUE(starts_with(error_.message, row.message_start)) << error_.message;
    EXPECT_EQ(read_file(passphrase_file()), plain);
    EXPECT_EQ(folder_entries(ca_folder()), kCaFiles);
  }
  // Without a fault the same folder is protected.
  EXPECT_EQ(protect(protection_scope::user), passphrase_protection_result::protected_now)
      << error_.message;
}

// The folder's flush fails once cakey.pass was replaced: the protected form is in place, and the
// result says so rather than that nothing changed.
TEST_F(PassphraseProtectionWin32Test, AFailedFolderFlushAfterTheRenameSaysCakeyPassWasReplaced) {
  const std::string plain = read_file(passphrase_file());
  g_fault_op = platform_file_op::flush_folder;
  g_fault_suffix.clear();
  g_fault_armed = true;
  platform_set_fault_hook(inject_fault);
  EXPECT_EQ(protect(protection_scope::user), passphrase_protection_result::protected_unflushed);
  g_fault_armed = false;
  platform_set_fault_hook(nullptr);
  EXPECT_TRUE(starts_with(error_.message, CP1250("Uložení chráněného hesla klíče (")))
      << error_.message;
  EXPECT_NE(read_file(passphrase_file()), plain);
  EXPECT_TRUE(load_key()) << error_.message;
  EXPECT_EQ(folder_entries(ca_folder()), kCaFiles);
}

// Every file under `folder`, read whole, searched for the passphrase.
std::vector<std::string> files_holding(const fs::path& folder, const std::string& secret) {
  std::vector<std::string> holding;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && read_file(entry.path()).find(secret) != std::string::npos) {
      holding.push_back(entry.path().string());
    }
  }
  return holding;
}

TEST_F(PassphraseProtectionWin32Test, AfterSuccessNoFileOfTheCaOrTemporaryFolderHoldsIt) {
  // The offline copy lies elsewhere; the command is given it on standard input's behalf.
  ASSERT_FALSE(files_holding(ca_folder(), TEST_CA_PASSPHRASE).empty());
  ASSERT_EQ(protect(protection_scope::user), passphrase_protection_result::protected_now);
  EXPECT_EQ(files_holding(scratch_.path(), TEST_CA_PASSPHRASE), std::vector<std::string>{});
  ASSERT_EQ(protect(protection_scope::machine, TEST_CA_PASSPHRASE),
            passphrase_protection_result::protected_now);
  EXPECT_EQ(files_holding(scratch_.path(), TEST_CA_PASSPHRASE), std::vector<std::string>{});
  EXPECT_EQ(folder_entries(ca_folder()), kCaFiles);
}

}  // namespace
