// Turning cakey.pass into its protected form in place: the passphrase must open the CA key before
// it is protected and again once protected, and only then does the protected form replace the
// file, committed as the outputs are, with no copy of the plain form kept.
#pragma once

#include "diag/gen_error.h"
#include "platform/platform.h"

struct passphrase_protection_request {
  const wchar_t* ca_folder;  // the folder of cacert.dll, cakey.dll and cakey.pass
  const char* passphrase;    // 32 characters given by the operator, or null to take cakey.pass's
  protection_scope scope;
};

enum class passphrase_protection_result {
  protected_now,  // cakey.pass holds the protected form
  // cakey.pass holds the protected form, but the folder's flush failed (`error`): after a crash or
  // a power cut the disk may show the plain file again.
  protected_unflushed,
  already_protected,  // cakey.pass held a protected form and no passphrase was given; unchanged
  failed              // `error` names the failed step; cakey.pass is as it was
};

// `out_plain_bytes` tells, once cakey.pass was replaced, what became of the plain file's bytes.
passphrase_protection_result protect_ca_passphrase(const passphrase_protection_request& request,
                                                   replaced_bytes* out_plain_bytes,
                                                   gen_error* error);
