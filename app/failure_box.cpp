/*
 * Writes an error report for a failed step, then shows one exclamation box: the heading formatted
 * with the short message, followed by a line about the report.
 */
#include "app/failure_box.h"

#include <string>

#include "app/message_box.h"
#include "diag/error_report.h"
#include "form/string_ids.h"

void show_failure_box(CWnd& owner, UINT heading_id, const wchar_t* report_folder,
                      const char* message, const char* details) {
  const std::string report_path = write_error_report(report_folder, message, details);
  CString text;
  text.Format(heading_id, message);
  CString report_line;
  // An empty path from write_error_report picks the line saying no report was saved.
  if (report_path.empty()) {
    report_line.LoadString(IDS_REPORT_NOT_SAVED);
  } else {
    report_line.Format(IDS_REPORT_SAVED, report_path.c_str());
  }
  text += report_line;
  show_message_box(owner, text, MB_OK | MB_ICONEXCLAMATION);
}
