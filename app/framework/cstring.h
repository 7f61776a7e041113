// A narrow string in the Windows ANSI code page, the shell's one text type. String resources are
// stored as UTF-16 and come out converted to the ANSI code page (Windows-1250 on a Czech system).
#pragma once

#include <windows.h>

#include "app/framework/simple_string.h"

class CString : public CSimpleString {
 public:
  using CSimpleString::CSimpleString;
  using CSimpleString::Format;
  using CSimpleString::operator=;

  // Replaces the text with string resource `id` of the program. FALSE when there is none.
  BOOL LoadString(UINT id);

  // printf-style formatting with string resource `id` as the format.
  void Format(UINT format_id, ...);
};
