// Runs Quillon.exe or QuillonRegister.exe and works their windows the way a user would: typing,
// clicking, pressing keys, reading texts and message boxes, and asking the host for what only the X
// server can tell or do.
#pragma once

#include <windows.h>

#include <string>

constexpr DWORD START_TIMEOUT_MS = 60000;
constexpr DWORD RUN_TIMEOUT_MS = 120000;
constexpr DWORD POLL_MS = 50;
constexpr ULONGLONG SHOW_AGAIN_MS = 1000;
constexpr int MSGBOX_TEXT_ID = 0xFFFF;
constexpr char MESSAGE_BOX_CAPTION[] = "Textlane";

struct quillon {
  PROCESS_INFORMATION process{};
  HWND dialog = nullptr;

  HWND item(int id) const { return GetDlgItem(dialog, id); }
};

// WM_GETTEXT, because GetWindowText does not ask a window of another process for its text.
std::string window_text(HWND window);

// A visible dialog-class window of the program with the caption (and owner), or null.
HWND find_window(const quillon& app, const char* caption, HWND owner);

// Starts the program (with `arguments` after its name) and waits for its main dialog, captioned
// `caption` (Windows-1250).
bool start_program(const std::wstring& exe, const char* caption, quillon* out_app,
                   const std::wstring& arguments = std::wstring());
// A program that another one started: waits for a dialog captioned `caption` in a process other
// than this one and takes hold of that process.
bool attach_program(const char* caption, quillon* out_app);
// Quillon.exe, with its issuance dialog.
bool start(const std::wstring& exe, quillon* out_app);
bool wait_for_exit(const quillon& app, DWORD timeout_ms);
// Shows the window of another process with `command` and waits until it is minimised (or, with
// `iconic` false, not). The command is given again every second: a program still settling after
// its start may restore itself once, and on a loaded machine Wine takes its time.
bool show_and_wait(HWND window, int command, bool iconic);
void finish(quillon* app);

HWND focused_window(const quillon& app);
void type_text(HWND edit, const char* cp1250_text);
// Posted, never sent: the handlers may open a modal message box and would block a sender.
void click(HWND button);
void press_key(HWND target, WPARAM key);

struct message_box {
  HWND window = nullptr;
  std::string text;
  bool has_icon = false;
};

message_box wait_for_message_box(const quillon& app);
void close_message_box(const message_box& box);
// Presses the box's button `button_id` (IDYES, IDNO, ...); false when the box has no such button.
bool answer_message_box(const message_box& box, int button_id);
// Closes the box and waits until it is gone, so that the next box looked for is a new one.
void close_and_wait(const message_box& box);

// Checks that only the host can make, such as on the X11 side of a window. The driver writes the
// request beside the results file, and the test script answers with "passed" or what failed.
bool ask_host(const std::string& request, const char* what);

// Keys and clicks through the X server (xdotool arguments), as the operator's keyboard and mouse
// make them. Wine turns them into messages only when the program next reads its queue, with the
// focus of that moment, so keys typed while the program is busy land where Windows puts them.
bool x_input(const std::string& xdotool_arguments);

// A click through the system's input queue, which places it by the pointer when the program
// reads it, as Windows does. A click through the X server would go to the X window under the
// pointer at the moment of the click and never reach a box that appears there later.
void click_at(POINT screen_point);
