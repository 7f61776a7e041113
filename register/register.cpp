// The register's entry points: each one a session whose destructor is the single exit.
#include "register/register.h"

#include <algorithm>

#include <openssl/bn.h>

#include "platform/cp1250.h"
#include "register/crl_building.h"
#include "register/crl_commit.h"
#include "register/crl_files.h"
#include "register/folder_certificates.h"
#include "register/overview.h"
#include "register/register_session.h"
#include "register/register_steps.h"
#include "register/register_texts.h"
#include "register/serial_hex.h"
#include "register/utc_time.h"

namespace {

// 20 octets is the longest serial RFC 5280 allows; twice that leaves room for foreign ones.
constexpr std::size_t SERIAL_HEX_DIGITS_LIMIT = 80;

// Accepts ASCII hex digits in either case, as BN_hex2bn reads both.
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Hex digits in any case, with ':' between them as `openssl x509 -serial` or a viewer shows them.
BIGNUM* parse_serial(const std::string& text) {
  // Colons are skipped wherever they stand, so "0a:1B" and "0A1b" both give the same digits; the
  // returned BIGNUM belongs to the caller, who frees it with BN_free.
  std::string digits;
  for (const char c : text) {
    if (c == ':') {
      continue;
    }
    // The limit is tested before a digit is appended, so 80 digits pass and the 81st makes the
    // whole text fail, like any character other than a hex digit or colon.
    if (!is_hex_digit(c) || digits.size() >= SERIAL_HEX_DIGITS_LIMIT) {
      return nullptr;
    }
    digits += c;
  }
  BIGNUM* serial = nullptr;
  // An empty text or one of colons only, such as ":::", leaves no digits and fails here; BN_hex2bn
  // returns how many digits it read, and 0 means none.
  if (digits.empty() || BN_hex2bn(&serial, digits.c_str()) == 0) {
    return nullptr;
  }
  // A serial of zero, e.g. "00:00", is refused like bad text, so callers see only null or a
  // positive serial.
  if (BN_is_zero(serial)) {
    BN_free(serial);
    return nullptr;
  }
  return serial;
}

// Runs first in open_crl_change, so a day count outside REGISTER_CRL_DAYS_RANGE fails before the
// folder, the CA or the lock is touched.
bool check_crl_days(register_session* session, int crl_days) {
  if (!REGISTER_CRL_DAYS_RANGE.holds(crl_days)) {
    return register_failure(session->error, register_step::check_crl_days, GEN_ERROR_NO_DETAIL);
  }
  return true;
}

// Looks up session->serial on the CRL already read into session->published; with no CRL published
// there is nothing to find.
bool already_on_crl(register_session* session) {
  X509_CRL* crl = session->published.crl;
  if (crl == nullptr) {
    return false;
  }
  // The CRL lookup wants an ASN1_INTEGER; if the conversion fails the serial counts as not listed,
  // and only a lookup result of exactly 1 counts as found.
  ASN1_INTEGER* number = BN_to_ASN1_INTEGER(session->serial, nullptr);
  X509_REVOKED* entry = nullptr;
  const bool found = number != nullptr && X509_CRL_get0_by_serial(crl, &entry, number) == 1;
  ASN1_INTEGER_free(number);
  return found;
}

// The serial as the list shows it: uppercase hex, two digits a byte.
bool normalised_serial(const std::string& text, std::string* out_serial) {
  BIGNUM* serial = parse_serial(text);
  if (serial == nullptr) {
    return false;
  }
  *out_serial = serial_hex(serial);
  BN_free(serial);
  return true;
}

// An empty serial names every customer; any other must be one of our certificates in the folder.
bool customer_in_folder(const register_overview& overview, const std::string& serial,
                        gen_error* error) {
  // Only non-foreign entries count, so a serial that matches just a file another issuer signed
  // fails here like an absent one.
  if (serial.empty()) {
    return true;
  }
  for (const issued_certificate& certificate : overview.certificates) {
    if (certificate.serial == serial && certificate.state != certificate_state::foreign) {
      return true;
    }
  }
  register_failure(error, register_step::revoke_superseded,
                   CP1250("certifikát zákazníka s tímto sériovým číslem ve výstupní složce není"));
  return false;
}

// Compares as sorted multisets: order does not matter but repeats do, so {A,B} equals {B,A} while
// {A} differs from {A,A}.
bool same_serials(const std::vector<issued_certificate>& certificates,
                  const std::vector<std::string>& serials) {
  std::vector<std::string> found;
  for (const issued_certificate& certificate : certificates) {
    found.push_back(certificate.serial);
  }
  std::vector<std::string> expected = serials;
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  return found == expected;
}

// One entry with reason superseded for each; none when any cannot be made.
bool make_superseded_revocations(const std::vector<issued_certificate>& certificates, int64_t now,
                                 std::vector<X509_REVOKED*>* out_entries) {
  // All or nothing: on the first serial that cannot be parsed or made into an entry, every entry
  // in `out_entries` is freed and the vector cleared, so the caller never builds a CRL from part
  // of the list.
  for (const issued_certificate& certificate : certificates) {
    BIGNUM* serial = parse_serial(certificate.serial);
    X509_REVOKED* entry =
        serial != nullptr ? make_revocation(serial, revocation_reason::superseded, now) : nullptr;
    BN_free(serial);
    if (entry == nullptr) {
      for (X509_REVOKED* made : *out_entries) {
        X509_REVOKED_free(made);
      }
      out_entries->clear();
      return false;
    }
    out_entries->push_back(entry);
  }
  return true;
}

}  // namespace

