// Arbitrary bytes as the CA certificate file, beside the valid encrypted CA key and passphrase.
#include <cstddef>
#include <cstdint>

#include "engine/ca_file_names.h"
#include "fuzz/support/issuance_harness.h"
#include "platform/cp1250.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const issuance_harness harness;
  harness.write_file(CA_CERT_FILE_NAME_NARROW, data, size);
  harness.issue({
      CP1250("Načtení certifikátu certifikační autority"),
      CP1250("Klíč certifikační autority neodpovídá jejímu certifikátu"),
      CP1250("Platnost certifikační autority skončila"),
  });
  return 0;
}
