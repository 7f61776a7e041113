// The customer's RSA key pair and the client certificate that the CA signs for it.
#pragma once

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "diag/gen_error.h"
#include "engine/issuance_run.h"

constexpr int RSA_KEY_BITS = 2048;

bool generate_key_pair(issuance_run* run);

bool build_certificate(issuance_run* run, const subject_values* values);

// Fills the certificate's subject with the seven entries, under the "nombstr" string mask.
int build_subject_name(X509* certificate, const char* server, const char* company, const char* ico,
                       const char* department, const char* address, const char* email,
                       gen_error* error);

// Appends one entry; on refusal records the field's label.
int add_name_entry(X509_NAME* name, const char* attribute, const char* value, gen_error* error,
                   const char* label);

// Appends one extension made from its configuration value.
int add_cert_extension(X509* certificate, X509V3_CTX* context, int nid, const char* value,
                       gen_error* error);

// Appends the extensions every client certificate carries, the key identifiers taken from the
// certificate's own key and from `ca_certificate`.
int add_client_extensions(X509* certificate, X509* ca_certificate, gen_error* error);
