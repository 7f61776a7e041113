// Arbitrary bytes as the CA key file, beside the valid CA certificate and passphrase file.
#include <cstddef>
#include <cstdint>

#include "engine/ca_file_names.h"
#include "fuzz/support/issuance_harness.h"
#include "platform/cp1250.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const issuance_harness harness;
  harness.write_file(CA_KEY_FILE_NAME_NARROW, data, size);
  harness.issue({
      CP1250("Načtení klíče certifikační autority"),
      CP1250("Klíč certifikační autority neodpovídá jejímu certifikátu"),
      // A key whose public half matches but whose private half is damaged signs wrongly.
      CP1250("Podpis certifikátu certifikační autoritou"),
      CP1250("Ověření podpisu certifikátu"),
  });
  return 0;
}
