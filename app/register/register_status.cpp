/*
 * Fills the three status lines under the register list and decides how loudly the CRL line and the
 * secret line are coloured. Each show_* call builds a line's text from a snapshot: the register
 * overview, the CRL status or the CA folder's secret exposure. The CRL and secret calls also
 * record an alert level in crl_alert_ or secret_exposed_. colour_label reads those fields whenever
 * a line repaints and returns one of the two brushes made in the constructor. bind must run first,
 * because every other call uses the bound controls' windows. warn_of_ca_end stands apart: it shows
 * a message box at most once per panel.
 */
#include "app/register/register_status.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/message_box.h"
#include "app/register/resource.h"
#include "app/register/shown_names.h"
#include "app/shell_text.h"
#include "engine/ca_file_names.h"
#include "engine/passphrase_file.h"
#include "register/utc_time.h"

namespace {

constexpr COLORREF WHITE = RGB(255, 255, 255);
constexpr COLORREF BLACK = RGB(0, 0, 0);
// The warning colour serves both the secret line and a CRL line at warning level; the alarm colour
// is paired with white text in colour_label.
constexpr COLORREF WARNING_BACKGROUND = RGB(255, 236, 150);
constexpr COLORREF ALARM_BACKGROUND = RGB(192, 0, 0);

}  // namespace

// Both brushes live as long as the panel, because the brush colour_label returns must stay valid
// while Windows paints with it; the destructor deletes them.
register_status_panel::register_status_panel()
    : warning_brush_(::CreateSolidBrush(WARNING_BACKGROUND)),
      alarm_brush_(::CreateSolidBrush(ALARM_BACKGROUND)) {}

register_status_panel::~register_status_panel() {
  ::DeleteObject(warning_brush_);
  ::DeleteObject(alarm_brush_);
}

void register_status_panel::bind(CDataExchange* dx) {
  DDX_Control(dx, IDC_LABEL_SUMMARY, summary_);
  DDX_Control(dx, IDC_LABEL_CRL, crl_);
  DDX_Control(dx, IDC_LABEL_SECRET, secret_);
}

void register_status_panel::show_summary(const register_overview& overview) {
  // Counts the certificates in one state by a full pass over the list; it is called once per
  // reported state, so five passes in all.
  const auto count_of = [&overview](certificate_state state) {
    return static_cast<unsigned>(std::count_if(
        overview.certificates.begin(), overview.certificates.end(),
        [state](const issued_certificate& certificate) { return certificate.state == state; }));
  };
  CString summary;
  summary.Format(IDS_SUMMARY, static_cast<unsigned>(overview.certificates.size()),
                 count_of(certificate_state::expiring), count_of(certificate_state::superseded),
                 count_of(certificate_state::expired), count_of(certificate_state::revoked),
                 count_of(certificate_state::foreign));
  if (!overview.unreadable.empty()) {
    std::wstring names;
    for (const std::wstring& name : overview.unreadable) {
      // Each name passes through shown_wide, so its control characters show as '?'; names a and b
      // are joined as "a, b", and the result is converted to ANSI for the string table's format.
      names += names.empty() ? shown_wide(name) : L", " + shown_wide(name);
    }
    CString unreadable;
    unreadable.Format(IDS_SUMMARY_UNREADABLE, static_cast<unsigned>(overview.unreadable.size()),
                      ansi_of_wide(names.c_str()).GetString());
    summary += unreadable;
  }
  // One serial is one certificate: a copy is named with its original.
  CString copies;
  unsigned copy_count = 0;
  for (const issued_certificate& certificate : overview.certificates) {
    if (!certificate.copy_of.empty()) {
      CString copy;
      copy.Format(IDS_SUMMARY_COPY, shown_ansi(certificate.file).GetString(),
                  shown_ansi(certificate.copy_of).GetString());
      // The counter's old value picks the separator: every copy but the first is preceded by a
      // comma, and the final count goes into IDS_SUMMARY_COPIES.
      if (copy_count++ != 0) {
        copies += ", ";
      }
      copies += copy;
    }
  }
  if (copy_count != 0) {
    CString line;
    line.Format(IDS_SUMMARY_COPIES, copy_count, copies.GetString());
    summary += line;
  }
  if (!overview.shared_names.empty()) {
    std::wstring names;
    for (const std::vector<std::wstring>& files : overview.shared_names) {
      for (const std::wstring& file : files) {
        // Groups are separated by "; " and names within a group by ", ": groups {a, b} and {c, d}
        // give "a, b; c, d".
        names += (names.empty() ? L"" : file == files.front() ? L"; " : L", ") + shown_wide(file);
      }
    }
    CString line;
    line.Format(IDS_SUMMARY_SHARED_NAMES, ansi_of_wide(names.c_str()).GetString());
    summary += line;
  }
  summary_.SetWindowText(summary);
}

