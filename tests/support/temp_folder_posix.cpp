// The POSIX temporary folder is $XDG_RUNTIME_DIR, else $TMPDIR: both are taken over.
#include <cstdlib>

#include "tests/support/temp_folder.h"

scoped_temp_folder::scoped_temp_folder(const std::filesystem::path& folder)
    : saved_{{"XDG_RUNTIME_DIR", false, {}}, {"TMPDIR", false, {}}} {
  // Both variables are saved before either is set, so the destructor can put each back as it was.
  for (saved_variable& variable : saved_) {
    const char* value = std::getenv(variable.name);
    variable.was_set = value != nullptr;
    variable.value = value != nullptr ? value : "";
  }
  // Only XDG_RUNTIME_DIR changes, since it is taken before TMPDIR.
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

// A variable that was unset before is unset again.
scoped_temp_folder::~scoped_temp_folder() {
  for (const saved_variable& variable : saved_) {
    if (variable.was_set) {
      setenv(variable.name, variable.value.c_str(), 1);
    } else {
      unsetenv(variable.name);
    }
  }
}
