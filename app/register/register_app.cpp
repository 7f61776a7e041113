#include "app/register/register_app.h"

#include <windows.h>

#include <commctrl.h>

#include "app/message_box_caption.h"
#include "app/register/register_dlg.h"
#include "diag/trace.h"

BEGIN_MESSAGE_MAP(CRegisterApp, CWinApp)
ON_COMMAND(ID_HELP, &CRegisterApp::OnHelp)
END_MESSAGE_MAP()

CRegisterApp theApp;

// The framework captions its own message boxes (a refused data exchange) with this name.
CRegisterApp::CRegisterApp() : CWinApp(MESSAGE_BOX_CAPTION) {}

BOOL CRegisterApp::InitInstance() {
  trace("Norvik CERTIFICATE REGISTER");
  // The dialog template holds a list view, whose window class this registers.
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_LISTVIEW_CLASSES;
  ::InitCommonControlsEx(&controls);
  CRegisterDlg dialog(nullptr);
  m_pMainWnd = &dialog;
  dialog.DoModal();
  trace("register finished.");
  m_pMainWnd = nullptr;
  return FALSE;
}
