/*
 * Records the one CWinApp when it is constructed and supplies WinMain, which hands it the instance
 * handle and runs InitInstance: exit code 1 without an application object or on an exception,
 * otherwise 0.
 */
#include "app/framework/win_app.h"

namespace {
CWinApp* the_app = nullptr;
}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* app_name) : m_pszAppName(app_name) { the_app = this; }

BOOL CWinApp::InitInstance() { return TRUE; }

HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIconA(m_hInstance, MAKEINTRESOURCEA(id)); }

CWinApp* AfxGetApp() { return the_app; }

HINSTANCE AfxGetInstanceHandle() {
  // Before any application object exists, this is the executable's own module.
  return the_app != nullptr ? the_app->m_hInstance : ::GetModuleHandleA(nullptr);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (the_app == nullptr) {
    return 1;
  }
  the_app->m_hInstance = instance;
  // No C++ exception may unwind into the system's start-up code.
  try {
    the_app->InitInstance();
  } catch (...) {
    return 1;
  }
  return 0;
}
