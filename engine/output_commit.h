// The output names, and the commit through temporary files and backups, so that a run commits
// both new files or none, never loses an earlier one and never reports a file that the password
// shown cannot open. One commit at a time per output folder.
#pragma once

#include <string>

#include <openssl/bio.h>

#include "diag/gen_error.h"
#include "engine/issuance_run.h"
#include "platform/platform.h"

// Creates `path` as a new file of ours (never through a link, never over an existing file),
// writes the BIO's contents and flushes them to the disk; `out_identity` receives the file's
// identity and `out_held` a hold on it, which the caller releases. On failure deletes any partial
// file of ours and records `step`.
int write_mem_bio_file(BIO* bio, const wchar_t* path, gen_error* error, const char* step,
                       platform_file_identity* out_identity, platform_held_file** out_held);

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

// Replaces the file at `final_path` in `folder` with the BIO's contents, committed as the outputs
// are: a new file of ours at `temporary_path` (exclusive, no link followed, flushed, held), read
// back through the hold and compared, then one rename over `final_path`, then the folder flushed.
// The replaced file's bytes are overwritten before its space is released where the system allows
// it and the file has no other name. True once the folder's flush succeeded. A failure before the
// rename leaves `final_path` as it was and no temporary file behind; a failed flush after it
// leaves the new file at `final_path` (`out_outcome->replaced`), which may not have reached the
// disk.
bool commit_replacing_file(BIO* bio, const wchar_t* temporary_path, const wchar_t* final_path,
                           const wchar_t* folder, const replacing_commit_steps& steps,
                           replacing_outcome* out_outcome, gen_error* error);

// Takes the output folder's lock for a commit, issuance's or the register's, waiting as long as
// another instance's commit may take. Null with `out_detail` saying why, in the words both
// report: another instance, something at the lock file's name that is no lock file of ours (named,
// with the way out), or the system's reason.
platform_folder_lock* take_output_folder_lock(const wchar_t* folder, std::string* out_detail);

bool commit_output_files(issuance_run* run, const wchar_t* output_dir, const subject_values* values,
                         wchar_t* out_path);

// The exit's first step: deletes the temporary files that are still ours, lets our files and the
// output folder's lock go.
void release_output_files(issuance_run* run);
