// The report file of a failed issuance run, so that its texts outlive the dialog.
#pragma once

#include <string>

// Fixed name; a new report replaces an earlier one in the same folder.
constexpr wchar_t ERROR_REPORT_FILE_NAME[] = L"Quillon_error.txt";

// Writes `details`, or when they are empty a short form with the local time and `message`, to the
// report file in `folder`, else in the user's temporary folder. Returns the file's path in the
// ANSI code page, or an empty text when neither folder took the report. When the local time
// cannot be had, the short form's first line carries the seconds since 1970 instead.
std::string write_error_report(const wchar_t* folder, const char* message, const char* details);

// Writes `text` as the report file in `folder`, creating the folder's last level when missing;
// `out_path` (PLATFORM_PATH_SIZE units) receives the file's path. The text goes to a new file of
// ours that then takes the report's name, so nothing ever blocks on or writes into a file that
// is not ours. False, with no file of ours left, for an empty folder, a path over 259
// characters, anything but an earlier report of ours at the path (a link, folder, FIFO, device,
// another user's file, a file with further names), or a failed create, write, flush or close.
bool write_report_file(const wchar_t* folder, const std::string& text, wchar_t* out_path);
