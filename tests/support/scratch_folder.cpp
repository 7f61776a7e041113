/*
 * Gives each test its own folder under the system temp directory, named "quillon-" plus 16 hex
 * digits from 8 random bytes, and removes it recursively on destruction; folder_entries lists the
 * names directly inside a folder.
 */
#include "tests/support/scratch_folder.h"

#include <cstdio>

#include <openssl/rand.h>

scratch_folder::scratch_folder() {
  unsigned char random[8];
  RAND_bytes(random, sizeof random);
  char name[32];
  std::snprintf(name, sizeof name, "quillon-%02x%02x%02x%02x%02x%02x%02x%02x", random[0], random[1],
                random[2], random[3], random[4], random[5], random[6], random[7]);
  path_ = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(path_);
}

scratch_folder::~scratch_folder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

std::set<std::string> folder_entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}
