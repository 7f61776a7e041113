// Drives the real Quillon.exe the way a user would and checks what the user would see. A Windows
// console program, run under the same Wine session as Quillon.exe:
//   gui_driver.exe SCENARIO QUILLON_EXE RESULTS_FILE
// Every scenario starts its own Quillon.exe process. Lines "p12 <path> <password> <format>" in
// RESULTS_FILE hand the issued files to the host side, which opens them with native openssl.
// The exit code is 0 when every check passed.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <shlobj.h>
#include <string>
#include <vector>

#include "app/resource.h"
#include "platform/cp1250.h"

namespace {

constexpr DWORD START_TIMEOUT_MS = 60000;
constexpr DWORD RUN_TIMEOUT_MS = 120000;
constexpr DWORD POLL_MS = 50;
constexpr int TEXT_BUFFER_SIZE = 4096;
constexpr int MSGBOX_TEXT_ID = 0xFFFF;
constexpr int MSGBOX_ICON_ID = 0x0440;  // the icon static of the system's message box
constexpr char MESSAGE_BOX_CAPTION[] = "Textlane";
constexpr std::size_t PASSWORD_LEN = 12;

int failures = 0;
FILE* results = nullptr;
std::wstring results_path;

void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void fail(const char* format, ...) {
  ++failures;
  std::fputs("FAILED: ", stdout);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stdout, format, arguments);
  va_end(arguments);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

void expect(bool condition, const char* what) {
  if (!condition) {
    fail("%s", what);
  }
}

void expect_eq(long long actual, long long expected, const char* what) {
  if (actual != expected) {
    fail("%s: got %lld, expected %lld", what, actual, expected);
  }
}

void expect_text(const std::string& actual, const std::string& expected, const char* what) {
  if (actual != expected) {
    fail("%s:\n  got      [%s]\n  expected [%s]", what, actual.c_str(), expected.c_str());
  }
}

// ---------------------------------------------------------------------------------------------
// The string table, from the same source as the resources, as Windows-1250 bytes.

struct table_string {
  int id;
  const char* text;
};

const std::vector<table_string>& string_table() {
  static const std::vector<table_string> table = {
#define QUILLON_STRING(id, text) {id, CP1250(text)},
#include "form/string_table.inc"
#undef QUILLON_STRING
  };
  return table;
}

std::string table_text(int id) {
  for (const table_string& entry : string_table()) {
    if (entry.id == id) {
      return entry.text;
    }
  }
  fail("no string %d in the table", id);
  return std::string();
}

// Replaces the placeholders of a table text, in order, like printf with %s arguments only.
std::string fill(const std::string& pattern, const std::vector<std::string>& values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && next < values.size()) {
      out += values[next++];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Windows of the program under test.

// WM_GETTEXT, because GetWindowText does not ask a window of another process for its text.
std::string window_text(HWND window) {
  char buffer[TEXT_BUFFER_SIZE] = {};
  SendMessageA(window, WM_GETTEXT, TEXT_BUFFER_SIZE, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

std::wstring folder_of(const std::wstring& path) {
  return path.substr(0, path.find_last_of(L'\\'));
}

struct quillon {
  PROCESS_INFORMATION process{};
  HWND dialog = nullptr;

  HWND item(int id) const { return GetDlgItem(dialog, id); }
};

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
  if (process_id == request->process_id && std::strcmp(class_name, "#32770") == 0 &&
      IsWindowVisible(window) && window_text(window) == request->caption &&
      (request->owner == nullptr || GetWindow(window, GW_OWNER) == request->owner)) {
    request->found = window;
    return FALSE;
  }
  return TRUE;
}

// A visible dialog-class window of the program with the caption (and owner), or null.
HWND find_window(const quillon& app, const char* caption, HWND owner) {
  find_request request{app.process.dwProcessId, caption, owner, nullptr};
  EnumWindows(match_window, reinterpret_cast<LPARAM>(&request));
  return request.found;
}

HWND wait_for_window(const quillon& app, const char* caption, HWND owner, DWORD timeout_ms) {
  for (DWORD waited = 0; waited < timeout_ms; waited += POLL_MS) {
    const HWND found = find_window(app, caption, owner);
    if (found != nullptr) {
      return found;
    }
    if (WaitForSingleObject(app.process.hProcess, POLL_MS) == WAIT_OBJECT_0) {
      return nullptr;
    }
  }
  return nullptr;
}

bool start(const std::wstring& exe, quillon* out_app) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring command = L"\"" + exe + L"\"";
  const std::wstring folder = folder_of(exe);
  if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &out_app->process)) {
    fail("cannot start Quillon.exe (error %lu)", GetLastError());
    return false;
  }
  WaitForInputIdle(out_app->process.hProcess, START_TIMEOUT_MS);
  out_app->dialog = wait_for_window(*out_app, CP1250("Norvik Textlane - Generátor certifikátu"),
                                    nullptr, START_TIMEOUT_MS);
  if (out_app->dialog == nullptr) {
    fail("the main dialog did not appear");
    return false;
  }
  return true;
}

bool wait_for_exit(const quillon& app, DWORD timeout_ms) {
  return WaitForSingleObject(app.process.hProcess, timeout_ms) == WAIT_OBJECT_0;
}

void finish(quillon* app) {
  if (!wait_for_exit(*app, RUN_TIMEOUT_MS)) {
    fail("Quillon.exe did not end");
    TerminateProcess(app->process.hProcess, 1);
  }
  CloseHandle(app->process.hThread);
  CloseHandle(app->process.hProcess);
}

HWND focused_window(const quillon& app) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(app.process.dwThreadId, &info);
  return info.hwndFocus;
}

void type_text(HWND edit, const char* cp1250_text) {
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(cp1250_text));
}

