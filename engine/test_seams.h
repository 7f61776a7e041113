// Seam for tests and fuzz targets only; the program never sets it. A fuzz target issues
// thousands of certificates a minute, and RSA key generation would take nearly all that time.
#pragma once

#include <openssl/evp.h>

// Makes the key generation stage use `key_pair` instead of generating one; null restores
// generation. Each run takes a reference of its own; the caller keeps its own.
void engine_set_key_pair(EVP_PKEY* key_pair);
