#include "app/register/register_dlg.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <iterator>
#include <shellapi.h>
#include <string>
#include <utility>

#include "app/framework/win_app.h"
#include "app/message_box_caption.h"
#include "app/register/resource.h"
#include "diag/error_report.h"
#include "diag/gen_error.h"
#include "diag/trace.h"
#include "engine/ca_loading.h"
#include "engine/generator.h"
#include "register/text_encoding.h"

// The class layer loads its own refusal from the program's string table.
static_assert(IDS_TEXT_TOO_LONG == FRAMEWORK_IDS_TEXT_TOO_LONG);

namespace {

// The longest day count either field takes, in digits.
constexpr int MAX_DAYS_CHARS = 4;
static_assert(REGISTER_EXPIRING_DAYS_RANGE.high <= 9999 && REGISTER_CRL_DAYS_RANGE.high <= 9999);

enum column {
  COLUMN_SERIAL,
  COLUMN_COMPANY,
  COLUMN_ICO,
  COLUMN_EMAIL,
  COLUMN_SERVER,
  COLUMN_VALID_FROM,
  COLUMN_VALID_TO,
  COLUMN_STATE,
  COLUMN_FILE,
  COLUMN_COUNT
};

// In column order; widths in dialog units. The state stays in view; the file name may need the
// scroll bar.
const struct {
  UINT heading_id;
  int width;
} COLUMNS[COLUMN_COUNT] = {
    {IDS_COLUMN_SERIAL, 130},  {IDS_COLUMN_COMPANY, 80}, {IDS_COLUMN_ICO, 40},
    {IDS_COLUMN_EMAIL, 80},    {IDS_COLUMN_SERVER, 72},  {IDS_COLUMN_VALID_FROM, 48},
    {IDS_COLUMN_VALID_TO, 48}, {IDS_COLUMN_STATE, 96},   {IDS_COLUMN_FILE, 130},
};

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

std::wstring wide_from(UINT code_page, const char* text) {
  const int wide_len = ::MultiByteToWideChar(code_page, 0, text, -1, nullptr, 0);
  if (wide_len <= 0) {
    return std::wstring();
  }
  std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
  ::MultiByteToWideChar(code_page, 0, text, -1, &wide[0], wide_len);
  wide.resize(static_cast<std::size_t>(wide_len - 1));
  return wide;
}

// The certificates' texts are UTF-8; the table's and the class layer's are in the ANSI code page.
std::wstring wide_of_utf8(const std::string& text) { return wide_from(CP_UTF8, text.c_str()); }
std::wstring wide_of_ansi(const char* text) { return wide_from(CP_ACP, text); }

// A wide text in the ANSI code page; characters it lacks become the default character.
CString ansi_of_wide(const std::wstring& wide) {
  const int ansi_len =
      ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (ansi_len <= 0) {
    return CString();
  }
  std::string ansi(static_cast<std::size_t>(ansi_len), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &ansi[0], ansi_len, nullptr, nullptr);
  return CString(ansi.c_str());
}

CString ansi_of_utf8(const std::string& text) { return ansi_of_wide(wide_of_utf8(text)); }

// A file name or path with its controls shown as '?', so that a planted name rewrites nothing.
std::wstring shown_wide(const std::wstring& name) { return wide_of_utf8(shown_file_name(name)); }
CString shown_ansi(const std::wstring& name) { return ansi_of_utf8(shown_file_name(name)); }

std::wstring loaded_wide(UINT id) {
  CString text;
  text.LoadString(id);
  return wide_of_ansi(text);
}

std::wstring state_text(certificate_state state) {
  for (const auto& look : STATE_LOOKS) {
    if (look.state == state) {
      return loaded_wide(look.text_id);
    }
  }
  return std::wstring();
}

// The paths one a line, as the messages list them.
CString path_lines(const written_files& paths) {
  CString lines;
  for (const std::wstring& path : paths) {
    lines += shown_ansi(path);
    lines += "\n";
  }
  return lines;
}

int three_way(int64_t first, int64_t second) {
  if (first < second) {
    return -1;
  }
  return first > second ? 1 : 0;
}

// Serials are hex without leading zeros, so the shorter is the smaller.
int compare_serials(const std::wstring& first, const std::wstring& second) {
  const int by_length =
      three_way(static_cast<int64_t>(first.size()), static_cast<int64_t>(second.size()));
  return by_length != 0 ? by_length : std::wcscmp(first.c_str(), second.c_str());
}

}  // namespace

