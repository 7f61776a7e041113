// What a POSIX system adds to the secrets of a run: file modes, and the C library's own stream
// buffers, which would otherwise keep the bytes of the CA key and passphrase files after close.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include "diag/gen_error.h"
#include "engine/ca_loading.h"
#include "engine/generator.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "tests/support/scratch_folder.h"

namespace {

// A CA pair made with the openssl command line; see fuzz/fixtures/README.md.
const std::string FIXTURES = QUILLON_FUZZ_FIXTURES;
constexpr std::size_t FIXTURE_BUFFER_SIZE = 4096;

// Copies a fixture through a stack buffer and plain system calls, so that setting up leaves no
// copy of it on the heap for the probe below to find.
void copy_fixture(const char* name, const std::string& target, char (&buffer)[FIXTURE_BUFFER_SIZE],
                  ssize_t* out_len) {
  const int in = open((FIXTURES + "/" + name).c_str(), O_RDONLY);
  ASSERT_GE(in, 0) << name;
  *out_len = read(in, buffer, sizeof buffer);
  close(in);
  ASSERT_GT(*out_len, 0);
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  ASSERT_EQ(write(out, buffer, static_cast<std::size_t>(*out_len)), *out_len);
  close(out);
}

// Takes back freed heap blocks of the sizes a stream buffer has, looks for any of `needles` in
// them, and wipes them before freeing them again. True when a block held one.
bool freed_heap_holds(const std::vector<std::string>& needles) {
  constexpr int BLOCKS = 64;
  constexpr std::size_t SIZES[] = {1024, 4096, 8192};
  bool found = false;
  for (const std::size_t size : SIZES) {
    std::vector<char*> blocks;
    for (int i = 0; i < BLOCKS; ++i) {
      auto* block = static_cast<char*>(std::malloc(size));
      if (block == nullptr) {
        break;
      }
      for (const std::string& needle : needles) {
        found = found || memmem(block, size, needle.data(), needle.size()) != nullptr;
      }
      blocks.push_back(block);
    }
    for (char* block : blocks) {
      OPENSSL_cleanse(block, size);
      std::free(block);
    }
  }
  return found;
}

mode_t g_temporary_p12_mode = 0;
mode_t g_temporary_pem_mode = 0;

// Notes the mode of each temporary file just before it takes its final name.
bool note_temporary_modes(platform_file_op op, const wchar_t* path) {
  if (op != platform_file_op::rename || path == nullptr) {
    return false;
  }
  const std::wstring wide = path;
  const std::string narrow(wide.begin(), wide.end());
  struct stat status {};
  if (stat(narrow.c_str(), &status) == 0) {
    if (narrow.size() > 8 && narrow.compare(narrow.size() - 8, 8, ".p12.tmp") == 0) {
      g_temporary_p12_mode = status.st_mode & 0777;
    } else if (narrow.size() > 8 && narrow.compare(narrow.size() - 8, 8, ".pem.tmp") == 0) {
      g_temporary_pem_mode = status.st_mode & 0777;
    }
  }
  return false;
}

mode_t mode_of(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 07777;
}

class PosixSecretFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = folder_.path().string();
    copy_fixture("cacert.pem", folder + "/cacert.dll", buffer_, &len_);
    copy_fixture("cakey.pem", folder + "/cakey.dll", buffer_, &len_);
    // Every 32-byte piece of the key file: later allocations overwrite parts of a freed block.
    for (ssize_t at = 0; at + 32 <= len_; at += 32) {
      key_pieces_.emplace_back(buffer_ + at, 32);
    }
    copy_fixture("cakey.pass", folder + "/cakey.pass", buffer_, &len_);
    OPENSSL_cleanse(buffer_, sizeof buffer_);
  }

  int issue() {
    const std::wstring ca_cert = folder_.wide() + L"/cacert.dll";
    const std::wstring ca_key = folder_.wide() + L"/cakey.dll";
    const std::wstring output = folder_.wide() + L"/out";
    const generator_params request{ca_cert.c_str(), ca_key.c_str(), nullptr, output.c_str(),
                                   P12_FORMAT_AES256};
    return generate_certificate_ex(&request, "srv", "ACME", "12345678", ".", "Praha", "it@acme.cz",
                                   message_, details_, out_path_);
  }

  scratch_folder folder_;
  char buffer_[FIXTURE_BUFFER_SIZE] = {};
  ssize_t len_ = 0;
  std::vector<std::string> key_pieces_;
  char message_[GEN_ERROR_MESSAGE_SIZE] = {};
  char details_[GEN_ERROR_DETAILS_SIZE] = {};
  wchar_t out_path_[PLATFORM_PATH_SIZE] = {};
};

TEST_F(PosixSecretFilesTest, OutputAndTemporaryFilesAreOwnerOnlyWhateverTheUmask) {
  const mode_t saved_umask = umask(0);
  platform_set_fault_hook(note_temporary_modes);
  const int result = issue();
  platform_set_fault_hook(nullptr);
  umask(saved_umask);
  ASSERT_EQ(result, 1) << message_;

  const std::string output = folder_.path().string() + "/out";
  EXPECT_EQ(mode_of(output), 0700u);
  EXPECT_EQ(mode_of(output + "/TxlaneACME12345678.p12"), 0600u);
  EXPECT_EQ(mode_of(output + "/TxlaneACME12345678.pem"), 0600u);
  EXPECT_EQ(g_temporary_p12_mode, 0600u);
  EXPECT_EQ(g_temporary_pem_mode, 0600u);
}

// The freed heap is only looked at in the plain build: the checkers never hand freed blocks back.
bool heap_is_reused() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return RUNNING_ON_VALGRIND == 0;
#endif
}

TEST_F(PosixSecretFilesTest, ReadingTheKeyFileLeavesNoCopyInTheFreedHeap) {
  if (!heap_is_reused()) {
    GTEST_SKIP() << "freed blocks are never handed back under a memory checker";
  }
  ASSERT_FALSE(freed_heap_holds(key_pieces_)) << "set-up left the key on the heap";
  const std::wstring path = folder_.wide() + L"/cakey.dll";
  gen_error error{message_, details_};
  std::size_t len = 0;
  unsigned char* contents = read_input_file(path.c_str(), &len, &error, "step");
  ASSERT_NE(contents, nullptr) << message_;
  OPENSSL_clear_free(contents, len);

  EXPECT_FALSE(freed_heap_holds(key_pieces_));
}

}  // namespace
