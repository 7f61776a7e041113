// Writing a file of ours for a commit: the bytes exactly, into a new file only, held from its
// creation.
#include "engine/file_commit.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <openssl/bio.h>

#include "platform/platform.h"
#include "tests/support/issuance_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;

std::string errno_text(int error) { return std::strerror(error); }

// Each write first releases the file held from the previous one, so held_ only ever refers to the
// latest write's file; TearDown releases that last one even when a test stops early.
class WriteMemBioFileTest : public testing::Test {
 protected:
  void TearDown() override { platform_release_file(held_); }

  int write(BIO* bio, const fs::path& path) {
    // Clearing the message keeps a failure text from an earlier write from being taken for this
    // write's.
    message_[0] = '\0';
    platform_release_file(held_);
    held_ = nullptr;
    // "Krok" is the step name that starts every error message this test expects.
    return write_mem_bio_file(bio, path.wstring().c_str(), &error_, "Krok", &identity_, &held_);
  }

  scratch_folder folder_;
  char message_[GEN_ERROR_MESSAGE_SIZE] = "";
  char details_[GEN_ERROR_DETAILS_SIZE] = "";
  // error_ points into message_ and details_, so those two must be declared above it: members are
  // initialized in declaration order.
  gen_error error_{message_, details_};
  platform_file_identity identity_;
  platform_held_file* held_ = nullptr;
};

TEST_F(WriteMemBioFileTest, WritesTheBytesExactlyIntoANewFileOnly) {
  // Line ends, a terminator and the old end-of-file byte must all survive: binary mode.
  const std::string bytes("\r\n\n\0\x1a\xff data \r", 13);
  BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  const fs::path path = folder_.path() / "out.bin";
  EXPECT_EQ(write(bio, path), 1) << message_;
  ASSERT_NE(held_, nullptr);
  char read_back[64];
  std::size_t read_len = 0;
  // Reading through the held handle shows that the file written is the one still held.
  ASSERT_TRUE(platform_read_held_file(held_, read_back, sizeof read_back, &read_len));
  EXPECT_EQ(std::string(read_back, read_len), bytes);
  platform_release_file(held_);
  held_ = nullptr;
  EXPECT_EQ(read_file(path), bytes);
  EXPECT_STREQ(message_, "");
  platform_file_identity on_disk;
  ASSERT_TRUE(platform_identity_of_path(path.wstring().c_str(), &on_disk));
  // The identity recorded at creation must match the file now found at the path.
  EXPECT_TRUE(platform_same_file(identity_, on_disk));

  // An existing file is neither truncated nor written into.
  const fs::path existing = folder_.path() / "existing.bin";
  write_file(existing, std::string(100, 'o'));
  EXPECT_EQ(write(bio, existing), 0);
  EXPECT_EQ(std::string(message_), with_detail("Krok", errno_text(EEXIST)));
  EXPECT_EQ(read_file(existing), std::string(100, 'o'));
  BIO_free(bio);
}

TEST_F(WriteMemBioFileTest, RefusesAnEmptyBioWithoutCreatingTheFile) {
  BIO* bio = BIO_new(BIO_s_mem());
  const fs::path path = folder_.path() / "out.bin";
  EXPECT_EQ(write(bio, path), 0);
  // An empty BIO fails with the bare step name and no system detail.
  EXPECT_STREQ(message_, "Krok");
  EXPECT_FALSE(fs::exists(path));
  BIO_free(bio);
}

TEST_F(WriteMemBioFileTest, NamesTheSystemErrorWhenTheFileCannotBeOpened) {
  BIO* bio = BIO_new_mem_buf("data", 4);
  // The parent folder does not exist, so creating the file fails with ENOENT.
  const fs::path path = folder_.path() / "absent folder" / "out.bin";
  EXPECT_EQ(write(bio, path), 0);
  EXPECT_EQ(std::string(message_), with_detail("Krok", errno_text(ENOENT)));
  BIO_free(bio);
}

}  // namespace
