// Stages 6 to 8: the password, and the key, certificate and CA certificate packed as PKCS#12.
#pragma once

#include <cstdint>

#include "diag/gen_error.h"
#include "engine/issuance_run.h"

// Fills p12_password with 12 random characters of an alphabet without look-alikes.
int generate_p12_password(gen_error* error);

bool package_pkcs12(issuance_run* run, int32_t p12_format);
