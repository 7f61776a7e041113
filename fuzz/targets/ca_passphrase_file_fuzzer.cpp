// Arbitrary bytes as the passphrase file, beside the valid CA certificate and encrypted key.
#include <cstddef>
#include <cstdint>

#include "engine/ca_file_names.h"
#include "fuzz/support/issuance_harness.h"
#include "platform/cp1250.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const issuance_harness harness;
  harness.write_file(CA_PASSPHRASE_FILE_NAME_NARROW, data, size);
  harness.issue({CP1250("Načtení klíče certifikační autority")});
  return 0;
}