// Read only: the CA is loaded without its key and the folder is not locked; the display variant
// turns an unusable CRL into a shown problem instead of a failure.
bool read_register(const register_location& location, int expiring_days, int64_t now,
                   register_overview* out_overview, gen_error* error) {
  register_session session(error);
  crl_paths paths;
  if (!compose_crl_paths(location.output_folder, &paths)) {
    return fail_crl_paths(&session);
  }
  return check_output_folder(&session, location.output_folder) &&
         load_register_ca(&session, location, /*with_key=*/false) &&
         read_overview_for_display(&session, location, paths, expiring_days, now, out_overview);
}

// Returns true even when the published CRL cannot be read; that failure becomes
// out_status->problem through describe_published_crl.
bool read_crl_status(const register_location& location, int64_t now, crl_status* out_status,
                     gen_error* error) {
  register_session session(error);
  crl_paths paths;
  if (!compose_crl_paths(location.output_folder, &paths)) {
    return fail_crl_paths(&session);
  }
  if (!check_output_folder(&session, location.output_folder) ||
      !load_register_ca(&session, location, /*with_key=*/false)) {
    return false;
  }
  const bool read = read_published_crl(paths, session.ca.ca_certificate, /*with_pem=*/false,
                                       &session.published, error);
  describe_published_crl(&session, read, now, out_status);
  return true;
}

