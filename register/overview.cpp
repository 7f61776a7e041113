#include "register/overview.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/cp1250.h"
#include "register/customer_files.h"
#include "register/folder_certificates.h"
#include "register/register_steps.h"
#include "register/utc_time.h"

namespace {

std::unordered_set<std::string> revoked_serials(X509_CRL* crl) {
  std::unordered_set<std::string> serials;
  if (crl == nullptr) {
    return serials;
  }
  const STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(crl);
  for (int i = 0; i < sk_X509_REVOKED_num(entries); ++i) {
    serials.insert(serial_hex(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(entries, i))));
  }
  return serials;
}

// The newest of our certificates of each customer.
std::unordered_map<std::wstring, const issued_certificate*> newest_of_each_customer(
    const std::vector<folder_certificate>& certificates) {
  std::unordered_map<std::wstring, const issued_certificate*> newest;
  for (const folder_certificate& entry : certificates) {
    if (!entry.ours) {
      continue;
    }
    const issued_certificate*& held = newest[entry.customer];
    if (held == nullptr || issued_after(entry.shown, *held)) {
      held = &entry.shown;
    }
  }
  return newest;
}

// The first state that applies, in the order of certificate_state.
certificate_state state_of(
    const folder_certificate& entry, const std::unordered_set<std::string>& revoked,
    const std::unordered_map<std::wstring, const issued_certificate*>& newest, int expiring_days,
    int64_t now) {
  const issued_certificate& shown = entry.shown;
  if (!entry.ours) {
    return certificate_state::foreign;
  }
  if (revoked.count(shown.serial) != 0) {
    return certificate_state::revoked;
  }
  if (shown.not_after < now) {
    return certificate_state::expired;
  }
  const issued_certificate* newest_of_customer = newest.at(entry.customer);
  if (newest_of_customer != &shown && issued_after(*newest_of_customer, shown)) {
    return certificate_state::superseded;
  }
  if (shown.not_after - now <= static_cast<int64_t>(expiring_days) * SECONDS_PER_DAY) {
    return certificate_state::expiring;
  }
  return certificate_state::valid;
}

ca_status describe_ca(X509* ca_certificate, int64_t now) {
  ca_status status;
  if (!seconds_of_asn1_time(X509_get0_notAfter(ca_certificate), &status.not_after)) {
    return status;
  }
  status.ended = status.not_after < now;
  status.ends_soon =
      !status.ended &&
      status.not_after - now <= static_cast<int64_t>(REGISTER_CA_WARNING_DAYS) * SECONDS_PER_DAY;
  return status;
}

}  // namespace

bool fail_crl_paths(register_session* session) {
  return register_failure(session->error, register_step::read_crl,
                          CP1250("cesta je příliš dlouhá"));
}

void describe_published_crl(register_session* session, bool read, int64_t now,
                            crl_status* out_status) {
  *out_status = crl_status{};
  if (session->published.crl != nullptr) {
    describe_crl(session->published.crl, now, out_status);
  }
  out_status->ignored_files = session->published.ignored;
  if (!read) {
    out_status->problem = session->error->message;
    session->error->message[0] = '\0';
    session->error->details[0] = '\0';
  }
}

namespace {

// How a CRL that cannot be used is met: a writer refuses, a list shows the folder and the problem.
enum class crl_problem { refuses, is_shown };

bool read_overview_meeting(register_session* session, const register_location& location,
                           const crl_paths& paths, bool with_pem, crl_problem met,
                           int expiring_days, int64_t now, register_overview* out_overview) {
  std::vector<folder_certificate> certificates;
  *out_overview = register_overview{};
  if (!read_folder_certificates(location.output_folder, session->ca.ca_certificate, &certificates,
                                &out_overview->unreadable, session->error)) {
    return false;
  }
  const bool crl_read = read_published_crl(paths, session->ca.ca_certificate, with_pem,
                                           &session->published, session->error);
  if (!crl_read && met == crl_problem::refuses) {
    return false;
  }
  const std::unordered_set<std::string> revoked = revoked_serials(session->published.crl);
  const std::unordered_map<std::wstring, const issued_certificate*> newest =
      newest_of_each_customer(certificates);
  for (folder_certificate& entry : certificates) {
    entry.shown.state = state_of(entry, revoked, newest, expiring_days, now);
  }
  // Moved only once every state is known: `newest` points into the entries.
  for (folder_certificate& entry : certificates) {
    out_overview->certificates.push_back(std::move(entry.shown));
  }
  std::sort(out_overview->certificates.begin(), out_overview->certificates.end(),
            [](const issued_certificate& a, const issued_certificate& b) {
              return a.file != b.file ? a.file < b.file : a.not_before < b.not_before;
            });
  std::sort(out_overview->unreadable.begin(), out_overview->unreadable.end());
  out_overview->ca = describe_ca(session->ca.ca_certificate, now);
  describe_published_crl(session, crl_read, now, &out_overview->crl);
  return true;
}

}  // namespace

bool read_overview(register_session* session, const register_location& location,
                   const crl_paths& paths, bool with_pem, int expiring_days, int64_t now,
                   register_overview* out_overview) {
  return read_overview_meeting(session, location, paths, with_pem, crl_problem::refuses,
                               expiring_days, now, out_overview);
}

bool read_overview_for_display(register_session* session, const register_location& location,
                               const crl_paths& paths, int expiring_days, int64_t now,
                               register_overview* out_overview) {
  return read_overview_meeting(session, location, paths, /*with_pem=*/false, crl_problem::is_shown,
                               expiring_days, now, out_overview);
}
