// A scratch folder on a disk for a benchmark: beside the program, in the build tree, since the
// system's temporary folder is often in memory, where a flush costs nothing and figures mislead.
#pragma once

#include <filesystem>

// Makes "<prefix>XXXXXX" beside the running program; throws when it cannot, or when that folder
// lies on tmpfs or ramfs.
std::filesystem::path make_disk_scratch_folder(const char* prefix);

// Removes the folder also when a measurement throws.
struct scratch_remover {
  std::filesystem::path folder;
  ~scratch_remover();
};
