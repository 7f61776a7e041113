// Publishing the next CRL as the outputs are committed: under the output folder's lock, written
// exclusively to temporary files, flushed, read back and verified, the earlier CRL kept under a
// time-stamped backup name, then both forms put in place. A failure at any step publishes
// nothing and loses nothing: a form already put in place is put back.
#pragma once

#include <cstdint>

#include "register/crl_files.h"
#include "register/register_session.h"
#include "register/register_types.h"

// Publishes session->next_crl in place of session->published (read with its PEM form). The
// caller holds the output folder's lock. A recovery's CRL is kept under the time of the CRL it
// stands in for as well: put back, that one then reads as older than the folder's newest, as the
// history reads only what is named from a CRL's this update on.
bool commit_crl(register_session* session, const crl_paths& paths, int64_t now,
                written_files* out_published);
