/*
 * Starts the program or attaches to a dialog of another process, then drives its dialogs with sent
 * or posted messages and reads what they show. Windows are found by scanning top-level windows for
 * visible dialogs of class #32770 with the right process, caption and owner, polling every POLL_MS
 * until a timeout. A quillon holds the process handles and the main dialog; start or attach must
 * succeed before the other calls, and finish closes the handles. ask_host trades files beside the
 * results file with the host side.
 */
#include "tests/app/driver/process.h"

#include <cstdio>
#include <cstring>

#include "platform/cp1250.h"
#include "tests/app/driver/checks.h"
#include "tests/app/driver/files.h"
#include "tests/app/driver/texts.h"

namespace {

constexpr int MSGBOX_ICON_ID = 0x0440;  // the icon static of the system's message box

struct find_request {
  DWORD process_id;
  const char* caption;
  HWND owner;
  HWND found;
};

BOOL CALLBACK match_window(HWND window, LPARAM lparam) {
  auto* request = reinterpret_cast<find_request*>(lparam);
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  char class_name[64] = {};
  GetClassNameA(window, class_name, sizeof class_name);
  // Captions are compared as the ANSI text window_text returns; a null owner accepts any owner.
  if (process_id == request->process_id && std::strcmp(class_name, "#32770") == 0 &&
      IsWindowVisible(window) && window_text(window) == request->caption &&
      (request->owner == nullptr || GetWindow(window, GW_OWNER) == request->owner)) {
    request->found = window;
    // FALSE stops EnumWindows at the first match.
    return FALSE;
  }
  return TRUE;
}

HWND wait_for_window(const quillon& app, const char* caption, HWND owner, DWORD timeout_ms) {
  for (DWORD waited = 0; waited < timeout_ms; waited += POLL_MS) {
    const HWND found = find_window(app, caption, owner);
    if (found != nullptr) {
      return found;
    }
    // The wait doubles as the poll delay and ends the search early, with null, once the process
    // has exited.
    if (WaitForSingleObject(app.process.hProcess, POLL_MS) == WAIT_OBJECT_0) {
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

std::string window_text(HWND window) {
  char buffer[TEXT_BUFFER_SIZE] = {};
  // An ANSI WM_GETTEXT, which the system carries across processes; longer captions are cut to
  // TEXT_BUFFER_SIZE - 1 characters.
  SendMessageA(window, WM_GETTEXT, TEXT_BUFFER_SIZE, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

HWND find_window(const quillon& app, const char* caption, HWND owner) {
  find_request request{app.process.dwProcessId, caption, owner, nullptr};
  EnumWindows(match_window, reinterpret_cast<LPARAM>(&request));
  return request.found;
}

bool start_program(const std::wstring& exe, const char* caption, quillon* out_app,
                   const std::wstring& arguments) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring command = L"\"" + exe + L"\"";
  if (!arguments.empty()) {
    command += L" " + arguments;
  }
  const std::wstring folder = folder_of(exe);
  // CreateProcessW may write into the command line, hence the mutable buffer; the program runs in
  // its own folder.
  if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &out_app->process)) {
    fail("cannot start %s (error %lu)", narrow(exe).c_str(), GetLastError());
    return false;
  }
  // Waits until the program first idles for input, then until its dialog is visible, each for up
  // to START_TIMEOUT_MS.
  WaitForInputIdle(out_app->process.hProcess, START_TIMEOUT_MS);
  out_app->dialog = wait_for_window(*out_app, caption, nullptr, START_TIMEOUT_MS);
  if (out_app->dialog == nullptr) {
    fail("the main dialog did not appear");
    return false;
  }
  return true;
}

namespace {

struct foreign_dialog_request {
  const char* caption;
  HWND found;
};

BOOL CALLBACK match_foreign_dialog(HWND window, LPARAM lparam) {
  auto* request = reinterpret_cast<foreign_dialog_request*>(lparam);
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  char class_name[64] = {};
  GetClassNameA(window, class_name, sizeof class_name);
  // Any visible dialog with this caption outside the driver's own process, whichever program
  // started it.
  if (process_id != GetCurrentProcessId() && std::strcmp(class_name, "#32770") == 0 &&
      IsWindowVisible(window) && window_text(window) == request->caption) {
    request->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

bool attach_program(const char* caption, quillon* out_app) {
  for (DWORD waited = 0; waited < START_TIMEOUT_MS; waited += POLL_MS) {
    foreign_dialog_request request{caption, nullptr};
    EnumWindows(match_foreign_dialog, reinterpret_cast<LPARAM>(&request));
    if (request.found != nullptr) {
      out_app->dialog = request.found;
      // Fills the same fields CreateProcessW would, so finish and the other calls work on an
      // attached process too.
      out_app->process.dwThreadId =
          GetWindowThreadProcessId(request.found, &out_app->process.dwProcessId);
      out_app->process.hProcess =
          OpenProcess(PROCESS_ALL_ACCESS, FALSE, out_app->process.dwProcessId);
      out_app->process.hThread = OpenThread(THREAD_ALL_ACCESS, FALSE, out_app->process.dwThreadId);
      // Only the process handle is checked; a null thread handle does not stop the attach.
      if (out_app->process.hProcess == nullptr) {
        fail("cannot open the process of [%s] (error %lu)", caption, GetLastError());
        return false;
      }
      return true;
    }
    Sleep(POLL_MS);
  }
  fail("no window [%s] appeared", caption);
  return false;
}

bool start(const std::wstring& exe, quillon* out_app) {
  return start_program(exe, CP1250("Norvik Textlane - Generátor certifikátu"), out_app);
}

bool wait_for_exit(const quillon& app, DWORD timeout_ms) {
  return WaitForSingleObject(app.process.hProcess, timeout_ms) == WAIT_OBJECT_0;
}

bool show_and_wait(HWND window, int command, bool iconic) {
  const ULONGLONG deadline = GetTickCount64() + RUN_TIMEOUT_MS;
  ULONGLONG next_command = 0;
  while ((IsIconic(window) != FALSE) != iconic) {
    const ULONGLONG now = GetTickCount64();
    if (now > deadline) {
      return false;
    }
    // ShowWindow is repeated every SHOW_AGAIN_MS until the state holds or RUN_TIMEOUT_MS passes.
    if (now >= next_command) {
      ShowWindow(window, command);
      next_command = now + SHOW_AGAIN_MS;
    }
    Sleep(POLL_MS);
  }
  return true;
}

void finish(quillon* app) {
  if (!wait_for_exit(*app, RUN_TIMEOUT_MS)) {
    fail("the program did not end");
    // A program still running after RUN_TIMEOUT_MS counts as a failure and is killed, and the
    // handles are closed either way.
    TerminateProcess(app->process.hProcess, 1);
  }
  CloseHandle(app->process.hThread);
  CloseHandle(app->process.hProcess);
}

HWND focused_window(const quillon& app) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // hwndFocus stays null when the thread has no focus or the call fails, since info starts zeroed.
  GetGUIThreadInfo(app.process.dwThreadId, &info);
  return info.hwndFocus;
}

void type_text(HWND edit, const char* cp1250_text) {
  // Replaces the whole text at once without keystrokes; sent, so it is done when this returns.
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(cp1250_text));
}

// Posted, so the driver does not wait while the click opens a modal box; the click takes effect
// later.
void click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

void press_key(HWND target, WPARAM key) {
  // Repeat count 1; the key-up also sets the previous-state and transition bits, as a real release
  // does.
  PostMessageA(target, WM_KEYDOWN, key, 1);
  PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

message_box wait_for_message_box(const quillon& app) {
  message_box box;
  // Only a box with the expected caption that is owned by the main dialog counts.
  box.window = wait_for_window(app, MESSAGE_BOX_CAPTION, app.dialog, RUN_TIMEOUT_MS);
  if (box.window == nullptr) {
    fail("no message box appeared");
    return box;
  }
  box.text = window_text(GetDlgItem(box.window, MSGBOX_TEXT_ID));
  const HWND icon = GetDlgItem(box.window, MSGBOX_ICON_ID);
  // An icon counts only when its static is visible and holds an icon handle.
  box.has_icon =
      icon != nullptr && IsWindowVisible(icon) && SendMessageA(icon, STM_GETICON, 0, 0) != 0;
  return box;
}

void close_message_box(const message_box& box) {
  // Acts as pressing OK; posted, so the box may still be open when this returns.
  PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

bool answer_message_box(const message_box& box, int button_id) {
  if (GetDlgItem(box.window, button_id) == nullptr) {
    fail("the message box has no button %d", button_id);
    return false;
  }
  PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(button_id, BN_CLICKED), 0);
  return true;
}

void close_and_wait(const message_box& box) {
  close_message_box(box);
  for (DWORD waited = 0; IsWindow(box.window) && waited < RUN_TIMEOUT_MS; waited += POLL_MS) {
    Sleep(POLL_MS);
  }
  expect(!IsWindow(box.window), "the message box closes");
}

bool ask_host(const std::string& request, const char* what) {
  const std::wstring request_path = results_path + L".request";
  const std::wstring reply_path = results_path + L".reply";
  // An old reply is deleted first so it is never mistaken for the answer to this request.
  DeleteFileW(reply_path.c_str());
  const std::wstring written_path = request_path + L".part";
  FILE* out = _wfopen(written_path.c_str(), L"wb");
  if (out == nullptr) {
    fail("%s: cannot write the request", what);
    return false;
  }
  std::fputs(request.c_str(), out);
  std::fclose(out);
  // Renamed into place, so that the script never reads half a request.
  MoveFileExW(written_path.c_str(), request_path.c_str(), MOVEFILE_REPLACE_EXISTING);
  for (DWORD waited = 0; waited < RUN_TIMEOUT_MS; waited += POLL_MS) {
    if (file_exists(reply_path)) {
      const std::string reply = file_bytes(reply_path);
      // A reply starting with "passed" succeeds; any other reply text becomes the failure message.
      if (reply.compare(0, 6, "passed") == 0) {
        return true;
      }
      fail("%s: %s", what, reply.c_str());
      return false;
    }
    Sleep(POLL_MS);
  }
  fail("%s: the host did not answer", what);
  return false;
}

bool x_input(const std::string& xdotool_arguments) {
  return ask_host("xdotool " + xdotool_arguments, "input through the X server");
}

void click_at(POINT screen_point) {
  INPUT input[3] = {};
  input[0].type = INPUT_MOUSE;
  // Absolute coordinates run from 0 to 65535 across the screen: on a screen 800 pixels wide, x 799
  // maps to 65535.
  input[0].mi.dx = MulDiv(screen_point.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input[0].mi.dy = MulDiv(screen_point.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  input[1] = input[0];
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  input[2] = input[0];
  input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  // SendInput returns how many of the move, press and release events it inserted.
  expect_eq(SendInput(3, input, sizeof input[0]), 3, "click accepted");
}
