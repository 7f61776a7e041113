// The one-time password, and the key, certificate and CA certificate packed as PKCS#12 and PEM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diag/gen_error.h"
#include "engine/issuance_run.h"

// Fills p12_password with 12 random characters of an alphabet without look-alikes.
int generate_p12_password(gen_error* error);

bool package_pkcs12(issuance_run* run, int32_t p12_format);

enum class package_check { as_issued, does_not_open, other_contents };

// Opens a DER PKCS#12 with `password` (MAC and both bags) and compares what it holds with what
// was issued: the key of `certificate`, `certificate` itself and `ca_certificate` as the only CA.
package_check check_written_package(const unsigned char* der, std::size_t der_len,
                                    const char* password, X509* certificate, EVP_PKEY* key,
                                    X509* ca_certificate);
