// The one way a file of ours reaches its name, for issuance, the register and the CA folder alike.
// A staged file is created exclusively under a temporary name (never through a link, never over an
// existing file), written, flushed and held from its creation, so that the file read back and
// checked is the file renamed; a commit set gathers one commit's staged files under the output
// folder's lock, puts them in place or takes them back, and at its release deletes every file of
// it that was not committed. The folder is flushed after the last rename: data reaches the disk
// before the name does, and the name before success is reported.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <openssl/bio.h>

#include "diag/gen_error.h"
#include "platform/platform.h"

// Creates `path` as a new file of ours (never through a link, never over an existing file),
// writes the BIO's contents and flushes them to the disk; `out_identity` receives the file's
// identity and `out_held` a hold on it, which the caller releases. On failure deletes any partial
// file of ours and records `step`.
int write_mem_bio_file(BIO* bio, const wchar_t* path, gen_error* error, const char* step,
                       platform_file_identity* out_identity, platform_held_file** out_held);

// A crashed run's temporary file, or anything planted under its name, gives way (a link as a
// link); a folder under the name stays and makes the exclusive create fail.
void remove_leftover(const wchar_t* temporary_path);

// True when `path` still names the file with `identity` (no link followed).
bool path_bears_file(const wchar_t* path, const platform_file_identity& identity);

// A file of ours from its creation until it is committed or withdrawn. It knows the name it lies
// under, renames included, and its identity; until it is kept, release() deletes it while that
// name still bears it.
class staged_file {
 public:
  staged_file() = default;
  ~staged_file() { release(); }
  staged_file(const staged_file&) = delete;
  staged_file& operator=(const staged_file&) = delete;

  // Writes the BIO's contents to a new file at `path`, as write_mem_bio_file does, and holds it.
  bool write(const wchar_t* path, BIO* bio, const char* step, gen_error* error);

  // Reads the file through the hold from its start: at most `capacity` bytes. False with errno.
  bool read(void* out_data, std::size_t capacity, std::size_t* out_len) const;

  // True when the disk gives back, through the hold, exactly the `len` bytes at `data`. One byte
  // more than written is asked for, so that a file that grew is seen to differ.
  bool reads_back(const void* data, std::size_t len) const;

  // True when the name it lies under still bears this file.
  bool still_ours() const;

  // Renames through the hold to `to`: without replacing anything, replacing what bears `to`, or
  // replacing it with the replaced bytes overwritten (platform_rename_held_file_replacing_wiped).
  // The file keeps its hold and stays uncommitted. 0, or -1 with errno.
  int rename(const wchar_t* to);
  int rename_replacing(const wchar_t* to);
  int rename_replacing_wiped(const wchar_t* to, replaced_bytes* out_bytes);

  // Deletes the uncommitted file through the hold while its name still bears it; what someone
  // else put under the name stays. 0 also when nothing was ours to delete, or -1 with errno.
  int withdraw();

  // The file is committed where it lies: the hold is let go and nothing deletes it.
  void keep();

  // Withdraws the file unless it was kept, then lets the hold go. Safe to repeat.
  void release();

  const wchar_t* name() const { return name_.c_str(); }

 private:
  std::wstring name_;
  platform_file_identity identity_;
  platform_held_file* held_ = nullptr;
  bool uncommitted_ = false;
};

// The step texts of a commit that replaces one file.
struct replacing_commit_steps {
  const char* write;  // the temporary file written, flushed and read back
  const char* save;   // the rename over the final name and the folder's flush
};

// What a commit that replaces one file did.
struct replacing_outcome {
  // The new file bears the final name: also when the folder's flush failed after the rename.
  bool replaced = false;
  replaced_bytes earlier = replaced_bytes::left;  // what became of the replaced file's bytes
};

// Replaces the file at `final_path` in `folder` with the BIO's contents: a staged file at
// `temporary_path` read back and compared, then one rename over `final_path`, then the folder
// flushed. The replaced file's bytes are overwritten before its space is released where the system
// allows it and the file has no other name. True once the folder's flush succeeded. A failure
// before the rename leaves `final_path` as it was and no temporary file behind; a failed flush
// after it leaves the new file at `final_path` (`out_outcome->replaced`), which may not have
// reached the disk.
bool commit_replacing_file(BIO* bio, const wchar_t* temporary_path, const wchar_t* final_path,
                           const wchar_t* folder, const replacing_commit_steps& steps,
                           replacing_outcome* out_outcome, gen_error* error);

// An earlier file that a commit moves out of the way: it is never replaced and never restored.
struct earlier_file {
  const wchar_t* final_path;
  const wchar_t* backup_path;
  const char* step;  // recorded when it cannot be held or moved
};

// The files of one commit in one folder, and the folder's lock. release() is the exit: every
// staged file that was not kept is deleted while its name still bears it, in the order staged,
// then the lock goes.
class commit_set {
 public:
  commit_set() = default;
  ~commit_set() { release(); }
  commit_set(const commit_set&) = delete;
  commit_set& operator=(const commit_set&) = delete;

  // Takes the output folder's lock for a commit, issuance's or the register's, waiting as long as
  // another instance's commit may take. False with `out_detail` saying why, in the words both
  // report: another instance, something at the lock file's name that is no lock file of ours
  // (named, with the way out), or the system's reason.
  bool lock(const wchar_t* folder, std::string* out_detail);

  // A new staged file of this set, written as staged_file::write writes it; null on failure.
  staged_file* stage(const wchar_t* path, BIO* bio, const char* step, gen_error* error);

  // Holds every earlier file that exists before any is moved, so that one that another process
  // keeps open stops the commit while everything is still in place; then moves each to its
  // backup name. False with the file's step recorded.
  bool move_aside(const std::vector<earlier_file>& earlier, gen_error* error);

  // Puts back what `placed`, kept under `final_path`, replaced there while the name still bears
  // it: `earlier`'s bytes through a new file at `temporary_path` renamed over it, or with no
  // earlier bytes the name is deleted. What this meets is not reported: the failure that led here
  // is.
  void take_back(const staged_file& placed, const wchar_t* temporary_path,
                 const unsigned char* earlier, std::size_t earlier_len, const char* step);

  // Every staged file that is still uncommitted is kept where it lies.
  void keep_all();

  void release();

 private:
  platform_folder_lock* lock_ = nullptr;
  std::vector<std::unique_ptr<staged_file>> files_;
};
