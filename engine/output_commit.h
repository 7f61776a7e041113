// Stages 9 and 10: the output names, and the commit through temporary files and backups, so that
// a run commits both new files or none and never loses an earlier one.
#pragma once

#include <openssl/bio.h>

#include "diag/gen_error.h"
#include "engine/issuance_run.h"

// Writes the BIO's contents to `path`; on failure deletes any partial file and records `step`.
int write_mem_bio_file(BIO* bio, const wchar_t* path, gen_error* error, const char* step);

bool commit_output_files(issuance_run* run, const wchar_t* output_dir,
                         const subject_values* values, wchar_t* out_path);
