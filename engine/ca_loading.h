// Loading the CA: its certificate and encrypted key, read from the files beside the executable,
// the key opened with its passphrase and both checked against each other and the clock. The
// register loads the CA the same way, without an issuance run.
#pragma once

#include <cstddef>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "diag/gen_error.h"
#include "engine/ca_file_names.h"
#include "engine/passphrase_file.h"
#include "platform/platform.h"

// CA files larger than this are refused.
constexpr long CA_FILE_SIZE_LIMIT = 1048576;

// The CA as one caller loads it: the files' contents, the objects made from them and the
// passphrase. release_ca_material frees all of it and wipes the key file and the passphrase.
struct ca_material {
  const char* passphrase = nullptr;  // the caller's own, or passphrase_setting
  char passphrase_setting[CA_KEY_PASSPHRASE_SIZE] = {};

  unsigned char* ca_cert_file = nullptr;
  std::size_t ca_cert_file_len = 0;
  unsigned char* ca_key_file = nullptr;
  std::size_t ca_key_file_len = 0;

  BIO* reading_bio = nullptr;
  X509* ca_certificate = nullptr;
  EVP_PKEY* ca_key = nullptr;
};

// Reads a CA file of at most CA_FILE_SIZE_LIMIT bytes as read_regular_file does. Null after
// recording the failure under `step`.
unsigned char* read_input_file(const wchar_t* path, std::size_t* out_len, gen_error* error,
                               const char* step);

// The step under which loading the CA key fails, reading its passphrase included.
const char* ca_key_step();

// Reads the CA certificate (PEM) into `ca`.
bool load_ca_certificate(ca_material* ca, const wchar_t* ca_cert_path, gen_error* error);

// Opens the encrypted CA key with ca->passphrase, or when that is null with the deployment
// setting in cakey.pass beside the key, and checks that it belongs to the loaded certificate.
bool load_ca_key(ca_material* ca, const wchar_t* ca_key_path, gen_error* error);

// Frees the objects, then the file contents, wiping the key file and the passphrase.
void release_ca_material(ca_material* ca);

struct issuance_run;
struct generator_params;

// Issuance's loading: certificate and key, and a CA that outlives the next 24 hours.
bool load_certificate_authority(issuance_run* run, const generator_params* request);
