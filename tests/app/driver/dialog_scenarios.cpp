// The live dialog: its state, layout and limits, the ways to end it, and runs that succeed or fail.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "app/resource.h"
#include "platform/cp1250.h"
#include "tests/app/driver/checks.h"
#include "tests/app/driver/dialog_template.h"
#include "tests/app/driver/files.h"
#include "tests/app/driver/form_steps.h"
#include "tests/app/driver/process.h"
#include "tests/app/driver/scenarios.h"
#include "tests/app/driver/texts.h"

namespace {

// Positions, states, order and tab order of the live dialog against the template.
// MapDialogRect does not work on another process's dialog, so the dialog base units are the ones
// that map the template's 421 x 283 onto the client area.
bool dialog_base_units(const quillon& app, int* out_x, int* out_y) {
  RECT client;
  GetClientRect(app.dialog, &client);
  *out_x = 0;
  *out_y = 0;
  for (int unit = 1; unit < 64; ++unit) {
    if (MulDiv(421, unit, 4) == client.right) {
      *out_x = unit;
    }
    if (MulDiv(283, unit, 8) == client.bottom) {
      *out_y = unit;
    }
  }
  return *out_x != 0 && *out_y != 0;
}

void check_layout(const quillon& app) {
  int unit_x = 0;
  int unit_y = 0;
  if (!dialog_base_units(app, &unit_x, &unit_y)) {
    fail("client area is not 421 x 283 dialog units");
    return;
  }
  HWND child = GetWindow(app.dialog, GW_CHILD);
  for (const template_control& control : TEMPLATE) {
    if (child == nullptr) {
      fail("fewer controls than the template");
      return;
    }
    const std::string kind = control.kind;
    expect_eq(static_cast<short>(GetDlgCtrlID(child)), control.id, (kind + " in order").c_str());
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(child, GWL_STYLE));
    const DWORD expected = template_style(control);
    // A radio button takes WS_TABSTOP when it is checked and loses it when it is cleared.
    const DWORD compared =
        WS_VISIBLE | WS_DISABLED | WS_GROUP | (is_radio(control) ? 0 : WS_TABSTOP);
    expect(((style ^ expected) & compared) == 0,
           (kind + " visible, enabled, tab stop and group as in the template").c_str());
    // The dialog manager maps position and size each on its own.
    const int left = MulDiv(control.x, unit_x, 4);
    const int top = MulDiv(control.y, unit_y, 8);
    const RECT expected_rect = {left, top, left + MulDiv(control.cx, unit_x, 4),
                                top + MulDiv(control.cy, unit_y, 8)};
    RECT actual;
    GetWindowRect(child, &actual);
    MapWindowPoints(nullptr, app.dialog, reinterpret_cast<POINT*>(&actual), 2);
    if (std::memcmp(&actual, &expected_rect, sizeof actual) != 0) {
      fail("%s at (%ld,%ld)-(%ld,%ld), expected (%ld,%ld)-(%ld,%ld)", control.kind, actual.left,
           actual.top, actual.right, actual.bottom, expected_rect.left, expected_rect.top,
           expected_rect.right, expected_rect.bottom);
    }
    expect_text(window_text(child), control.text[0] == '\0' ? "" : cp1250_of(control.text),
                (kind + " text").c_str());
    child = GetWindow(child, GW_HWNDNEXT);
  }
  expect(child == nullptr, "no controls beyond the template");
}

