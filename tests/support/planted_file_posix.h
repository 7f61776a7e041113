// Native only: what another user of a shared folder can put under a name the program uses.
#pragma once

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/test_ca.h"

enum class planted { link_to_victim, dangling_link, folder, fifo, other_users_file, hard_link };

struct planted_kind {
  const char* name;
  planted kind;
};

inline const planted_kind PLANTED_KINDS[] = {
    {"link to a file elsewhere", planted::link_to_victim},
    {"dangling link", planted::dangling_link},
    {"folder", planted::folder},
    {"FIFO", planted::fifo},
    {"another user's file, writable by all", planted::other_users_file},
    {"hard link to a file elsewhere", planted::hard_link},
};

constexpr uid_t OTHER_USER = 65534;  // nobody

// Puts `kind` at `path`: links and hard links reach `victim`, a dangling link `dangling_target`.
// False when the kind cannot be made here (another user's file needs root).
inline bool plant_at(planted kind, const std::filesystem::path& path,
                     const std::filesystem::path& victim,
                     const std::filesystem::path& dangling_target) {
  namespace fs = std::filesystem;
  switch (kind) {
    case planted::link_to_victim:
      fs::create_symlink(victim, path);
      return true;
    case planted::dangling_link:
      fs::create_symlink(dangling_target, path);
      return true;
    case planted::folder:
      fs::create_directory(path);
      return true;
    case planted::fifo:
      return mkfifo(path.c_str(), 0666) == 0;
    case planted::other_users_file:
      if (geteuid() != 0) {
        return false;
      }
      write_file(path, "planted by another user");
      return chown(path.c_str(), OTHER_USER, OTHER_USER) == 0 && chmod(path.c_str(), 0666) == 0;
    case planted::hard_link:
      fs::create_hard_link(victim, path);
      return true;
  }
  return false;
}
