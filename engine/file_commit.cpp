/*
 * Writes output files from OpenSSL memory BIOs so that any file not kept is removed again. A file
 * is created under a path, flushed, identified and kept open through a held handle. staged_file
 * then renames that held file into place, and until keep is called, release withdraws it if its
 * name still bears the same file. commit_set first takes the output folder's lock, stages several
 * files, moves the earlier ones to backup names and can put a previous version back with
 * take_back. On release it withdraws what was not kept and drops the lock.
 */
#include "engine/file_commit.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "diag/trace.h"
#include "platform/cp1250.h"
#include "platform/owned_file.h"

namespace {

// Long enough for a second instance to finish its commit, short enough that an operator who
// started two runs at once is not left waiting.
constexpr unsigned OUTPUT_LOCK_WAIT_MS = 5000;

// Room for a path in the ANSI code page, even where a character takes two bytes.
constexpr std::size_t PATH_ANSI_SIZE = 2 * PLATFORM_PATH_SIZE;

// What stands at the lock file's name instead of a lock file of ours, as the operator sees it.
const char* lock_file_fault_text(folder_lock_fault fault) {
  // none has no text of its own; lock asks only for a fault other than none.
  switch (fault) {
    case folder_lock_fault::has_contents:
      return CP1250("není prázdný");
    case folder_lock_fault::read_only:
      return CP1250("je jen pro čtení");
    case folder_lock_fault::link:
      return CP1250("je to odkaz nebo zástupce souboru z cloudu");
    case folder_lock_fault::folder:
      return CP1250("je to složka");
    case folder_lock_fault::not_a_file:
      return CP1250("není to obyčejný soubor");
    case folder_lock_fault::second_name:
      return CP1250("je to další název jiného souboru");
    case folder_lock_fault::none:
      break;
  }
  return "";
}

// Records `step` with the system's reason and returns false.
bool fail_with_errno(gen_error* error, const char* step) {
  set_gen_error(error, step, std::strerror(errno));
  return false;
}

}  // namespace

int write_mem_bio_file(BIO* bio, const wchar_t* path, gen_error* error, const char* step,
                       platform_file_identity* out_identity, platform_held_file** out_held) {
  trace("generate_certificate_ex - zapis souboru");
  char* data = nullptr;
  // BIO_get_mem_data gives the length and a pointer into the BIO's own buffer; an empty BIO counts
  // as a failure.
  const long len = BIO_get_mem_data(bio, &data);
  if (len <= 0 || data == nullptr) {
    set_gen_error(error, step, GEN_ERROR_OPENSSL_REASON);
    return 0;
  }
  owned_file file(platform_create_new_file(path));
  if (!file) {
    set_gen_error(error, step, std::strerror(errno));
    return 0;
  }
  const auto size = static_cast<std::size_t>(len);
  // Each check runs only after the one before it succeeds: the whole size is written, flushed, and
  // then the file's identity is taken for later still_ours checks.
  const bool written = platform_write_file(file.get(), data, size) == size &&
                       platform_flush_file(file.get()) == 0 &&
                       platform_identity_of_file(file.get(), out_identity);
  // The held handle is opened while the write handle is still open.
  platform_held_file* held = written ? platform_hold_open_file(file.get(), path) : nullptr;
  const bool closed = file.close() == 0;
  // On any failure the partly written file is released and removed by name, with a fixed detail
  // text.
  if (held == nullptr || !closed) {
    platform_release_file(held);
    platform_remove(path);
    set_gen_error(error, step, CP1250("chyba zápisu souboru"));
    return 0;
  }
  *out_held = held;
  return 1;
}

void remove_leftover(const wchar_t* temporary_path) { platform_remove(temporary_path); }

bool path_bears_file(const wchar_t* path, const platform_file_identity& identity) {
  platform_file_identity current;
  return platform_identity_of_path(path, &current) && platform_same_file(current, identity);
}

bool staged_file::write(const wchar_t* path, BIO* bio, const char* step, gen_error* error) {
  if (write_mem_bio_file(bio, path, error, step, &identity_, &held_) != 1) {
    return false;
  }
  // name_ follows the file through its renames; uncommitted_ marks it for withdraw until keep is
  // called.
  name_ = path;
  uncommitted_ = true;
  return true;
}