namespace {

// Whether the serial belongs to a certificate of ours in the folder: the file the list showed it
// in proves it on its own; should that file hold another certificate by now (renewed meanwhile),
// the whole folder is read.
bool serial_in_folder_is_ours(const register_location& location, const std::wstring& listed_file,
                              X509* ca_certificate, const std::string& serial, bool* out_ours,
                              gen_error* error) {
  // An empty `listed_file`, as revoke_certificate passes, skips the single file and scans the
  // folder; false comes back only when the folder cannot be listed, and a serial nowhere found
  // leaves `out_ours` false.
  std::vector<unsigned char> buffer;
  if (!listed_file.empty() && file_holds_serial_of_ours(location.output_folder, listed_file,
                                                        ca_certificate, serial, &buffer)) {
    *out_ours = true;
    return true;
  }
  return folder_holds_serial_of_ours(location.output_folder, ca_certificate, serial, out_ours,
                                     error);
}

// One CRL-writing command: the opening every one of them makes (the day count, the folder, the
// CA with its key, the output folder's lock), the commit of the CRL the command built, and the
// status of the CRL then published, in one session under one lock.
struct crl_change {
  // `paths` is filled by compose_crl_paths before open_crl_change, and commit_crl_change later
  // writes through it.
  explicit crl_change(gen_error* error) : session(error) {}
  register_session session;
  crl_paths paths;
};

// The order runs from the cheapest check to the lock: the key is needed to sign the next CRL, and
// the lock comes last so every later read and write of the command happens under it.
bool open_crl_change(crl_change* change, const register_location& location, int crl_days) {
  register_session* session = &change->session;
  return check_crl_days(session, crl_days) &&
         check_output_folder(session, location.output_folder) &&
         load_register_ca(session, location, /*with_key=*/true) &&
         lock_output_folder(session, location.output_folder, register_step::write_crl);
}

// Commits the CRL the command built (null when building it failed) and, with `out_crl`, describes
// the CRL published then as read_crl_status does, still under the lock.
bool commit_crl_change(crl_change* change, int64_t now, written_files* out_published,
                       crl_status* out_crl) {
  // A null next_crl fails without committing; after a commit, the published CRL is released and
  // read again from the same paths so `out_crl` describes what now lies in the folder; a failed
  // re-read becomes the status's problem, and the result stays true because the commit succeeded.
  register_session* session = &change->session;
  if (session->next_crl == nullptr || !commit_crl(session, change->paths, now, out_published)) {
    return false;
  }
  if (out_crl != nullptr) {
    release_published_crl(&session->published);
    const bool read = read_published_crl(change->paths, session->ca.ca_certificate,
                                         /*with_pem=*/false, &session->published, session->error);
    describe_published_crl(session, read, now, out_crl);
  }
  return true;
}

}  // namespace

// Steps in order: parse the serial, compose the paths, open and lock, prove the serial ours from
// the folder, then read the published CRL with its PEM form before building the next one.
revocation_result revoke_listed_certificate(const register_location& location,
                                            const std::wstring& listed_file,
                                            const std::string& serial, revocation_reason reason,
                                            bool confirmed_unknown, int crl_days, int64_t now,
                                            written_files* out_published, gen_error* error,
                                            crl_status* out_crl) {
  crl_change change(error);
  register_session& session = change.session;
  session.serial = parse_serial(serial);
  if (session.serial == nullptr) {
    register_failure(error, register_step::revoke, register_text_cp1250(IDS_INVALID_SERIAL));
    return revocation_result::failed;
  }
  bool ours = false;
  if (!compose_crl_paths(location.output_folder, &change.paths)) {
    fail_crl_paths(&session);
    return revocation_result::failed;
  }
  // serial_hex(session.serial) compares the parsed number in the form the folder's certificates
  // carry, so "0a:1b" finds a file whose serial was written from the same number.
  if (!open_crl_change(&change, location, crl_days) ||
      !serial_in_folder_is_ours(location, listed_file, session.ca.ca_certificate,
                                serial_hex(session.serial), &ours, error) ||
      !read_published_crl(change.paths, session.ca.ca_certificate, /*with_pem=*/true,
                          &session.published, error)) {
    return revocation_result::failed;
  }
  // Tested before ownership, so a serial already on the CRL reports already_revoked even when no
  // file proves it ours, and nothing is written.
  if (already_on_crl(&session)) {
    register_failure(error, register_step::revoke,
                     CP1250("certifikát už je na seznamu zrušených certifikátů, nic se nezměnilo"));
    return revocation_result::already_revoked;
  }
  // A serial no certificate of this CA in the folder carries, such as one whose file is no longer
  // there, is revoked only when `confirmed_unknown` is set.
  if (!confirmed_unknown && !ours) {
    register_failure(error, register_step::revoke,
                     CP1250("sériové číslo nepatří žádnému certifikátu této certifikační autority "
                            "ve výstupní složce; zrušení je třeba výslovně potvrdit"));
    return revocation_result::unknown_serial;
  }
  X509_REVOKED* entry = make_revocation(session.serial, reason, now);
  if (entry == nullptr) {
    register_failure(error, register_step::revoke, GEN_ERROR_OPENSSL_REASON);
    return revocation_result::failed;
  }
  // A failed build leaves next_crl null, which commit_crl_change turns into a failure without
  // writing.
  session.next_crl = build_next_crl(session.published.crl, {entry}, session.ca.ca_certificate,
                                    session.ca.ca_key, now, crl_days, error);
  if (!commit_crl_change(&change, now, out_published, out_crl)) {
    return revocation_result::failed;
  }
  return revocation_result::revoked;
}

// Without a listed file the ownership of the serial is always decided by reading the whole folder.
revocation_result revoke_certificate(const register_location& location, const std::string& serial,
                                     revocation_reason reason, bool confirmed_unknown, int crl_days,
                                     int64_t now, written_files* out_published, gen_error* error,
                                     crl_status* out_crl) {
  return revoke_listed_certificate(location, std::wstring(), serial, reason, confirmed_unknown,
                                   crl_days, now, out_published, error, out_crl);
}

// Checks a PEM file at any path against the CA, which is loaded without its key and with no folder
// check or lock; `out_serial` is written only when the CA issued the certificate, and the
// certificate is freed on both paths.
bool serial_of_certificate_file(const register_location& location, const wchar_t* pem_path,
                                std::string* out_serial, gen_error* error) {
  register_session session(error);
  if (!load_register_ca(&session, location, /*with_key=*/false)) {
    return false;
  }
  certificate_parts* certificate = read_certificate_file(pem_path);
  if (certificate == nullptr) {
    return register_failure(error, register_step::read_certificate_to_revoke,
                            CP1250("soubor nelze přečíst nebo neobsahuje certifikát PEM"));
  }
  const bool ours = certificate_issued_by(certificate, session.ca.ca_certificate);
  if (ours) {
    *out_serial = serial_hex(certificate->body->serial);
  }
  certificate_parts_free(certificate);
  if (!ours) {
    register_failure(error, register_step::read_certificate_to_revoke,
                     CP1250("certifikát nevydala tato certifikační autorita"));
  }
  return ours;
}

// An empty `customer_serial` takes every customer; otherwise the first non-foreign certificate
// with that serial names the customer, and a serial with none yields an empty list.
std::vector<issued_certificate> superseded_certificates(const register_overview& overview,
                                                        const std::string& customer_serial) {
  const issued_certificate* named = nullptr;
  const bool every_customer = customer_serial.empty();
  for (const issued_certificate& certificate : overview.certificates) {
    if (!every_customer && certificate.state != certificate_state::foreign &&
        certificate.serial == customer_serial) {
      named = &certificate;
      break;
    }
  }
  std::vector<issued_certificate> superseded;
  if (!every_customer && named == nullptr) {
    return superseded;
  }
  // A copy shares its original's serial and state: the serial goes on the CRL once.
  for (const issued_certificate& certificate : overview.certificates) {
    // Only originals are taken, so a serial with a copy, e.g. A and its copy A' both superseded,
    // is listed once as A; a serial already on the CRL has state revoked, which state_of tests
    // first, so it is never taken again.
    if (certificate.state == certificate_state::superseded && certificate.copy_of.empty() &&
        (every_customer || certificate.customer == named->customer)) {
      superseded.push_back(certificate);
    }
  }
  return superseded;
}

