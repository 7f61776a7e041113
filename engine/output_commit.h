// The output names, and the commit through temporary files and backups, so that a run commits
// both new files or none, never loses an earlier one and never reports a file that the password
// shown cannot open. One commit at a time per output folder, through engine/file_commit.h.
#pragma once

#include "engine/file_commit.h"
#include "engine/issuance_run.h"

bool commit_output_files(issuance_run* run, const wchar_t* output_dir, const subject_values* values,
                         wchar_t* out_path);

// The exit's first step: deletes the temporary files that are still ours, lets our files and the
// output folder's lock go (the run's commit set released).
void release_output_files(issuance_run* run);
