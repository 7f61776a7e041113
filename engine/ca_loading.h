// Loading the CA: its certificate and encrypted key, read from the files beside the executable,
// the key opened with its passphrase and both checked against each other and the clock.
#pragma once

#include <cstddef>

#include "diag/gen_error.h"
#include "engine/issuance_run.h"

// CA files larger than this are refused.
constexpr long CA_FILE_SIZE_LIMIT = 1048576;

// Reads a whole regular file (nothing else is opened, so nothing blocks) of at most
// CA_FILE_SIZE_LIMIT bytes into a heap buffer (at least 1 byte)
// that the caller releases with OPENSSL_free. Null after recording the failure under `step`.
unsigned char* read_input_file(const wchar_t* path, std::size_t* out_len, gen_error* error,
                               const char* step);

bool load_certificate_authority(issuance_run* run, const generator_params* request);
