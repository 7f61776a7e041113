// A drop-down list: a fixed choice among texts.
#pragma once

#include <windows.h>

#include "app/framework/window.h"

class CComboBox : public CWnd {
 public:
  // The new entry's index, or CB_ERR.
  int AddString(const char* text);
  // The chosen entry's index, or CB_ERR when none is chosen.
  int GetCurSel() const;
  int SetCurSel(int index);
};