BEGIN_MESSAGE_MAP(CRegisterDlg, CDialog)
ON_BN_CLICKED(IDC_BUTTON_REVOKE, &CRegisterDlg::OnBnClickedRevoke)
ON_BN_CLICKED(IDC_BUTTON_PUBLISH_CRL, &CRegisterDlg::OnBnClickedPublishCrl)
ON_BN_CLICKED(IDC_BUTTON_NOTICES, &CRegisterDlg::OnBnClickedNotices)
ON_BN_CLICKED(IDC_BUTTON_REFRESH, &CRegisterDlg::OnBnClickedRefresh)
ON_BN_CLICKED(IDC_BUTTON_OPEN_FOLDER, &CRegisterDlg::OnBnClickedOpenFolder)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_LIST_CERTIFICATES, &CRegisterDlg::OnColumnClick)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_LIST_CERTIFICATES, &CRegisterDlg::OnCustomDrawList)
ON_WM_CTLCOLORSTATIC()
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
  for (int i = 0; i < COLUMN_COUNT; ++i) {
    RECT width = {0, 0, COLUMNS[i].width, 0};
    ::MapDialogRect(m_hWnd, &width);
    m_listCertificates.InsertColumn(i, loaded_wide(COLUMNS[i].heading_id).c_str(), LVCFMT_LEFT,
                                    width.right);
  }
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
  m_listCertificates.DeleteAllItems();
  m_rows.clear();
  m_rows.reserve(m_overview.certificates.size());
  for (const issued_certificate& certificate : m_overview.certificates) {
    row line{&certificate, std::vector<std::wstring>(COLUMN_COUNT)};
    line.cells[COLUMN_SERIAL] = wide_of_utf8(certificate.serial);
    line.cells[COLUMN_COMPANY] = wide_of_utf8(certificate.company);
    line.cells[COLUMN_ICO] = wide_of_utf8(certificate.ico);
    line.cells[COLUMN_EMAIL] = wide_of_utf8(certificate.email);
    line.cells[COLUMN_SERVER] = wide_of_utf8(certificate.server);
    line.cells[COLUMN_VALID_FROM] = wide_of_utf8(czech_date(certificate.not_before));
    line.cells[COLUMN_VALID_TO] = wide_of_utf8(czech_date(certificate.not_after));
    line.cells[COLUMN_STATE] = state_text(certificate.state);
    line.cells[COLUMN_FILE] = shown_wide(certificate.file);
    m_rows.push_back(std::move(line));
  }
  for (std::size_t index = 0; index < m_rows.size(); ++index) {
    const int item = static_cast<int>(index);
    m_listCertificates.InsertItem(item, m_rows[index].cells[0].c_str(), static_cast<LPARAM>(index));
    for (int cell = 1; cell < COLUMN_COUNT; ++cell) {
      m_listCertificates.SetItemText(item, cell,
                                     m_rows[index].cells[static_cast<std::size_t>(cell)].c_str());
    }
  }
  SortList();
  for (int item = 0; item < m_listCertificates.GetItemCount(); ++item) {
    const auto index = static_cast<std::size_t>(m_listCertificates.GetItemData(item));
    if (!file_to_select.empty() && m_rows[index].certificate->file == file_to_select) {
      m_listCertificates.SetItemState(item, LVIS_SELECTED | LVIS_FOCUSED,
                                      LVIS_SELECTED | LVIS_FOCUSED);
      m_listCertificates.EnsureVisible(item);
    }
  }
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
  m_listCertificates.SortItems(&CRegisterDlg::CompareItems, reinterpret_cast<LPARAM>(this));
  m_listCertificates.SetSortArrow(m_nSortColumn, m_bSortAscending);
}

int CALLBACK CRegisterDlg::CompareItems(LPARAM first, LPARAM second, LPARAM dialog) noexcept {
  const auto* self = reinterpret_cast<const CRegisterDlg*>(dialog);
  return self->CompareRows(self->m_rows[static_cast<std::size_t>(first)],
                           self->m_rows[static_cast<std::size_t>(second)]);
}

int CRegisterDlg::CompareRows(const row& first, const row& second) const noexcept {
  const issued_certificate& a = *first.certificate;
  const issued_certificate& b = *second.certificate;
  const auto column = static_cast<std::size_t>(m_nSortColumn);
  int order = 0;
  switch (m_nSortColumn) {
    case COLUMN_SERIAL:
      order = compare_serials(first.cells[column], second.cells[column]);
      break;
    case COLUMN_VALID_FROM:
      order = three_way(a.not_before, b.not_before);
      break;
    case COLUMN_VALID_TO:
      order = three_way(a.not_after, b.not_after);
      break;
    case COLUMN_STATE:
      // The order in which the states are decided, which puts the ones to act on together.
      order = three_way(static_cast<int64_t>(a.state), static_cast<int64_t>(b.state));
      break;
    default:
      order = ::lstrcmpiW(first.cells[column].c_str(), second.cells[column].c_str());
      break;
  }
  if (order == 0) {
    // Equal keys keep the register's own order: file name, then start of validity.
    order = three_way(first.certificate - m_overview.certificates.data(),
                      second.certificate - m_overview.certificates.data());
    return order;
  }
  return m_bSortAscending ? order : -order;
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
                      ansi_of_wide(names).GetString());
    summary += unreadable;
  }
  m_lblSummary.SetWindowText(summary);
}

