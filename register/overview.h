// Reading the register: the folder's certificates, the published CRL and each certificate's state.
#pragma once

#include <cstdint>

#include "register/crl_files.h"
#include "register/register_session.h"
#include "register/register_types.h"

// Fills `out_overview` and leaves the published CRL (with its PEM form when `with_pem`) in
// session->published. The CA certificate must be loaded.
bool read_overview(register_session* session, const register_location& location,
                   const crl_paths& paths, bool with_pem, int expiring_days, int64_t now,
                   register_overview* out_overview);

// The same for a front end's list: a CRL that cannot be used fails nothing. Its problem (the
// refusal a writing command would meet) goes into out_overview->crl.problem, the states show the
// published CRL's revocations when it verifies (what servers are given), and `session->error` is
// left empty.
bool read_overview_for_display(register_session* session, const register_location& location,
                               const crl_paths& paths, int expiring_days, int64_t now,
                               register_overview* out_overview);

// What the CRL's reading found, as of `now`, into `out_status`; a failure of it recorded in
// `session->error` becomes the status's problem and leaves the error empty.
void describe_published_crl(register_session* session, bool read, int64_t now,
                            crl_status* out_status);

// The path too long for the CRL's files.
bool fail_crl_paths(register_session* session);
