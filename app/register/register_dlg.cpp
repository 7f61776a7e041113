#include "app/register/register_dlg.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <shellapi.h>
#include <string>
#include <utility>

#include "app/failure_box.h"
#include "app/framework/win_app.h"
#include "app/message_box.h"
#include "app/register/resource.h"
#include "app/shell_text.h"
#include "diag/gen_error.h"
#include "diag/trace.h"
#include "engine/ca_loading.h"
#include "engine/generator.h"
#include "register/text_encoding.h"
#include "register/utc_time.h"

// The class layer loads its own refusal from the program's string table.
static_assert(IDS_TEXT_TOO_LONG == FRAMEWORK_IDS_TEXT_TOO_LONG);

namespace {

// The longest day count either field takes, in digits.
constexpr int MAX_DAYS_CHARS = 4;
static_assert(REGISTER_EXPIRING_DAYS_RANGE.high <= 9999 && REGISTER_CRL_DAYS_RANGE.high <= 9999);

// Headings in column order (register_column).
const UINT COLUMN_HEADINGS[COLUMN_COUNT] = {
    IDS_COLUMN_COMPANY,  IDS_COLUMN_ICO,        IDS_COLUMN_STATE,
    IDS_COLUMN_VALID_TO, IDS_COLUMN_VALID_FROM, IDS_COLUMN_SERVER,
    IDS_COLUMN_EMAIL,    IDS_COLUMN_SERIAL,     IDS_COLUMN_FILE,
};

// Room for the cell's margins beside the widest text; how many of a column's longest texts (by
// characters) are measured, since letters differ in width.
constexpr int COLUMN_PADDING = 14;
constexpr std::size_t MEASURED_CELLS = 12;

constexpr COLORREF WHITE = RGB(255, 255, 255);
constexpr COLORREF BLACK = RGB(0, 0, 0);
constexpr COLORREF GREY = RGB(128, 128, 128);

// The word and the colours of each state. What needs the operator stands out: a renewed
// certificate's predecessor that still works in red, one about to end in yellow; what no longer
// works is greyed.
const struct {
  certificate_state state;
  UINT text_id;
  COLORREF text;
  COLORREF background;
} STATE_LOOKS[] = {
    {certificate_state::foreign, IDS_STATE_FOREIGN, RGB(128, 0, 128), WHITE},
    {certificate_state::revoked, IDS_STATE_REVOKED, GREY, RGB(224, 224, 224)},
    {certificate_state::expired, IDS_STATE_EXPIRED, GREY, WHITE},
    {certificate_state::superseded, IDS_STATE_SUPERSEDED, BLACK, RGB(255, 190, 190)},
    {certificate_state::expiring, IDS_STATE_EXPIRING, BLACK, RGB(255, 236, 150)},
    {certificate_state::valid, IDS_STATE_VALID, BLACK, WHITE},
};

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

constexpr COLORREF WARNING_BACKGROUND = RGB(255, 236, 150);
constexpr COLORREF ALARM_BACKGROUND = RGB(192, 0, 0);

// The buffers of one failure record.
struct failure_texts {
  char message[GEN_ERROR_MESSAGE_SIZE] = "";
  char details[GEN_ERROR_DETAILS_SIZE] = "";

  gen_error record() { return gen_error{message, details}; }
};

// A file name or path with its controls shown as '?', so that a planted name rewrites nothing.
std::wstring shown_wide(const std::wstring& name) { return wide_of_utf8(shown_file_name(name)); }
CString shown_ansi(const std::wstring& name) { return ansi_of_utf8(shown_file_name(name)); }

// The paths one a line, as the messages list them.
CString path_lines(const written_files& paths) {
  CString lines;
  for (const std::wstring& path : paths) {
    lines += shown_ansi(path);
    lines += "\n";
  }
  return lines;
}

}  // namespace

