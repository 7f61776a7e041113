// Making the next CRL: the published entries and perhaps one more, the next number, this and next
// update, the authority key identifier, signed by the CA key with SHA-256.
#pragma once

#include <cstdint>
#include <vector>

#include <openssl/bn.h>
#include <openssl/x509.h>

#include "diag/gen_error.h"
#include "register/register_types.h"

// An entry for `serial`, revoked at `now`; no reasonCode extension for `unspecified`, as RFC 5280
// asks. Null when it cannot be made.
X509_REVOKED* make_revocation(const BIGNUM* serial, revocation_reason reason, int64_t now);

// The CRL that follows `earlier` (null: the first one, number 1), with the `added` entries (taken
// over, none when empty) among its entries, valid from `now` for `crl_days` days. Null after
// recording the failure, also before anything is built when `now` precedes the earlier CRL's this
// update or the next number would be longer than RFC 5280 allows.
X509_CRL* build_next_crl(X509_CRL* earlier, std::vector<X509_REVOKED*> added, X509* ca_certificate,
                         EVP_PKEY* ca_key, int64_t now, int crl_days, gen_error* error);

// The CRL that stands in for `earlier` when the clock ran ahead as it was issued: the next number
// with every entry of it, valid from `now` for `crl_days` days. Null after recording the failure,
// before anything is built, when there is no `earlier` or its this update is not after `now`.
X509_CRL* build_recovery_crl(X509_CRL* earlier, X509* ca_certificate, EVP_PKEY* ca_key, int64_t now,
                             int crl_days, gen_error* error);

// True when `read_back` is `built`: ours (issuer and signature), the same number and the same
// entries.
bool crl_is_the_one_built(X509_CRL* read_back, X509_CRL* built, X509* ca_certificate);