bool staged_file::read(void* out_data, std::size_t capacity, std::size_t* out_len) const {
  return platform_read_held_file(held_, out_data, capacity, out_len);
}

bool staged_file::reads_back(const void* data, std::size_t len) const {
  // One byte more than expected is read, so that a longer file shows up: with 100 bytes expected
  // the capacity is 101, and a 101-byte file fails.
  std::vector<unsigned char> contents(len + 1);
  std::size_t read_len = 0;
  return read(contents.data(), contents.size(), &read_len) && read_len == len &&
         std::memcmp(contents.data(), data, len) == 0;
}

bool staged_file::still_ours() const { return path_bears_file(name_.c_str(), identity_); }

// name_ changes only when the rename succeeds, so still_ours keeps checking the name the file
// really has.
int staged_file::rename(const wchar_t* to) {
  if (platform_rename_held_file(held_, to) != 0) {
    return -1;
  }
  name_ = to;
  return 0;
}

int staged_file::rename_replacing(const wchar_t* to) {
  if (platform_rename_held_file_replacing(held_, to) != 0) {
    return -1;
  }
  name_ = to;
  return 0;
}

int staged_file::rename_replacing_wiped(const wchar_t* to, replaced_bytes* out_bytes) {
  if (platform_rename_held_file_replacing_wiped(held_, to, out_bytes) != 0) {
    return -1;
  }
  name_ = to;
  return 0;
}

int staged_file::withdraw() {
  // Removes the file only while it is uncommitted and still found at its name; either way it stops
  // being uncommitted, so a second call returns 0.
  const bool ours = uncommitted_ && still_ours();
  uncommitted_ = false;
  return ours ? platform_remove_held_file(held_) : 0;
}

void staged_file::keep() {
  // Keeping also gives up the held handle, so a later release finds nothing to withdraw.
  uncommitted_ = false;
  platform_release_file(held_);
  held_ = nullptr;
}

void staged_file::release() {
  withdraw();
  platform_release_file(held_);
  held_ = nullptr;
}

bool commit_replacing_file(BIO* bio, const wchar_t* temporary_path, const wchar_t* final_path,
                           const wchar_t* folder, const replacing_commit_steps& steps,
                           replacing_outcome* out_outcome, gen_error* error) {
  *out_outcome = replacing_outcome{};
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  // A temporary file left behind by an earlier run is removed first, because write creates the
  // file anew.
  remove_leftover(temporary_path);
  staged_file file;
  if (!file.write(temporary_path, bio, steps.write, error)) {
    return false;
  }
  bool replaced = false;
  // The read-back is compared with the BIO bytes fetched above; on a mismatch the final name is
  // not touched.
  if (!file.reads_back(data, static_cast<std::size_t>(len))) {
    set_gen_error(error, steps.write, CP1250("zapsaný soubor se liší od zapsaných dat"));
  } else if (file.rename_replacing_wiped(final_path, &out_outcome->earlier) != 0) {
    set_gen_error(error, steps.save, std::strerror(errno));
  } else {
    replaced = true;
    file.keep();
  }
  // When nothing was replaced, release removes the temporary file; when the file was replaced and
  // kept, it has nothing left to do.
  file.release();
  out_outcome->replaced = replaced;
  // The rename reaches the disk before success is reported.
  if (replaced && platform_flush_folder(folder) != 0) {
    set_gen_error(error, steps.save, std::strerror(errno));
    return false;
  }
  return replaced;
}