void CRegisterDlg::ShowCrlState() {
  const crl_status& crl = m_overview.crl;
  CString text;
  if (!crl.published) {
    m_crlAlert = crl_alert::warning;
    text.LoadString(IDS_CRL_NONE);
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
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
    *out_result = CDRF_NOTIFYITEMDRAW;
    return;
  }
  if (draw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) {
    return;
  }
  const auto index = static_cast<std::size_t>(draw->nmcd.lItemlParam);
  if (index >= m_rows.size()) {
    return;
  }
  for (const auto& look : STATE_LOOKS) {
    if (look.state == m_rows[index].certificate->state) {
      draw->clrText = look.text;
      draw->clrTextBk = look.background;
    }
  }
  *out_result = CDRF_NEWFONT;
}

const issued_certificate* CRegisterDlg::SelectedCertificate() const {
  const int item = m_listCertificates.GetNextItem(-1, LVNI_SELECTED);
  if (item < 0) {
    return nullptr;
  }
  const auto index = static_cast<std::size_t>(m_listCertificates.GetItemData(item));
  return index < m_rows.size() ? m_rows[index].certificate : nullptr;
}

void CRegisterDlg::OnBnClickedRevoke() {
  const issued_certificate* selected = SelectedCertificate();
  if (selected == nullptr) {
    CString text;
    text.LoadString(IDS_SELECT_CERTIFICATE);
    ShowMessage(text, MB_OK | MB_ICONINFORMATION);
    return;
  }
  // Copies: the list is read anew after the revocation.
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
  revocation_result result = Revoke(certificate.serial, reason.reason, false, crl_days);
  if (result == revocation_result::unknown_serial) {
    // The file went away since the list was read: revoking a serial nobody can see again needs
    // the operator's word of its own.
    question.Format(IDS_CONFIRM_UNKNOWN_SERIAL, certificate.serial.c_str());
    if (Confirm(question)) {
      result = Revoke(certificate.serial, reason.reason, true, crl_days);
    }
  }
  if (result == revocation_result::already_revoked) {
    CString text;
    text.Format(IDS_ALREADY_REVOKED, certificate.serial.c_str());
    ShowMessage(text, MB_OK | MB_ICONINFORMATION);
  }
  LoadRegister();
}

revocation_result CRegisterDlg::Revoke(const std::string& serial, revocation_reason reason,
                                       bool confirmed, int crl_days) {
  failure_texts failure;
  gen_error error = failure.record();
  written_files published;
  revocation_result result = revocation_result::failed;
  {
    CWaitCursor wait;
    result = revoke_certificate(m_location, serial, reason, confirmed, crl_days, platform_time64(),
                                &published, &error);
  }
  if (result == revocation_result::revoked) {
    CString text;
    text.Format(IDS_REVOKED, serial.c_str(), path_lines(published).GetString());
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
  failure_texts failure;
  gen_error error = failure.record();
  written_files published;
  bool done = false;
  {
    CWaitCursor wait;
    done = publish_crl(m_location, crl_days, platform_time64(), &published, &error);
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
  DiscardQueuedUserInput();
  return MessageBox(text, MESSAGE_BOX_CAPTION, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void CRegisterDlg::ShowMessage(const char* text, UINT type) {
  // Keys and clicks made while the dialog was busy must not answer a box nobody has read yet.
  DiscardQueuedUserInput();
  MessageBox(text, MESSAGE_BOX_CAPTION, type);
}

void CRegisterDlg::ShowFailure(const char* message, const char* details) {
  trace("register: %s", message);
  const std::string report_path = write_error_report(m_outputFolder, message, details);
  CString text;
  text.Format(IDS_REGISTER_FAILED, message);
  CString report_line;
  if (report_path.empty()) {
    report_line.LoadString(IDS_REPORT_NOT_SAVED);
  } else {
    report_line.Format(IDS_REPORT_SAVED, report_path.c_str());
  }
  text += report_line;
  ShowMessage(text, MB_OK | MB_ICONEXCLAMATION);
}