BEGIN_MESSAGE_MAP(CRegisterDlg, CDialog)
ON_BN_CLICKED(IDC_BUTTON_REVOKE, &CRegisterDlg::OnBnClickedRevoke)
ON_BN_CLICKED(IDC_BUTTON_REVOKE_SUPERSEDED, &CRegisterDlg::OnBnClickedRevokeSuperseded)
ON_BN_CLICKED(IDC_BUTTON_REISSUE, &CRegisterDlg::OnBnClickedReissue)
ON_BN_CLICKED(IDC_BUTTON_PUBLISH_CRL, &CRegisterDlg::OnBnClickedPublishCrl)
ON_BN_CLICKED(IDC_BUTTON_NOTICES, &CRegisterDlg::OnBnClickedNotices)
ON_BN_CLICKED(IDC_BUTTON_REFRESH, &CRegisterDlg::OnBnClickedRefresh)
ON_BN_CLICKED(IDC_BUTTON_OPEN_FOLDER, &CRegisterDlg::OnBnClickedOpenFolder)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_LIST_CERTIFICATES, &CRegisterDlg::OnColumnClick)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_LIST_CERTIFICATES, &CRegisterDlg::OnCustomDrawList)
ON_NOTIFY(LVN_GETDISPINFOW, IDC_LIST_CERTIFICATES, &CRegisterDlg::OnGetDispInfo)
ON_WM_CTLCOLORSTATIC()
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
END_MESSAGE_MAP()

CRegisterDlg::CRegisterDlg(CWnd* parent)
    : CDialog(IDD_REGISTER_DIALOG, parent),
      m_outputFolder(),
      m_caFolder(),
      m_bLocated(false),
      m_location{m_outputFolder, m_caFolder},
      m_nSortColumn(-1),
      m_bSortAscending(true),
      m_crlAlert(crl_alert::none),
      m_bSecretExposed(false),
      m_bCaEndWarned(false),
      m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)),
      m_hWarningBrush(::CreateSolidBrush(WARNING_BACKGROUND)),
      m_hAlarmBrush(::CreateSolidBrush(ALARM_BACKGROUND)) {}

CRegisterDlg::~CRegisterDlg() {
  ::DeleteObject(m_hWarningBrush);
  ::DeleteObject(m_hAlarmBrush);
}

void CRegisterDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_LABEL_FOLDER, m_lblFolder);
  DDX_Control(dx, IDC_LIST_CERTIFICATES, m_listCertificates);
  DDX_Control(dx, IDC_LABEL_SUMMARY, m_lblSummary);
  DDX_Control(dx, IDC_LABEL_CRL, m_lblCrl);
  DDX_Control(dx, IDC_LABEL_SECRET, m_lblSecret);
  DDX_Control(dx, IDC_COMBO_REASON, m_comboReason);
  DDX_Control(dx, IDC_EDIT_CRL_DAYS, m_editCrlDays);
  DDX_Control(dx, IDC_EDIT_EXPIRING_DAYS, m_editExpiringDays);
}

BOOL CRegisterDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  m_listCertificates.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  m_listCertificates.SetUnicodeNotifications();
  for (int i = 0; i < COLUMN_COUNT; ++i) {
    m_listCertificates.InsertColumn(i, loaded_wide(COLUMN_HEADINGS[i]).c_str(), LVCFMT_LEFT, 0);
  }
  m_stateWords.assign(std::size(STATE_LOOKS), std::wstring());
  for (const auto& look : STATE_LOOKS) {
    m_stateWords[static_cast<std::size_t>(look.state)] = loaded_wide(look.text_id);
  }
  SizeColumns();
  m_layout.Capture(m_hWnd, m_listCertificates.GetSafeHwnd());
  for (const auto& entry : REASONS) {
    CString text;
    text.LoadString(entry.text_id);
    m_comboReason.AddString(text);
  }
  m_comboReason.SetCurSel(0);
  for (CEdit* edit : {&m_editCrlDays, &m_editExpiringDays}) {
    edit->SendMessage(EM_LIMITTEXT, MAX_DAYS_CHARS);
  }
  m_editCrlDays.SetWindowText(std::to_string(REGISTER_CRL_DAYS).c_str());
  m_editExpiringDays.SetWindowText(std::to_string(REGISTER_EXPIRING_DAYS).c_str());

  m_bLocated = Locate();
  if (m_bLocated) {
    m_lblFolder.SetWindowText(shown_ansi(m_outputFolder));
  }
  // The list is read once the dialog shows, so that a failure's box stands over it.
  ::PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_BUTTON_REFRESH, BN_CLICKED), 0);
  return TRUE;
}

