// File names and paths as the register dialog shows them: with their controls shown as '?', so
// that a planted name rewrites nothing on the screen.
#pragma once

#include <string>

#include "app/framework/cstring.h"
#include "app/shell_text.h"
#include "register/text_encoding.h"

inline std::wstring shown_wide(const std::wstring& name) {
  return wide_of_utf8(shown_file_name(name));
}

inline CString shown_ansi(const std::wstring& name) { return ansi_of_utf8(shown_file_name(name)); }
