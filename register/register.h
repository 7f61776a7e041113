// The register of issued certificates: what the output folder holds, revocation with a CRL and
// expiry notices. The folder is the register: the certificates are read from the .pem files that
// issuance writes (current ones and their backups), the revocations from the CRL published there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "diag/gen_error.h"

// How long a certificate counts as expiring, and how long a published CRL stays valid, unless
// the operator says otherwise; how early a lapsing CRL is warned about.
constexpr int REGISTER_EXPIRING_DAYS = 90;
constexpr int REGISTER_CRL_DAYS = 180;
constexpr int REGISTER_CRL_WARNING_DAYS = 30;
// How early the end of the CA certificate is warned about: every customer's certificate ends
// with it at the latest, and a new CA must reach every server before then.
constexpr int REGISTER_CA_WARNING_DAYS = 365;

// The day counts the operator may give, the same in every front end.
struct register_day_range {
  int low;
  int high;
  constexpr bool holds(int days) const { return days >= low && days <= high; }
};
// How far ahead "expiring" looks: 0 is only what ends now; a certificate lives at most ten years.
constexpr register_day_range REGISTER_EXPIRING_DAYS_RANGE = {0, 3660};
// How long a published CRL stays valid: past ten years its next update would fall into the CA's
// own successor's time anyway.
constexpr register_day_range REGISTER_CRL_DAYS_RANGE = {1, 3650};

// A certificate takes the first state that applies, in this order.
enum class certificate_state { foreign, revoked, expired, superseded, expiring, valid };

// "foreign", "revoked", "expired", "superseded", "expiring", "valid".
const char* certificate_state_name(certificate_state state);

// The state in Czech for the operator ("platný", "končí", ...), in the product's code page
// (Windows-1250) like every text of the engine.
const char* certificate_state_label(certificate_state state);

// Texts are UTF-8, taken from the certificate's subject; control characters (shown_text in
// register/text_encoding.h) become '?'. The file name is the name as the folder holds it: shown
// through shown_file_name.
struct issued_certificate {
  std::string serial;  // uppercase hex without separators, as in the certificate
  std::string company;
  std::string ico;
  std::string email;
  std::string server;      // the common name
  int64_t not_before = 0;  // seconds since 1970, UTC
  int64_t not_after = 0;
  std::wstring file;  // the name within the output folder
  // Who the subject names, as the register tells customers apart (customer_of_subject in
  // register/customer_files.h): the organisation, which holds company and IČO, and the e-mail.
  std::wstring customer;
  // The file that holds the same certificate (the same serial) and counts as its original: this
  // file is a copy, in the original's state. Empty in the original and in a foreign certificate.
  std::wstring copy_of;
  certificate_state state = certificate_state::valid;
};

struct crl_status {
  bool published = false;
  std::string number;  // decimal
  int64_t this_update = 0;
  int64_t next_update = 0;
  std::size_t revoked_count = 0;
  bool lapses_soon = false;  // next update within REGISTER_CRL_WARNING_DAYS
  bool lapsed = false;       // next update already passed
  // This update still ahead: published while the clock ran ahead. Servers that check the CRL
  // refuse every client until then; recover_crl is the way out.
  bool starts_in_future = false;
  // Why the CRL cannot be used (the refusal a writing command would meet, Windows-1250, "step
  // (detail)"); empty when it can. The states then show the published CRL's revocations when it
  // verifies, and none when it does not.
  std::string problem;
  // Files at CRL names that the history passed over: none of our CA's CRLs (empty, unreadable,
  // another CA's, no plain file of ours). Names within the folder CRL.
  std::vector<std::wstring> ignored_files;
};

// The CA certificate's own end.
struct ca_status {
  int64_t not_after = 0;
  bool ends_soon = false;  // within REGISTER_CA_WARNING_DAYS
  bool ended = false;      // already past
};

struct register_overview {
  std::vector<issued_certificate> certificates;  // ordered by file name, then start of validity
  std::vector<std::wstring> unreadable;  // certificate file names holding no readable certificate
  // The files of ours under each base name whose subjects name more than one customer (another
  // company, IČO or e-mail), sorted: none of those customers' certificates supersedes another's.
  std::vector<std::vector<std::wstring>> shared_names;
  crl_status crl;
  ca_status ca;
};

// Where the register lives: the output folder, and the folder of cacert.dll, cakey.dll and
// cakey.pass.
struct register_location {
  const wchar_t* output_folder;
  const wchar_t* ca_folder;
};

// Where issuance keeps the register: its output folder (Documents\Norvik Textlane) and the
// folder of cacert.dll, cakey.dll and cakey.pass (the program's own). False when either cannot be
// had.
bool default_register_location(std::wstring* out_output_folder, std::wstring* out_ca_folder);

// The folder of cacert.dll, cakey.dll and cakey.pass alone (the program's own), for what needs
// no output folder. False when it cannot be had.
bool default_ca_folder(std::wstring* out_ca_folder);

// Reads the folder and the CRL as of `now`. False with `error` filled (step and detail, in the
// product's wording) when the CA certificate or the folder cannot be read. A CRL that cannot be
// used fails nothing: the folder is shown with the problem in out_overview->crl.problem.
bool read_register(const register_location& location, int expiring_days, int64_t now,
                   register_overview* out_overview, gen_error* error);