bool commit_set::lock(const wchar_t* folder, std::string* out_detail) {
  folder_lock_fault fault = folder_lock_fault::none;
  lock_ = platform_lock_folder(folder, OUTPUT_LOCK_WAIT_MS, &fault);
  if (lock_ != nullptr) {
    return true;
  }
  const int error = errno;
  // No fault means the lock file was acceptable but could not be taken: EWOULDBLOCK gets a text of
  // its own about another instance, and any other errno gets its system text.
  if (fault == folder_lock_fault::none) {
    *out_detail = error == EWOULDBLOCK
                      ? CP1250("výstupní složku právě používá jiná instance programu")
                      : std::strerror(error);
    return false;
  }
  // Refusing forever is an outage: the operator learns which file to take away, and when.
  platform_path lock_path;
  char ansi_path[PATH_ANSI_SIZE];
  // If the full path cannot be built or converted, the bare lock file name is shown instead.
  if (!platform_path_in_folder(lock_path, folder, PLATFORM_FOLDER_LOCK_FILE_NAME) ||
      platform_wide_to_ansi(lock_path, ansi_path, static_cast<int>(sizeof ansi_path)) == 0) {
    platform_wide_to_ansi(PLATFORM_FOLDER_LOCK_FILE_NAME, ansi_path,
                          static_cast<int>(sizeof ansi_path));
  }
  *out_detail = std::string(ansi_path) + CP1250(" není zámkem tohoto programu (") +
                lock_file_fault_text(fault) +
                CP1250("); pokud neběží jiná instance programu, smažte jej");
  return false;
}

staged_file* commit_set::stage(const wchar_t* path, BIO* bio, const char* step, gen_error* error) {
  auto file = std::make_unique<staged_file>();
  if (!file->write(path, bio, step, error)) {
    return nullptr;
  }
  // Only written files enter files_; unique_ptr keeps each file's address stable for the pointer
  // returned.
  files_.push_back(std::move(file));
  return files_.back().get();
}

bool commit_set::move_aside(const std::vector<earlier_file>& earlier, gen_error* error) {
  std::vector<platform_held_file*> held(earlier.size(), nullptr);
  bool moved = true;
  // The first pass holds every earlier final file that exists; the first one that cannot be held
  // records its step and stops both passes.
  for (std::size_t i = 0; i < earlier.size() && moved; ++i) {
    if (platform_file_exists(earlier[i].final_path)) {
      held[i] = platform_hold_name(earlier[i].final_path);
      moved = held[i] != nullptr || fail_with_errno(error, earlier[i].step);
    }
  }
  // The second pass renames the held files to their backup names, and it runs only if every
  // existing file was held.
  for (std::size_t i = 0; i < earlier.size() && moved; ++i) {
    moved = held[i] == nullptr || platform_rename_held_file(held[i], earlier[i].backup_path) == 0 ||
            fail_with_errno(error, earlier[i].step);
  }
  // Every slot is released in reverse order, whether or not the passes finished.
  for (std::size_t i = earlier.size(); i > 0; --i) {
    platform_release_file(held[i - 1]);
  }
  return moved;
}

void commit_set::take_back(const staged_file& placed, const wchar_t* temporary_path,
                           const unsigned char* earlier, std::size_t earlier_len,
                           const char* step) {
  // Nothing is put back if the name no longer bears the file that was placed.
  if (!placed.still_ours()) {
    return;
  }
  // With no earlier version, the placed file is just removed.
  if (earlier == nullptr) {
    platform_remove(placed.name());
    return;
  }
  char message[GEN_ERROR_MESSAGE_SIZE];
  char details[GEN_ERROR_DETAILS_SIZE];
  // Failures while restoring go to a local record that is never reported, so the caller's error
  // keeps the original failure.
  gen_error unreported{message, details};
  staged_file restored;
  BIO* copy = BIO_new_mem_buf(earlier, static_cast<int>(earlier_len));
  remove_leftover(temporary_path);
  // Not renamed, the restored file goes again at once, as every uncommitted file does.
  if (copy != nullptr && restored.write(temporary_path, copy, step, &unreported) &&
      restored.rename_replacing(placed.name()) == 0) {
    // Kept only once the restored file stands under the placed name.
    restored.keep();
  }
  BIO_free(copy);
}

void commit_set::keep_all() {
  // After this, release removes nothing and only drops the lock.
  for (const std::unique_ptr<staged_file>& file : files_) {
    file->keep();
  }
}

// Withdraws every file not kept, empties the set and drops the folder lock, leaving lock_ null.
void commit_set::release() {
  for (const std::unique_ptr<staged_file>& file : files_) {
    file->release();
  }
  files_.clear();
  platform_unlock_folder(lock_);
  lock_ = nullptr;
}
