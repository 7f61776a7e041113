#include "app/quillon_dlg.h"

#include <windows.h>

#include <cstring>
#include <shellapi.h>
#include <string>

#include <openssl/crypto.h>

#include "app/failure_box.h"
#include "app/message_box.h"
#include "app/quillon_app.h"
#include "app/resource.h"
#include "app/shell_text.h"
#include "diag/gen_error.h"
#include "diag/trace.h"
#include "engine/generator.h"
#include "engine/predecessor.h"
#include "form/form_preparation.h"
#include "platform/platform.h"

// The class layer loads its own refusal from the program's string table.
static_assert(IDS_TEXT_TOO_LONG == FRAMEWORK_IDS_TEXT_TOO_LONG);

namespace {

// Room beyond the longest subject entry (64 or 128 characters), so that the field checks, not the
// edit control, tell the user which value is too long and by how much. PREDECESSOR_TEXT_LIMIT
// (engine/predecessor.h) follows it.
constexpr int MAX_TEXT_CHARS = 256;
// A Czech postal code as written, "123 45": five digits and the space.
constexpr int MAX_PSC_CHARS = 6;
// An international number: at most 15 digits (ITU-T E.164), a leading "+" and a few spaces.
constexpr int MAX_PHONE_CHARS = 20;

// Posted to itself, so that a predecessor's refusal is shown over the open dialog. WM_COMMAND
// carries the id in 16 bits; this one lies far above every control id of resource.h (from 1000)
// and the dialog's IDOK and IDCANCEL, so no control's command is taken for it.
constexpr UINT ID_SHOW_PREDECESSOR_PROBLEM = 0x7F00;

UINT problem_text_id(predecessor_problem problem) {
  switch (problem) {
    case predecessor_problem::ca_unreadable:
      return IDS_PREDECESSOR_CA_UNREADABLE;
    case predecessor_problem::foreign:
      return IDS_PREDECESSOR_FOREIGN;
    case predecessor_problem::unusable:
      return IDS_PREDECESSOR_UNUSABLE;
    case predecessor_problem::none:
    case predecessor_problem::unreadable:
      break;
  }
  return IDS_PREDECESSOR_UNREADABLE;
}

}  // namespace

BEGIN_MESSAGE_MAP(CQuillonDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_CHECK_PUSH_MODE, &CQuillonDlg::OnBnClickedPushMode)
ON_COMMAND(ID_SHOW_PREDECESSOR_PROBLEM, &CQuillonDlg::OnShowPredecessorProblem)
END_MESSAGE_MAP()

CQuillonDlg::CQuillonDlg(CWnd* parent)
    : CDialog(IDD_QUILLON_DIALOG, parent),
      m_strServer(""),
      m_strCompany(""),
      m_strOwner(""),
      m_strEmail(""),
      m_strDepartment(""),
      m_strIco(""),
      m_strCity(""),
      m_strPsc(""),
      m_nActivation(-1),
      m_nCustomerType(-1),
      m_nP12Format(0),
      m_strPhone(""),
      m_bPushMode(0),
      m_strStreet(""),
      m_strUrl(""),
      m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)),
      m_bFromPredecessor(false),
      m_predecessorPath(),
      m_bTooManyArguments(false),
      m_nPredecessorProblemId(0) {}

void CQuillonDlg::StartFromPredecessor(const std::wstring& pem_path, bool too_many) {
  m_bFromPredecessor = true;
  m_predecessorPath = pem_path;
  m_bTooManyArguments = too_many;
}

void CQuillonDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_LABEL_URL, m_lblUrl);
  DDX_Control(dx, IDC_LABEL_SERVER, m_lblServer);
  DDX_Control(dx, IDC_EDIT_SERVER, m_editServer);
  DDX_Control(dx, IDC_EDIT_URL, m_editUrl);
  DDX_Control(dx, IDOK, m_btnGenerate);
  DDX_Control(dx, IDC_LABEL_STATUS, m_lblStatus);
  DDX_Text(dx, IDC_EDIT_COMPANY, m_strCompany);
  DDV_MaxChars(dx, m_strCompany, MAX_TEXT_CHARS);
  DDX_Text(dx, IDC_EDIT_OWNER, m_strOwner);
  DDV_MaxChars(dx, m_strOwner, MAX_TEXT_CHARS);
  DDX_Text(dx, IDC_EDIT_EMAIL, m_strEmail);
  DDV_MaxChars(dx, m_strEmail, MAX_TEXT_CHARS);
  DDX_Text(dx, IDC_EDIT_DEPARTMENT, m_strDepartment);
  DDV_MaxChars(dx, m_strDepartment, MAX_TEXT_CHARS);
  DDX_Text(dx, IDC_EDIT_ICO, m_strIco);
  DDV_MaxChars(dx, m_strIco, MAX_TEXT_CHARS);
  DDX_Text(dx, IDC_EDIT_CITY, m_strCity);
  DDV_MaxChars(dx, m_strCity, MAX_TEXT_CHARS);
  DDX_Text(dx, IDC_EDIT_PSC, m_strPsc);
  DDV_MaxChars(dx, m_strPsc, MAX_PSC_CHARS);
  DDX_Radio(dx, IDC_RADIO_FIRST_ACTIVATION, m_nActivation);
  DDX_Radio(dx, IDC_RADIO_TC, m_nCustomerType);
  DDX_Radio(dx, IDC_RADIO_AES256, m_nP12Format);
  DDX_Text(dx, IDC_EDIT_PHONE, m_strPhone);
  DDV_MaxChars(dx, m_strPhone, MAX_PHONE_CHARS);
  DDX_Check(dx, IDC_CHECK_PUSH_MODE, m_bPushMode);
  DDX_Text(dx, IDC_EDIT_STREET, m_strStreet);
  DDV_MaxChars(dx, m_strStreet, MAX_TEXT_CHARS);
  DDX_Text(dx, IDC_EDIT_URL, m_strUrl);
  DDV_MaxChars(dx, m_strUrl, MAX_TEXT_CHARS);
  // No limit: the server's length is one of the form's checks, with its own message.
  DDX_Text(dx, IDC_EDIT_SERVER, m_strServer);
}

BOOL CQuillonDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  // The customer-type buttons are hidden, so "TC" stays chosen and the IČO stays required.
  m_nCustomerType = 0;
  m_nActivation = 0;
  UpdateData(FALSE);
  if (m_bFromPredecessor) {
    if (FillFromPredecessor(&m_nPredecessorProblemId)) {
      UpdateData(FALSE);
    } else {
      ::PostMessageA(m_hWnd, WM_COMMAND, ID_SHOW_PREDECESSOR_PROBLEM, 0);
    }
  }
  return TRUE;
}

bool CQuillonDlg::FillFromPredecessor(UINT* out_problem_id) {
  if (m_bTooManyArguments) {
    *out_problem_id = IDS_PREDECESSOR_ARGUMENTS;
    return false;
  }
  generator_params request{};
  platform_path ca_cert_path;
  platform_path ca_key_path;
  platform_path output_dir;
  predecessor_values values;
  predecessor_problem problem = predecessor_problem::ca_unreadable;
  if (resolve_generator_params(&request, ca_cert_path, ca_key_path, output_dir) != 0) {
    problem = read_predecessor(m_predecessorPath.c_str(), ca_cert_path, &values);
  }
  if (problem != predecessor_problem::none) {
    *out_problem_id = problem_text_id(problem);
    return false;
  }
  // What the certificate does not hold (owner, phone, URL, customer type) stays as the dialog
  // starts it; "Generuj" then checks these as it checks typed values.
  ShowCustomer(values);
  m_nP12Format = values.p12_format == P12_FORMAT_3DES ? 1 : 0;
  return true;
}

void CQuillonDlg::ReadCustomer(customer_record* out_customer) const {
  out_customer->company = m_strCompany.GetString();
  out_customer->ico = m_strIco.GetString();
  out_customer->department = m_strDepartment.GetString();
  out_customer->street = m_strStreet.GetString();
  out_customer->city = m_strCity.GetString();
  out_customer->postal_code = m_strPsc.GetString();
  out_customer->email = m_strEmail.GetString();
  out_customer->server = m_strServer.GetString();
}

void CQuillonDlg::ShowCustomer(const customer_record& customer) {
  m_strCompany = customer.company.c_str();
  m_strIco = customer.ico.c_str();
  m_strDepartment = customer.department.c_str();
  m_strStreet = customer.street.c_str();
  m_strCity = customer.city.c_str();
  m_strPsc = customer.postal_code.c_str();
  m_strEmail = customer.email.c_str();
  m_strServer = customer.server.c_str();
}

void CQuillonDlg::OnShowPredecessorProblem() {
  CString reason;
  reason.LoadString(m_nPredecessorProblemId);
  CString text;
  text.Format(IDS_PREDECESSOR_NOT_READ, ansi_of_wide(m_predecessorPath.c_str()).GetString(),
              reason.GetString());
  show_message_box(*this, text, MB_OK | MB_ICONEXCLAMATION);
}

