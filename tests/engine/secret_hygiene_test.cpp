// Secrets never outlive a run: the password is wiped after every failure, the CA key file's bytes
// and the passphrase are overwritten before their memory goes back to the heap, and neither the
// password nor any passphrase reaches the error texts or the built libraries. This program takes
// over OpenSSL's allocator and the trace hook for the whole process, so it runs on its own.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define VALGRIND_MAKE_MEM_DEFINED(address, size) static_cast<void>(0)
#endif

#include "diag/gen_error.h"
#include "engine/generator.h"
#include "platform/cp1250.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "register/register.h"
#include "tests/support/issuance_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_ca.h"

namespace {

// The last password the engine generated, taken at the trace calls that follow its generation.
std::string g_password_seen;

// Watches every block OpenSSL hands back to the heap while a run is under way.
struct freed_block_watch {
  bool active = false;
  std::vector<std::string> secrets;  // none of these may be inside a freed block
  std::size_t wiped_size = 0;        // blocks of this size are counted when freed all zero
  int wiped_blocks = 0;
  std::vector<std::string> leaked;  // the secrets found, one entry per freed block
};
freed_block_watch g_watch;

// OpenSSL's allocations carry their size in front, so a freed block can be inspected whole.
constexpr std::size_t BLOCK_HEADER_SIZE = 16;

unsigned char* block_start(void* user) {
  return static_cast<unsigned char*>(user) - BLOCK_HEADER_SIZE;
}

std::size_t block_size(void* user) {
  std::size_t size = 0;
  std::memcpy(&size, block_start(user), sizeof size);
  return size;
}

void inspect_released_block(const unsigned char* data, std::size_t size) {
  if (!g_watch.active) {
    return;
  }
  // Parts of a block that OpenSSL never wrote are searched too; memcheck must not count that.
  VALGRIND_MAKE_MEM_DEFINED(data, size);
  for (const std::string& secret : g_watch.secrets) {
    const auto* end = data + size;
    if (std::search(data, end, secret.begin(), secret.end()) != end) {
      g_watch.leaked.push_back(secret);
    }
  }
  if (size == g_watch.wiped_size &&
      std::all_of(data, data + size, [](unsigned char c) { return c == 0; })) {
    ++g_watch.wiped_blocks;
  }
}

void* watched_malloc(std::size_t size, const char* /*file*/, int /*line*/) {
  auto* start = static_cast<unsigned char*>(std::malloc(size + BLOCK_HEADER_SIZE));
  if (start == nullptr) {
    return nullptr;
  }
  std::memcpy(start, &size, sizeof size);
  return start + BLOCK_HEADER_SIZE;
}

void watched_free(void* user, const char* /*file*/, int /*line*/) {
  if (user == nullptr) {
    return;
  }
  inspect_released_block(static_cast<unsigned char*>(user), block_size(user));
  std::free(block_start(user));
}

// A moved block leaves its old copy behind exactly as a freed one does.
void* watched_realloc(void* user, std::size_t size, const char* file, int line) {
  if (user == nullptr) {
    return watched_malloc(size, file, line);
  }
  if (size == 0) {
    watched_free(user, file, line);
    return nullptr;
  }
  void* moved = watched_malloc(size, file, line);
  if (moved != nullptr) {
    std::memcpy(moved, user, std::min(size, block_size(user)));
    watched_free(user, file, line);
  }
  return moved;
}

// Before any OpenSSL allocation of the process, or the library refuses the replacement. No other
// static object of this program touches OpenSSL: the shared fixture makes its CA when a test
// starts, and OpenSslAllocatorIsWatched fails should that ever change.
const bool g_allocator_replaced =
    CRYPTO_set_mem_functions(watched_malloc, watched_realloc, watched_free) == 1;

bool g_fail_rename_to_final_pem = false;
bool fail_some_file_operations(platform_file_op op, const wchar_t* path) {
  const std::wstring name = path != nullptr ? path : L"";
  return g_fail_rename_to_final_pem && op == platform_file_op::rename && name.size() > 8 &&
         name.compare(name.size() - 8, 8, L".pem.tmp") == 0;
}

bool fail_every_new_file(platform_file_op op, const wchar_t* /*path*/) {
  return op == platform_file_op::open_for_writing;
}

// The libraries the shipped programs are linked from.
const char* const SHIPPED_LIBRARIES[] = {QUILLON_ENGINE_LIBRARY, QUILLON_DIAG_LIBRARY,
                                         QUILLON_PLATFORM_LIBRARY, QUILLON_REGISTER_LIBRARY,
                                         QUILLON_REGISTER_CLI_LIBRARY};

std::string read_binary(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_alphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// NUL-terminated string constants of exactly 32 letters and digits: the shape of a passphrase.
std::vector<std::string> passphrase_like_constants(const std::string& binary) {
  std::vector<std::string> found;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= binary.size(); ++i) {
    if (i < binary.size() && is_alphanumeric(binary[i])) {
      continue;
    }
    const bool string_constant =
        i < binary.size() && binary[i] == '\0' && (start == 0 || binary[start - 1] == '\0');
    if (string_constant && i - start == 32) {
      found.push_back(binary.substr(start, 32));
    }
    start = i + 1;
  }
  return found;
}

class SecretHygieneTest : public IssuanceTest {
 protected:
  void SetUp() override { platform_set_fault_hook(fail_some_file_operations); }

