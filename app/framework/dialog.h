// A modal dialog run from a template resource, with data exchange between its controls and
// the members of the derived class.
#pragma once

#include <windows.h>

#include "app/framework/cstring.h"
#include "app/framework/window.h"

class CDialog;

// One run of DoDataExchange: loading (members into controls) or saving (controls into members).
class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, BOOL save_and_validate)
      : m_bSaveAndValidate(save_and_validate), m_pDlgWnd(dialog) {}

  // The control that the following DDV_ routine checks.
  HWND PrepareCtrl(int id);

  // Shows why a saved value was refused and makes the exchange fail.
  void Fail(const char* message);

  BOOL m_bSaveAndValidate;
  CDialog* m_pDlgWnd;
  HWND m_hLastControl = nullptr;
  bool m_bFailed = false;
};

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT template_id, CWnd* parent = nullptr)
      : m_nIDTemplate(template_id), m_pParentWnd(parent) {}

  // Runs the dialog until EndDialog; returns its result, or -1 when it could not be shown.
  INT_PTR DoModal();
  void EndDialog(int result);

  // FALSE when a saved value was refused.
  BOOL UpdateData(BOOL save_and_validate = TRUE);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

 protected:
  virtual void DoDataExchange(CDataExchange* dx);

  DECLARE_MESSAGE_MAP()

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR Dispatch(UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR DispatchCommand(UINT code, UINT id);
  INT_PTR DispatchNotify(NMHDR* header);

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;
};

// Binds a member object to the control with the id, once.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, CString& value);
// The program's string resource that the refusal of a longer text is formatted with; it takes the
// limit as its one %d.
constexpr UINT FRAMEWORK_IDS_TEXT_TOO_LONG = 0xF113;

// Limits the edit of the preceding DDX_Text when loading; refuses a longer text when saving.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int max_chars);
// The group of radio buttons from `id` up to the next control with WS_GROUP: the 0-based index
// of the checked button, -1 for none.
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, BOOL& value);
