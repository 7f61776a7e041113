// The register dialog's commands: revoke the selected certificate, revoke a customer's superseded
// ones, publish (or recover) the CRL, write the expiry notices, issue anew from the selected
// certificate in Quillon.exe, open a folder. The three that write a CRL call the register once
// each, inside a wait cursor: Revoke (revoke_listed_certificate), OnBnClickedRevokeSuperseded
// (revoke_superseded) and OnBnClickedPublishCrl (publish_crl or recover_crl).
#include <windows.h>

#include <cstdint>
#include <iterator>
#include <shellapi.h>
#include <string>
#include <vector>

#include "app/message_box.h"
#include "app/register/register_dlg.h"
#include "app/register/resource.h"
#include "app/register/shown_names.h"
#include "app/shell_text.h"
#include "register/utc_time.h"

namespace {

// The reasons in the order the combo box offers them.
const struct {
  revocation_reason reason;
  UINT text_id;
} REASONS[] = {
    {revocation_reason::unspecified, IDS_REASON_UNSPECIFIED},
    {revocation_reason::key_compromise, IDS_REASON_KEY_COMPROMISE},
    {revocation_reason::affiliation_changed, IDS_REASON_AFFILIATION_CHANGED},
    {revocation_reason::superseded, IDS_REASON_SUPERSEDED},
    {revocation_reason::cessation_of_operation, IDS_REASON_CESSATION_OF_OPERATION},
};

// The paths one a line, as the messages list them.
CString path_lines(const written_files& paths) {
  CString lines;
  for (const std::wstring& path : paths) {
    lines += shown_ansi(path);
    lines += "\n";
  }
  return lines;
}

// The operator's yes to a step that cannot be undone; No is the default button.
bool operator_agrees(CWnd& owner, const char* question) {
  return show_message_box(owner, question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

void CRegisterDlg::OfferReasons() {
  for (const auto& entry : REASONS) {
    CString text;
    text.LoadString(entry.text_id);
    m_comboReason.AddString(text);
  }
  m_comboReason.SetCurSel(0);
}

void CRegisterDlg::OnBnClickedRevoke() {
  const issued_certificate* selected = m_list.selected();
  if (selected == nullptr) {
    CString text;
    text.LoadString(IDS_SELECT_CERTIFICATE);
    show_message_box(*this, text, MB_OK | MB_ICONINFORMATION);
    return;
  }
  // Copies: the list may be read anew after the revocation.
  const issued_certificate certificate = *selected;
  if (certificate.state == certificate_state::foreign) {
    CString text;
    text.Format(IDS_FOREIGN_NOT_REVOKED, certificate.serial.c_str());
    show_message_box(*this, text, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (certificate.state == certificate_state::revoked) {
    CString text;
    text.Format(IDS_ALREADY_REVOKED, certificate.serial.c_str());
    show_message_box(*this, text, MB_OK | MB_ICONINFORMATION);
    return;
  }
  int crl_days = 0;
  if (!m_crlDays.read(*this, &crl_days)) {
    return;
  }
  const int choice = m_comboReason.GetCurSel();
  const auto& reason = REASONS[choice >= 0 && choice < static_cast<int>(std::size(REASONS))
                                   ? static_cast<std::size_t>(choice)
                                   : 0];
  CString reason_text;
  reason_text.LoadString(reason.text_id);
  CString question;
  question.Format(IDS_CONFIRM_REVOKE, ansi_of_utf8(certificate.company).GetString(),
                  ansi_of_utf8(certificate.ico).GetString(), certificate.serial.c_str(),
                  reason_text.GetString());
  if (!operator_agrees(*this, question)) {
    return;
  }
  crl_status crl;
  revocation_result result = Revoke(certificate, reason.reason, false, crl_days, &crl);
  // An unknown or already revoked serial means the folder changed since it was read: it is read
  // again. A revocation of what the list shows is shown in place.
  const bool list_current = result == revocation_result::revoked;
  if (result == revocation_result::unknown_serial) {
    // The file went away since the list was read: revoking a serial nobody can see again needs
    // the operator's word of its own.
    question.Format(IDS_CONFIRM_UNKNOWN_SERIAL, certificate.serial.c_str());
    if (operator_agrees(*this, question)) {
      result = Revoke(certificate, reason.reason, true, crl_days, &crl);
    }
  }
  if (result == revocation_result::already_revoked) {
    CString text;
    text.Format(IDS_ALREADY_REVOKED, certificate.serial.c_str());
    show_message_box(*this, text, MB_OK | MB_ICONINFORMATION);
  }
  if (list_current) {
    ShowRevoked({certificate.serial}, crl);
  } else {
    LoadRegister();
  }
}

revocation_result CRegisterDlg::Revoke(const issued_certificate& certificate,
                                       revocation_reason reason, bool confirmed, int crl_days,
                                       crl_status* out_crl) {
  failure_texts failure;
  gen_error error = failure.record();
  written_files published;
  revocation_result result = revocation_result::failed;
  {
    CWaitCursor wait;
    result = revoke_listed_certificate(m_location, certificate.file, certificate.serial, reason,
                                       confirmed, crl_days, platform_time64(), &published, &error,
                                       out_crl);
  }
  if (result == revocation_result::revoked) {
    CString text;
    text.Format(IDS_REVOKED, certificate.serial.c_str(), path_lines(published).GetString());
    show_message_box(*this, text, MB_OK | MB_ICONINFORMATION);
  } else if (result == revocation_result::failed) {
    ShowFailure(failure.message, failure.details);
  }
  return result;
}

const issued_certificate* CRegisterDlg::SelectedCustomerCertificate(UINT foreign_text_id) {
  const issued_certificate* selected = m_list.selected();
  if (selected == nullptr) {
    CString text;
    text.LoadString(IDS_SELECT_CUSTOMER);
    show_message_box(*this, text, MB_OK | MB_ICONINFORMATION);
    return nullptr;
  }
  if (selected->state == certificate_state::foreign) {
    CString text;
    text.Format(foreign_text_id, selected->serial.c_str());
    show_message_box(*this, text, MB_OK | MB_ICONEXCLAMATION);
    return nullptr;
  }
  return selected;
}

void CRegisterDlg::OnBnClickedRevokeSuperseded() {
  const issued_certificate* selected = SelectedCustomerCertificate(IDS_FOREIGN_NOT_REVOKED);
  if (selected == nullptr) {
    return;
  }
  // A copy: the list may be read anew after the revocation.
  const issued_certificate customer = *selected;
  const std::vector<issued_certificate> superseded =
      superseded_certificates(m_overview, customer.serial);
  if (superseded.empty()) {
    CString text;
    text.Format(IDS_NO_SUPERSEDED, ansi_of_utf8(customer.company).GetString(),
                ansi_of_utf8(customer.ico).GetString(), ansi_of_utf8(customer.email).GetString());
    show_message_box(*this, text, MB_OK | MB_ICONINFORMATION);
    return;
  }
  int crl_days = 0;
  if (!m_crlDays.read(*this, &crl_days)) {
    return;
  }
  CString lines;
  std::vector<std::string> serials;
  for (const issued_certificate& certificate : superseded) {
    CString line;
    // Two customers may bear one company and IČO: what else tells them apart is shown.
    line.Format(
        IDS_SUPERSEDED_LINE, ansi_of_utf8(certificate.company).GetString(),
        ansi_of_utf8(certificate.ico).GetString(), ansi_of_utf8(certificate.email).GetString(),
        ansi_of_utf8(certificate.server).GetString(), shown_ansi(certificate.file).GetString(),
        certificate.serial.c_str(), czech_date(certificate.not_before).c_str(),
        czech_date(certificate.not_after).c_str());
    lines += line;
    serials.push_back(certificate.serial);
  }
  CString question;
  question.Format(IDS_CONFIRM_REVOKE_SUPERSEDED, lines.GetString());
  if (!operator_agrees(*this, question)) {
    return;
  }
  failure_texts failure;
  gen_error error = failure.record();
  written_files published;
  std::vector<issued_certificate> revoked;
  crl_status crl;
  revocation_result result = revocation_result::failed;
  {
    CWaitCursor wait;
    // Only what the question listed: should the folder have changed since it was read, the
    // register refuses and nothing is written.
    result = revoke_superseded(m_location, customer.serial, &serials, crl_days, platform_time64(),
                               &revoked, &published, &error, &crl);
  }
  if (result == revocation_result::revoked) {
    CString text;
    text.Format(IDS_SUPERSEDED_REVOKED, static_cast<unsigned>(revoked.size()),
                path_lines(published).GetString());
    show_message_box(*this, text, MB_OK | MB_ICONINFORMATION);
    // Exactly the serials the list showed were revoked: the register refuses anything else.
    std::vector<std::string> revoked_serials;
    for (const issued_certificate& certificate : revoked) {
      revoked_serials.push_back(certificate.serial);
    }
    ShowRevoked(revoked_serials, crl);
    return;
  }
  if (result == revocation_result::nothing_to_revoke) {
    show_message_box(*this, failure.message, MB_OK | MB_ICONINFORMATION);
  } else {
    ShowFailure(failure.message, failure.details);
  }
  LoadRegister();
}

void CRegisterDlg::OnBnClickedReissue() {
  const issued_certificate* selected = SelectedCustomerCertificate(IDS_FOREIGN_NOT_REISSUED);
  if (selected == nullptr) {
    return;
  }
  // Issuance runs beside this program and fills its form from the predecessor's file.
  const std::wstring program = std::wstring(m_caFolder) + PLATFORM_PATH_SEPARATOR + L"Quillon.exe";
  platform_path predecessor;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  bool started = platform_path_in_folder(predecessor, m_outputFolder, selected->file.c_str());
  if (started) {
    // Windows paths hold no double quote, so quoting each argument is enough.
    std::wstring command_line = L"\"" + program + L"\" \"" + predecessor + L"\"";
    started = ::CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0,
                               nullptr, m_caFolder, &startup, &process) != FALSE;
  }
  if (!started) {
    CString text;
    text.Format(IDS_REISSUE_NOT_STARTED, ansi_of_wide(program.c_str()).GetString());
    show_message_box(*this, text, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

void CRegisterDlg::OnBnClickedPublishCrl() {
  int crl_days = 0;
  if (!m_crlDays.read(*this, &crl_days)) {
    return;
  }
  // A CRL from a clock that ran ahead is replaced by a recovery, once the operator has seen both
  // times: only the operator can tell which clock was wrong.
  const crl_status& crl = m_overview.crl;
  const int64_t now = platform_time64();
  const bool recovery = crl.problem.empty() && crl.published && crl.this_update > now;
  if (recovery) {
    CString question;
    question.Format(IDS_CONFIRM_RECOVER_CRL, crl.number.c_str(),
                    utc_timestamp(crl.this_update).c_str(), utc_timestamp(now).c_str());
    if (!operator_agrees(*this, question)) {
      return;
    }
  }
  failure_texts failure;
  gen_error error = failure.record();
  written_files published;
  bool done = false;
  {
    CWaitCursor wait;
    done = recovery ? recover_crl(m_location, crl_days, now, &published, &error)
                    : publish_crl(m_location, crl_days, now, &published, &error);
  }
  if (!done) {
    ShowFailure(failure.message, failure.details);
  } else {
    CString text;
    text.Format(IDS_CRL_PUBLISHED, path_lines(published).GetString());
    show_message_box(*this, text, MB_OK | MB_ICONINFORMATION);
  }
  LoadRegister();
}

void CRegisterDlg::OnBnClickedNotices() {
  int days = 0;
  if (!m_expiringDays.read(*this, &days)) {
    return;
  }
  failure_texts failure;
  gen_error error = failure.record();
  written_files drafts;
  std::vector<notice_failure> failures;
  bool done = false;
  {
    CWaitCursor wait;
    done = write_expiry_notices(m_location, days, platform_time64(), &drafts, &failures, &error);
  }
  if (!done) {
    // Each draft missing by name; the others were written and are announced below.
    CString message(failure.message);
    for (const notice_failure& missing : failures) {
      message += "\n";
      message += ansi_of_utf8(missing.company);
      message += ", ";
      message += missing.serial.c_str();
      message += ": ";
      message += missing.reason.c_str();
    }
    ShowFailure(message, failure.details);
    if (drafts.empty()) {
      return;
    }
  }
  if (drafts.empty()) {
    CString text;
    text.Format(IDS_NO_NOTICES, days);
    show_message_box(*this, text, MB_OK | MB_ICONINFORMATION);
    return;
  }
  std::wstring folder;
  expiry_notices_folder(m_location, &folder);
  CString text;
  text.Format(IDS_NOTICES_WRITTEN, static_cast<unsigned>(drafts.size()),
              shown_ansi(folder).GetString());
  show_message_box(*this, text, MB_OK | MB_ICONINFORMATION);
  OpenFolder(folder.c_str());
}

void CRegisterDlg::OnBnClickedOpenFolder() { OpenFolder(m_outputFolder); }

void CRegisterDlg::OpenFolder(const wchar_t* folder) {
  const auto opened = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(m_hWnd, L"open", folder, nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecute reports success with a value above 32.
  if (opened <= 32) {
    CString text;
    text.Format(IDS_FOLDER_NOT_OPENED, shown_ansi(folder).GetString());
    show_message_box(*this, text, MB_OK | MB_ICONEXCLAMATION);
  }
}