bool is_checked(const quillon& app, int id) {
  return SendMessageA(app.item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void check_tab_order(const quillon& app) {
  // Tab stops that are visible and enabled, in template order, starting over after the last; of
  // a radio group the checked button.
  std::vector<int> expected;
  for (const template_control& control : TEMPLATE) {
    const DWORD style = template_style(control);
    const bool tab_stop =
        is_radio(control) ? is_checked(app, control.id) : (style & WS_TABSTOP) != 0;
    if (tab_stop && (style & WS_VISIBLE) != 0 && (style & WS_DISABLED) == 0) {
      expected.push_back(control.id);
    }
  }
  HWND at = app.item(expected.front());
  for (std::size_t step = 1; step <= expected.size(); ++step) {
    at = GetNextDlgTabItem(app.dialog, at, FALSE);
    expect_eq(GetDlgCtrlID(at), expected[step % expected.size()], "next tab stop");
  }
}

}  // namespace

void scenario_initial_state(const std::wstring& exe) {
  quillon app;
  if (!start(exe, &app)) {
    return;
  }
  const std::vector<std::wstring> before = written_files();
  expect(focused_window(app) == app.item(IDC_EDIT_COMPANY), "focus in the company edit");
  static const struct {
    int id;
    bool checked;
  } buttons[] = {
      {IDC_RADIO_FIRST_ACTIVATION, true},
      {IDC_RADIO_NEXT_CERTIFICATE, false},
      {IDC_RADIO_TC, true},
      {IDC_RADIO_MC, false},
      {IDC_RADIO_OTHER, false},
      {IDC_CHECK_PUSH_MODE, false},
      {IDC_RADIO_AES256, true},
      {IDC_RADIO_3DES, false},
  };
  for (const auto& button : buttons) {
    expect(is_checked(app, button.id) == button.checked,
           ("button " + std::to_string(button.id) + " check state").c_str());
  }
  for (const int edit : {IDC_EDIT_COMPANY, IDC_EDIT_ICO, IDC_EDIT_OWNER, IDC_EDIT_DEPARTMENT,
                         IDC_EDIT_STREET, IDC_EDIT_CITY, IDC_EDIT_PSC, IDC_EDIT_PHONE,
                         IDC_EDIT_EMAIL, IDC_EDIT_SERVER, IDC_EDIT_URL, IDC_LABEL_STATUS}) {
    expect(window_text(app.item(edit)).empty(), "empty edit or status line");
  }
  check_layout(app);
  check_tab_order(app);
  // Wine passes no WM_GETICON or WM_QUERYDRAGICON between processes; the window icon is checked
  // on the X11 side by the test script.
  expect((GetWindowLongPtrA(app.dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0, "taskbar window");
  PostMessageA(app.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  finish(&app);
  expect(written_files() == before, "nothing written");
}

void scenario_limits(const std::wstring& exe) {
  quillon app;
  if (!start(exe, &app)) {
    return;
  }
  static const struct {
    int id;
    LRESULT limit;
  } limits[] = {
      {IDC_EDIT_COMPANY, 256},    {IDC_EDIT_OWNER, 256}, {IDC_EDIT_EMAIL, 256},
      {IDC_EDIT_DEPARTMENT, 256}, {IDC_EDIT_ICO, 256},   {IDC_EDIT_CITY, 256},
      {IDC_EDIT_STREET, 256},     {IDC_EDIT_URL, 256},   {IDC_EDIT_PSC, 6},
      {IDC_EDIT_PHONE, 20},
  };
  for (const auto& row : limits) {
    const std::string what = "limit of edit " + std::to_string(row.id);
    expect_eq(SendMessageA(app.item(row.id), EM_GETLIMITTEXT, 0, 0), row.limit, what.c_str());
    // Typing and pasting stop at the limit.
    const std::string typed(static_cast<std::size_t>(row.limit) + 10, 'x');
    SendMessageA(app.item(row.id), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(typed.c_str()));
    expect_eq(static_cast<long long>(window_text(app.item(row.id)).size()), row.limit,
              (what + " when typing").c_str());
  }
  expect(SendMessageA(app.item(IDC_EDIT_SERVER), EM_GETLIMITTEXT, 0, 0) > 256,
         "server edit without a limit of its own");

  // A text set by a program is not held to the limit. The exchange refuses it with the
  // framework's own message, owned by the dialog and captioned like every other box.
  const std::string too_long(257, 'x');
  type_text(app.item(IDC_EDIT_COMPANY), too_long.c_str());
  click(app.item(IDOK));
  message_box box = wait_for_message_box(app);
  if (box.window != nullptr) {
    expect(box.has_icon, "the framework's refusal with the exclamation icon");
    expect_text(box.text, CP1250("Zadejte nejvýše 256 znaků."), "the framework's refusal");
    close_and_wait(box);
    // The exchange stopped at the company, the first text it takes, so the form's check sees
    // every other member as it was constructed: empty.
    box = wait_for_message_box(app);
    expect_text(box.text,
                table_text(IDS_CANNOT_GENERATE) + table_text(IDS_MISSING_OWNER) +
                    table_text(IDS_MISSING_STREET) + table_text(IDS_MISSING_CITY) +
                    table_text(IDS_MISSING_POSTAL_CODE) + table_text(IDS_MISSING_ICO) +
                    table_text(IDS_MISSING_EMAIL),
                "then the form's own refusal");
    close_and_wait(box);
  }
  press_key(app.item(IDC_EDIT_PHONE), VK_ESCAPE);
  finish(&app);
}

void scenario_push_mode(const std::wstring& exe) {
  quillon app;
  if (!start(exe, &app)) {
    return;
  }
  const int push_controls[] = {IDC_EDIT_SERVER, IDC_EDIT_URL, IDC_LABEL_SERVER, IDC_LABEL_URL};
  for (const bool on : {true, false, true}) {
    click(app.item(IDC_CHECK_PUSH_MODE));
    Sleep(300);
    expect(is_checked(app, IDC_CHECK_PUSH_MODE) == on, "push mode check state");
    for (const int id : push_controls) {
      expect((IsWindowEnabled(app.item(id)) != FALSE) == on,
             on ? "server and URL enabled" : "server and URL greyed");
    }
    if (on) {
      type_text(app.item(IDC_EDIT_SERVER), "srv.example");
      type_text(app.item(IDC_EDIT_URL), "https://srv.example/push");
    }
    expect_text(window_text(app.item(IDC_EDIT_SERVER)), "srv.example", "server text kept");
    expect_text(window_text(app.item(IDC_EDIT_URL)), "https://srv.example/push", "URL text kept");
  }
  // The close box, through the default system command handling.
  PostMessageA(app.dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  finish(&app);
}

namespace {

void run_success(const std::wstring& exe, int format_button, int format_id) {
  quillon app;
  if (!start(exe, &app)) {
    return;
  }
  fill_form(app, EXAMPLE);
  click(app.item(format_button));
  Sleep(300);
  const std::wstring p12 = output_folder() + L"\\TxlanePekarna Usti12345678.p12";
  DeleteFileW(p12.c_str());
  click(app.item(IDOK));
  const message_box box = wait_for_message_box(app);
  if (box.window != nullptr) {
    expect(!IsWindowEnabled(app.item(IDOK)), "Generuj greyed while the result shows");
    expect(window_text(app.item(IDC_LABEL_STATUS)).empty(), "status line empty again");
    check_success(box, p12, format_id);
    close_message_box(box);
  }
  finish(&app);
}

}  // namespace

void scenario_success_aes(const std::wstring& exe) {
  run_success(exe, IDC_RADIO_AES256, IDS_FORMAT_AES256);
}

void scenario_success_3des(const std::wstring& exe) {
  run_success(exe, IDC_RADIO_3DES, IDS_FORMAT_3DES);
}

// A refused press keeps the dialog; Enter in an edit then presses "Generuj" again.
void scenario_refused_then_enter(const std::wstring& exe) {
  quillon app;
  if (!start(exe, &app)) {
    return;
  }
  const std::vector<std::wstring> before = written_files();
  press_key(app.item(IDC_EDIT_COMPANY), VK_RETURN);
  message_box box = wait_for_message_box(app);
  expect(box.has_icon, "refusal with the exclamation icon");
  expect_text(box.text,
              table_text(IDS_CANNOT_GENERATE) + table_text(IDS_MISSING_OWNER) +
                  table_text(IDS_MISSING_STREET) + table_text(IDS_MISSING_CITY) +
                  table_text(IDS_MISSING_POSTAL_CODE) + table_text(IDS_MISSING_ICO) +
                  table_text(IDS_MISSING_EMAIL),
              "all missing values in one message");
  close_message_box(box);
  Sleep(300);
  expect(IsWindow(app.dialog) && IsWindowVisible(app.dialog), "dialog still open");
  expect(IsWindowEnabled(app.item(IDOK)) != FALSE, "Generuj still enabled");
  expect(written_files() == before, "a refused press writes nothing");

  // A field rule: the typed text stays in the control, diacritics included.
  fill_form(app, EXAMPLE);
  type_text(app.item(IDC_EDIT_OWNER), cp1250_of("Jana/Nováková").c_str());
  type_text(app.item(IDC_EDIT_COMPANY), "");
  click(app.item(IDOK));
  box = wait_for_message_box(app);
  expect_text(box.text,
              fill(table_text(IDS_FILE_NAME_CHARACTER), {table_text(IDS_FIELD_OWNER), "/"}),
              "file-name character named in the owner's field");
  close_message_box(box);
  Sleep(300);
  expect_text(window_text(app.item(IDC_EDIT_OWNER)), cp1250_of("Jana/Nováková"),
              "owner's text as typed");
  expect(window_text(app.item(IDC_EDIT_COMPANY)).empty(), "company left empty");

  fill_form(app, EXAMPLE);
  press_key(app.item(IDC_EDIT_EMAIL), VK_RETURN);
  box = wait_for_message_box(app);
  if (box.window != nullptr) {
    check_success(box, output_folder() + L"\\TxlanePekarna Usti12345678.p12", IDS_FORMAT_AES256);
    close_message_box(box);
  }
  finish(&app);
}

namespace {

void run_cancel(const std::wstring& exe, void (*cancel)(const quillon&)) {
  quillon app;
  if (!start(exe, &app)) {
    return;
  }
  const std::vector<std::wstring> before = written_files();
  fill_form(app, EXAMPLE);
  cancel(app);
  expect(wait_for_exit(app, RUN_TIMEOUT_MS), "the program ends");
  finish(&app);
  expect(written_files() == before, "nothing written");
}

}  // namespace

void scenario_escape(const std::wstring& exe) {
  run_cancel(exe, [](const quillon& app) { press_key(app.item(IDC_EDIT_CITY), VK_ESCAPE); });
}

void scenario_konec(const std::wstring& exe) {
  run_cancel(exe, [](const quillon& app) { click(app.item(IDCANCEL)); });
}

// Runs a form that passes the checks against CA files that fail; expects the failure message.
void scenario_failure(const std::wstring& exe) {
  quillon app;
  if (!start(exe, &app)) {
    return;
  }
  fill_form(app, EXAMPLE);
  click(app.item(IDOK));
  const message_box box = wait_for_message_box(app);
  if (box.window == nullptr) {
    finish(&app);
    return;
  }
  expect(box.has_icon, "failure message with the exclamation icon");
  const std::string failed = table_text(IDS_GENERATION_FAILED);
  const std::string heading = failed.substr(0, failed.find("%s"));
  const std::string saved = table_text(IDS_REPORT_SAVED);
  const std::string report_heading = saved.substr(0, saved.find("%s"));
  const std::size_t report_at = box.text.find(report_heading);
  if (box.text.compare(0, heading.size(), heading) != 0 || report_at == std::string::npos) {
    fail("failure message: [%s]", box.text.c_str());
  } else {
    const std::string engine_message = box.text.substr(heading.size(), report_at - heading.size());
    const std::string report_path = box.text.substr(report_at + report_heading.size());
    expect(!engine_message.empty(), "the engine's message is shown");
    expect(engine_message != table_text(IDS_LOCATIONS_UNKNOWN), "the engine ran");
    expect_text(report_path, narrow(output_folder() + L"\\Quillon_error.txt"),
                "report in the output folder");
    expect(file_exists(widen(report_path)), "the report file is there");
  }
  close_message_box(box);
  finish(&app);
}

// The window icon, as the X11 side publishes it the moment the dialog is shown. Wine passes no
// WM_GETICON between processes, so the host compares the window's _NET_WM_ICON with our icon.
void scenario_window_icon(const std::wstring& exe) {
  quillon app;
  if (!start(exe, &app)) {
    return;
  }
  // Wine keeps the X window of every top-level window in this property.
  const auto x11_window =
      reinterpret_cast<std::uintptr_t>(GetPropA(app.dialog, "__wine_x11_whole_window"));
  if (x11_window == 0) {
    fail("the dialog has no X11 window");
  } else {
    ask_host("window_icon " + std::to_string(x11_window), "window icon");
  }
  press_key(app.item(IDC_EDIT_COMPANY), VK_ESCAPE);
  finish(&app);
}

// Started as Q.exe from a folder so long that the CA certificate's path beside the program does
// not fit in MAX_PATH, though the program's own does: the file locations cannot be resolved.
void scenario_locations_unknown(const std::wstring& exe) {
  if (exe.size() >= MAX_PATH || folder_of(exe).size() + 1 + std::wcslen(L"cacert.dll") < MAX_PATH) {
    fail("the program's path has %d characters, not one that the test needs",
         static_cast<int>(exe.size()));
    return;
  }
  DeleteFileW(temp_report().c_str());
  quillon app;
  if (!start(exe, &app)) {
    return;
  }
  const std::vector<std::wstring> before = output_files();
  fill_form(app, EXAMPLE);
  const std::string started = local_time_text();
  click(app.item(IDOK));
  const message_box box = wait_for_message_box(app);
  const std::string shown = local_time_text();
  if (box.window == nullptr) {
    finish(&app);
    return;
  }
  expect(box.has_icon, "failure message with the exclamation icon");
  const std::string unknown = table_text(IDS_LOCATIONS_UNKNOWN);
  expect_text(box.text,
              fill(table_text(IDS_GENERATION_FAILED), {unknown}) +
                  fill(table_text(IDS_REPORT_SAVED), {narrow(temp_report())}),
              "failure message with the report in the temporary folder");
  // The short form, in Windows-1250: the engine did not run and left no details.
  const std::string report = file_bytes(temp_report());
  const std::string time_label = CP1250("Čas: ");
  const std::size_t time_len = started.size();
  const std::string time = report.substr(std::min(report.size(), time_label.size()), time_len);
  expect_text(report, time_label + time + "\r\nChyba: " + unknown + "\r\n", "the report");
  expect(started <= time && time <= shown, "the report's time is the time of the run");
  close_message_box(box);
  finish(&app);
  expect(output_files() == before, "nothing in the output folder");
}

// Painting while minimised takes the icon branch; the program lives on and ends as usual. A
// minimised window has no client area under Wine (nor on current Windows), so the system sends
// it no WM_PAINT: the driver posts one. Wine's message dispatch swallows an access violation in
// a window procedure, so what shows is a branch that ends or hangs the program, not a crash.
void scenario_minimized(const std::wstring& exe) {
  quillon app;
  if (!start(exe, &app)) {
    return;
  }
  const std::vector<std::wstring> before = written_files();
  expect(show_and_wait(app.dialog, SW_MINIMIZE, /*iconic=*/true), "the dialog is minimised");
  PostMessageA(app.dialog, WM_PAINT, 0, 0);
  DWORD_PTR answer = 0;
  expect(SendMessageTimeoutA(app.dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, RUN_TIMEOUT_MS,
                             &answer) != 0,
         "the minimised dialog answers");
  expect(show_and_wait(app.dialog, SW_RESTORE, /*iconic=*/false) && IsWindowVisible(app.dialog),
         "the dialog is restored");
  press_key(app.item(IDC_EDIT_COMPANY), VK_ESCAPE);
  expect(wait_for_exit(app, RUN_TIMEOUT_MS), "the program ends on Esc");
  finish(&app);
  expect(written_files() == before, "nothing written");
}

namespace {

// Moves the dialog to the middle of the screen, where the system shows the message boxes, as
// an operator may have done.
void centre_dialog(const quillon& app) {
  RECT frame;
  GetWindowRect(app.dialog, &frame);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left)) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top)) / 2;
  SetWindowPos(app.dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace

// Keys and clicks made while the key is generated must not close the result before anybody has
// read it. The first run shows where the box's OK button appears; the second starts with Enter in
// an edit and, while the engine runs, presses Enter three times and Space and clicks there.
void scenario_type_ahead(const std::wstring& exe) {
  customer data = EXAMPLE;
  POINT ok_button{};
  {
    quillon app;
    if (!start(exe, &app)) {
      return;
    }
    centre_dialog(app);
    fill_form(app, data);
    click(app.item(IDOK));
    const message_box box = wait_for_message_box(app);
    if (box.window == nullptr) {
      finish(&app);
      return;
    }
    RECT button;
    GetWindowRect(GetDlgItem(box.window, IDOK), &button);
    ok_button = {(button.left + button.right) / 2, (button.top + button.bottom) / 2};
    check_success(box, output_folder() + L"\\TxlanePekarna Usti12345678.p12", IDS_FORMAT_AES256);
    close_message_box(box);
    finish(&app);
  }

  // An IČO of the same length: the same message, laid out alike.
  data.ico = "87654321";
  const std::wstring p12 = output_folder() + L"\\TxlanePekarna Usti87654321.p12";
  DeleteFileW(p12.c_str());
  quillon app;
  if (!start(exe, &app)) {
    return;
  }
  centre_dialog(app);
  fill_form(app, data);
  RECT frame;
  GetWindowRect(app.dialog, &frame);
  if (!PtInRect(&frame, ok_button)) {
    fail("the box's OK button lies outside the dialog: the input made there would miss it");
  }
  // What a window manager does for a new window; Xvfb has none.
  SetForegroundWindow(app.dialog);
  expect(focused_window(app) == app.item(IDC_EDIT_COMPANY), "focus in the company edit");
  // Without a window manager the keyboard follows the pointer: over the dialog, where the box's
  // button will be.
  const std::string pointer =
      "mousemove " + std::to_string(ok_button.x) + " " + std::to_string(ok_button.y);
  x_input(pointer + " key Return");
  // "Generuj" is greyed from the start of the run to its end; the dialog reads no input meanwhile.
  const DWORD pressed_at = GetTickCount();
  while (IsWindowEnabled(app.item(IDOK)) && GetTickCount() - pressed_at < START_TIMEOUT_MS) {
    Sleep(1);
  }
  if (IsWindowEnabled(app.item(IDOK))) {
    fail("Enter in the company edit did not start the run");
    finish(&app);
    return;
  }
  x_input("key Return Return Return space");
  click_at(ok_button);
  if (find_window(app, MESSAGE_BOX_CAPTION, app.dialog) != nullptr) {
    fail("the result appeared before the input was made; nothing was tested");
  }
  const message_box box = wait_for_message_box(app);
  if (box.window != nullptr) {
    // Queued input reaches a new box within a few milliseconds of its showing.
    Sleep(1000);
    expect(IsWindow(box.window) && IsWindowVisible(box.window),
           "the result is still shown after the input made during the run");
    expect_text(window_text(GetDlgItem(box.window, MSGBOX_TEXT_ID)), box.text,
                "the result still shows the message");
    check_success(box, p12, IDS_FORMAT_AES256);
    close_message_box(box);
  }
  finish(&app);
}

// Not a test: fills in the example customer, issues a certificate and leaves screenshots of the
// dialog and of the result beside the Quillon.exe it ran.
void scenario_demo(const std::wstring& exe) {
  quillon app;
  if (!start(exe, &app)) {
    return;
  }
  fill_form(app, EXAMPLE);
  Sleep(500);
  save_screenshot(folder_of(exe) + L"\\dialog.bmp");
  click(app.item(IDOK));
  const message_box box = wait_for_message_box(app);
  if (box.window != nullptr) {
    check_success(box, output_folder() + L"\\TxlanePekarna Usti12345678.p12", IDS_FORMAT_AES256);
    Sleep(500);
    save_screenshot(folder_of(exe) + L"\\result.bmp");
    close_message_box(box);
  }
  finish(&app);
}
