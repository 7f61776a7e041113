// Native only: what a file that the program writes for itself must be.
#pragma once

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Regular, ours, readable and writable by us only, with one name.
inline void expect_own_private_file(const std::filesystem::path& path) {
  SCOPED_TRACE(path.filename().string());
  struct stat status {};
  ASSERT_EQ(lstat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_uid, geteuid());
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_nlink, 1u);
}
