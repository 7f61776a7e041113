#include "register/overview.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "register/customer_files.h"
#include "register/folder_certificates.h"
#include "register/register_steps.h"
#include "register/register_texts.h"
#include "register/serial_hex.h"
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

// One certificate of ours: the files that carry its serial, the original first.
using certificate_files = std::vector<folder_certificate*>;

// Which file of a serial counts as the original and which as copies: the one under the name that
// issuance gives its subject, then the one issuance would have written last, then the first name.
bool original_before(const folder_certificate* a, const folder_certificate* b) {
  if (a->named_for_subject != b->named_for_subject) {
    return a->named_for_subject;
  }
  if (a->file_key != b->file_key) {
    return a->file_key < b->file_key;
  }
  const bool a_later = issued_after(a->shown, b->shown);
  if (a_later != issued_after(b->shown, a->shown)) {
    return a_later;
  }
  return a->shown.file < b->shown.file;
}

// Every certificate of ours, each once however many files carry its serial.
std::vector<certificate_files> certificates_by_serial(std::vector<folder_certificate>* entries) {
  std::unordered_map<std::string_view, std::size_t> index;
  std::vector<certificate_files> certificates;
  for (folder_certificate& entry : *entries) {
    if (!entry.ours) {
      continue;
    }
    const auto [at, added] = index.emplace(entry.shown.serial, certificates.size());
    if (added) {
      certificates.emplace_back();
    }
    certificates[at->second].push_back(&entry);
  }
  for (certificate_files& files : certificates) {
    std::sort(files.begin(), files.end(), original_before);
  }
  return certificates;
}

// Within one start of validity only the files tell the order, and only when every file of the one
// ranks above every file of the other: a copy under another name makes the order unknown rather
// than let a certificate the operator issued first supersede the later one.
bool certificate_issued_after(const certificate_files& later, const certificate_files& earlier) {
  if (later.front()->shown.not_before != earlier.front()->shown.not_before) {
    return later.front()->shown.not_before > earlier.front()->shown.not_before;
  }
  for (const folder_certificate* later_file : later) {
    for (const folder_certificate* earlier_file : earlier) {
      if (!issued_after(later_file->shown, earlier_file->shown)) {
        return false;
      }
    }
  }
  return true;
}

// Whether a certificate of the same customer, as the subjects name it, was issued after each one.
std::vector<bool> superseded_flags(const std::vector<certificate_files>& certificates) {
  const auto customer_of = [&certificates](std::size_t i) -> const std::wstring& {
    return certificates[i].front()->shown.customer;
  };
  // Sorted by customer, so that each customer's certificates stand together.
  std::vector<std::size_t> order(certificates.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&customer_of](std::size_t a, std::size_t b) {
    return customer_of(a) < customer_of(b);
  });
  std::vector<bool> superseded(certificates.size(), false);
  for (std::size_t first = 0, end = 0; first < order.size(); first = end) {
    int64_t latest_start = certificates[order[first]].front()->shown.not_before;
    for (end = first; end < order.size() && customer_of(order[end]) == customer_of(order[first]);
         ++end) {
      latest_start = std::max(latest_start, certificates[order[end]].front()->shown.not_before);
    }
    // Only the certificates of the latest start need comparing with one another.
    std::vector<std::size_t> latest;
    for (std::size_t k = first; k < end; ++k) {
      if (certificates[order[k]].front()->shown.not_before < latest_start) {
        superseded[order[k]] = true;
      } else {
        latest.push_back(order[k]);
      }
    }
    for (const std::size_t i : latest) {
      for (const std::size_t j : latest) {
        if (i != j && certificate_issued_after(certificates[j], certificates[i])) {
          superseded[i] = true;
        }
      }
    }
  }
  return superseded;
}

// The first state that applies, in the order of certificate_state.
certificate_state state_of(const issued_certificate& shown,
                           const std::unordered_set<std::string>& revoked, bool superseded,
                           int expiring_days, int64_t now) {
  if (revoked.count(shown.serial) != 0) {
    return certificate_state::revoked;
  }
  if (shown.not_after < now) {
    return certificate_state::expired;
  }
  if (superseded) {
    return certificate_state::superseded;
  }
  if (shown.not_after - now <= static_cast<int64_t>(expiring_days) * SECONDS_PER_DAY) {
    return certificate_state::expiring;
  }
  return certificate_state::valid;
}

// The files of each base name whose certificates of ours name more than one customer.
std::vector<std::vector<std::wstring>> shared_names(
    const std::vector<folder_certificate>& entries) {
  std::unordered_map<std::wstring_view, const std::wstring*> first_customer;
  std::set<std::wstring_view> shared;
  for (const folder_certificate& entry : entries) {
    if (!entry.ours) {
      continue;
    }
    const auto [at, added] = first_customer.emplace(entry.file_key, &entry.shown.customer);
    if (!added && *at->second != entry.shown.customer) {
      shared.insert(entry.file_key);
    }
  }
  std::map<std::wstring_view, std::vector<std::wstring>> files;
  for (const folder_certificate& entry : entries) {
    if (entry.ours && shared.count(entry.file_key) != 0) {
      files[entry.file_key].push_back(entry.shown.file);
    }
  }
  std::vector<std::vector<std::wstring>> names;
  for (auto& [key, of_name] : files) {
    std::sort(of_name.begin(), of_name.end());
    names.push_back(std::move(of_name));
  }
  return names;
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
                          register_text_cp1250(IDS_PATH_TOO_LONG));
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
  std::vector<folder_certificate> entries;
  *out_overview = register_overview{};
  if (!read_folder_certificates(location.output_folder, session->ca.ca_certificate, &entries,
                                &out_overview->unreadable, session->error)) {
    return false;
  }
  const bool crl_read = read_published_crl(paths, session->ca.ca_certificate, with_pem,
                                           &session->published, session->error);
  if (!crl_read && met == crl_problem::refuses) {
    return false;
  }
  const std::unordered_set<std::string> revoked = revoked_serials(session->published.crl);
  const std::vector<certificate_files> certificates = certificates_by_serial(&entries);
  const std::vector<bool> superseded = superseded_flags(certificates);
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    const issued_certificate& original = certificates[i].front()->shown;
    const certificate_state state = state_of(original, revoked, superseded[i], expiring_days, now);
    // A copy shares its original's state: one serial, one certificate.
    for (folder_certificate* file : certificates[i]) {
      file->shown.state = state;
      if (file != certificates[i].front()) {
        file->shown.copy_of = original.file;
      }
    }
  }
  out_overview->shared_names = shared_names(entries);
  // Moved only once every state is known: `certificates` points into the entries.
  for (folder_certificate& entry : entries) {
    if (!entry.ours) {
      entry.shown.state = certificate_state::foreign;
    }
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