bool CRegisterDlg::Locate() {
  std::wstring output_folder;
  std::wstring ca_folder;
  if (!default_register_location(&output_folder, &ca_folder) ||
      !platform_build_path(m_outputFolder, {output_folder}) ||
      !platform_build_path(m_caFolder, {ca_folder})) {
    m_outputFolder[0] = L'\0';
    return false;
  }
  return true;
}

void CRegisterDlg::OnOK() {
  // Enter in a field does nothing: every action has its own button.
}

void CRegisterDlg::OnBnClickedRefresh() {
  if (!m_bLocated) {
    CString unknown;
    unknown.LoadString(IDS_LOCATIONS_UNKNOWN);
    ShowFailure(unknown, "");
    EndDialog(IDCANCEL);
    return;
  }
  LoadRegister();
}

void CRegisterDlg::LoadRegister() {
  int expiring_days = 0;
  if (!ReadExpiringDays(&expiring_days)) {
    return;
  }
  const issued_certificate* selected = SelectedCertificate();
  const std::wstring selected_file = selected != nullptr ? selected->file : std::wstring();
  failure_texts failure;
  gen_error error = failure.record();
  register_overview overview;
  bool read = false;
  {
    CWaitCursor wait;
    read = read_register(m_location, expiring_days, platform_time64(), &overview, &error);
  }
  m_overview = read ? std::move(overview) : register_overview{};
  FillList(selected_file);
  ShowSummary();
  ShowSecretState();
  if (!read) {
    CString not_read;
    not_read.LoadString(IDS_REGISTER_NOT_READ);
    m_crlAlert = crl_alert::alarm;
    m_lblCrl.SetWindowText(not_read);
    ShowFailure(failure.message, failure.details);
    return;
  }
  ShowCrlState();
  WarnOfCaEnd();
}

void CRegisterDlg::FillList(const std::wstring& file_to_select) {
  m_rows.assign(m_overview.certificates, m_stateWords);
  if (m_nSortColumn >= 0) {
    m_rows.sort(m_nSortColumn, m_bSortAscending);
  }
  m_listCertificates.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  m_listCertificates.SetItemCount(static_cast<int>(m_rows.size()));
  SizeColumns();
  SelectFile(file_to_select);
  m_listCertificates.RedrawAllItems();
}

void CRegisterDlg::ShowRevoked(const std::vector<std::string>& serials) {
  failure_texts failure;
  gen_error error = failure.record();
  crl_status crl;
  bool read = false;
  {
    CWaitCursor wait;
    read = read_crl_status(m_location, platform_time64(), &crl, &error);
  }
  if (!read) {
    LoadRegister();
    return;
  }
  // A certificate kept twice (current file and backup) shows on two lines.
  for (issued_certificate& certificate : m_overview.certificates) {
    if (certificate.state != certificate_state::foreign &&
        std::find(serials.begin(), serials.end(), certificate.serial) != serials.end()) {
      certificate.state = certificate_state::revoked;
    }
  }
  m_overview.crl = crl;
  m_rows.restate(m_stateWords);
  ShowSummary();
  ShowCrlState();
  if (m_nSortColumn == COLUMN_STATE) {
    SortList();
  } else {
    m_listCertificates.RedrawAllItems();
  }
}

void CRegisterDlg::SelectFile(const std::wstring& file) {
  const int line = file.empty() ? -1 : m_rows.line_of_file(file);
  if (line < 0) {
    return;
  }
  m_listCertificates.SetItemState(line, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_listCertificates.EnsureVisible(line);
}

void CRegisterDlg::SizeColumns() {
  const HWND list = m_listCertificates.GetSafeHwnd();
  const HDC dc = ::GetDC(list);
  const auto font = reinterpret_cast<HFONT>(::SendMessageW(list, WM_GETFONT, 0, 0));
  const HGDIOBJ previous_font = ::SelectObject(dc, font);
  const auto text_width = [dc](const std::wstring& text) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
  };
  for (int column = 0; column < COLUMN_COUNT; ++column) {
    // The heading also has room for the sort arrow.
    LONG width = text_width(loaded_wide(COLUMN_HEADINGS[column])) + 2 * COLUMN_PADDING;
    for (const std::wstring* cell : m_rows.longest_cells(column, MEASURED_CELLS)) {
      width = std::max(width, text_width(*cell) + COLUMN_PADDING);
    }
    m_listCertificates.SetColumnWidth(column, static_cast<int>(width));
  }
  ::SelectObject(dc, previous_font);
  ::ReleaseDC(list, dc);
}

