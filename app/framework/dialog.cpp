/*
 * Runs a modal dialog through DialogBoxParamA and routes its window messages into the message
 * maps. DialogProc ties the window to its CDialog object through DWLP_USER at WM_INITDIALOG.
 * Dispatch then hands commands to the class's maps and then the application's, notifications to
 * their map entries, and other messages to their typed handlers. OnInitDialog loads the members
 * into the controls, and OnOK saves them back, ending the dialog only when no DDX_ or DDV_ step
 * failed. Each DDX_ and DDV_ routine handles one control and does nothing once the exchange has
 * failed.
 */
#include "app/framework/dialog.h"

#include <cstdio>

#include "app/framework/win_app.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

INT_PTR CDialog::DoModal() {
  const HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
  // The object's address goes in as the init parameter, which DialogProc picks up at
  // WM_INITDIALOG.
  return ::DialogBoxParamA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(m_nIDTemplate), parent,
                           &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

BOOL CDialog::UpdateData(BOOL save_and_validate) {
  CDataExchange dx(this, save_and_validate);
  DoDataExchange(&dx);
  return dx.m_bFailed ? FALSE : TRUE;
}

BOOL CDialog::OnInitDialog() {
  // Loading direction: the members fill the controls.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // A refused value keeps the dialog open; Fail has already shown why and focused the control.
  if (!UpdateData(TRUE)) {
    return;
  }
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  CDialog* dialog = nullptr;
  if (message == WM_INITDIALOG) {
    dialog = reinterpret_cast<CDialog*>(lparam);
    dialog->m_hWnd = window;
    ::SetWindowLongPtrA(window, DWLP_USER, lparam);
  } else {
    dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(window, DWLP_USER));
  }
  // Messages that arrive before WM_INITDIALOG has stored the object get the dialog manager's
  // default handling.
  if (dialog == nullptr) {
    return FALSE;
  }
  // No C++ exception may unwind through the dialog manager: end the dialog instead.
  try {
    return dialog->Dispatch(message, wparam, lparam);
  } catch (...) {
    ::EndDialog(window, -1);
    // The caller of DoModal then sees -1, as for a dialog that could not be shown.
    return TRUE;
  }
}

INT_PTR CDialog::Dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    return OnInitDialog();
  }
  if (message == WM_COMMAND) {
    return DispatchCommand(HIWORD(wparam), LOWORD(wparam));
  }
  if (message == WM_NOTIFY) {
    return DispatchNotify(reinterpret_cast<NMHDR*>(lparam));
  }
  const MessageMapEntry* entry = FindEntry(message, 0, 0);
  if (entry == nullptr) {
    return FALSE;
  }
  // Cleared before the call, so only a handler that sets it during this message passes the message
  // on.
  m_bDefault = false;
  // Two of the messages whose result a dialog procedure returns directly.
  if (entry->on_query_icon != nullptr) {
    return reinterpret_cast<INT_PTR>((this->*entry->on_query_icon)());
  }
  if (entry->on_ctl_color != nullptr) {
    return reinterpret_cast<INT_PTR>((this->*entry->on_ctl_color)(reinterpret_cast<HDC>(wparam),
                                                                  reinterpret_cast<HWND>(lparam)));
  }
  // Each entry fills one handler pointer; when none of the typed ones is set, on_void is called.
  // WM_SIZE packs the new client width and height into the low and high words of lparam.
  if (entry->on_sys_command != nullptr) {
    (this->*entry->on_sys_command)(static_cast<UINT>(wparam), lparam);
  } else if (entry->on_size != nullptr) {
    (this->*entry->on_size)(static_cast<UINT>(wparam), LOWORD(lparam), HIWORD(lparam));
  } else if (entry->on_get_min_max_info != nullptr) {
    (this->*entry->on_get_min_max_info)(reinterpret_cast<MINMAXINFO*>(lparam));
  } else {
    (this->*entry->on_void)();
  }
  // FALSE hands the message on to the dialog manager's default handling.
  return m_bDefault ? FALSE : TRUE;
}

