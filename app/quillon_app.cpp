#include "app/quillon_app.h"

#include <windows.h>

#include <shellapi.h>

#include "app/quillon_dlg.h"
#include "diag/trace.h"

BEGIN_MESSAGE_MAP(CQuillonApp, CWinApp)
ON_COMMAND(ID_HELP, &CQuillonApp::OnHelp)
END_MESSAGE_MAP()

CQuillonApp theApp;

// The framework captions its own message boxes (a refused data exchange) with this name.
CQuillonApp::CQuillonApp() : CWinApp(MESSAGE_BOX_CAPTION) {}

BOOL CQuillonApp::InitInstance() {
  trace("Norvik CERTIFICATE GENERATOR");
  trace("application start-up");
  CQuillonDlg dialog(nullptr);
  // One argument, the .pem of a customer's earlier certificate, starts a renewal from its data.
  int argument_count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &argument_count);
  if (arguments != nullptr && argument_count > 1) {
    dialog.StartFromPredecessor(arguments[1], argument_count > 2);
  }
  ::LocalFree(arguments);
  m_pMainWnd = &dialog;
  dialog.DoModal();
  trace("application finished.");
  // The dialog has closed; returning FALSE ends the program without a message loop.
  m_pMainWnd = nullptr;
  return FALSE;
}
