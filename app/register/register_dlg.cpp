/*
 * The register dialog's wiring: the message map routes the buttons, the list's notifications and
 * the sizing messages to handlers, and the list ones are passed on to m_list. At start the parts
 * are prepared, the folders located, and a refresh is posted. LoadRegister reads the register into
 * m_overview, which the list shows by pointing into it, then the status panel reports on it.
 * ShowRevoked changes m_overview in place after a revocation instead of reading again. Every
 * failure is traced and shown in one box that names the output folder.
 */
#include "app/register/register_dlg.h"

#include <windows.h>

#include <algorithm>
#include <commctrl.h>
#include <string>
#include <utility>

#include "app/failure_box.h"
#include "app/framework/win_app.h"
#include "app/register/resource.h"
#include "app/register/shown_names.h"
#include "diag/trace.h"

// The class layer loads its own refusal from the program's string table.
static_assert(IDS_TEXT_TOO_LONG == FRAMEWORK_IDS_TEXT_TOO_LONG);

// The list view keeps no texts or colours, so its column-click, custom-draw and text-request
// notifications all come here and are forwarded to m_list.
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
      m_crlDays(REGISTER_CRL_DAYS_RANGE, IDS_CRL_DAYS_OUT_OF_RANGE),
      m_expiringDays(REGISTER_EXPIRING_DAYS_RANGE, IDS_EXPIRING_DAYS_OUT_OF_RANGE),
      m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)) {}

// Each control is attached to its member; m_status attaches its own labels.
void CRegisterDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_LABEL_FOLDER, m_lblFolder);
  DDX_Control(dx, IDC_LIST_CERTIFICATES, m_list.control());
  m_status.bind(dx);
  DDX_Control(dx, IDC_COMBO_REASON, m_comboReason);
  DDX_Control(dx, IDC_EDIT_CRL_DAYS, m_crlDays.control());
  DDX_Control(dx, IDC_EDIT_EXPIRING_DAYS, m_expiringDays.control());
}

BOOL CRegisterDlg::OnInitDialog() {
  // The base call runs DoDataExchange, which attaches the controls every step below uses.
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  m_list.prepare();
  m_layout.Capture(m_hWnd, m_list.control().GetSafeHwnd());
  OfferReasons();
  m_crlDays.prepare(REGISTER_CRL_DAYS);
  m_expiringDays.prepare(REGISTER_EXPIRING_DAYS);

  // Whether the folders are known decides what the posted refresh does: read the register or close
  // the dialog.
  m_bLocated = Locate();
  if (m_bLocated) {
    m_lblFolder.SetWindowText(shown_ansi(m_outputFolder));
  }
  // The list is read once the dialog shows, so that a failure's box stands over it.
  ::PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_BUTTON_REFRESH, BN_CLICKED), 0);
  // TRUE lets the dialog give the focus to its first control.
  return TRUE;
}

bool CRegisterDlg::Locate() {
  std::wstring output_folder;
  std::wstring ca_folder;
  if (!default_register_location(&output_folder, &ca_folder) ||
      !platform_build_path(m_outputFolder, {output_folder}) ||
      !platform_build_path(m_caFolder, {ca_folder})) {
    // On any failure the output folder is emptied, so the failure box is not given a half-built
    // path.
    m_outputFolder[0] = L'\0';
    return false;
  }
  return true;
}

void CRegisterDlg::OnOK() {
  // Enter in a field does nothing: every action has its own button.
}

// Because OnInitDialog posts this click, a dialog whose folders cannot be located shows its
// failure and closes with IDCANCEL right after it appears.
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

// An unreadable expiring-days value stops the refresh before anything shown changes.
void CRegisterDlg::LoadRegister() {
  int expiring_days = 0;
  if (!m_expiringDays.read(*this, &expiring_days)) {
    return;
  }
  const issued_certificate* selected = m_list.selected();
  // The file name is copied because the selected certificate lives in m_overview, which is
  // replaced below.
  const std::wstring selected_file = selected != nullptr ? selected->file : std::wstring();
  failure_texts failure;
  // The record's buffers are failure's arrays, so whatever read_register reports lands in
  // failure.message and failure.details.
  gen_error error = failure.record();
  register_overview overview;
  bool read = false;
  {
    CWaitCursor wait;
    read = read_register(m_location, expiring_days, platform_time64(), &overview, &error);
  }
  // A failed read leaves an empty overview, so the list is cleared rather than left pointing at
  // certificates that no longer exist.
  m_overview = read ? std::move(overview) : register_overview{};
  m_list.show(m_overview.certificates, selected_file);
  m_status.show_summary(m_overview);
  m_status.show_secret_state(m_caFolder);
  if (!read) {
    m_status.show_register_not_read();
    ShowFailure(failure.message, failure.details);
    return;
  }
  // The CRL state and the CA's end are shown only after a successful read.
  m_status.show_crl_state(m_overview.crl);
  m_status.warn_of_ca_end(*this, m_overview.ca);
}

void CRegisterDlg::ShowRevoked(const std::vector<std::string>& serials, const crl_status& crl) {
  // A certificate kept twice (current file and backup) shows on two lines.
  for (issued_certificate& certificate : m_overview.certificates) {
    // Foreign certificates keep their state even when their serial is among the revoked.
    if (certificate.state != certificate_state::foreign &&
        std::find(serials.begin(), serials.end(), certificate.serial) != serials.end()) {
      certificate.state = certificate_state::revoked;
    }
  }
  m_overview.crl = crl;
  m_status.show_summary(m_overview);
  m_status.show_crl_state(m_overview.crl);
  // The rows point into m_overview.certificates, so restate only refreshes the state words and
  // re-sorts when the list is ordered by state.
  m_list.restate();
}

void CRegisterDlg::ShowFailure(const char* message, const char* details) {
  trace("register: %s", message);
  show_failure_box(*this, IDS_REGISTER_FAILED, m_outputFolder, message, details);
}

void CRegisterDlg::OnColumnClick(NMHDR* header, LRESULT* out_result) {
  m_list.sort_by(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
  *out_result = 0;
}

void CRegisterDlg::OnCustomDrawList(NMHDR* header, LRESULT* out_result) {
  *out_result = m_list.answer_custom_draw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
}

void CRegisterDlg::OnGetDispInfo(NMHDR* header, LRESULT* out_result) {
  *out_result = 0;
  m_list.answer_text_request(reinterpret_cast<NMLVDISPINFOW*>(header));
}

HBRUSH CRegisterDlg::OnCtlColorStatic(HDC dc, HWND control) {
  return m_status.colour_label(dc, control);
}

void CRegisterDlg::OnSize(UINT kind, int client_width, int client_height) {
  // A minimized window reports a zero-sized client area; applying it would squeeze every control.
  if (kind != SIZE_MINIMIZED) {
    m_layout.Apply(client_width, client_height);
  }
}

void CRegisterDlg::OnGetMinMaxInfo(MINMAXINFO* limits) { m_layout.LimitTracking(limits); }