void CQuillonDlg::OnBnClickedPushMode() {
  UpdateData(TRUE);
  const BOOL enable = m_bPushMode != 0 ? TRUE : FALSE;
  m_editUrl.EnableWindow(enable);
  m_lblUrl.EnableWindow(enable);
  m_editServer.EnableWindow(enable);
  m_lblServer.EnableWindow(enable);
}

bool CQuillonDlg::prepare_form() {
  form_values values;
  values.owner = m_strOwner.GetString();
  ReadCustomer(&values);
  values.customer_type = m_nCustomerType;
  std::string message;
  if (!prepare_form_values(&values, &message)) {
    MessageBox(message.c_str(), MESSAGE_BOX_CAPTION, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  m_strOwner = values.owner.c_str();
  ShowCustomer(values);
  m_strAddress = values.address.c_str();
  return true;
}

void CQuillonDlg::OnOK() {
  trace("OnOK: generate pressed");
  UpdateData(TRUE);
  if (!prepare_form()) {
    return;
  }
  m_btnGenerate.EnableWindow(FALSE);

  generator_params request{};
  platform_path ca_cert_path;
  platform_path ca_key_path;
  platform_path output_dir;
  platform_path p12_path;
  char message[GEN_ERROR_MESSAGE_SIZE];
  char details[GEN_ERROR_DETAILS_SIZE];
  message[0] = '\0';
  details[0] = '\0';
  p12_path[0] = L'\0';
  output_dir[0] = L'\0';
  int result = 0;
  {
    CWaitCursor wait;
    CString status;
    status.LoadString(IDS_GENERATING_KEY);
    m_lblStatus.SetWindowText(status);
    // The dialog handles no messages until the engine returns, so paint the status now.
    m_lblStatus.UpdateWindow();
    if (resolve_generator_params(&request, ca_cert_path, ca_key_path, output_dir) != 0) {
      request.p12_format = m_nP12Format == 1 ? P12_FORMAT_3DES : P12_FORMAT_AES256;
      result =
          generate_certificate_ex(&request, m_strServer, m_strCompany, m_strIco, m_strDepartment,
                                  m_strAddress, m_strEmail, message, details, p12_path);
    } else {
      CString unknown;
      unknown.LoadString(IDS_LOCATIONS_UNKNOWN);
      std::strncpy(message, unknown, GEN_ERROR_MESSAGE_SIZE - 1);
      message[GEN_ERROR_MESSAGE_SIZE - 1] = '\0';
      output_dir[0] = L'\0';
    }
    m_lblStatus.SetWindowText("");
  }

  if (result != 0) {
    ShowSuccess(request.p12_format, p12_path, output_dir);
  } else {
    show_failure_box(*this, IDS_GENERATION_FAILED, output_dir, message, details);
  }
  CDialog::OnOK();
}

void CQuillonDlg::ShowSuccess(int32_t p12_format, const wchar_t* p12_path,
                              const wchar_t* output_dir) {
  const CString path = ansi_of_wide(p12_path);
  CString format_name;
  format_name.LoadString(p12_format == P12_FORMAT_3DES ? IDS_FORMAT_3DES : IDS_FORMAT_AES256);
  CString text;
  text.Format(IDS_GENERATION_SUCCEEDED, p12_password, path.GetString(), format_name.GetString());
  ShowResult(text, MB_OK);
  // Shown once: neither the message nor the password stays in memory after the box is closed.
  text.SecureEmpty();
  OPENSSL_cleanse(p12_password, sizeof p12_password);
  ::ShellExecuteW(nullptr, L"open", output_dir, nullptr, nullptr, SW_SHOWNORMAL);
}

void CQuillonDlg::ShowResult(const char* text, UINT type) {
  // Keys and clicks made while the engine ran were meant for a busy dialog: the box throws them
  // away, so that none closes it before anybody read the password in it.
  show_message_box(*this, text, type);
}

void CQuillonDlg::OnCancel() { CDialog::OnCancel(); }

void CQuillonDlg::OnSysCommand(UINT command_id, LPARAM lparam) {
  CWnd::OnSysCommand(command_id, lparam);
}

void CQuillonDlg::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  const int icon_width = ::GetSystemMetrics(SM_CXICON);
  const int icon_height = ::GetSystemMetrics(SM_CYICON);
  RECT client;
  GetClientRect(&client);
  // Signed division truncating toward zero: a 32-pixel icon in a client 30 wide starts at 0.
  const int x = (client.right - client.left - icon_width + 1) / 2;
  const int y = (client.bottom - client.top - icon_height + 1) / 2;
  dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CQuillonDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }
