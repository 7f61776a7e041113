// Reading the register: the folder's certificates, the published CRL and each certificate's state.
#pragma once

#include <cstdint>

#include "register/crl_files.h"
#include "register/register.h"
#include "register/register_session.h"

// Fills `out_overview` and leaves the published CRL (with its PEM form when `with_pem`) in
// session->published. The CA certificate must be loaded.
bool read_overview(register_session* session, const register_location& location,
                   const crl_paths& paths, bool with_pem, int expiring_days, int64_t now,
                   register_overview* out_overview);

// The path too long for the CRL's files.
bool fail_crl_paths(register_session* session);
