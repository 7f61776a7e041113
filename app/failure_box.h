// A failure as both programs report one: the error report written into the folder (else the
// temporary folder), and a box owned by the dialog that names the failed step and the report.
#pragma once

#include <windows.h>

#include "app/framework/window.h"

// `heading_id` is the program's text that takes the short message as its one %s.
void show_failure_box(CWnd& owner, UINT heading_id, const wchar_t* report_folder,
                      const char* message, const char* details);
