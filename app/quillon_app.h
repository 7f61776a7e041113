// The application object: runs the main dialog once and ends.
#pragma once

#include "app/framework/win_app.h"
#include "app/message_box_caption.h"

class CQuillonApp : public CWinApp {
 public:
  CQuillonApp();

  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CQuillonApp theApp;
