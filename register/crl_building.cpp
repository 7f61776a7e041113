/*
 * Builds and signs the CRL that follows an earlier one. The earlier entries are copied and new
 * revocations appended, the CRL number is incremented, this and next update are set from `now`,
 * and an authority key identifier is added before a SHA-256 signature. build_next_crl refuses when
 * `now` precedes the earlier CRL's issue time, while build_recovery_crl demands exactly that and
 * adds no entries; both go through build_crl. make_revocation makes the entries build_next_crl
 * takes over. crl_is_the_one_built compares a CRL read back with the one built, by issuer, number
 * and entries.
 */
#include "register/crl_building.h"

#include <string>
#include <utility>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "platform/cp1250.h"
#include "register/crl_files.h"
#include "register/register_steps.h"
#include "register/utc_time.h"

namespace {

// RFC 5280 5.2.3: a CRL number is at most 20 octets, its sign bit clear.
constexpr int CRL_NUMBER_BITS_LIMIT = 20 * 8 - 1;

// A copy that cannot be added is freed here. Entries already added stay in `to`, which the caller
// frees with the CRL.
bool copy_entries(X509_CRL* from, X509_CRL* to) {
  const STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(from);
  for (int i = 0; i < sk_X509_REVOKED_num(entries); ++i) {
    X509_REVOKED* copy = X509_REVOKED_dup(sk_X509_REVOKED_value(entries, i));
    if (copy == nullptr || X509_CRL_add0_revoked(to, copy) != 1) {
      X509_REVOKED_free(copy);
      return false;
    }
  }
  return true;
}

// The next update lies crl_days × SECONDS_PER_DAY seconds after now. Both temporary times are
// freed on every path.
bool set_times(X509_CRL* crl, int64_t now, int crl_days) {
  ASN1_TIME* this_update = ASN1_TIME_set(nullptr, static_cast<time_t>(now));
  ASN1_TIME* next_update =
      ASN1_TIME_set(nullptr, static_cast<time_t>(now + crl_days * SECONDS_PER_DAY));
  const bool set = this_update != nullptr && next_update != nullptr &&
                   X509_CRL_set1_lastUpdate(crl, this_update) == 1 &&
                   X509_CRL_set1_nextUpdate(crl, next_update) == 1;
  ASN1_TIME_free(this_update);
  ASN1_TIME_free(next_update);
  return set;
}

// One more than the earlier CRL's number, 1 for the first CRL; null after recording why not. An
// earlier CRL without a number is never followed by number 1 again.
BIGNUM* next_number(X509_CRL* earlier, gen_error* error) {
  // With no earlier CRL the count starts from a fresh zero, so the increment below gives the first
  // CRL number 1.
  BIGNUM* number = earlier != nullptr ? crl_number(earlier) : BN_new();
  if (number == nullptr) {
    register_failure(error, register_step::build_crl,
                     earlier != nullptr ? CP1250("předchozí seznam nemá číslo seznamu")
                                        : GEN_ERROR_OPENSSL_REASON);
    return nullptr;
  }
  if (BN_add_word(number, 1) != 1) {
    BN_free(number);
    register_failure(error, register_step::build_crl, GEN_ERROR_OPENSSL_REASON);
    return nullptr;
  }
  // The limit is 159 bits. A number of 2^159 has 160 bits and is refused, since it would need a
  // 21st octet or a set sign bit.
  if (BN_num_bits(number) > CRL_NUMBER_BITS_LIMIT) {
    BN_free(number);
    register_failure(error, register_step::build_crl,
                     CP1250("číslo seznamu by bylo delší než 20 bajtů, které připouští RFC 5280"));
    return nullptr;
  }
  return number;
}

bool set_number(X509_CRL* crl, const BIGNUM* number) {
  ASN1_INTEGER* value = BN_to_ASN1_INTEGER(number, nullptr);
  const bool set = value != nullptr && X509_CRL_add1_ext_i2d(crl, NID_crl_number, value, 0, 0) == 1;
  ASN1_INTEGER_free(value);
  return set;
}

// Verifiers prefer the CRL issued later: one issued before its predecessor, by a clock that went
// back, would be passed over and its revocations with it.
bool check_issued_after(X509_CRL* earlier, int64_t now, gen_error* error) {
  // With no earlier CRL, or one whose issue time cannot be read, issuance goes ahead; an equal
  // time passes too.
  int64_t earlier_issued = 0;
  if (earlier == nullptr ||
      !seconds_of_asn1_time(X509_CRL_get0_lastUpdate(earlier), &earlier_issued) ||
      now >= earlier_issued) {
    return true;
  }
  const std::string detail = std::string(CP1250("nový seznam by byl vydán ")) + utc_timestamp(now) +
                             CP1250(", dříve než předchozí seznam vydaný ") +
                             utc_timestamp(earlier_issued) +
                             CP1250(
                                 "; zkontrolujte hodiny počítače. Jdou-li správně, šly "
                                 "napřed při vydání předchozího seznamu: vydejte nový obnovou "
                                 "(quillon-register crl --recover, v okně registru tlačítkem "
                                 "Vydat nový CRL)");
  return register_failure(error, register_step::build_crl, detail.c_str());
}

// A recovery stands in for a CRL that starts after `now`; for any other it is not needed.
bool check_starts_after(X509_CRL* earlier, int64_t now, gen_error* error) {
  // With nothing issued there is nothing to recover.
  if (earlier == nullptr) {
    return register_failure(error, register_step::build_crl,
                            CP1250("seznam zrušených certifikátů dosud nebyl vydán, obnova není "
                                   "potřeba; vydejte ho obvyklým způsobem"));
  }
  int64_t earlier_issued = 0;
  // Recovery goes ahead only when the earlier issue time is strictly later than now. If that time
  // cannot be read, earlier_issued stays 0 and is what the message below prints.
  if (seconds_of_asn1_time(X509_CRL_get0_lastUpdate(earlier), &earlier_issued) &&
      earlier_issued > now) {
    return true;
  }
  const std::string detail = std::string(CP1250("předchozí seznam vydaný ")) +
                             utc_timestamp(earlier_issued) + CP1250(" nezačíná po ") +
                             utc_timestamp(now) +
                             CP1250(", obnova není potřeba; vydejte nový obvyklým způsobem");
  return register_failure(error, register_step::build_crl, detail.c_str());
}

// The key identifier of the CA, or its issuer and serial when it has none, as issuance does.
bool add_authority_key_identifier(X509_CRL* crl, X509* ca_certificate) {
  X509V3_CTX context;
  // The CA is the issuer and the CRL the object, so "keyid,issuer" is worked out from the CA
  // certificate.
  X509V3_set_ctx(&context, ca_certificate, nullptr, nullptr, crl, 0);
  X509_EXTENSION* extension =
      X509V3_EXT_conf_nid(nullptr, &context, NID_authority_key_identifier, "keyid,issuer");
  const bool added = extension != nullptr && X509_CRL_add_ext(crl, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// Matches by serial lookup, not position, so the order may differ. The counts must agree and each
// built entry must appear with the same revocation date; reasons are not compared.
bool same_entries(X509_CRL* read_back, X509_CRL* built) {
  const STACK_OF(X509_REVOKED)* expected = X509_CRL_get_REVOKED(built);
  const STACK_OF(X509_REVOKED)* found = X509_CRL_get_REVOKED(read_back);
  if (sk_X509_REVOKED_num(expected) != sk_X509_REVOKED_num(found)) {
    return false;
  }
  for (int i = 0; i < sk_X509_REVOKED_num(expected); ++i) {
    const X509_REVOKED* entry = sk_X509_REVOKED_value(expected, i);
    X509_REVOKED* match = nullptr;
    if (X509_CRL_get0_by_serial(read_back, &match, X509_REVOKED_get0_serialNumber(entry)) != 1 ||
        ASN1_TIME_compare(X509_REVOKED_get0_revocationDate(entry),
                          X509_REVOKED_get0_revocationDate(match)) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Returns an entry the caller owns, or null. An unspecified reason adds no reason extension; any
// other reason is written as its enumerated value. The temporaries are freed on every path.
X509_REVOKED* make_revocation(const BIGNUM* serial, revocation_reason reason, int64_t now) {
  X509_REVOKED* entry = X509_REVOKED_new();
  ASN1_INTEGER* number = BN_to_ASN1_INTEGER(serial, nullptr);
  ASN1_TIME* date = ASN1_TIME_set(nullptr, static_cast<time_t>(now));
  ASN1_ENUMERATED* code = ASN1_ENUMERATED_new();
  bool made = entry != nullptr && number != nullptr && date != nullptr && code != nullptr &&
              X509_REVOKED_set_serialNumber(entry, number) == 1 &&
              X509_REVOKED_set_revocationDate(entry, date) == 1;
  if (made && reason != revocation_reason::unspecified) {
    made = ASN1_ENUMERATED_set(code, static_cast<long>(reason)) == 1 &&
           X509_REVOKED_add1_ext_i2d(entry, NID_crl_reason, code, 0, 0) == 1;
  }
  ASN1_ENUMERATED_free(code);
  ASN1_TIME_free(date);
  ASN1_INTEGER_free(number);
  if (!made) {
    X509_REVOKED_free(entry);
    return nullptr;
  }
  return entry;
}

namespace {

// The CRL after `earlier` as build_next_crl makes it, whenever it is issued.
X509_CRL* build_crl(X509_CRL* earlier, std::vector<X509_REVOKED*> added, X509* ca_certificate,
                    EVP_PKEY* ca_key, int64_t now, int crl_days, gen_error* error) {
  // This function owns the added entries, so it frees them when it fails this early.
  BIGNUM* number = next_number(earlier, error);
  if (number == nullptr) {
    for (X509_REVOKED* entry : added) {
      X509_REVOKED_free(entry);
    }
    return nullptr;
  }
  X509_CRL* crl = X509_CRL_new();
  bool built = crl != nullptr && X509_CRL_set_version(crl, X509_CRL_VERSION_2) == 1 &&
               X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca_certificate)) == 1 &&
               set_times(crl, now, crl_days) && (earlier == nullptr || copy_entries(earlier, crl));
  // Each entry the CRL accepts is nulled, so the loop below frees only the ones not handed over.
  // After the first failure nothing more is added and the rest are freed.
  for (X509_REVOKED*& entry : added) {
    if (built && X509_CRL_add0_revoked(crl, entry) == 1) {
      entry = nullptr;
    } else {
      built = false;
    }
  }
  for (X509_REVOKED* entry : added) {
    X509_REVOKED_free(entry);
  }
  // Sorting comes after every entry is in, so the signed list is ordered by serial.
  built = built && set_number(crl, number) && add_authority_key_identifier(crl, ca_certificate) &&
          X509_CRL_sort(crl) == 1;
  BN_free(number);
  if (!built) {
    X509_CRL_free(crl);
    register_failure(error, register_step::build_crl, GEN_ERROR_OPENSSL_REASON);
    return nullptr;
  }
  // A result of zero, like a negative one, is a failure. It is reported under sign_crl rather than
  // build_crl.
  if (X509_CRL_sign(crl, ca_key, EVP_sha256()) <= 0) {
    X509_CRL_free(crl);
    register_failure(error, register_step::sign_crl, GEN_ERROR_OPENSSL_REASON);
    return nullptr;
  }
  return crl;
}

}  // namespace

X509_CRL* build_next_crl(X509_CRL* earlier, std::vector<X509_REVOKED*> added, X509* ca_certificate,
                         EVP_PKEY* ca_key, int64_t now, int crl_days, gen_error* error) {
  // The refusal frees the added entries, since ownership passed to this call.
  if (!check_issued_after(earlier, now, error)) {
    for (X509_REVOKED* entry : added) {
      X509_REVOKED_free(entry);
    }
    return nullptr;
  }
  return build_crl(earlier, std::move(added), ca_certificate, ca_key, now, crl_days, error);
}

X509_CRL* build_recovery_crl(X509_CRL* earlier, X509* ca_certificate, EVP_PKEY* ca_key, int64_t now,
                             int crl_days, gen_error* error) {
  // With no new entries, the recovered CRL repeats the earlier entries under the next number, with
  // times taken from now.
  return check_starts_after(earlier, now, error)
             ? build_crl(earlier, {}, ca_certificate, ca_key, now, crl_days, error)
             : nullptr;
}

bool crl_is_the_one_built(X509_CRL* read_back, X509_CRL* built, X509* ca_certificate) {
  // Both numbers are new allocations, freed below. The read-back CRL must also pass crl_issued_by
  // against the CA before its number and entries count.
  BIGNUM* read_number = crl_number(read_back);
  BIGNUM* built_number = crl_number(built);
  const bool same = crl_issued_by(read_back, ca_certificate) && read_number != nullptr &&
                    built_number != nullptr && BN_cmp(read_number, built_number) == 0 &&
                    same_entries(read_back, built);
  BN_free(read_number);
  BN_free(built_number);
  ERR_clear_error();
  return same;
}
