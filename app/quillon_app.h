// The application object: runs the main dialog once and ends.
#pragma once

#include "app/framework/win_app.h"

// The application's name: the caption of every message box, the framework's own included.
constexpr char MESSAGE_BOX_CAPTION[] = "Textlane";

class CQuillonApp : public CWinApp {
 public:
  CQuillonApp();

  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CQuillonApp theApp;
