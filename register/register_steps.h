// The steps the register names when it fails ("step (detail)"), each with one text, and the one
// way a failure is recorded.
#pragma once

#include "diag/gen_error.h"

enum class register_step {
  load_ca_certificate,         // the CA certificate's path
  read_output_folder,          // the output folder and its certificates
  read_certificate_to_revoke,  // revoking by file
  revoke,                      // the serial to revoke
  revoke_superseded,           // a customer's working predecessors
  check_crl_days,              // the CRL's validity asked for
  read_crl,                    // the CRLs in the folder CRL
  build_crl,
  sign_crl,
  write_crl,  // the CRL folder, the lock, the temporary files
  check_crl,  // the temporary files read back
  back_up_crl,
  save_crl,  // the forms put in place
  write_notices,
};

// The step's text in the product's code page (Windows-1250).
const char* register_step_text(register_step step);

// Records that `step` failed with `detail` (as set_gen_error takes it). Always false, so that a
// caller returns it.
bool register_failure(gen_error* error, register_step step, const char* detail);
