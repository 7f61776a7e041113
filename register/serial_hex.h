// The one text of a serial in the register: uppercase hex without separators, two digits a byte,
// as the certificate holds it. The list shows it, revocations are matched by it and the CRL's
// entries are compared in it, so every piece writes it here.
#pragma once

#include <string>

#include <openssl/asn1.h>
#include <openssl/bn.h>

// Empty when the library cannot write it.
std::string serial_hex(const BIGNUM* serial);
std::string serial_hex(const ASN1_INTEGER* serial);