// The published CRL alone, as of `now`: what a front end shows after publishing one, without
// reading the folder's certificates again. The same checks as read_register's of the CRL, and a
// CRL that cannot be used is a problem in `out_status` as there.
bool read_crl_status(const register_location& location, int64_t now, crl_status* out_status,
                     gen_error* error);

// RFC 5280 reason codes offered to the operator.
enum class revocation_reason {
  unspecified = 0,
  key_compromise = 1,
  affiliation_changed = 3,
  superseded = 4,
  cessation_of_operation = 5
};

// "unspecified", "keyCompromise", "affiliationChanged", "superseded", "cessationOfOperation";
// and back, false for any other name.
const char* revocation_reason_name(revocation_reason reason);
bool parse_revocation_reason(const char* name, revocation_reason* out_reason);

enum class revocation_result {
  revoked,            // on a newly published CRL
  already_revoked,    // was on the CRL already; nothing changed
  unknown_serial,     // not among the folder's certificates and not confirmed; nothing changed
  nothing_to_revoke,  // no certificate was left to revoke; nothing changed
  failed              // `error` says why; nothing was published or lost
};

// The paths of the files a command wrote, in the order written.
using written_files = std::vector<std::wstring>;

// The commands below that publish a CRL give, with `out_crl`, the status of the CRL published by
// then, as read_crl_status gives it, read in the same session under the same lock: a front end
// needs no second call to show it. Left as it was when nothing was published.

// Revokes `serial` (hex, any case, separators ':' allowed) and publishes the extended CRL.
// A serial not found among the folder's certificates of our CA is revoked only when
// `confirmed_unknown`. For every result but `revoked`, `error` holds the text to show.
revocation_result revoke_certificate(const register_location& location, const std::string& serial,
                                     revocation_reason reason, bool confirmed_unknown, int crl_days,
                                     int64_t now, written_files* out_published, gen_error* error,
                                     crl_status* out_crl = nullptr);

// The same for a certificate a front end listed from `listed_file` (its name within the output
// folder): while that file holds the certificate, it alone proves the serial ours, and the rest of
// the folder is not read; otherwise (or when it is empty) the folder is read as above.
revocation_result revoke_listed_certificate(const register_location& location,
                                            const std::wstring& listed_file,
                                            const std::string& serial, revocation_reason reason,
                                            bool confirmed_unknown, int crl_days, int64_t now,
                                            written_files* out_published, gen_error* error,
                                            crl_status* out_crl = nullptr);

// The serial of a certificate file (PEM) signed by our CA, for revoking by file.
bool serial_of_certificate_file(const register_location& location, const wchar_t* pem_path,
                                std::string* out_serial, gen_error* error);

// The certificates of ours that a newer one of the same customer (as the subjects name it)
// superseded while they still work (state `superseded`): of the customer one of whose certificates
// of ours bears `customer_serial` (as the list shows it), or of every customer when it is empty.
// In the overview's order, each once, as its original file (copies left out); a customer's
// current certificate, and so any serial a current certificate carries, is never among them.
std::vector<issued_certificate> superseded_certificates(const register_overview& overview,
                                                        const std::string& customer_serial);

// Revokes, with reason `superseded` and in one CRL, the superseded certificates that
// superseded_certificates names on the folder as read under the output folder's lock. With
// `confirmed`, only when they are exactly those serials (what the operator was asked about);
// otherwise nothing is written and `error` says that the folder changed. `out_revoked` receives
// the certificates revoked. `nothing_to_revoke` when there are none.
revocation_result revoke_superseded(const register_location& location,
                                    const std::string& customer_serial,
                                    const std::vector<std::string>* confirmed, int crl_days,
                                    int64_t now, std::vector<issued_certificate>* out_revoked,
                                    written_files* out_published, gen_error* error,
                                    crl_status* out_crl = nullptr);

// Publishes a fresh CRL with the same revocations (an empty one on a folder without a CRL).
bool publish_crl(const register_location& location, int crl_days, int64_t now,
                 written_files* out_published, gen_error* error, crl_status* out_crl = nullptr);

// The way out of a CRL published while the clock ran ahead (its this update after `now`): no CRL
// issued before it would be taken by verifiers, so publish_crl and revocations refuse. This
// publishes, as of `now`, the next number with every entry of it. Refused, writing nothing, when
// no CRL is published or the published one does not start after `now`.
bool recover_crl(const register_location& location, int crl_days, int64_t now,
                 written_files* out_published, gen_error* error, crl_status* out_crl = nullptr);

// A draft that could not be written: whose it is, and why (the product's wording).
struct notice_failure {
  std::string company;  // UTF-8
  std::string serial;
  std::string reason;  // Windows-1250, "step (detail)"
};

// Writes an .eml draft for every current certificate of our CA that ends within `days` and is
// neither revoked nor superseded, into the drafts folder under the output folder. A draft that
// cannot be written is named in `out_failures` and the others are written still; the result is
// then false, with `error` counting them and its details listing each.
bool write_expiry_notices(const register_location& location, int days, int64_t now,
                          written_files* out_drafts, std::vector<notice_failure>* out_failures,
                          gen_error* error);

// The drafts folder under the output folder (for "open the folder").
bool expiry_notices_folder(const register_location& location, std::wstring* out_folder);

// "14. 12. 2026", the Czech date of a time in the local time zone, as issuance counts validity
// (the date in UTC should the system fail to convert it).
std::string czech_date(int64_t seconds);
