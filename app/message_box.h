// The message box of both programs: owned by a dialog, under the shell's caption, and shown only
// after the keys and clicks queued while the dialog was busy are thrown away: left in the queue,
// they would reach the box and close it (or answer its question) before anybody read it.
#pragma once

#include <windows.h>

#include "app/framework/window.h"

// MessageBox's answer (IDOK, IDYES, ...), `type` its MB_ flags.
int show_message_box(CWnd& owner, const char* text, UINT type);
