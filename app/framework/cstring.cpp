/*
 * Fills a CString from the program's string table, growing the buffer as needed, and formats with
 * a loaded string as the printf format.
 */
#include "app/framework/cstring.h"

#include <cstdarg>
#include <vector>

#include "app/framework/win_app.h"

BOOL CString::LoadString(UINT id) {
  // LoadStringA cuts a text that does not fit, so grow until it has room to spare.
  std::vector<char> buffer(256);
  for (;;) {
    const int buffer_len = static_cast<int>(buffer.size());
    const int loaded_len = ::LoadStringA(AfxGetInstanceHandle(), id, buffer.data(), buffer_len);
    if (loaded_len <= 0) {
      Empty();
      return FALSE;
    }
    // A length of buffer_len - 1 means LoadStringA may have cut the text, so only a shorter one is
    // taken; a 300-character text fails at 256 and is read whole at 512.
    if (loaded_len < buffer_len - 1) {
      buffer[static_cast<std::size_t>(loaded_len)] = '\0';
      *this = buffer.data();
      return TRUE;
    }
    buffer.resize(buffer.size() * 2);
  }
}

void CString::Format(UINT format_id, ...) {
  CString format;
  // A missing format resource leaves the format empty, so the result is empty text.
  format.LoadString(format_id);
  va_list arguments;
  va_start(arguments, format_id);
  FormatList(format.GetString(), arguments);
  va_end(arguments);
}
