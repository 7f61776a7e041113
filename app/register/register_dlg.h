// The register dialog: the certificates of the output folder with their states, the state of the
// CRL, and what the operator does with them: revoke, publish a CRL, write the expiry notices.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/framework/combo_box.h"
#include "app/framework/dialog.h"
#include "app/framework/list_ctrl.h"
#include "app/framework/resize_layout.h"
#include "app/register/register_rows.h"
#include "platform/platform.h"
#include "register/register.h"

class CRegisterDlg : public CDialog {
 public:
  explicit CRegisterDlg(CWnd* parent = nullptr);
  ~CRegisterDlg() override;
  CRegisterDlg(const CRegisterDlg&) = delete;
  CRegisterDlg& operator=(const CRegisterDlg&) = delete;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  void OnBnClickedRevoke();
  void OnBnClickedRevokeSuperseded();
  void OnBnClickedReissue();
  void OnBnClickedPublishCrl();
  void OnBnClickedNotices();
  void OnBnClickedRefresh();
  void OnBnClickedOpenFolder();
  void OnColumnClick(NMHDR* header, LRESULT* out_result);
  void OnCustomDrawList(NMHDR* header, LRESULT* out_result);
  void OnGetDispInfo(NMHDR* header, LRESULT* out_result);
  HBRUSH OnCtlColorStatic(HDC dc, HWND control);
  void OnSize(UINT kind, int client_width, int client_height);
  void OnGetMinMaxInfo(MINMAXINFO* limits);

  DECLARE_MESSAGE_MAP()

 private:
  // How loudly the CRL line speaks.
  enum class crl_alert { none, warning, alarm };

  // The output folder and the CA's folder as issuance has them. False when they cannot be had.
  bool Locate();
  // Reads the folder anew and shows it, keeping the selected file selected.
  void LoadRegister();
  void FillList(const std::wstring& file_to_select);
  // After a revocation of certificates the list shows: their lines turn revoked and the CRL line
  // shows the newly published CRL, read alone; the folder's certificates are not read again. A
  // CRL that cannot be read has the whole register read, which reports why.
  void ShowRevoked(const std::vector<std::string>& serials);
  // Orders the lines by the chosen column and keeps the selected certificate selected.
  void SortList();
  void SelectFile(const std::wstring& file);
  // Each column as wide as its heading and its widest cell.
  void SizeColumns();
  void ShowSummary();
  // The CRL's state, its problem or its start ahead of the clock first, and the stray files its
  // history passed over.
  void ShowCrlState();
  // Warns while the CA's key or passphrase lies open.
  void ShowSecretState();
  // A box once a session while the CA certificate ends within the warning period or has ended.
  void WarnOfCaEnd();

  // The certificate of the selected line, or null.
  const issued_certificate* SelectedCertificate() const;
  // The selected certificate when it is one of our CA's; otherwise null after telling the operator
  // why (`foreign_text_id` for a foreign one).
  const issued_certificate* SelectedCustomerCertificate(UINT foreign_text_id);
  revocation_result Revoke(const issued_certificate& certificate, revocation_reason reason,
                           bool confirmed, int crl_days);

  // The number of days in a field, or false after telling the operator which field holds what it
  // must not.
  bool ReadExpiringDays(int* out_days);
  bool ReadCrlDays(int* out_days);
  bool ReadDays(CEdit& edit, register_day_range range, UINT refusal_id, int* out_days);

  bool Confirm(const char* text);
  void ShowMessage(const char* text, UINT type);
  // The failed step in a message box, with the report written as issuance writes it.
  void ShowFailure(const char* message, const char* details);
  void OpenFolder(const wchar_t* folder);

  platform_path m_outputFolder;
  platform_path m_caFolder;
  bool m_bLocated;
  register_location m_location;

  register_overview m_overview;
  register_rows m_rows;
  state_words m_stateWords;
  CResizeLayout m_layout;
  int m_nSortColumn;
  bool m_bSortAscending;
  crl_alert m_crlAlert;
  bool m_bSecretExposed;
  bool m_bCaEndWarned;

  CStatic m_lblFolder;
  CListCtrl m_listCertificates;
  CStatic m_lblSummary;
  CStatic m_lblCrl;
  CStatic m_lblSecret;
  CComboBox m_comboReason;
  CEdit m_editCrlDays;
  CEdit m_editExpiringDays;
  HICON m_hIcon;
  HBRUSH m_hWarningBrush;
  HBRUSH m_hAlarmBrush;
};