revocation_result revoke_superseded(const register_location& location,
                                    const std::string& customer_serial,
                                    const std::vector<std::string>* confirmed, int crl_days,
                                    int64_t now, std::vector<issued_certificate>* out_revoked,
                                    written_files* out_published, gen_error* error,
                                    crl_status* out_crl) {
  crl_change change(error);
  register_session& session = change.session;
  if (!compose_crl_paths(location.output_folder, &change.paths)) {
    fail_crl_paths(&session);
    return revocation_result::failed;
  }
  std::string customer;
  // The serial is normalised so it matches the list's form; an empty one stays empty and means
  // every customer.
  if (!customer_serial.empty() && !normalised_serial(customer_serial, &customer)) {
    register_failure(error, register_step::revoke_superseded,
                     register_text_cp1250(IDS_INVALID_SERIAL));
    return revocation_result::failed;
  }
  register_overview overview;
  // read_overview refuses an unusable CRL, since the new one extends it; REGISTER_EXPIRING_DAYS
  // only decides between expiring and valid, which state_of tests after superseded, so it cannot
  // change the targets.
  if (!open_crl_change(&change, location, crl_days) ||
      !read_overview(&session, location, change.paths, /*with_pem=*/true, REGISTER_EXPIRING_DAYS,
                     now, &overview) ||
      !customer_in_folder(overview, customer, error)) {
    return revocation_result::failed;
  }
  const std::vector<issued_certificate> targets = superseded_certificates(overview, customer);
  // `confirmed` holds the serials the operator saw; any difference from the folder read under the
  // lock fails the command, so nothing unseen is revoked. An empty confirmed list with no targets
  // passes on to the nothing-to-revoke case.
  if (confirmed != nullptr && !same_serials(targets, *confirmed)) {
    register_failure(error, register_step::revoke_superseded,
                     CP1250("nahrazené certifikáty ve složce se mezitím změnily, nic se "
                            "nezměnilo; načtěte registr znovu"));
    return revocation_result::failed;
  }
  if (targets.empty()) {
    register_failure(error, register_step::revoke_superseded,
                     CP1250("žádný nahrazený certifikát už neplatí, nic se nezměnilo"));
    return revocation_result::nothing_to_revoke;
  }
  std::vector<X509_REVOKED*> entries;
  if (!make_superseded_revocations(targets, now, &entries)) {
    register_failure(error, register_step::revoke_superseded, GEN_ERROR_OPENSSL_REASON);
    return revocation_result::failed;
  }
  session.next_crl =
      build_next_crl(session.published.crl, std::move(entries), session.ca.ca_certificate,
                     session.ca.ca_key, now, crl_days, error);
  if (!commit_crl_change(&change, now, out_published, out_crl)) {
    return revocation_result::failed;
  }
  *out_revoked = targets;
  return revocation_result::revoked;
}

namespace {

// Why a fresh CRL is published.
enum class publication { fresh, recovery };

// Both kinds read the published CRL with its PEM form under the lock; a fresh CRL adds no entries
// and only renews the published one.
bool publish_next_crl(const register_location& location, publication kind, int crl_days,
                      int64_t now, written_files* out_published, gen_error* error,
                      crl_status* out_crl) {
  crl_change change(error);
  register_session& session = change.session;
  if (!compose_crl_paths(location.output_folder, &change.paths)) {
    return fail_crl_paths(&session);
  }
  if (!open_crl_change(&change, location, crl_days) ||
      !read_published_crl(change.paths, session.ca.ca_certificate, /*with_pem=*/true,
                          &session.published, error)) {
    return false;
  }
  if (kind == publication::fresh) {
    session.next_crl = build_next_crl(session.published.crl, {}, session.ca.ca_certificate,
                                      session.ca.ca_key, now, crl_days, error);
  } else {
    session.next_crl = build_recovery_crl(session.published.crl, session.ca.ca_certificate,
                                          session.ca.ca_key, now, crl_days, error);
    // Built only when the published CRL's this update was read and lies after `now`.
    if (session.next_crl != nullptr) {
      // The CRL's this update is read from the published CRL the recovery was built from and kept
      // in the session; the result of the conversion is not tested.
      seconds_of_asn1_time(X509_CRL_get0_lastUpdate(session.published.crl),
                           &session.recovered_this_update);
    }
  }
  return commit_crl_change(&change, now, out_published, out_crl);
}

}  // namespace

// A new CRL with the same entries, signed now for `crl_days`.
bool publish_crl(const register_location& location, int crl_days, int64_t now,
                 written_files* out_published, gen_error* error, crl_status* out_crl) {
  return publish_next_crl(location, publication::fresh, crl_days, now, out_published, error,
                          out_crl);
}

// Publishes through build_recovery_crl instead of build_next_crl, recording the replaced CRL's
// this update in the session.
bool recover_crl(const register_location& location, int crl_days, int64_t now,
                 written_files* out_published, gen_error* error, crl_status* out_crl) {
  return publish_next_crl(location, publication::recovery, crl_days, now, out_published, error,
                          out_crl);
}
