// The application object of QuillonRegister.exe: runs the register dialog until the operator
// closes it.
#pragma once

#include "app/framework/win_app.h"

class CRegisterApp : public CWinApp {
 public:
  CRegisterApp();

  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CRegisterApp theApp;