void CRegisterDlg::OnColumnClick(NMHDR* header, LRESULT* out_result) {
  const int clicked = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
  // A second click on the same column turns the order round.
  m_bSortAscending = clicked == m_nSortColumn ? !m_bSortAscending : true;
  m_nSortColumn = clicked;
  SortList();
  *out_result = 0;
}

void CRegisterDlg::SortList() {
  if (m_nSortColumn < 0) {
    return;
  }
  const issued_certificate* selected = SelectedCertificate();
  const std::wstring selected_file = selected != nullptr ? selected->file : std::wstring();
  {
    CWaitCursor wait;
    m_rows.sort(m_nSortColumn, m_bSortAscending);
  }
  m_listCertificates.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  SelectFile(selected_file);
  m_listCertificates.SetSortArrow(m_nSortColumn, m_bSortAscending);
  m_listCertificates.RedrawAllItems();
}

void CRegisterDlg::OnGetDispInfo(NMHDR* header, LRESULT* out_result) {
  auto* request = reinterpret_cast<NMLVDISPINFOW*>(header);
  *out_result = 0;
  const int line = request->item.iItem;
  const int column = request->item.iSubItem;
  if (line < 0 || static_cast<std::size_t>(line) >= m_rows.size() || column < 0 ||
      column >= COLUMN_COUNT) {
    return;
  }
  FillDispInfoText(request, m_rows.cell(static_cast<std::size_t>(line), column).c_str());
}

