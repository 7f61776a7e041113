// The register dialog: the certificates of the output folder with their states, the state of the
// CRL, and what the operator does with them: revoke, publish a CRL, write the expiry notices.
// The dialog's wiring, the reading of the register and the layout are in register_dlg.cpp; the
// operator's commands in register_commands.cpp. Its parts: the list (register_list), the lines
// under it (register_status), and the two day fields (day_field).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/framework/combo_box.h"
#include "app/framework/dialog.h"
#include "app/framework/resize_layout.h"
#include "app/register/day_field.h"
#include "app/register/register_list.h"
#include "app/register/register_status.h"
#include "diag/gen_error.h"
#include "platform/platform.h"
#include "register/register.h"

class CRegisterDlg : public CDialog {
 public:
  explicit CRegisterDlg(CWnd* parent = nullptr);
  CRegisterDlg(const CRegisterDlg&) = delete;
  CRegisterDlg& operator=(const CRegisterDlg&) = delete;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  // The operator's commands (register_commands.cpp).
  void OnBnClickedRevoke();
  void OnBnClickedRevokeSuperseded();
  void OnBnClickedReissue();
  void OnBnClickedPublishCrl();
  void OnBnClickedNotices();
  void OnBnClickedOpenFolder();

  void OnBnClickedRefresh();
  void OnColumnClick(NMHDR* header, LRESULT* out_result);
  void OnCustomDrawList(NMHDR* header, LRESULT* out_result);
  void OnGetDispInfo(NMHDR* header, LRESULT* out_result);
  HBRUSH OnCtlColorStatic(HDC dc, HWND control);
  void OnSize(UINT kind, int client_width, int client_height);
  void OnGetMinMaxInfo(MINMAXINFO* limits);

  DECLARE_MESSAGE_MAP()

 private:
  // The buffers of one failure record.
  struct failure_texts {
    char message[GEN_ERROR_MESSAGE_SIZE] = "";
    char details[GEN_ERROR_DETAILS_SIZE] = "";

    gen_error record() { return gen_error{message, details}; }
  };

  // The output folder and the CA's folder as issuance has them. False when they cannot be had.
  bool Locate();
  // Reads the folder anew and shows it, keeping the selected file selected.
  void LoadRegister();
  // After a revocation of certificates the list shows: their lines turn revoked and the CRL line
  // shows `crl`, the newly published CRL as the revocation reported it; the folder is not read
  // again.
  void ShowRevoked(const std::vector<std::string>& serials, const crl_status& crl);
  // The failed step in a message box, with the report written as issuance writes it.
  void ShowFailure(const char* message, const char* details);

  // The reasons for a revocation in the combo box (register_commands.cpp, which maps the choice
  // back).
  void OfferReasons();
  // The selected certificate when it is one of our CA's; otherwise null after telling the operator
  // why (`foreign_text_id` for a foreign one).
  const issued_certificate* SelectedCustomerCertificate(UINT foreign_text_id);
  // `out_crl` receives the status of the CRL the revocation published.
  revocation_result Revoke(const issued_certificate& certificate, revocation_reason reason,
                           bool confirmed, int crl_days, crl_status* out_crl);
  void OpenFolder(const wchar_t* folder);

  platform_path m_outputFolder;
  platform_path m_caFolder;
  bool m_bLocated;
  register_location m_location;

  register_overview m_overview;
  CResizeLayout m_layout;

  CStatic m_lblFolder;
  register_list m_list;
  register_status_panel m_status;
  CComboBox m_comboReason;
  day_field m_crlDays;
  day_field m_expiringDays;
  HICON m_hIcon;
};