  void TearDown() override {
    g_fail_rename_to_final_pem = false;
    platform_set_fault_hook(nullptr);
    g_watch = freed_block_watch{};
  }

  int issue(const char* server, const char* department, const char* passphrase,
            int32_t p12_format) {
    request_values values;
    values.server = server;
    values.department = department;
    g_password_seen.clear();
    std::memset(p12_password, 'x', P12_PASSWORD_SIZE);
    return issuance_scene::issue(values, p12_format, passphrase);
  }

  // The error record and every file name left in the output folder.
  std::string texts_after_run() const {
    std::string texts = std::string(message_) + "\n" + details_;
    if (std::filesystem::exists(output_folder())) {
      for (const std::string& name : folder_entries(output_folder())) {
        texts += "\n" + name;
      }
    }
    return texts;
  }
};

TEST(SecretHygieneSetup, OpenSslAllocatorIsWatched) { EXPECT_TRUE(g_allocator_replaced); }

// Several issuances: the suite name leaves them out of memcheck (tests/CMakeLists.txt).
using SecretHygieneMultiIssuanceTest = SecretHygieneTest;

TEST_F(SecretHygieneMultiIssuanceTest, EveryFailureWipesThePasswordAndNamesNoSecret) {
  const std::string sixty_five(65, 's');
  const char wrong_passphrase[] = "WrongPassphrase0123456789abcdefgh";
  struct failure_case {
    const char* name;
    const char* server;
    const char* department;
    const char* passphrase;  // null: the one in cakey.pass
    int32_t p12_format;
    const char* cakey_pass;  // replaces cakey.pass when set
    bool fail_final_pem;     // the last rename of the commit fails
    const char* step;
  };
  const failure_case cases[] = {
      // Refused before any file is read.
      {"unknown format", "srv", ".", nullptr, /*p12_format=*/2, nullptr, false,
       CP1250("Neplatný formát PKCS#12")},
      // A request's own passphrase that does not open the key.
      {"wrong request passphrase", "srv", ".", wrong_passphrase, 0, nullptr, false,
       CP1250("Načtení klíče certifikační autority")},
      // A passphrase file that does not open the key.
      {"wrong passphrase file", "srv", ".", nullptr, 0, "WrongPassphrase0123456789abcdefg\n", false,
       CP1250("Načtení klíče certifikační autority")},
      // A passphrase file with one character too many.
      {"malformed passphrase file", "srv", ".", nullptr, 0, "Qu1llonTestPassphrase0123456789AB\n",
       false, CP1250("Načtení klíče certifikační autority")},
      // The subject refuses a 65-character server after the CA key was opened.
      {"server too long", sixty_five.c_str(), ".", nullptr, 0, nullptr, false,
       CP1250("Neplatný údaj v poli server")},
      // The last step of the commit fails after the password was made and used.
      {"final .pem rename", "srv", ".", nullptr, 1, nullptr, /*fail_final_pem=*/true,
       CP1250("Uložení souboru .pem")},
  };
  for (const failure_case& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.cakey_pass != nullptr) {
      write_file(folder_.path() / "cakey.pass", row.cakey_pass);
    }
    g_fail_rename_to_final_pem = row.fail_final_pem;

    ASSERT_EQ(issue(row.server, row.department, row.passphrase, row.p12_format), 0);

    EXPECT_EQ(std::string(message_).rfind(row.step, 0), 0u) << message_;
    EXPECT_EQ(std::string(p12_password, P12_PASSWORD_SIZE), std::string(P12_PASSWORD_SIZE, '\0'));
    const std::string texts = texts_after_run();
    EXPECT_EQ(texts.find(TEST_CA_PASSPHRASE), std::string::npos);
    EXPECT_EQ(texts.find(wrong_passphrase), std::string::npos);
    if (row.cakey_pass != nullptr) {
      EXPECT_EQ(texts.find(std::string(row.cakey_pass, 32)), std::string::npos);
    }
    if (!g_password_seen.empty()) {
      EXPECT_EQ(texts.find(g_password_seen), std::string::npos);
    }
    EXPECT_EQ(texts.find(".tmp"), std::string::npos);

    const auto now = static_cast<int64_t>(std::time(nullptr));
    install_ca(now - ONE_DAY, now + 5 * ONE_YEAR);
    g_fail_rename_to_final_pem = false;
  }
}

// The password of a late failure was really made: the row above checks a real text.
TEST_F(SecretHygieneTest, TraceSeesThePasswordOfALateFailure) {
  g_fail_rename_to_final_pem = true;
  ASSERT_EQ(issue("srv", ".", nullptr, 0), 0);
  EXPECT_EQ(g_password_seen.size(), 12u);
  EXPECT_EQ(std::string(message_).find(g_password_seen), std::string::npos);
}

TEST_F(SecretHygieneMultiIssuanceTest, KeyFileAndPassphraseAreWipedBeforeTheirMemoryIsFreed) {
  const std::string key_file = read_file(folder_.path() / "cakey.dll");
  // One full line of the key's Base64 body: found in no freed block unless the file was kept.
  std::istringstream lines(key_file);
  std::string line;
  for (int i = 0; i < 6; ++i) {
    std::getline(lines, line);
  }
  ASSERT_EQ(line.size(), 64u);

  const std::string sixty_five(65, 's');
  struct run_case {
    const char* name;
    const char* server;  // 65 characters fail at the subject, after the key was read
    bool succeeds;
  };
  const run_case cases[] = {
      // The key file is read, used and released at the exit of a successful run.
      {"success", "srv", /*succeeds=*/true},
      // Released at the exit of a run that fails after reading it.
      {"failure after the key", sixty_five.c_str(), false},
  };
  for (const run_case& row : cases) {
    SCOPED_TRACE(row.name);
    g_watch = freed_block_watch{};
    g_watch.secrets = {line, TEST_CA_PASSPHRASE};
    g_watch.wiped_size = key_file.size();
    g_watch.active = true;
    const int result = issue(row.server, ".", nullptr, 0);
    g_watch.active = false;
    ASSERT_EQ(result, row.succeeds ? 1 : 0) << message_;

    EXPECT_TRUE(g_watch.leaked.empty()) << g_watch.leaked.size() << " freed blocks held a secret";
    EXPECT_GE(g_watch.wiped_blocks, 1) << "no zeroed block of the key file's size was freed";
  }
}

// The register opens the CA key as issuance does, and leaves through its own single exit.
TEST_F(SecretHygieneTest, TheRegisterWipesTheKeyFileAndPassphraseBeforeFreeingThem) {
  const std::string key_file = read_file(folder_.path() / "cakey.dll");
  std::istringstream lines(key_file);
  std::string line;
  for (int i = 0; i < 6; ++i) {
    std::getline(lines, line);
  }
  ASSERT_EQ(line.size(), 64u);
  const std::wstring ca_folder = folder_.wide();
  const register_location location{output_dir_.c_str(), ca_folder.c_str()};
  // Only issuance makes the output folder; the register works in one that exists.
  ASSERT_NE(platform_create_directory(output_dir_.c_str()), directory_result::failed);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  struct register_case {
    const char* name;
    bool fail_at_commit;  // the CRL's temporary file cannot be created, after the key was used
  };
  const register_case cases[] = {
      {"a CRL published", false},
      {"a CRL that fails at its commit", true},
  };
  for (const register_case& row : cases) {
    SCOPED_TRACE(row.name);
    platform_set_fault_hook(row.fail_at_commit ? fail_every_new_file : nullptr);
    g_watch = freed_block_watch{};
    g_watch.secrets = {line, TEST_CA_PASSPHRASE};
    g_watch.wiped_size = key_file.size();
    g_watch.active = true;
    written_files published;
    gen_error error{message_, details_};
    const bool done = publish_crl(location, 30, now, &published, &error);
    g_watch.active = false;
    platform_set_fault_hook(nullptr);
    EXPECT_EQ(done, !row.fail_at_commit) << message_;
    EXPECT_TRUE(g_watch.leaked.empty()) << g_watch.leaked.size() << " freed blocks held a secret";
    EXPECT_GE(g_watch.wiped_blocks, 1) << "no zeroed block of the key file's size was freed";
    EXPECT_EQ(std::string(message_).find(TEST_CA_PASSPHRASE), std::string::npos);
  }
}

TEST(SecretHygieneBinaries, ShippedLibrariesHoldNoPassphrase) {
  for (const char* library : SHIPPED_LIBRARIES) {
    SCOPED_TRACE(library);
    const std::string binary = read_binary(library);
    ASSERT_GT(binary.size(), 1000u);
    EXPECT_EQ(binary.find(TEST_CA_PASSPHRASE), std::string::npos);
    EXPECT_TRUE(passphrase_like_constants(binary).empty())
        << passphrase_like_constants(binary).front();
  }
}

// The scan finds a passphrase where one is compiled in: the test support's own.
TEST(SecretHygieneBinaries, ScanFindsTheTestPassphrase) {
  const std::string binary = read_binary(QUILLON_TEST_SUPPORT_LIBRARY);
  ASSERT_GT(binary.size(), 1000u);
  const std::vector<std::string> found = passphrase_like_constants(binary);
  EXPECT_NE(std::find(found.begin(), found.end(), TEST_CA_PASSPHRASE), found.end());
}

}  // namespace

// Replaces the silent trace of the shipped program: it notes the password once one is made.
void trace(const char* /*format*/, ...) {
  if (std::strlen(p12_password) == 12) {
    g_password_seen.assign(p12_password, 12);
  }
}
