// The main dialog: the customer's data in, one issuance attempt, its outcome in a message box.
#pragma once

#include <windows.h>

#include <string>

#include "app/framework/dialog.h"
#include "engine/customer_record.h"

class CQuillonDlg : public CDialog {
 public:
  explicit CQuillonDlg(CWnd* parent = nullptr);

  // Fills the form from a customer's earlier certificate (its .pem) when the dialog opens; with
  // `too_many` the program was given more than that one argument.
  void StartFromPredecessor(const std::wstring& pem_path, bool too_many);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  void OnSysCommand(UINT command_id, LPARAM lparam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  void OnBnClickedPushMode();
  void OnShowPredecessorProblem();

  DECLARE_MESSAGE_MAP()

 private:
  // Checks, completes and transliterates the members for the engine. False after showing the
  // one message that tells the user what to correct.
  bool prepare_form();

  // The predecessor's values in the members; false with the text id that says why not.
  bool FillFromPredecessor(UINT* out_problem_id);

  // The customer's fields between the members and a record, the one copy each way.
  void ReadCustomer(customer_record* out_customer) const;
  void ShowCustomer(const customer_record& customer);

  void ShowSuccess(int32_t p12_format, const wchar_t* p12_path, const wchar_t* output_dir);
  void ShowResult(const char* text, UINT type);

  CString m_strAddress;
  CStatic m_lblUrl;
  CEdit m_editServer;
  CEdit m_editUrl;
  CString m_strServer;
  CStatic m_lblServer;
  CButton m_btnGenerate;
  CStatic m_lblStatus;
  CString m_strCompany;
  CString m_strOwner;
  CString m_strEmail;
  CString m_strDepartment;
  CString m_strIco;
  CString m_strCity;
  CString m_strPsc;
  int m_nActivation;
  int m_nCustomerType;
  int m_nP12Format;
  CString m_strPhone;
  BOOL m_bPushMode;
  CString m_strStreet;
  CString m_strUrl;
  HICON m_hIcon;
  bool m_bFromPredecessor;  // false: the form starts empty
  std::wstring m_predecessorPath;
  bool m_bTooManyArguments;
  UINT m_nPredecessorProblemId;
};
