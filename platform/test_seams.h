// Seams for tests only: a fixed clock, and faults that a real folder cannot be made to produce
// (CI runs as root, so permission bits do not make writes fail).
#pragma once

#include <cstdint>

using platform_clock = int64_t (*)();

// Replaces the clock of platform_time64; null restores the system clock.
void platform_set_clock(platform_clock clock);

enum class platform_file_op {
  open_for_reading,
  open_for_writing,
  write,
  flush,
  close,
  rename,
  remove,
  hold,
  read_back,
  create_directory,
  flush_folder,
  lock_folder,
};

// Asked before each operation; returning true makes it fail as the system would, after any waiting
// out of another process's hold (errno EIO for writes, flushes, closes and reads back, EWOULDBLOCK
// for a lock that stays taken, EACCES otherwise). `path` is null for write, flush and close; the
// source path for a rename; the name a held file bears for a read back, rename or delete of it;
// the folder for the folder's operations; the file's path otherwise. A hook may also block to
// pause the caller at that point.
using platform_fault_hook = bool (*)(platform_file_op op, const wchar_t* path);

// Installs the hook; null removes it.
void platform_set_fault_hook(platform_fault_hook hook);

// The system's data protection made to fail as it does on data it cannot use: `protect` for
// platform_protect_secret, `unprotect` for platform_unprotect_secret; `none` restores it.
enum class platform_protection_fault { none, protect, unprotect };
void platform_set_protection_fault(platform_protection_fault fault);