// Posted, never sent: the handlers may open a modal message box and would block a sender.
void click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

void press_key(HWND target, WPARAM key) {
  PostMessageA(target, WM_KEYDOWN, key, 1);
  PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

struct message_box {
  HWND window = nullptr;
  std::string text;
  bool has_icon = false;
};

message_box wait_for_message_box(const quillon& app) {
  message_box box;
  box.window = wait_for_window(app, MESSAGE_BOX_CAPTION, app.dialog, RUN_TIMEOUT_MS);
  if (box.window == nullptr) {
    fail("no message box appeared");
    return box;
  }
  box.text = window_text(GetDlgItem(box.window, MSGBOX_TEXT_ID));
  const HWND icon = GetDlgItem(box.window, MSGBOX_ICON_ID);
  box.has_icon =
      icon != nullptr && IsWindowVisible(icon) && SendMessageA(icon, STM_GETICON, 0, 0) != 0;
  return box;
}

void close_message_box(const message_box& box) {
  PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// Closes the box and waits until it is gone, so that the next box looked for is a new one.
void close_and_wait(const message_box& box) {
  close_message_box(box);
  for (DWORD waited = 0; IsWindow(box.window) && waited < RUN_TIMEOUT_MS; waited += POLL_MS) {
    Sleep(POLL_MS);
  }
  expect(!IsWindow(box.window), "the message box closes");
}

// ---------------------------------------------------------------------------------------------
// Files the program may write.

std::wstring documents_folder() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, path);
  return path;
}

std::wstring output_folder() { return documents_folder() + L"\\Norvik Textlane"; }

std::wstring temp_report() {
  wchar_t path[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, path);
  return std::wstring(path) + L"Quillon_error.txt";
}

std::string narrow(const std::wstring& wide) {
  char buffer[TEXT_BUFFER_SIZE] = {};
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, buffer, TEXT_BUFFER_SIZE, nullptr, nullptr);
  return buffer;
}

std::wstring widen(const std::string& text) {
  wchar_t buffer[TEXT_BUFFER_SIZE] = {};
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buffer, TEXT_BUFFER_SIZE);
  return buffer;
}

std::wstring utf8_to_wide(const char* utf8) {
  wchar_t buffer[TEXT_BUFFER_SIZE] = {};
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, buffer, TEXT_BUFFER_SIZE);
  return buffer;
}

// A UTF-8 text as the Windows-1250 bytes that the dialog's ANSI texts hold.
std::string cp1250_of(const char* utf8) {
  char buffer[TEXT_BUFFER_SIZE] = {};
  WideCharToMultiByte(1250, 0, utf8_to_wide(utf8).c_str(), -1, buffer, TEXT_BUFFER_SIZE, nullptr,
                      nullptr);
  return buffer;
}

bool file_exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string file_bytes(const std::wstring& path) {
  std::string bytes;
  FILE* in = _wfopen(path.c_str(), L"rb");
  if (in == nullptr) {
    return bytes;
  }
  char buffer[TEXT_BUFFER_SIZE];
  for (std::size_t read_len; (read_len = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    bytes.append(buffer, read_len);
  }
  std::fclose(in);
  return bytes;
}

// The local time as "YYYY-MM-DD HH:MM:SS", which orders like the time itself.
std::string local_time_text() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Checks that only the host can make, such as on the X11 side of a window. The driver writes the
// request beside the results file, and the test script answers with "passed" or what failed.

bool ask_host(const std::string& request, const char* what) {
  const std::wstring request_path = results_path + L".request";
  const std::wstring reply_path = results_path + L".reply";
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

// Keys and clicks through the X server (xdotool arguments), as the operator's keyboard and mouse
// make them. Wine turns them into messages only when the program next reads its queue, with the
// focus of that moment, so keys typed while the program is busy land where Windows puts them.
bool x_input(const std::string& xdotool_arguments) {
  return ask_host("xdotool " + xdotool_arguments, "input through the X server");
}

// A click through the system's input queue, which places it by the pointer when the program
// reads it, as Windows does. A click through the X server would go to the X window under the
// pointer at the moment of the click and never reach a box that appears there later.
void click_at(POINT screen_point) {
  INPUT input[3] = {};
  input[0].type = INPUT_MOUSE;
  input[0].mi.dx = MulDiv(screen_point.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input[0].mi.dy = MulDiv(screen_point.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  input[1] = input[0];
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  input[2] = input[0];
  input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  expect_eq(SendInput(3, input, sizeof input[0]), 3, "click accepted");
}

// Names and write times of everything in the output folder.
std::vector<std::wstring> output_files() {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((output_folder() + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      files.push_back(std::wstring(entry.cFileName) + L"@" +
                      std::to_wstring(entry.ftLastWriteTime.dwLowDateTime));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  return files;
}

// The output folder's files plus the temporary report.
std::vector<std::wstring> written_files() {
  std::vector<std::wstring> files = output_files();
  WIN32_FILE_ATTRIBUTE_DATA report;
  if (GetFileAttributesExW(temp_report().c_str(), GetFileExInfoStandard, &report)) {
    files.push_back(L"temp report@" + std::to_wstring(report.ftLastWriteTime.dwLowDateTime));
  }
  return files;
}

// ---------------------------------------------------------------------------------------------
// The dialog template as the program must carry it, in template order.

constexpr DWORD EDIT = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD LABEL = SS_LEFT | WS_GROUP;
constexpr DWORD HIDDEN = 0x80000000u;  // marks a control without WS_VISIBLE in this table

struct template_control {
  const char* kind;
  WORD class_atom;  // 0x80 button, 0x81 edit, 0x82 static
  int id;
  const char* text;  // UTF-8; converted to Windows-1250 for the live window
  short x, y, cx, cy;
  DWORD style;  // beyond WS_CHILD and WS_VISIBLE
};

const template_control TEMPLATE[] = {
    {"company edit", 0x81, 1001, "", 121, 20, 110, 14, EDIT},
    {"ICO edit", 0x81, 1007, "", 121, 46, 110, 14, EDIT},
    {"owner edit", 0x81, 1000, "", 121, 72, 110, 14, EDIT},
    {"department edit", 0x81, 1002, "", 121, 98, 110, 14, EDIT},
    {"street edit", 0x81, 1003, "", 121, 124, 110, 14, EDIT},
    {"city edit", 0x81, 1008, "", 121, 150, 110, 14, EDIT},
    {"PSC edit", 0x81, 1016, "", 121, 175, 110, 14, EDIT},
    {"phone edit", 0x81, 1017, "", 121, 200, 110, 14, EDIT},
    {"e-mail edit", 0x81, 1018, "", 121, 226, 110, 14, EDIT},
    {"first activation", 0x80, 1009, "První aktivace služby", 282, 26, 83, 10,
     BS_AUTORADIOBUTTON | WS_GROUP},
    {"next certificate", 0x80, 1010, "Generovat další certifikát", 282, 38, 95, 10,
     BS_AUTORADIOBUTTON},
    {"TC", 0x80, 1011, "TC", 282, 199, 25, 10, BS_AUTORADIOBUTTON | WS_GROUP | HIDDEN},
    {"MC", 0x80, 1012, "MC", 282, 212, 27, 10, BS_AUTORADIOBUTTON | HIDDEN},
    {"other type", 0x80, 1013, "Ostatní", 282, 224, 39, 10, BS_AUTORADIOBUTTON | HIDDEN},
    {"push mode", 0x80, 1014, "Push mode", 261, 70, 51, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
    {"server edit", 0x81, 1004, "", 287, 83, 110, 14, EDIT | WS_DISABLED},
    {"URL edit", 0x81, 1015, "", 287, 102, 110, 14, EDIT | WS_DISABLED},
    {"format group", 0x80, -1, "Formát souboru .p12:", 257, 124, 140, 66, BS_GROUPBOX},
    {"AES-256", 0x80, 1022, "AES-256 (doporučeno)", 265, 137, 120, 10,
     BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
    {"3DES", 0x80, 1023, "3DES (starší systémy)", 265, 150, 120, 10, BS_AUTORADIOBUTTON},
    {"Generuj", 0x80, 1, "Generuj", 288, 262, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
    {"Konec", 0x80, 2, "Konec", 364, 262, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {"owner label", 0x82, -1, "Jméno vlastníka certifikátu:", 28, 74, 87, 8, LABEL},
    {"company label", 0x82, -1, "Název firmy / Jméno a příjmení:", 16, 22, 101, 8, LABEL},
    {"ICO label", 0x82, -1, "IČO:", 100, 48, 15, 8, LABEL},
    {"department label", 0x82, -1, "Oddělení:", 83, 100, 32, 8, LABEL},
    {"street label", 0x82, -1, "Ulice:", 96, 126, 19, 8, LABEL},
    {"city label", 0x82, -1, "Město:", 93, 152, 22, 8, LABEL},
    {"activation group", 0x80, -1, "", 257, 15, 139, 40, BS_GROUPBOX},
    {"customer type group", 0x80, -1, "Typ zákazníka:", 257, 187, 140, 53, BS_GROUPBOX | HIDDEN},
    {"URL label", 0x82, 1019, "URL:", 261, 104, 18, 8, LABEL | WS_DISABLED},
    {"PSC label", 0x82, -1, "PSČ:", 98, 178, 17, 8, LABEL},
    {"phone label", 0x82, -1, "Telefon:", 88, 203, 27, 8, LABEL},
    {"e-mail label", 0x82, -1, "Email:", 93, 229, 20, 8, LABEL},
    {"server label", 0x82, 1020, "Server:", 255, 85, 24, 8, LABEL | WS_DISABLED},
    {"e-mail note", 0x82, -1,
     "E-mail bude v budoucnu použit pro notifikaci o končící platnosti certifikátu.", 121, 242, 130,
     20, LABEL},
    {"3DES note", 0x82, -1,
     "3DES zvolte jen pro Windows Server 2016 a starší nebo Javu starší než 8u301.", 265, 164, 126,
     24, LABEL},
    {"status line", 0x82, 1021, "", 16, 265, 260, 8, LABEL},
};
constexpr std::size_t TEMPLATE_CONTROLS = sizeof TEMPLATE / sizeof TEMPLATE[0];

// The predefined window classes, which a template names by atom or by name.
const wchar_t* class_name_of(WORD atom) {
  return atom == 0x80 ? L"Button" : atom == 0x81 ? L"Edit" : L"Static";
}

bool is_radio(const template_control& control) {
  return control.class_atom == 0x80 && (control.style & 0x0F) == BS_AUTORADIOBUTTON;
}

DWORD template_style(const template_control& control) {
  const DWORD visible = (control.style & HIDDEN) != 0 ? 0 : WS_VISIBLE;
  return (control.style & ~HIDDEN) | WS_CHILD | visible;
}

// Reads a dialog template field by field.
struct template_reader {
  const BYTE* at;

  WORD word() {
    WORD value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
  }
  DWORD dword() {
    DWORD value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
  }
  short number() { return static_cast<short>(word()); }
  std::wstring text() {
    std::wstring value;
    for (WORD unit = word(); unit != 0; unit = word()) {
      value += static_cast<wchar_t>(unit);
    }
    return value;
  }
  // A name or, after 0xFFFF, an ordinal (returned as "#n").
  std::wstring name_or_ordinal() {
    const WORD first = word();
    if (first == 0xFFFF) {
      return L"#" + std::to_wstring(word());
    }
    if (first == 0) {
      return L"";
    }
    at -= sizeof first;
    return text();
  }
  void align(std::size_t bytes) {
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    at += (bytes - address % bytes) % bytes;
  }
};

HMODULE load_as_data(const std::wstring& exe) {
  const HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    fail("cannot load Quillon.exe as data (error %lu)", GetLastError());
  }
  return module;
}

const BYTE* czech_resource(HMODULE module, LPCWSTR type, LPCWSTR name, DWORD* out_size) {
  const HRSRC found = FindResourceExW(module, type, name, MAKELANGID(LANG_CZECH, SUBLANG_DEFAULT));
  if (found == nullptr) {
    return nullptr;
  }
  *out_size = SizeofResource(module, found);
  return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
}

// ---------------------------------------------------------------------------------------------
// Scenarios.

void check_template(HMODULE module) {
  DWORD size = 0;
  const BYTE* data = czech_resource(module, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(102), &size);
  if (data == nullptr) {
    fail("no Czech dialog template 102");
    return;
  }
  template_reader reader{data};
  expect_eq(reader.word(), 1, "template version");
  expect_eq(reader.word(), 0xFFFF, "extended template signature");
  reader.dword();
  expect_eq(reader.dword(), WS_EX_APPWINDOW, "dialog extended style");
  expect_eq(reader.dword(),
            DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
            "dialog style");
  expect_eq(reader.word(), TEMPLATE_CONTROLS, "control count");
  const short frame[4] = {reader.number(), reader.number(), reader.number(), reader.number()};
  expect(frame[0] == 0 && frame[1] == 0 && frame[2] == 421 && frame[3] == 283,
         "dialog position and size 0, 0, 421 x 283");
  expect(reader.name_or_ordinal().empty(), "no menu");
  expect(reader.name_or_ordinal().empty(), "no window class of its own");
  expect(reader.text() == utf8_to_wide("Norvik Textlane - Generátor certifikátu"), "caption");
  expect_eq(reader.word(), 8, "font size");
  reader.word();   // weight
  reader.at += 1;  // italic
  expect_eq(*reader.at++, DEFAULT_CHARSET, "font character set");
  expect(reader.text() == L"MS Sans Serif", "font name");
  for (const template_control& control : TEMPLATE) {
    reader.align(4);
    reader.dword();
    expect_eq(reader.dword(), 0, (std::string(control.kind) + " extended style").c_str());
    const DWORD style = reader.dword();
    if (style != template_style(control)) {
      fail("%s: style %#lx, expected %#lx", control.kind, style, template_style(control));
    }
    const short x = reader.number();
    const short y = reader.number();
    const short cx = reader.number();
    const short cy = reader.number();
    if (x != control.x || y != control.y || cx != control.cx || cy != control.cy) {
      fail("%s: at %d,%d size %dx%d", control.kind, x, y, cx, cy);
    }
    expect_eq(static_cast<int>(reader.dword()), control.id, control.kind);
    const std::wstring class_name = reader.name_or_ordinal();
    expect(class_name == L"#" + std::to_wstring(control.class_atom) ||
               lstrcmpiW(class_name.c_str(), class_name_of(control.class_atom)) == 0,
           (std::string(control.kind) + " class").c_str());
    expect(reader.name_or_ordinal() == utf8_to_wide(control.text),
           (std::string(control.kind) + " text").c_str());
    reader.at += reader.word();
  }
}

void check_strings(HMODULE module) {
  for (const table_string& entry : string_table()) {
    char buffer[TEXT_BUFFER_SIZE] = {};
    const int loaded_len =
        LoadStringA(module, static_cast<UINT>(entry.id), buffer, TEXT_BUFFER_SIZE);
    const std::string what = "string " + std::to_string(entry.id);
    expect(loaded_len > 0, (what + " loads").c_str());
    expect_text(std::string(buffer, static_cast<std::size_t>(loaded_len < 0 ? 0 : loaded_len)),
                entry.text, what.c_str());
  }
  // Ids with no text: 128 is a gap of the table, 101 and 139 lie outside it.
  for (const UINT missing : {101u, 105u, 128u, 139u}) {
    char buffer[16] = {};
    expect_eq(LoadStringA(module, missing, buffer, sizeof buffer), 0, "id without a string");
  }
  DWORD size = 0;
  expect(
      czech_resource(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(102 / 16 + 1), &size) != nullptr,
      "string table in Czech");
}

void check_icon(HMODULE module) {
  DWORD size = 0;
  const BYTE* group = czech_resource(module, MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(128), &size);
  if (group == nullptr) {
    fail("no Czech icon 128");
    return;
  }
  template_reader reader{group};
  reader.word();
  expect_eq(reader.word(), 1, "icon group type");
  expect_eq(reader.word(), 2, "icon images");
  const BYTE expected_sizes[] = {32, 16};
  for (const BYTE expected : expected_sizes) {
    const BYTE width = *reader.at++;
    const BYTE height = *reader.at++;
    const BYTE colours = *reader.at++;
    reader.at += 1;
    reader.word();
    const WORD bits = reader.word();
    reader.dword();
    reader.word();
    expect(width == expected && height == expected, "icon image size");
    expect(colours == 16 && bits == 4, "icon image with 16 colours");
  }
}

std::string version_value(const std::vector<BYTE>& block, const wchar_t* key) {
  void* value = nullptr;
  UINT value_len = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &value_len)) {
    return "<missing>";
  }
  return narrow(static_cast<const wchar_t*>(value));
}

void check_version(const std::wstring& exe) {
  DWORD handle = 0;
  std::vector<BYTE> block(GetFileVersionInfoSizeW(exe.c_str(), &handle));
  if (block.empty() ||
      !GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(block.size()), block.data())) {
    fail("no version block");
    return;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_len = 0;
  VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_len);
  expect(fixed != nullptr && fixed->dwFileVersionMS == 0x00010003 &&
             fixed->dwFileVersionLS == 0x00010000 && fixed->dwProductVersionMS == 0x00010003 &&
             fixed->dwProductVersionLS == 0x00010000,
         "file and product version 1.3.1.0");
  expect(fixed != nullptr && fixed->dwFileFlags == 0 && fixed->dwFileOS == VOS__WINDOWS32 &&
             fixed->dwFileType == VFT_APP,
         "no flags, VOS__WINDOWS32, VFT_APP");
  static const struct {
    const wchar_t* key;
    const char* value;
  } strings[] = {
      {L"FileDescription", "Quillon MFC Application"},
      {L"FileVersion", "1.3.1"},
      {L"InternalName", "Quillon"},
      {L"OriginalFilename", "Quillon.EXE"},
      {L"ProductName", "Quillon Application"},
      {L"ProductVersion", "1.3.1"},
  };
  for (const auto& row : strings) {
    expect_text(version_value(block, row.key), row.value, narrow(row.key).c_str());
  }
  expect(version_value(block, L"CompanyName") != "<missing>", "CompanyName");
  expect(version_value(block, L"LegalCopyright") != "<missing>", "LegalCopyright");
  DWORD* translation = nullptr;
  UINT translation_len = 0;
  VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                 reinterpret_cast<void**>(&translation), &translation_len);
  expect(translation != nullptr && translation_len == 4 && *translation == 0x04B00409,
         "translation 0x0409, 0x04B0");
}

void check_manifest(HMODULE module) {
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (found == nullptr) {
    fail("no manifest 1");
    return;
  }
  const std::string manifest(static_cast<const char*>(LockResource(LoadResource(module, found))),
                             SizeofResource(module, found));
  expect(manifest.find("level=\"asInvoker\"") != std::string::npos, "asInvoker");
  expect(manifest.find("uiAccess=\"false\"") != std::string::npos, "uiAccess false");
  expect(manifest.find(">true</dpiAware>") != std::string::npos, "DPI-aware");
  expect(manifest.find("Common-Controls") == std::string::npos, "no common controls 6");
}

void scenario_resources(const std::wstring& exe) {
  const HMODULE module = load_as_data(exe);
  if (module == nullptr) {
    return;
  }
  check_template(module);
  check_strings(module);
  check_icon(module);
  check_manifest(module);
  FreeLibrary(module);
  check_version(exe);
}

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

struct customer {
  const char* company;
  const char* ico;
  const char* owner;
  const char* street;
  const char* city;
  const char* psc;
  const char* email;
};

// Czech letters on purpose: the dialog hands them over transliterated.
const customer EXAMPLE = {"Pekárna Ústí", "12345678", "Jana Nováková",       "Dlouhá 5",
                          "Praha",        "110 00",   "jana@pekarna.example"};

void fill_form(const quillon& app, const customer& data) {
  type_text(app.item(IDC_EDIT_COMPANY), cp1250_of(data.company).c_str());
  type_text(app.item(IDC_EDIT_ICO), cp1250_of(data.ico).c_str());
  type_text(app.item(IDC_EDIT_OWNER), cp1250_of(data.owner).c_str());
  type_text(app.item(IDC_EDIT_STREET), cp1250_of(data.street).c_str());
  type_text(app.item(IDC_EDIT_CITY), cp1250_of(data.city).c_str());
  type_text(app.item(IDC_EDIT_PSC), cp1250_of(data.psc).c_str());
  type_text(app.item(IDC_EDIT_EMAIL), cp1250_of(data.email).c_str());
  type_text(app.item(IDC_EDIT_PHONE), "+420 123 456 789");
}

// Checks a success message and hands the issued file to the host side. The password shown, or
// empty when the message is not the success message.
std::string check_success(const message_box& box, const std::wstring& expected_path,
                          int format_id) {
  expect(!box.has_icon, "success message without an icon");
  const std::string pattern = table_text(IDS_GENERATION_SUCCEEDED);
  const std::size_t password_at = pattern.find("%s");
  if (box.text.compare(0, password_at, pattern, 0, password_at) != 0 ||
      box.text.size() < password_at + PASSWORD_LEN) {
    fail("success message: [%s]", box.text.c_str());
    return std::string();
  }
  const std::string password = box.text.substr(password_at, PASSWORD_LEN);
  const std::string path = narrow(expected_path);
  expect_text(box.text, fill(pattern, {password, path, table_text(format_id)}), "success message");
  expect(file_exists(expected_path), "the .p12 file is there");
  std::wstring pem = expected_path;
  pem.replace(pem.size() - 3, 3, L"pem");
  expect(file_exists(pem), "the .pem file is there");
  if (results != nullptr) {
    std::fprintf(results, "p12\t%s\t%s\t%s\n", path.c_str(), password.c_str(),
                 format_id == IDS_FORMAT_3DES ? "3des" : "aes256");
  }
  return password;
}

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
  ShowWindow(app.dialog, SW_MINIMIZE);
  Sleep(300);
  expect(IsIconic(app.dialog) != FALSE, "the dialog is minimised");
  PostMessageA(app.dialog, WM_PAINT, 0, 0);
  DWORD_PTR answer = 0;
  expect(SendMessageTimeoutA(app.dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, RUN_TIMEOUT_MS,
                             &answer) != 0,
         "the minimised dialog answers");
  ShowWindow(app.dialog, SW_RESTORE);
  Sleep(300);
  expect(IsIconic(app.dialog) == FALSE && IsWindowVisible(app.dialog), "the dialog is restored");
  press_key(app.item(IDC_EDIT_COMPANY), VK_ESCAPE);
  expect(wait_for_exit(app, RUN_TIMEOUT_MS), "the program ends on Esc");
  finish(&app);
  expect(written_files() == before, "nothing written");
}

// Moves the dialog to the middle of the screen, where the system shows the message boxes, as
// an operator may have done.
void centre_dialog(const quillon& app) {
  RECT frame;
  GetWindowRect(app.dialog, &frame);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left)) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top)) / 2;
  SetWindowPos(app.dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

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

// ---------------------------------------------------------------------------------------------
// What the dialog hands to the engine, read back from the issued certificate by the host.

// The letters the program transliterates and their plain forms, spelled out here so that the
// expected subject never comes from the program's own table.
const struct {
  const char* letter;  // UTF-8
  char plain;
} CZECH_LETTERS[] = {
    {"á", 'a'}, {"č", 'c'}, {"ď", 'd'}, {"é", 'e'}, {"ě", 'e'}, {"í", 'i'}, {"ň", 'n'}, {"ó", 'o'},
    {"ř", 'r'}, {"š", 's'}, {"ť", 't'}, {"ú", 'u'}, {"ů", 'u'}, {"ý", 'y'}, {"ž", 'z'}, {"Á", 'A'},
    {"Č", 'C'}, {"Ď", 'D'}, {"É", 'E'}, {"Ě", 'E'}, {"Í", 'I'}, {"Ň", 'N'}, {"Ó", 'O'}, {"Ř", 'R'},
    {"Š", 'S'}, {"Ť", 'T'}, {"Ú", 'U'}, {"Ů", 'U'}, {"Ý", 'Y'}, {"Ž", 'Z'},
};

// A typed UTF-8 value as the engine must receive it: Czech letters plain, the rest as typed.
std::string plain(const char* utf8) {
  std::string out;
  const char* at = utf8;
  while (*at != '\0') {
    bool replaced = false;
    for (const auto& row : CZECH_LETTERS) {
      const std::size_t letter_len = std::strlen(row.letter);
      if (std::strncmp(at, row.letter, letter_len) == 0) {
        out += row.plain;
        at += letter_len;
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out += *at++;
    }
  }
  return out;
}

// One customer as the operator types it (UTF-8), with the choices around it.
struct typed_customer {
  const char* name;
  int customer_type;  // IDC_RADIO_TC, IDC_RADIO_MC or IDC_RADIO_OTHER
  int activation;     // IDC_RADIO_FIRST_ACTIVATION or IDC_RADIO_NEXT_CERTIFICATE
  int format_button;  // IDC_RADIO_AES256 or IDC_RADIO_3DES
  const char* owner;
  const char* company;
  const char* ico;
  const char* department;
  const char* street;
  const char* city;
  const char* psc;
  const char* email;
  const char* phone;
  const char* server;        // typed with push mode on
  const char* url;           // likewise
  bool push_mode_off_again;  // cleared after the server and the URL were typed
};

// What the engine must have received, composed by the form's rules: the company defaults to the
// owner's name, the server to the company, the department to "."; the address joins street, city
// and PSČ; the organisation joins company and IČO.
struct handed_over {
  std::string company;
  std::string ico;
  std::vector<std::string> subject;  // in certificate order, each as "C=CZ"
};

handed_over expected_handover(const typed_customer& typed) {
  handed_over out;
  const std::string owner = plain(typed.owner);
  out.company = typed.company[0] != '\0' ? plain(typed.company) : owner;
  out.ico = plain(typed.ico);
  const std::string server = typed.server[0] != '\0' ? plain(typed.server) : out.company;
  const std::string department = typed.department[0] != '\0' ? plain(typed.department) : ".";
  out.subject = {
      "C=CZ",
      "ST=.",
      "L=" + plain(typed.street) + ", " + plain(typed.city) + ", " + plain(typed.psc),
      "O=" + out.company + ", ICO: " + out.ico,
      "OU=" + department,
      "CN=" + server,
      "emailAddress=" + plain(typed.email),
  };
  return out;
}

// Checks one radio button of a group and clears the others. Sent rather than clicked: the
// customer-type buttons are hidden.
void choose_radio(const quillon& app, std::initializer_list<int> group, int chosen) {
  for (const int id : group) {
    SendMessageA(app.item(id), BM_SETCHECK, id == chosen ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

// Clicks "Push mode" and waits until the server edit follows.
void set_push_mode(const quillon& app, bool on) {
  click(app.item(IDC_CHECK_PUSH_MODE));
  for (DWORD waited = 0; waited < RUN_TIMEOUT_MS; waited += POLL_MS) {
    if ((IsWindowEnabled(app.item(IDC_EDIT_SERVER)) != FALSE) == on) {
      return;
    }
    Sleep(POLL_MS);
  }
  fail("push mode did not turn %s", on ? "on" : "off");
}

void type_customer(const quillon& app, const typed_customer& typed) {
  choose_radio(app, {IDC_RADIO_TC, IDC_RADIO_MC, IDC_RADIO_OTHER}, typed.customer_type);
  choose_radio(app, {IDC_RADIO_FIRST_ACTIVATION, IDC_RADIO_NEXT_CERTIFICATE}, typed.activation);
  choose_radio(app, {IDC_RADIO_AES256, IDC_RADIO_3DES}, typed.format_button);
  const struct {
    int id;
    const char* text;
  } edits[] = {
      {IDC_EDIT_COMPANY, typed.company}, {IDC_EDIT_ICO, typed.ico},
      {IDC_EDIT_OWNER, typed.owner},     {IDC_EDIT_DEPARTMENT, typed.department},
      {IDC_EDIT_STREET, typed.street},   {IDC_EDIT_CITY, typed.city},
      {IDC_EDIT_PSC, typed.psc},         {IDC_EDIT_PHONE, typed.phone},
      {IDC_EDIT_EMAIL, typed.email},
  };
  for (const auto& edit : edits) {
    type_text(app.item(edit.id), cp1250_of(edit.text).c_str());
  }
  if (typed.server[0] == '\0' && typed.url[0] == '\0') {
    return;
  }
  set_push_mode(app, true);
  type_text(app.item(IDC_EDIT_SERVER), cp1250_of(typed.server).c_str());
  type_text(app.item(IDC_EDIT_URL), cp1250_of(typed.url).c_str());
  if (typed.push_mode_off_again) {
    set_push_mode(app, false);
  }
}

// Issues a certificate for the customer and asks the host to compare the subject of the .pem
// and of the certificate inside the .p12 with what was typed; the phone and the URL must not
// appear in the certificate at all.
void issue_and_check_subject(const std::wstring& exe, const typed_customer& typed) {
  std::printf("customer: %s\n", typed.name);
  const handed_over expected = expected_handover(typed);
  const std::wstring p12 =
      output_folder() + L"\\Txlane" + widen(expected.company + expected.ico) + L".p12";
  DeleteFileW(p12.c_str());
  quillon app;
  if (!start(exe, &app)) {
    return;
  }
  type_customer(app, typed);
  click(app.item(IDOK));
  const message_box box = wait_for_message_box(app);
  if (box.window != nullptr) {
    const int format_id =
        typed.format_button == IDC_RADIO_3DES ? IDS_FORMAT_3DES : IDS_FORMAT_AES256;
    const std::string password = check_success(box, p12, format_id);
    if (!password.empty() && results != nullptr) {
      const std::string head = narrow(p12) + "\t" + password;
      std::string entries;
      for (const std::string& entry : expected.subject) {
        entries += "\t" + entry;
      }
      std::fprintf(results, "subject\t%s%s\n", head.c_str(), entries.c_str());
      for (const char* absent : {typed.phone, typed.url}) {
        if (absent[0] != '\0') {
          std::fprintf(results, "absent\t%s\t%s\n", head.c_str(), absent);
        }
      }
    }
    close_message_box(box);
  }
  finish(&app);
}

// Distinct values in every field, with Czech letters in each, under each customer type.
void scenario_subject_fields(const std::wstring& exe) {
  const typed_customer customers[] = {
      {"TC, every field typed", IDC_RADIO_TC, IDC_RADIO_FIRST_ACTIVATION, IDC_RADIO_AES256,
       /*owner=*/"Jiří Šťastný", /*company=*/"Pekárna Ústí", /*ico=*/"4567ř89",
       /*department=*/"Účtárna", /*street=*/"Dlouhá 5", /*city=*/"Žďár nad Sázavou",
       /*psc=*/"591 0Ř", /*email=*/"účty@pekárna.example", /*phone=*/"+420 777 111 222",
       /*server=*/"brána.pekárna.example", /*url=*/"https://push.pekarna.example/hook",
       /*push_mode_off_again=*/false},
      {"MC, every field typed, 3DES", IDC_RADIO_MC, IDC_RADIO_NEXT_CERTIFICATE, IDC_RADIO_3DES,
       "Růžena Dvořáková", "Železářství Čermák", "2ň46813", "Sklad Ďáblice", "Náměstí Míru 12",
       "Třeboň", "Ě79 01", "sklad@železářství.example", "+420 605 987 654", "sklad.čermák.example",
       "https://sklad.cermak.example/", false},
      // Only what is required: the company and the server come from the owner's name, the
      // department is ".", and this type needs no IČO.
      {"Ostatni, only the required fields", IDC_RADIO_OTHER, IDC_RADIO_FIRST_ACTIVATION,
       IDC_RADIO_AES256, "Ondřej Kůň", "", "", "", "Husova 7", "Tábor", "39Ů 01",
       "ondřej@kůň.example", "", "", "", false},
  };
  for (const typed_customer& typed : customers) {
    issue_and_check_subject(exe, typed);
  }
}

// A server typed while push mode was on is still used once push mode is off again; the phone,
// the activation choice and the URL change nothing in the certificate.
void scenario_subject_push_mode(const std::wstring& exe) {
  const typed_customer customers[] = {
      {"push mode off again, with phone, URL and the next certificate", IDC_RADIO_TC,
       IDC_RADIO_NEXT_CERTIFICATE, IDC_RADIO_AES256, "Marie Horáková", "Květinářství Říčany",
       "11223344", "Prodejna", "Černokostelecká 8", "Říčany", "251 01", "marie@kvetiny.example",
       "+420 603 555 444", "push.květiny.example", "https://push.kvetiny.example/notify",
       /*push_mode_off_again=*/true},
      // The same customer, another IČO so that the first files stay, and none of the three.
      {"push mode off again, no phone, no URL, first activation", IDC_RADIO_TC,
       IDC_RADIO_FIRST_ACTIVATION, IDC_RADIO_AES256, "Marie Horáková", "Květinářství Říčany",
       "11223355", "Prodejna", "Černokostelecká 8", "Říčany", "251 01", "marie@kvetiny.example", "",
       "push.květiny.example", "", true},
  };
  for (const typed_customer& typed : customers) {
    issue_and_check_subject(exe, typed);
  }
}

// Each field refuses a character it may not hold, by name and with the character itself, through
// the real dialog; the dialog stays open and nothing is written.
void scenario_refused_character(const std::wstring& exe) {
  static const struct {
    const char* name;
    int edit;
    const char* typed;  // UTF-8
    int message_id;
    int field_id;
    const char* character;  // UTF-8, as the message must show it
  } refusals[] = {
      {"owner", IDC_EDIT_OWNER, "Ľudmila Nováková", IDS_NON_ASCII_CHARACTER, IDS_FIELD_OWNER, "Ľ"},
      {"company", IDC_EDIT_COMPANY, "Bäckerei Ústí", IDS_NON_ASCII_CHARACTER, IDS_FIELD_COMPANY,
       "ä"},
      {"ICO", IDC_EDIT_ICO, "1234ö678", IDS_NON_ASCII_CHARACTER, IDS_FIELD_ICO, "ö"},
      // A typographic dash, which the code page has and the rules refuse.
      {"department", IDC_EDIT_DEPARTMENT, "Sklad – sever", IDS_NON_ASCII_CHARACTER,
       IDS_FIELD_DEPARTMENT, "–"},
      // The Czech letters before it are transliterated; Ľ is not Czech.
      {"street", IDC_EDIT_STREET, "Nám. Ľ. Štúra 5", IDS_NON_ASCII_CHARACTER, IDS_FIELD_STREET,
       "Ľ"},
      {"city", IDC_EDIT_CITY, "Łódź", IDS_NON_ASCII_CHARACTER, IDS_FIELD_CITY, "Ł"},
      {"PSC", IDC_EDIT_PSC, "110 0ß", IDS_NON_ASCII_CHARACTER, IDS_FIELD_POSTAL_CODE, "ß"},
      {"e-mail", IDC_EDIT_EMAIL, "jürgen@pekarna.example", IDS_NON_ASCII_CHARACTER, IDS_FIELD_EMAIL,
       "ü"},
      {"server", IDC_EDIT_SERVER, "srv«1».example", IDS_NON_ASCII_CHARACTER, IDS_FIELD_SERVER, "«"},
      // The company and the IČO make the file name.
      {"file name, company", IDC_EDIT_COMPANY, "Pekárna/Ústí", IDS_FILE_NAME_CHARACTER,
       IDS_FIELD_COMPANY, "/"},
      {"file name, ICO", IDC_EDIT_ICO, "1234*678", IDS_FILE_NAME_CHARACTER, IDS_FIELD_ICO, "*"},
  };
  quillon app;
  if (!start(exe, &app)) {
    return;
  }
  const std::vector<std::wstring> before = written_files();
  set_push_mode(app, true);
  for (const auto& row : refusals) {
    std::printf("refused: %s\n", row.name);
    fill_form(app, EXAMPLE);
    type_text(app.item(IDC_EDIT_DEPARTMENT), "");
    type_text(app.item(IDC_EDIT_SERVER), "srv.example");
    type_text(app.item(row.edit), cp1250_of(row.typed).c_str());
    click(app.item(IDOK));
    const message_box box = wait_for_message_box(app);
    if (box.window == nullptr) {
      break;
    }
    expect(box.has_icon, "refusal with the exclamation icon");
    expect_text(
        box.text,
        fill(table_text(row.message_id), {table_text(row.field_id), cp1250_of(row.character)}),
        (std::string("refusal naming the field and the character: ") + row.name).c_str());
    close_and_wait(box);
    expect(IsWindowEnabled(app.item(IDOK)) != FALSE, "Generuj still enabled");
  }
  press_key(app.item(IDC_EDIT_CITY), VK_ESCAPE);
  finish(&app);
  expect(written_files() == before, "a refused press writes nothing");
}

// Saves the whole screen (the virtual desktop) as a 24-bit BMP file.
void save_screenshot(const std::wstring& path) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  SelectObject(memory, previous);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  const DWORD row_len = static_cast<DWORD>((width * 3 + 3) & ~3);
  std::vector<BYTE> pixels(static_cast<std::size_t>(row_len) * static_cast<std::size_t>(height));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
            reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
  BITMAPFILEHEADER file_header{};
  file_header.bfType = 0x4D42;
  file_header.bfOffBits = sizeof file_header + sizeof header;
  file_header.bfSize = file_header.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (out != nullptr) {
    std::fwrite(&file_header, sizeof file_header, 1, out);
    std::fwrite(&header, sizeof header, 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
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

struct scenario {
  const char* name;
  void (*run)(const std::wstring& exe);
};

const scenario SCENARIOS[] = {
    {"resources", scenario_resources},
    {"initial_state", scenario_initial_state},
    {"limits", scenario_limits},
    {"push_mode", scenario_push_mode},
    {"refused_then_enter", scenario_refused_then_enter},
    {"escape", scenario_escape},
    {"konec", scenario_konec},
    {"success_aes", scenario_success_aes},
    {"success_3des", scenario_success_3des},
    {"failure", scenario_failure},
    {"ca_missing", scenario_failure},
    {"locations_unknown", scenario_locations_unknown},
    {"window_icon", scenario_window_icon},
    {"minimized", scenario_minimized},
    {"type_ahead", scenario_type_ahead},
    {"subject_fields", scenario_subject_fields},
    {"subject_push_mode", scenario_subject_push_mode},
    {"refused_character", scenario_refused_character},
    {"demo", scenario_demo},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: gui_driver SCENARIO QUILLON_EXE RESULTS_FILE\n", stderr);
    return 2;
  }
  if (GetACP() != 1250) {
    std::fprintf(stderr, "the ANSI code page is %u, not 1250: run with LANG=cs_CZ.UTF-8\n",
                 GetACP());
    return 2;
  }
  results = std::fopen(argv[3], "a");
  results_path = widen(argv[3]);
  for (const scenario& entry : SCENARIOS) {
    if (std::strcmp(entry.name, argv[1]) == 0) {
      entry.run(widen(argv[2]));
      if (results != nullptr) {
        std::fclose(results);
      }
      std::printf("%s: %s\n", entry.name, failures == 0 ? "passed" : "FAILED");
      return failures == 0 ? 0 : 1;
    }
  }
  std::fprintf(stderr, "unknown scenario %s\n", argv[1]);
  return 2;
}
