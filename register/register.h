// The register of issued certificates: what the output folder holds, revocation with a CRL and
// expiry notices. The folder is the register: the certificates are read from the .pem files that
// issuance writes (current ones and their backups), the revocations from the CRL published there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diag/gen_error.h"
#include "register/register_types.h"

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
