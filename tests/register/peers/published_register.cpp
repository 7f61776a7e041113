/*
 * Builds a register folder from a fixed table of rows. register_entries holds the table and
 * register_entry_of looks a row up by serial. The published_register constructor first issues one
 * certificate per row into a register_folder, then revokes the rows marked revoked, with one CRL
 * publication each. Last, it writes the CA as DER, an impostor CA as PEM and DER, and a client key
 * into the scratch folder. file_of rebuilds a row's file name from the same company and backup
 * time the constructor used, so the two must change together.
 */
#include "tests/register/peers/published_register.h"

#include <stdexcept>

#include "diag/gen_error.h"

namespace {

constexpr int64_t DAY = 86400;
// A flat 365 days with no leap days, which is enough since every date here is only an offset from
// now.
constexpr int64_t YEAR = 365 * DAY;

}  // namespace

const std::vector<register_entry>& register_entries() {
  // Built once, on the first call, so references that register_entry_of hands out stay valid for
  // the rest of the program.
  static const std::vector<register_entry> kEntries = {
      // A current certificate, never revoked.
      {"valid", "Valid", "0101", false, false, revocation_reason::unspecified, nullptr},
      // Renewed: the earlier one is still valid and stays so until someone revokes it.
      {"superseded, not revoked", "Renewed", "0201", true, false, revocation_reason::unspecified,
       nullptr},
      {"its renewal", "Renewed", "0202", false, false, revocation_reason::unspecified, nullptr},
      // A leaked .p12.
      {"revoked: key compromise", "Leaked", "0301", false, true, revocation_reason::key_compromise,
       "Key Compromise"},
      // Renewed, and the earlier one taken back.
      {"revoked backup: superseded", "Replaced", "0401", true, true, revocation_reason::superseded,
       "Superseded"},
      {"its replacement", "Replaced", "0402", false, false, revocation_reason::unspecified,
       nullptr},
      // A customer who left.
      {"revoked: cessation of operation", "Left", "0501", false, true,
       revocation_reason::cessation_of_operation, "Cessation Of Operation"},
      {"revoked: affiliation changed", "Moved", "0601", false, true,
       revocation_reason::affiliation_changed, "Affiliation Changed"},
      // RFC 5280: the reason code "unspecified" is left out of the entry.
      {"revoked without a reason", "Plain", "0701", false, true, revocation_reason::unspecified,
       nullptr},
      // The longest serials RFC 5280 allows, as issuance draws them.
      {"valid, 20-octet serial", "Long", "5A1B2C3D4E5F60718293A4B5C6D7E8F901234567", false, false,
       revocation_reason::unspecified, nullptr},
      {"revoked, 20-octet serial", "LongGone", "7B1B2C3D4E5F60718293A4B5C6D7E8F901234567", false,
       true, revocation_reason::key_compromise, "Key Compromise"},
  };
  return kEntries;
}

const register_entry& register_entry_of(const std::string& serial) {
  for (const register_entry& entry : register_entries()) {
    // An exact text match against the table's uppercase hex, so "0101" matches but "101" or
    // lowercase does not; the first matching row wins.
    if (serial == entry.serial) {
      return entry;
    }
  }
  throw std::invalid_argument("no register entry with serial " + serial);
}

std::string der_certificate(X509* certificate) {
  unsigned char* der = nullptr;
  // With a null der, i2d_X509 allocates the buffer itself, so it must be released with
  // OPENSSL_free once copied.
  const int len = i2d_X509(certificate, &der);
  if (len <= 0) {
    throw std::runtime_error("cannot encode a certificate as DER");
  }
  // The explicit length keeps any zero bytes the DER holds.
  std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return bytes;
}

published_register::published_register(int64_t now) : now_(now), folder_(now) {
  for (const register_entry& entry : register_entries()) {
    client_certificate_order order;
    order.subject.company = entry.company;
    order.serial_hex = entry.serial;
    // Backups start two years back and current ones one year back, so in a renewed pair the
    // current certificate has the later start. With ten years each, a backup runs from now−2y to
    // now+8y and is still valid.
    order.not_before = entry.backup ? now - 2 * YEAR : now - YEAR;
    order.not_after = order.not_before + 10 * YEAR;
    // Zero gives the current file name and now−YEAR the backup name, the same choice file_of
    // makes.
    order.backup_time = entry.backup ? now - YEAR : 0;
    folder_.add_certificate(order);
  }
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";
  gen_error error{message, details};
  // Revocation starts only once every certificate is issued, so each CRL is written over the full
  // folder.
  for (const register_entry& entry : register_entries()) {
    written_files published;
    // Short-circuit: only revoked rows call revoke_certificate. Each call publishes its own CRL
    // valid from now, and a failure throws with the text the call left in message.
    if (entry.revoked && revoke_certificate(folder_.location(), entry.serial, entry.reason,
                                            /*confirmed_unknown=*/false, REGISTER_CRL_DAYS, now,
                                            &published, &error) != revocation_result::revoked) {
      throw std::runtime_error(std::string("cannot revoke ") + entry.serial + ": " + message);
    }
  }
  write_file(ca_der(), der_certificate(folder_.ca().certificate.get()));
  // Valid from ten years before now to ten years after, so it is current on any clock that checks
  // it.
  const test_ca impostor = make_test_ca(now - 10 * YEAR, now + 10 * YEAR, "foreign");
  write_file(impostor_ca_pem(), pem_certificate(impostor.certificate.get()));
  write_file(impostor_ca_der(), der_certificate(impostor.certificate.get()));
  write_file(client_key(), pem_private_key(shared_rsa_key("client")));
}

std::filesystem::path published_register::file_of(const register_entry& entry) const {
  client_subject subject;
  subject.company = entry.company;
  return folder_.output_folder() /
         register_folder::file_name(subject, entry.backup ? now_ - YEAR : 0);
}
