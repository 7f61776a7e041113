/*
 * Creates a uniquely named scratch folder beside the running executable, and refuses it when its
 * file system is tmpfs or ramfs, removing it before throwing. scratch_remover deletes that folder
 * recursively when destroyed and ignores any error.
 */
#include "bench/disk_scratch.h"

#include <cstdlib>
#include <linux/magic.h>
#include <stdexcept>
#include <string>
#include <sys/vfs.h>

namespace fs = std::filesystem;

fs::path make_disk_scratch_folder(const char* prefix) {
  const fs::path program_folder = fs::read_symlink("/proc/self/exe").parent_path();
  std::string pattern = (program_folder / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so pattern becomes the path of the folder it
  // created.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a scratch folder beside " + program_folder.string());
  }
  struct statfs file_system {};
  if (statfs(pattern.c_str(), &file_system) != 0) {
    throw std::runtime_error("cannot inspect " + pattern);
  }
  if (file_system.f_type == TMPFS_MAGIC || file_system.f_type == RAMFS_MAGIC) {
    fs::remove(pattern);
    throw std::runtime_error(pattern + " is in memory (tmpfs): build in a folder on a disk");
  }
  return pattern;
}

scratch_remover::~scratch_remover() {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}
