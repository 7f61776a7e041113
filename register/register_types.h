// The register's types and limits: what its commands take and give (certificates, their states,
// the CRL's and the CA's status, revocation reasons and results), apart from the commands in
// register/register.h, so that the register's own parts and front ends that only hold or show
// these need not see the commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The state in Czech for the operator ("platný", "končí platnost", ...) as the dialog shows it, in
// the product's code page (Windows-1250) like every text of the engine.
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

// A draft that could not be written: whose it is, and why (the product's wording).
struct notice_failure {
  std::string company;  // UTF-8
  std::string serial;
  std::string reason;  // Windows-1250, "step (detail)"
};