void CRegisterDlg::ShowSummary() {
  unsigned counts[std::size(STATE_LOOKS)] = {};
  for (const issued_certificate& certificate : m_overview.certificates) {
    ++counts[static_cast<std::size_t>(certificate.state)];
  }
  const auto count_of = [&counts](certificate_state state) {
    return counts[static_cast<std::size_t>(state)];
  };
  CString summary;
  summary.Format(IDS_SUMMARY, static_cast<unsigned>(m_overview.certificates.size()),
                 count_of(certificate_state::expiring), count_of(certificate_state::superseded),
                 count_of(certificate_state::expired), count_of(certificate_state::revoked),
                 count_of(certificate_state::foreign));
  if (!m_overview.unreadable.empty()) {
    std::wstring names;
    for (const std::wstring& name : m_overview.unreadable) {
      names += names.empty() ? shown_wide(name) : L", " + shown_wide(name);
    }
    CString unreadable;
    unreadable.Format(IDS_SUMMARY_UNREADABLE, static_cast<unsigned>(m_overview.unreadable.size()),
                      ansi_of_wide(names.c_str()).GetString());
    summary += unreadable;
  }
  // One serial is one certificate: a copy is named with its original.
  CString copies;
  unsigned copy_count = 0;
  for (const issued_certificate& certificate : m_overview.certificates) {
    if (!certificate.copy_of.empty()) {
      CString copy;
      copy.Format(IDS_SUMMARY_COPY, shown_ansi(certificate.file).GetString(),
                  shown_ansi(certificate.copy_of).GetString());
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
  if (!m_overview.shared_names.empty()) {
    std::wstring names;
    for (const std::vector<std::wstring>& files : m_overview.shared_names) {
      for (const std::wstring& file : files) {
        names += (names.empty() ? L"" : file == files.front() ? L"; " : L", ") + shown_wide(file);
      }
    }
    CString line;
    line.Format(IDS_SUMMARY_SHARED_NAMES, ansi_of_wide(names.c_str()).GetString());
    summary += line;
  }
  m_lblSummary.SetWindowText(summary);
}

void CRegisterDlg::ShowCrlState() {
  const crl_status& crl = m_overview.crl;
  CString text;
  if (!crl.problem.empty()) {
    m_crlAlert = crl_alert::alarm;
    text.Format(IDS_CRL_PROBLEM, crl.problem.c_str());
  } else if (!crl.published) {
    m_crlAlert = crl_alert::warning;
    text.LoadString(IDS_CRL_NONE);
  } else if (crl.starts_in_future) {
    m_crlAlert = crl_alert::alarm;
    text.Format(IDS_CRL_STARTS_LATER, crl.number.c_str(), utc_timestamp(crl.this_update).c_str());
  } else if (crl.lapsed) {
    m_crlAlert = crl_alert::alarm;
    text.Format(IDS_CRL_LAPSED, crl.number.c_str(), czech_date(crl.next_update).c_str());
  } else if (crl.lapses_soon) {
    m_crlAlert = crl_alert::warning;
    text.Format(IDS_CRL_LAPSES_SOON, crl.number.c_str(), czech_date(crl.next_update).c_str());
  } else {
    m_crlAlert = crl_alert::none;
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
    if (m_crlAlert == crl_alert::none) {
      m_crlAlert = crl_alert::warning;
    }
  }
  m_lblCrl.SetWindowText(text);
}

void CRegisterDlg::ShowSecretState() {
  const ca_secret_exposure exposure = inspect_ca_secret_exposure(m_caFolder);
  CString text;
  if (exposure.passphrase_plain) {
    text.LoadString(IDS_SECRET_PLAIN);
  }
  for (const auto& [readable, name] :
       {std::pair{exposure.key_readable_by_others, "cakey.dll"},
        std::pair{exposure.passphrase_readable_by_others, "cakey.pass"}}) {
    if (readable) {
      CString line;
      line.Format(IDS_SECRET_READABLE, name);
      if (!text.IsEmpty()) {
        text += "  ";
      }
      text += line;
    }
  }
  m_bSecretExposed = !text.IsEmpty();
  m_lblSecret.SetWindowText(text);
}

void CRegisterDlg::WarnOfCaEnd() {
  const ca_status& ca = m_overview.ca;
  if (m_bCaEndWarned || (!ca.ends_soon && !ca.ended)) {
    return;
  }
  // Once a session: the end stays months away, and every refresh would ask again.
  m_bCaEndWarned = true;
  CString text;
  text.Format(ca.ended ? IDS_CA_ENDED : IDS_CA_ENDS_SOON, czech_date(ca.not_after).c_str());
  ShowMessage(text, static_cast<UINT>(MB_OK | (ca.ended ? MB_ICONSTOP : MB_ICONEXCLAMATION)));
}

HBRUSH CRegisterDlg::OnCtlColorStatic(HDC dc, HWND control) {
  if (control == m_lblSecret.GetSafeHwnd() && m_bSecretExposed) {
    ::SetTextColor(dc, BLACK);
    ::SetBkColor(dc, WARNING_BACKGROUND);
    return m_hWarningBrush;
  }
  if (control != m_lblCrl.GetSafeHwnd() || m_crlAlert == crl_alert::none) {
    return nullptr;
  }
  if (m_crlAlert == crl_alert::alarm) {
    ::SetTextColor(dc, WHITE);
    ::SetBkColor(dc, ALARM_BACKGROUND);
    return m_hAlarmBrush;
  }
  ::SetTextColor(dc, BLACK);
  ::SetBkColor(dc, WARNING_BACKGROUND);
  return m_hWarningBrush;
}

void CRegisterDlg::OnCustomDrawList(NMHDR* header, LRESULT* out_result) {
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  *out_result = CDRF_DODEFAULT;
  const DWORD stage = draw->nmcd.dwDrawStage;
  if (stage == CDDS_PREPAINT) {
    *out_result = CDRF_NOTIFYITEMDRAW;
    return;
  }
  const bool item = stage == CDDS_ITEMPREPAINT;
  if (!item && stage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
    return;
  }
  const auto line = static_cast<std::size_t>(draw->nmcd.dwItemSpec);
  if (line >= m_rows.size()) {
    return;
  }
  for (const auto& look : STATE_LOOKS) {
    if (look.state == m_rows.certificate_at(line).state) {
      draw->clrText = look.text;
      draw->clrTextBk = look.background;
    }
  }
  // The list would grey the selected line once it loses the focus (while a reason is chosen),
  // nearly invisible on the dialog's face: the line keeps the selection's colours throughout,
  // in every cell. The list's own state says which line that is; the drawing state need not.
  const int drawn = static_cast<int>(line);
  if (m_listCertificates.GetItemState(drawn, LVIS_SELECTED) != 0) {
    draw->clrText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    draw->clrTextBk = ::GetSysColor(COLOR_HIGHLIGHT);
    draw->nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED);
  }
  *out_result = item ? CDRF_NEWFONT | CDRF_NOTIFYSUBITEMDRAW : CDRF_NEWFONT;
}

void CRegisterDlg::OnSize(UINT kind, int client_width, int client_height) {
  if (kind != SIZE_MINIMIZED) {
    m_layout.Apply(client_width, client_height);
  }
}

void CRegisterDlg::OnGetMinMaxInfo(MINMAXINFO* limits) { m_layout.LimitTracking(limits); }

const issued_certificate* CRegisterDlg::SelectedCertificate() const {
  const int line = m_listCertificates.GetNextItem(-1, LVNI_SELECTED);
  if (line < 0 || static_cast<std::size_t>(line) >= m_rows.size()) {
    return nullptr;
  }
  return &m_rows.certificate_at(static_cast<std::size_t>(line));
}

void CRegisterDlg::OnBnClickedRevoke() {
  const issued_certificate* selected = SelectedCertificate();
  if (selected == nullptr) {
    CString text;
    text.LoadString(IDS_SELECT_CERTIFICATE);
    ShowMessage(text, MB_OK | MB_ICONINFORMATION);
    return;
  }
  // Copies: the list may be read anew after the revocation.
  const issued_certificate certificate = *selected;
  if (certificate.state == certificate_state::foreign) {
    CString text;
    text.Format(IDS_FOREIGN_NOT_REVOKED, certificate.serial.c_str());
    ShowMessage(text, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (certificate.state == certificate_state::revoked) {
    CString text;
    text.Format(IDS_ALREADY_REVOKED, certificate.serial.c_str());
    ShowMessage(text, MB_OK | MB_ICONINFORMATION);
    return;
  }
  int crl_days = 0;
  if (!ReadCrlDays(&crl_days)) {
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
  if (!Confirm(question)) {
    return;
  }
  revocation_result result = Revoke(certificate, reason.reason, false, crl_days);
  // An unknown or already revoked serial means the folder changed since it was read: it is read
  // again. A revocation of what the list shows is shown in place.
  const bool list_current = result == revocation_result::revoked;
  if (result == revocation_result::unknown_serial) {
    // The file went away since the list was read: revoking a serial nobody can see again needs
    // the operator's word of its own.
    question.Format(IDS_CONFIRM_UNKNOWN_SERIAL, certificate.serial.c_str());
    if (Confirm(question)) {
      result = Revoke(certificate, reason.reason, true, crl_days);
    }
  }
  if (result == revocation_result::already_revoked) {
    CString text;
    text.Format(IDS_ALREADY_REVOKED, certificate.serial.c_str());
    ShowMessage(text, MB_OK | MB_ICONINFORMATION);
  }
  if (list_current) {
    ShowRevoked({certificate.serial});
  } else {
    LoadRegister();
  }
}

const issued_certificate* CRegisterDlg::SelectedCustomerCertificate(UINT foreign_text_id) {
  const issued_certificate* selected = SelectedCertificate();
  if (selected == nullptr) {
    CString text;
    text.LoadString(IDS_SELECT_CUSTOMER);
    ShowMessage(text, MB_OK | MB_ICONINFORMATION);
    return nullptr;
  }
  if (selected->state == certificate_state::foreign) {
    CString text;
    text.Format(foreign_text_id, selected->serial.c_str());
    ShowMessage(text, MB_OK | MB_ICONEXCLAMATION);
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
    ShowMessage(text, MB_OK | MB_ICONINFORMATION);
    return;
  }
  int crl_days = 0;
  if (!ReadCrlDays(&crl_days)) {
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
  if (!Confirm(question)) {
    return;
  }
  failure_texts failure;
  gen_error error = failure.record();
  written_files published;
  std::vector<issued_certificate> revoked;
  revocation_result result = revocation_result::failed;
  {
    CWaitCursor wait;
    // Only what the question listed: should the folder have changed since it was read, the
    // register refuses and nothing is written.
    result = revoke_superseded(m_location, customer.serial, &serials, crl_days, platform_time64(),
                               &revoked, &published, &error);
  }
  if (result == revocation_result::revoked) {
    CString text;
    text.Format(IDS_SUPERSEDED_REVOKED, static_cast<unsigned>(revoked.size()),
                path_lines(published).GetString());
    ShowMessage(text, MB_OK | MB_ICONINFORMATION);
    // Exactly the serials the list showed were revoked: the register refuses anything else.
    std::vector<std::string> revoked_serials;
    for (const issued_certificate& certificate : revoked) {
      revoked_serials.push_back(certificate.serial);
    }
    ShowRevoked(revoked_serials);
    return;
  }
  if (result == revocation_result::nothing_to_revoke) {
    ShowMessage(failure.message, MB_OK | MB_ICONINFORMATION);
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
    ShowMessage(text, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

revocation_result CRegisterDlg::Revoke(const issued_certificate& certificate,
                                       revocation_reason reason, bool confirmed, int crl_days) {
  failure_texts failure;
  gen_error error = failure.record();
  written_files published;
  revocation_result result = revocation_result::failed;
  {
    CWaitCursor wait;
    result = revoke_listed_certificate(m_location, certificate.file, certificate.serial, reason,
                                       confirmed, crl_days, platform_time64(), &published, &error);
  }
  if (result == revocation_result::revoked) {
    CString text;
    text.Format(IDS_REVOKED, certificate.serial.c_str(), path_lines(published).GetString());
    ShowMessage(text, MB_OK | MB_ICONINFORMATION);
  } else if (result == revocation_result::failed) {
    ShowFailure(failure.message, failure.details);
  }
  return result;
}

void CRegisterDlg::OnBnClickedPublishCrl() {
  int crl_days = 0;
  if (!ReadCrlDays(&crl_days)) {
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
    if (!Confirm(question)) {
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
    ShowMessage(text, MB_OK | MB_ICONINFORMATION);
  }
  LoadRegister();
}

void CRegisterDlg::OnBnClickedNotices() {
  int days = 0;
  if (!ReadExpiringDays(&days)) {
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
    ShowMessage(text, MB_OK | MB_ICONINFORMATION);
    return;
  }
  std::wstring folder;
  expiry_notices_folder(m_location, &folder);
  CString text;
  text.Format(IDS_NOTICES_WRITTEN, static_cast<unsigned>(drafts.size()),
              shown_ansi(folder).GetString());
  ShowMessage(text, MB_OK | MB_ICONINFORMATION);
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
    ShowMessage(text, MB_OK | MB_ICONEXCLAMATION);
  }
}

bool CRegisterDlg::ReadExpiringDays(int* out_days) {
  return ReadDays(m_editExpiringDays, REGISTER_EXPIRING_DAYS_RANGE, IDS_EXPIRING_DAYS_OUT_OF_RANGE,
                  out_days);
}

bool CRegisterDlg::ReadCrlDays(int* out_days) {
  return ReadDays(m_editCrlDays, REGISTER_CRL_DAYS_RANGE, IDS_CRL_DAYS_OUT_OF_RANGE, out_days);
}

bool CRegisterDlg::ReadDays(CEdit& edit, register_day_range range, UINT refusal_id, int* out_days) {
  CString text;
  edit.GetWindowText(text);
  int days = 0;
  bool valid = !text.IsEmpty() && text.GetLength() <= MAX_DAYS_CHARS;
  for (const char* digit = text.GetString(); valid && *digit != '\0'; ++digit) {
    valid = *digit >= '0' && *digit <= '9';
    days = days * 10 + (*digit - '0');
  }
  if (valid && range.holds(days)) {
    *out_days = days;
    return true;
  }
  CString message;
  message.Format(refusal_id, range.low, range.high);
  ShowMessage(message, MB_OK | MB_ICONEXCLAMATION);
  ::SetFocus(edit.GetSafeHwnd());
  edit.SendMessage(EM_SETSEL, 0, -1);
  return false;
}

bool CRegisterDlg::Confirm(const char* text) {
  return show_message_box(*this, text, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void CRegisterDlg::ShowMessage(const char* text, UINT type) { show_message_box(*this, text, type); }

void CRegisterDlg::ShowFailure(const char* message, const char* details) {
  trace("register: %s", message);
  show_failure_box(*this, IDS_REGISTER_FAILED, m_outputFolder, message, details);
}
