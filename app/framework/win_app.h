// The application object: the one global instance of a CWinApp subclass, started by our WinMain.
#pragma once

#include <windows.h>

#include "app/framework/message_map.h"
#include "app/framework/window.h"

// The standard help command; the application routes it to OnHelp.
constexpr UINT ID_HELP = 0xE146;

class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(const char* app_name = nullptr);
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Called once at start-up. The shell runs its dialog modally in here, so the program ends
  // when it returns, whatever the result; there is no message loop of the application's own.
  virtual BOOL InitInstance();

  HICON LoadIcon(UINT id) const;

  const char* m_pszAppName;
  HINSTANCE m_hInstance = nullptr;
  CWnd* m_pMainWnd = nullptr;

 protected:
  // Help command: the program has no help content, so there is nothing to show.
  void OnHelp() {}

  DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
