/*
 * Writes a serial in OpenSSL's uppercase hex and frees the library's buffer; an ASN.1 integer is
 * first converted to a BIGNUM. Either failure yields an empty string.
 */
#include "register/serial_hex.h"

#include <openssl/crypto.h>

std::string serial_hex(const BIGNUM* serial) {
  char* hex = BN_bn2hex(serial);
  std::string text = hex != nullptr ? hex : "";
  OPENSSL_free(hex);
  return text;
}

std::string serial_hex(const ASN1_INTEGER* serial) {
  BIGNUM* number = ASN1_INTEGER_to_BN(serial, nullptr);
  std::string text = number != nullptr ? serial_hex(number) : "";
  BN_free(number);
  return text;
}