void register_status_panel::show_crl_state(const crl_status& crl) {
  CString text;
  // The first matching branch wins, so a problem outranks a missing CRL, which outranks a future
  // start, a lapse and a coming lapse; only the last branch leaves the line calm.
  if (!crl.problem.empty()) {
    crl_alert_ = crl_alert::alarm;
    text.Format(IDS_CRL_PROBLEM, crl.problem.c_str());
  } else if (!crl.published) {
    crl_alert_ = crl_alert::warning;
    text.LoadString(IDS_CRL_NONE);
  } else if (crl.starts_in_future) {
    crl_alert_ = crl_alert::alarm;
    text.Format(IDS_CRL_STARTS_LATER, crl.number.c_str(), utc_timestamp(crl.this_update).c_str());
  } else if (crl.lapsed) {
    crl_alert_ = crl_alert::alarm;
    text.Format(IDS_CRL_LAPSED, crl.number.c_str(), czech_date(crl.next_update).c_str());
  } else if (crl.lapses_soon) {
    crl_alert_ = crl_alert::warning;
    text.Format(IDS_CRL_LAPSES_SOON, crl.number.c_str(), czech_date(crl.next_update).c_str());
  } else {
    crl_alert_ = crl_alert::none;
    text.Format(IDS_CRL_VALID, crl.number.c_str(), czech_date(crl.this_update).c_str(),
                czech_date(crl.next_update).c_str(), static_cast<unsigned>(crl.revoked_count));
  }
  if (!crl.ignored_files.empty()) {
    std::wstring names;
    for (const std::wstring& name : crl.ignored_files) {
      names += names.empty() ? shown_wide(name) : L", " + shown_wide(name);
    }
    CString ignored;
    ignored.Format(IDS_CRL_IGNORED_FILES, ansi_of_wide(names.c_str()).GetString());
    text += ignored;
    // Passed-over files raise a calm line to a warning but never lower an alarm.
    if (crl_alert_ == crl_alert::none) {
      crl_alert_ = crl_alert::warning;
    }
  }
  crl_.SetWindowText(text);
}

void register_status_panel::show_register_not_read() {
  CString not_read;
  not_read.LoadString(IDS_REGISTER_NOT_READ);
  crl_alert_ = crl_alert::alarm;
  crl_.SetWindowText(not_read);
}

void register_status_panel::show_secret_state(const wchar_t* ca_folder) {
  const ca_secret_exposure exposure = inspect_ca_secret_exposure(ca_folder);
  CString text;
  if (exposure.passphrase_plain) {
    text.LoadString(IDS_SECRET_PLAIN);
  }
  for (const auto& [readable, name] :
       {std::pair{exposure.key_readable_by_others, CA_KEY_FILE_NAME_NARROW},
        std::pair{exposure.passphrase_readable_by_others, CA_PASSPHRASE_FILE_NAME_NARROW}}) {
    if (readable) {
      CString line;
      line.Format(IDS_SECRET_READABLE, name);
      if (!text.IsEmpty()) {
        // Findings are joined by two spaces.
        text += "  ";
      }
      text += line;
    }
  }
  // Any one of the three findings makes the text non-empty, and that alone switches the line to
  // warning colours.
  secret_exposed_ = !text.IsEmpty();
  secret_.SetWindowText(text);
}

void register_status_panel::warn_of_ca_end(CWnd& owner, const ca_status& ca) {
  if (ca_end_warned_ || (!ca.ends_soon && !ca.ended)) {
    return;
  }
  // Once a session: the end stays months away, and every refresh would ask again.
  ca_end_warned_ = true;
  CString text;
  // An ended certificate gets the ended text and a stop icon; one ending soon gets the exclamation
  // icon.
  text.Format(ca.ended ? IDS_CA_ENDED : IDS_CA_ENDS_SOON, czech_date(ca.not_after).c_str());
  show_message_box(owner, text,
                   static_cast<UINT>(MB_OK | (ca.ended ? MB_ICONSTOP : MB_ICONEXCLAMATION)));
}

// The secret line is tested first; any other control, and a CRL line at none, gets null so that
// the dialog paints it the usual way.
HBRUSH register_status_panel::colour_label(HDC dc, HWND control) const {
  if (control == secret_.GetSafeHwnd() && secret_exposed_) {
    ::SetTextColor(dc, BLACK);
    ::SetBkColor(dc, WARNING_BACKGROUND);
    return warning_brush_;
  }
  if (control != crl_.GetSafeHwnd() || crl_alert_ == crl_alert::none) {
    return nullptr;
  }
  if (crl_alert_ == crl_alert::alarm) {
    ::SetTextColor(dc, WHITE);
    ::SetBkColor(dc, ALARM_BACKGROUND);
    return alarm_brush_;
  }
  ::SetTextColor(dc, BLACK);
  ::SetBkColor(dc, WARNING_BACKGROUND);
  return warning_brush_;
}