INT_PTR CDialog::DispatchCommand(UINT code, UINT id) {
  // The dialog's own maps come first, then the application's, so application-wide commands also
  // work from a dialog.
  if (OnCmdMsg(code, id)) {
    return TRUE;
  }
  CWinApp* app = AfxGetApp();
  return app != nullptr && app->OnCmdMsg(code, id) ? TRUE : FALSE;
}

INT_PTR CDialog::DispatchNotify(NMHDR* header) {
  // Notifications match on both the code and the sending control's id.
  const MessageMapEntry* entry =
      FindEntry(WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom));
  if (entry == nullptr || entry->on_notify == nullptr) {
    return FALSE;
  }
  LRESULT result = 0;
  (this->*entry->on_notify)(header, &result);
  // A dialog procedure hands a notification's result back through the window's DWLP_MSGRESULT.
  ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
  return TRUE;
}

HWND CDataExchange::PrepareCtrl(int id) {
  // Remembered so that a following DDV_ routine and Fail act on the control of the last DDX_ call.
  m_hLastControl = m_pDlgWnd->GetDlgItem(id);
  return m_hLastControl;
}

void CDataExchange::Fail(const char* message) {
  m_pDlgWnd->MessageBox(message, AfxGetApp() != nullptr ? AfxGetApp()->m_pszAppName : nullptr,
                        MB_OK | MB_ICONEXCLAMATION);
  ::SetFocus(m_hLastControl);
  m_bFailed = true;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // Only the first exchange attaches the handle; later UpdateData calls leave the bound object
  // alone.
  if (control.m_hWnd == nullptr) {
    control.m_hWnd = dx->PrepareCtrl(id);
  }
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  if (dx->m_bFailed) {
    return;
  }
  // A temporary wrapper just to reach the edit's text.
  CWnd edit;
  edit.m_hWnd = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    edit.GetWindowText(value);
  } else {
    edit.SetWindowText(value);
  }
}

void DDV_MaxChars(CDataExchange* dx, const CString& value, int max_chars) {
  if (dx->m_bFailed) {
    return;
  }
  if (!dx->m_bSaveAndValidate) {
    ::SendMessageA(dx->m_hLastControl, EM_LIMITTEXT, static_cast<WPARAM>(max_chars), 0);
    return;
  }
  // When saving, a longer text, such as 70 characters against 64, is refused with the resource
  // text formatted with the limit.
  if (value.GetLength() > max_chars) {
    CString message;
    message.Format(FRAMEWORK_IDS_TEXT_TOO_LONG, max_chars);
    dx->Fail(message);
  }
}

namespace {

bool is_radio_button(HWND control) {
  return (::SendMessageA(control, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
}

bool starts_group(HWND control) {
  return (::GetWindowLongPtrA(control, GWL_STYLE) & WS_GROUP) != 0;
}

}  // namespace

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  if (dx->m_bFailed) {
    return;
  }
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    // Stays -1 if no button of the group is checked.
    value = -1;
  }
  int index = 0;
  while (control != nullptr) {
    // Controls in the run that are not radio buttons are skipped and take no index.
    if (is_radio_button(control)) {
      if (dx->m_bSaveAndValidate) {
        if (::SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED) {
          value = index;
        }
      } else {
        ::SendMessageA(control, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
      }
      ++index;
    }
    // Walks the z-order from the first button; the next control with WS_GROUP starts another group
    // and ends this one. Three buttons with the second checked give 1.
    control = ::GetWindow(control, GW_HWNDNEXT);
    if (control != nullptr && starts_group(control)) {
      break;
    }
  }
}

void DDX_Check(CDataExchange* dx, int id, BOOL& value) {
  if (dx->m_bFailed) {
    return;
  }
  const HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    // The BM_GETCHECK state is stored as is, so an indeterminate box gives 2.
    value = static_cast<BOOL>(::SendMessageA(control, BM_GETCHECK, 0, 0));
    return;
  }
  // BM_SETCHECK takes 0, 1 or 2 (unchecked, checked, indeterminate); any other value unchecks the
  // box.
  const WPARAM state = value >= 0 && value <= 2 ? static_cast<WPARAM>(value) : 0;
  ::SendMessageA(control, BM_SETCHECK, state, 0);
}
