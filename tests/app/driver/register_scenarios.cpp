// QuillonRegister.exe against a prepared output folder: the list with its states and colours, the
// CRL line, sorting, and the actions with their message boxes. The test script prepares the folder
// and leaves beside the program what it holds (expected.tsv); published CRLs go to the host side
// through the results file, where native openssl verifies them.
#include <windows.h>

#include <algorithm>
#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/register/resource.h"
#include "app/resource.h"
#include "platform/cp1250.h"
#include "tests/app/driver/checks.h"
#include "tests/app/driver/dialog_template.h"
#include "tests/app/driver/files.h"
#include "tests/app/driver/form_steps.h"
#include "tests/app/driver/list_view.h"
#include "tests/app/driver/process.h"
#include "tests/app/driver/scenarios.h"
#include "tests/app/driver/texts.h"

namespace {

constexpr char REGISTER_CAPTION_UTF8[] = "Norvik Textlane - Vydané certifikáty";

// The list's columns, in order: what an operator reads first comes first.
enum column {
  COLUMN_COMPANY,
  COLUMN_ICO,
  COLUMN_STATE,
  COLUMN_VALID_TO,
  COLUMN_VALID_FROM,
  COLUMN_SERVER,
  COLUMN_EMAIL,
  COLUMN_SERIAL,
  COLUMN_FILE,
  COLUMN_COUNT
};

const int COLUMN_HEADINGS[COLUMN_COUNT] = {
    IDS_COLUMN_COMPANY,  IDS_COLUMN_ICO,        IDS_COLUMN_STATE,
    IDS_COLUMN_VALID_TO, IDS_COLUMN_VALID_FROM, IDS_COLUMN_SERVER,
    IDS_COLUMN_EMAIL,    IDS_COLUMN_SERIAL,     IDS_COLUMN_FILE,
};

// Each state's word and the background its line must have, so that an operator tells them apart
// at a glance.
const struct {
  const char* name;  // as the test script writes it
  int text_id;
  COLORREF background;
} STATES[] = {
    {"foreign", IDS_STATE_FOREIGN, RGB(255, 255, 255)},
    {"revoked", IDS_STATE_REVOKED, RGB(224, 224, 224)},
    {"expired", IDS_STATE_EXPIRED, RGB(255, 255, 255)},
    {"superseded", IDS_STATE_SUPERSEDED, RGB(255, 190, 190)},
    {"expiring", IDS_STATE_EXPIRING, RGB(255, 236, 150)},
    {"valid", IDS_STATE_VALID, RGB(255, 255, 255)},
};

constexpr COLORREF CRL_WARNING = RGB(255, 236, 150);
constexpr COLORREF CRL_ALARM = RGB(192, 0, 0);

// One certificate of the prepared folder, as the script made it.
struct expected_certificate {
  std::string file;
  std::string serial;
  std::string company;
  std::string ico;
  std::string email;
  std::string server;
  std::string valid_from;  // Czech dates
  std::string valid_to;
  std::string state;
  long long not_after = 0;
};

struct expected_crl {
  bool published = false;
  std::string number;
  std::string this_update;
  std::string next_update;
  std::string revoked_count;
};

struct expected_folder {
  std::vector<expected_certificate> certificates;
  expected_crl crl;
  std::vector<std::string> unreadable;
};

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

// expected.tsv beside the program: "certificate", "crl" and "unreadable" lines, tab-separated,
// UTF-8.
expected_folder read_expected(const std::wstring& exe) {
  expected_folder expected;
  const std::string text = file_bytes(folder_of(exe) + L"\\expected.tsv");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    const std::vector<std::string> fields = split_tabs(text.substr(start, end - start));
    start = end + 1;
    if (fields[0] == "certificate" && fields.size() == 11) {
      expected.certificates.push_back({fields[1], fields[2], fields[3], fields[4], fields[5],
                                       fields[6], fields[7], fields[8], fields[9],
                                       std::stoll(fields[10])});
    } else if (fields[0] == "crl" && fields.size() == 5) {
      expected.crl = {true, fields[1], fields[2], fields[3], fields[4]};
    } else if (fields[0] == "unreadable" && fields.size() == 2) {
      expected.unreadable.push_back(fields[1]);
    } else if (!fields[0].empty()) {
      fail("expected.tsv: a line I do not know: %s", fields[0].c_str());
    }
  }
  if (expected.certificates.empty()) {
    fail("expected.tsv lists no certificate");
  }
  return expected;
}

const expected_certificate* first_in_state(const expected_folder& expected, const char* state) {
  for (const expected_certificate& certificate : expected.certificates) {
    if (certificate.state == state) {
      return &certificate;
    }
  }
  fail("the prepared folder holds no %s certificate", state);
  return nullptr;
}

std::string state_text(const std::string& name) {
  for (const auto& state : STATES) {
    if (name == state.name) {
      return register_text(state.text_id);
    }
  }
  fail("unknown state %s", name.c_str());
  return std::string();
}

std::wstring wide_of(const std::string& utf8) { return utf8_to_wide(utf8.c_str()); }

// The dialog once it has read the folder: the summary line is written after every reading.
bool start_register(const std::wstring& exe, quillon* out_app) {
  if (!start_program(exe, cp1250_of(REGISTER_CAPTION_UTF8).c_str(), out_app)) {
    return false;
  }
  for (DWORD waited = 0; waited < START_TIMEOUT_MS; waited += POLL_MS) {
    if (!window_text(out_app->item(IDC_LABEL_SUMMARY)).empty()) {
      return true;
    }
    Sleep(POLL_MS);
  }
  fail("the register was not read");
  return false;
}

COLORREF screen_pixel(POINT point) {
  const HDC screen = GetDC(nullptr);
  const COLORREF colour = GetPixel(screen, point.x, point.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

std::string colour_text(COLORREF colour) {
  char text[32];
  std::snprintf(text, sizeof text, "RGB(%u, %u, %u)", GetRValue(colour), GetGValue(colour),
                GetBValue(colour));
  return text;
}

// The background of a cell: left of its text, which starts a few pixels in.
COLORREF cell_background(const remote_list& list, int item, int column) {
  const RECT cell = list.cell_on_screen(item, column);
  return screen_pixel({cell.left + 2, (cell.top + cell.bottom) / 2});
}

void expect_colour(COLORREF actual, COLORREF expected, const std::string& what) {
  if (actual != expected) {
    fail("%s: %s, expected %s", what.c_str(), colour_text(actual).c_str(),
         colour_text(expected).c_str());
  }
}

// The CRL line's background, at its right end, past any text.
COLORREF crl_line_background(const quillon& app) {
  RECT line;
  GetWindowRect(app.item(IDC_LABEL_CRL), &line);
  return screen_pixel({line.right - 2, (line.top + line.bottom) / 2});
}

// The dialog's own face, which a static without colours of its own shows.
COLORREF dialog_background() { return GetSysColor(COLOR_3DFACE); }

std::string crl_line(const expected_crl& crl) {
  if (!crl.published) {
    return register_text(IDS_CRL_NONE);
  }
  return fill(register_text(IDS_CRL_VALID),
              {crl.number, crl.this_update, crl.next_update, crl.revoked_count});
}

void check_list(const quillon& app, const expected_folder& expected) {
  const remote_list list(app, app.item(IDC_LIST_CERTIFICATES));
  expect_eq(list.column_count(), COLUMN_COUNT, "columns");
  for (int column = 0; column < COLUMN_COUNT; ++column) {
    expect_text(narrow(list.heading(column)), register_text(COLUMN_HEADINGS[column]),
                "column heading");
  }
  expect_eq(list.count(), static_cast<long long>(expected.certificates.size()), "lines");
  for (const expected_certificate& certificate : expected.certificates) {
    const int item = list.find(COLUMN_FILE, wide_of(certificate.file));
    const std::string what = "line of " + certificate.file;
    if (item < 0) {
      fail("%s: missing", what.c_str());
      continue;
    }
    const struct {
      int column;
      std::string text;
    } cells[] = {
        {COLUMN_SERIAL, certificate.serial},     {COLUMN_COMPANY, certificate.company},
        {COLUMN_ICO, certificate.ico},           {COLUMN_EMAIL, certificate.email},
        {COLUMN_SERVER, certificate.server},     {COLUMN_VALID_FROM, certificate.valid_from},
        {COLUMN_VALID_TO, certificate.valid_to},
    };
    for (const auto& cell : cells) {
      expect(list.cell(item, cell.column) == wide_of(cell.text),
             (what + ", column " + std::to_string(cell.column)).c_str());
    }
    expect_text(narrow(list.cell(item, COLUMN_STATE)), state_text(certificate.state),
                (what + ": state").c_str());
    for (const auto& state : STATES) {
      if (certificate.state == state.name) {
        expect_colour(cell_background(list, item, COLUMN_STATE), state.background,
                      what + ": background");
      }
    }
  }
}

void check_summary(const quillon& app, const expected_folder& expected) {
  const auto count = [&expected](const char* state) {
    return std::to_string(std::count_if(
        expected.certificates.begin(), expected.certificates.end(),
        [state](const expected_certificate& certificate) { return certificate.state == state; }));
  };
  std::string summary =
      fill(register_text(IDS_SUMMARY),
           {std::to_string(expected.certificates.size()), count("expiring"), count("superseded"),
            count("expired"), count("revoked"), count("foreign")});
  if (!expected.unreadable.empty()) {
    std::string names;
    for (const std::string& name : expected.unreadable) {
      names += names.empty() ? name : ", " + name;
    }
    summary += fill(register_text(IDS_SUMMARY_UNREADABLE),
                    {std::to_string(expected.unreadable.size()), names});
  }
  expect_text(window_text(app.item(IDC_LABEL_SUMMARY)), summary, "summary line");
}

// Clicks a line of the list as the operator does; false when it did not become the selection.
bool select_line(const quillon& app, const std::string& file) {
  const remote_list list(app, app.item(IDC_LIST_CERTIFICATES));
  const int item = list.find(COLUMN_FILE, wide_of(file));
  if (item < 0) {
    fail("no line for %s", file.c_str());
    return false;
  }
  // The first column, which no horizontal scrolling hides.
  const RECT cell = list.cell_on_screen(item, COLUMN_COMPANY);
  click_at({cell.left + 8, (cell.top + cell.bottom) / 2});
  for (DWORD waited = 0; waited < START_TIMEOUT_MS; waited += POLL_MS) {
    if (list.selected() == item) {
      return true;
    }
    Sleep(POLL_MS);
  }
  fail("clicking the line of %s did not select it", file.c_str());
  return false;
}

std::string state_shown(const quillon& app, const std::string& file) {
  const remote_list list(app, app.item(IDC_LIST_CERTIFICATES));
  const int item = list.find(COLUMN_FILE, wide_of(file));
  return item < 0 ? std::string("<no line>") : narrow(list.cell(item, COLUMN_STATE));
}

// A box of the program: captioned "Textlane", owned by the dialog, with these buttons.
message_box expect_box(const quillon& app, std::initializer_list<int> buttons) {
  const message_box box = wait_for_message_box(app);
  if (box.window == nullptr) {
    return box;
  }
  for (const int button : buttons) {
    expect(GetDlgItem(box.window, button) != nullptr, "the box has its buttons");
  }
  return box;
}

// The part of a table text before its first placeholder.
std::string heading_of(int id) {
  const std::string text = register_text(id);
  return text.substr(0, text.find('%'));
}

// The literal text of a table text that stands right before its last placeholder, the list of
// paths in the success messages.
std::string text_before_paths(int id) {
  const std::string text = register_text(id);
  const std::size_t last = text.rfind('%');
  const std::size_t previous = text.rfind('%', last - 1);
  const std::size_t start = previous == std::string::npos ? 0 : previous + 2;
  return text.substr(start, last - start);
}

// The paths a success message lists one a line after the text before them.
std::vector<std::string> listed_paths(const std::string& text, int id) {
  std::vector<std::string> paths;
  const std::string heading = text_before_paths(id);
  const std::size_t at = text.find(heading);
  if (at == std::string::npos) {
    fail("no list of files in [%s]", text.c_str());
    return paths;
  }
  std::size_t start = at + heading.size();
  for (std::size_t end = text.find('\n', start); end != std::string::npos;
       end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    if (line.find('\\') == std::string::npos) {
      break;
    }
    paths.push_back(line);
    start = end + 1;
  }
  return paths;
}

// Answers a question and waits until its box is gone, so that the next box looked for is a new one.
void answer_and_wait(const message_box& box, int button_id) {
  if (!answer_message_box(box, button_id)) {
    return;
  }
  for (DWORD waited = 0; IsWindow(box.window) && waited < RUN_TIMEOUT_MS; waited += POLL_MS) {
    Sleep(POLL_MS);
  }
  expect(!IsWindow(box.window), "the question closes");
}

// Hands every published file to the host, which verifies it with native openssl against the CA
// beside the program (DER or PEM by its name) and looks for `serial` with `reason` on it ("-" for
// an empty list).
void hand_over_crls(const std::vector<std::string>& paths, const std::wstring& exe,
                    const std::string& serial, const std::string& reason) {
  int der_files = 0;
  for (const std::string& path : paths) {
    expect(file_exists(widen(path)), ("published file " + path + " is there").c_str());
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".crl") == 0) {
      ++der_files;
    }
    if (results != nullptr) {
      std::fprintf(results, "crl\t%s\t%s\t%s\t%s\n", path.c_str(),
                   narrow(folder_of(exe) + L"\\cacert.dll").c_str(), serial.c_str(),
                   reason.c_str());
    }
  }
  expect_eq(der_files, 1, "one DER CRL (.crl) published");
  expect_eq(static_cast<long long>(paths.size()), 2, "the CRL published as DER and as PEM");
}

void close_register(quillon* app) {
  PostMessageA(app->dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  finish(app);
}

}  // namespace

void scenario_register_states(const std::wstring& exe) {
  const expected_folder expected = read_expected(exe);
  const std::vector<std::wstring> before = output_files();
  quillon app;
  if (!start_register(exe, &app)) {
    return;
  }
  expect_text(narrow(output_folder()), window_text(app.item(IDC_LABEL_FOLDER)), "folder shown");
  check_list(app, expected);
  check_summary(app, expected);
  expect_text(window_text(app.item(IDC_LABEL_CRL)), crl_line(expected.crl), "CRL line");
  expect_colour(crl_line_background(app), dialog_background(), "CRL line without alarm");
  // The test CA lies beside the program with its passphrase plain, as an unprotected installation.
  expect_text(window_text(app.item(IDC_LABEL_SECRET)), register_text(IDS_SECRET_PLAIN),
              "warning of the plain passphrase");

  // Sorting: by the end of validity, then the other way round.
  const remote_list list(app, app.item(IDC_LIST_CERTIFICATES));
  std::vector<long long> ends;
  for (const expected_certificate& certificate : expected.certificates) {
    ends.push_back(certificate.not_after);
  }
  for (const bool ascending : {true, false}) {
    const RECT heading = list.heading_on_screen(COLUMN_VALID_TO);
    click_at({(heading.left + heading.right) / 2, (heading.top + heading.bottom) / 2});
    Sleep(500);
    expect_eq(list.sort_arrow(COLUMN_VALID_TO), ascending ? HDF_SORTUP : HDF_SORTDOWN,
              "sort arrow on the clicked column");
    long long previous = ascending ? 0 : (1LL << 62);
    for (int item = 0; item < list.count(); ++item) {
      const std::string file = narrow(list.cell(item, COLUMN_FILE));
      for (const expected_certificate& certificate : expected.certificates) {
        if (cp1250_of(certificate.file.c_str()) == file) {
          expect(ascending ? certificate.not_after >= previous : certificate.not_after <= previous,
                 ascending ? "ordered by end of validity" : "ordered the other way round");
          previous = certificate.not_after;
        }
      }
    }
  }
  close_register(&app);
  expect(output_files() == before, "reading the register writes nothing");
}

// After a revocation the dialog shows its outcome without reading the folder again: the summary
// counts the certificate revoked, its line has the revoked colours once another line is selected,
// and the summary and CRL lines read as "Obnovit" then shows them.
void check_revoked_in_place(const quillon& app, const expected_folder& before,
                            const expected_certificate& target) {
  expected_folder after = before;
  for (expected_certificate& certificate : after.certificates) {
    if (certificate.serial == target.serial && certificate.state != "foreign") {
      certificate.state = "revoked";
    }
  }
  check_summary(app, after);
  const expected_certificate* other = nullptr;
  for (const expected_certificate& certificate : before.certificates) {
    if (certificate.serial != target.serial) {
      other = &certificate;
    }
  }
  if (other != nullptr && select_line(app, other->file)) {
    const remote_list list(app, app.item(IDC_LIST_CERTIFICATES));
    expect_colour(cell_background(list, list.find(COLUMN_FILE, wide_of(target.file)), COLUMN_STATE),
                  RGB(224, 224, 224), "the revoked line's background");
  }
  const std::string summary = window_text(app.item(IDC_LABEL_SUMMARY));
  const std::string crl = window_text(app.item(IDC_LABEL_CRL));
  expect(crl != crl_line(before.crl), "the CRL line shows the new CRL");
  click(app.item(IDC_BUTTON_REFRESH));
  Sleep(1000);
  expect_text(window_text(app.item(IDC_LABEL_SUMMARY)), summary, "the summary as read again");
  expect_text(window_text(app.item(IDC_LABEL_CRL)), crl, "the CRL line as read again");
}

void scenario_register_revoke(const std::wstring& exe) {
  const expected_folder expected = read_expected(exe);
  const expected_certificate* target = first_in_state(expected, "valid");
  quillon app;
  if (target == nullptr || !start_register(exe, &app)) {
    return;
  }
  if (!select_line(app, target->file)) {
    close_register(&app);
    return;
  }
  // The second reason of the list: key compromise.
  SendMessageA(app.item(IDC_COMBO_REASON), CB_SETCURSEL, 1, 0);
  click(app.item(IDC_BUTTON_REVOKE));
  message_box box = expect_box(app, {IDYES, IDNO});
  if (box.window == nullptr) {
    close_register(&app);
    return;
  }
  expect(box.has_icon, "the question with an icon");
  expect_text(box.text,
              fill(register_text(IDS_CONFIRM_REVOKE),
                   {cp1250_of(target->company.c_str()), cp1250_of(target->ico.c_str()),
                    target->serial, register_text(IDS_REASON_KEY_COMPROMISE)}),
              "the question names the customer");
  answer_and_wait(box, IDYES);
  box = expect_box(app, {IDOK});
  const std::vector<std::string> paths = listed_paths(box.text, IDS_REVOKED);
  expect_text(box.text,
              fill(register_text(IDS_REVOKED), {target->serial,
                                                [&paths] {
                                                  std::string lines;
                                                  for (const std::string& path : paths) {
                                                    lines += path + "\n";
                                                  }
                                                  return lines;
                                                }()}),
              "revoked, with the files published");
  hand_over_crls(paths, exe, target->serial, "Key Compromise");
  close_and_wait(box);
  Sleep(500);
  expect_text(state_shown(app, target->file), register_text(IDS_STATE_REVOKED),
              "the line shows the certificate revoked");
  check_revoked_in_place(app, expected, *target);
  close_register(&app);
}

void scenario_register_revoke_declined(const std::wstring& exe) {
  const expected_folder expected = read_expected(exe);
  const expected_certificate* target = first_in_state(expected, "superseded");
  quillon app;
  if (target == nullptr || !start_register(exe, &app)) {
    return;
  }
  const std::vector<std::wstring> before = output_files();
  if (select_line(app, target->file)) {
    click(app.item(IDC_BUTTON_REVOKE));
    const message_box box = expect_box(app, {IDYES, IDNO});
    if (box.window != nullptr) {
      answer_and_wait(box, IDNO);
      Sleep(1000);
      expect(find_window(app, MESSAGE_BOX_CAPTION, app.dialog) == nullptr, "no further box");
    }
  }
  expect(output_files() == before, "a declined revocation writes nothing");
  expect_text(state_shown(app, target->file), state_text("superseded"), "state unchanged");
  close_register(&app);
}

// What the dialog refuses before anything is written: no line chosen, a foreign or an already
// revoked certificate, a CRL validity out of range.
void scenario_register_refusals(const std::wstring& exe) {
  const expected_folder expected = read_expected(exe);
  const expected_certificate* foreign = first_in_state(expected, "foreign");
  const expected_certificate* revoked = first_in_state(expected, "revoked");
  const expected_certificate* valid = first_in_state(expected, "valid");
  quillon app;
  if (foreign == nullptr || revoked == nullptr || valid == nullptr || !start_register(exe, &app)) {
    return;
  }
  const std::vector<std::wstring> before = output_files();
  const struct {
    const char* name;
    const expected_certificate* line;  // null: none selected
    const char* crl_days;
    std::string expected;
  } rows[] = {
      // Nothing is selected after the start.
      {"no line", nullptr, "180", register_text(IDS_SELECT_CERTIFICATE)},
      // Not our CA's: never revoked.
      {"foreign", foreign, "180", fill(register_text(IDS_FOREIGN_NOT_REVOKED), {foreign->serial})},
      // On the CRL already: said, nothing published.
      {"already revoked", revoked, "180",
       fill(register_text(IDS_ALREADY_REVOKED), {revoked->serial})},
      // Zero days: asked again, naming the field.
      {"zero days", valid, "0", fill(register_text(IDS_CRL_DAYS_OUT_OF_RANGE), {"1", "3650"})},
      // Empty field.
      {"no days", valid, "", fill(register_text(IDS_CRL_DAYS_OUT_OF_RANGE), {"1", "3650"})},
  };
  for (const auto& row : rows) {
    if (row.line != nullptr && !select_line(app, row.line->file)) {
      continue;
    }
    type_text(app.item(IDC_EDIT_CRL_DAYS), row.crl_days);
    click(app.item(IDC_BUTTON_REVOKE));
    const message_box box = expect_box(app, {IDOK});
    if (box.window == nullptr) {
      break;
    }
    expect(GetDlgItem(box.window, IDNO) == nullptr,
           (std::string(row.name) + ": no question").c_str());
    expect_text(box.text, row.expected, row.name);
    close_and_wait(box);
  }
  // A day count in the notices' field is checked against its own range, the command line's.
  type_text(app.item(IDC_EDIT_EXPIRING_DAYS), "3661");
  click(app.item(IDC_BUTTON_NOTICES));
  const message_box box = expect_box(app, {IDOK});
  if (box.window != nullptr) {
    expect_text(box.text, fill(register_text(IDS_EXPIRING_DAYS_OUT_OF_RANGE), {"0", "3660"}),
                "notices: days beyond ten years");
    close_and_wait(box);
  }
  expect(output_files() == before, "nothing written");
  close_register(&app);
}

// The .pem of the chosen certificate goes away between the reading and the revocation: the
// register refuses the unknown serial until the operator confirms it once more.
void scenario_register_unknown_serial(const std::wstring& exe) {
  const expected_folder expected = read_expected(exe);
  const expected_certificate* target = first_in_state(expected, "valid");
  quillon app;
  if (target == nullptr || !start_register(exe, &app)) {
    return;
  }
  if (!select_line(app, target->file)) {
    close_register(&app);
    return;
  }
  expect(DeleteFileW((output_folder() + L"\\" + wide_of(target->file)).c_str()) != FALSE,
         "the certificate file removed behind the program's back");
  // The third reason: the customer left.
  SendMessageA(app.item(IDC_COMBO_REASON), CB_SETCURSEL, 2, 0);
  click(app.item(IDC_BUTTON_REVOKE));
  message_box box = expect_box(app, {IDYES, IDNO});
  if (box.window == nullptr) {
    close_register(&app);
    return;
  }
  answer_and_wait(box, IDYES);
  box = expect_box(app, {IDYES, IDNO});
  expect_text(box.text, fill(register_text(IDS_CONFIRM_UNKNOWN_SERIAL), {target->serial}),
              "asked again for a serial that is not in the folder");
  answer_and_wait(box, IDYES);
  box = expect_box(app, {IDOK});
  const std::vector<std::string> paths = listed_paths(box.text, IDS_REVOKED);
  expect(box.text.find(heading_of(IDS_REVOKED)) == 0, "revoked after confirming");
  hand_over_crls(paths, exe, target->serial, "Affiliation Changed");
  close_and_wait(box);
  close_register(&app);
}

// A folder without a CRL: the line warns, and "Vydat nový CRL" publishes an empty one.
void scenario_register_publish_crl(const std::wstring& exe) {
  quillon app;
  if (!start_register(exe, &app)) {
    return;
  }
  expect_text(window_text(app.item(IDC_LABEL_CRL)), register_text(IDS_CRL_NONE),
              "no CRL published yet");
  expect_colour(crl_line_background(app), CRL_WARNING, "CRL line warns");
  click(app.item(IDC_BUTTON_PUBLISH_CRL));
  const message_box box = expect_box(app, {IDOK});
  const std::vector<std::string> paths = listed_paths(box.text, IDS_CRL_PUBLISHED);
  expect(box.text.find(heading_of(IDS_CRL_PUBLISHED)) == 0, "published");
  hand_over_crls(paths, exe, "-", "-");
  close_and_wait(box);
  Sleep(500);
  const std::string line = window_text(app.item(IDC_LABEL_CRL));
  const std::string valid = register_text(IDS_CRL_VALID);
  expect(line.compare(0, valid.find('%'), valid, 0, valid.find('%')) == 0,
         ("the CRL line shows the new CRL: " + line).c_str());
  expect_colour(crl_line_background(app), dialog_background(), "no warning any more");
  close_register(&app);
}

// A CRL that lapses within the warning time, and one that has lapsed, as the script published them.
void scenario_register_crl_lapsing(const std::wstring& exe) {
  const expected_folder expected = read_expected(exe);
  quillon app;
  if (!start_register(exe, &app)) {
    return;
  }
  expect_text(
      window_text(app.item(IDC_LABEL_CRL)),
      fill(register_text(IDS_CRL_LAPSES_SOON), {expected.crl.number, expected.crl.next_update}),
      "the CRL line warns of the lapse");
  expect_colour(crl_line_background(app), CRL_WARNING, "CRL line highlighted");
  close_register(&app);
}

void scenario_register_crl_lapsed(const std::wstring& exe) {
  const expected_folder expected = read_expected(exe);
  quillon app;
  if (!start_register(exe, &app)) {
    return;
  }
  expect_text(window_text(app.item(IDC_LABEL_CRL)),
              fill(register_text(IDS_CRL_LAPSED), {expected.crl.number, expected.crl.next_update}),
              "the CRL line says it lapsed");
  expect_colour(crl_line_background(app), CRL_ALARM, "CRL line in alarm");
  close_register(&app);
}

// Drafts for the expiring certificates, and their folder named.
void scenario_register_notices(const std::wstring& exe) {
  const expected_folder expected = read_expected(exe);
  const auto expiring = std::count_if(
      expected.certificates.begin(), expected.certificates.end(),
      [](const expected_certificate& certificate) { return certificate.state == "expiring"; });
  quillon app;
  if (!start_register(exe, &app)) {
    return;
  }
  click(app.item(IDC_BUTTON_NOTICES));
  const message_box box = expect_box(app, {IDOK});
  // The folder is what the message shows between the text before its %s and the next line end.
  const std::string written = register_text(IDS_NOTICES_WRITTEN);
  const std::size_t count_at = written.find("%u");
  const std::size_t folder_at = written.find("%s");
  const std::string folder_heading = written.substr(count_at + 2, folder_at - count_at - 2);
  const std::size_t heading_at = box.text.find(folder_heading);
  if (heading_at == std::string::npos) {
    fail("notices message: [%s]", box.text.c_str());
  } else {
    const std::size_t folder_start = heading_at + folder_heading.size();
    const std::string folder =
        box.text.substr(folder_start, box.text.find('\n', folder_start) - folder_start);
    expect_text(box.text, fill(written, {std::to_string(expiring), folder}), "notices message");
    expect(folder.compare(0, narrow(output_folder()).size(), narrow(output_folder())) == 0,
           "the drafts lie under the output folder");
    int drafts = 0;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((widen(folder) + L"\\*.eml").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        ++drafts;
      } while (FindNextFileW(search, &entry));
      FindClose(search);
    }
    expect_eq(drafts, expiring, "one draft per expiring certificate");
  }
  close_and_wait(box);
  close_register(&app);
}

// How many times the register's "2026-12-14T09:30:00Z" stands in `text`.
int utc_times_in(const std::string& text) {
  int count = 0;
  for (std::size_t at = text.find('T'); at != std::string::npos; at = text.find('T', at + 1)) {
    count +=
        at + 9 < text.size() && text[at + 3] == ':' && text[at + 6] == ':' && text[at + 9] == 'Z'
            ? 1
            : 0;
  }
  return count;
}

// A CRL published with the clock a year ahead: its line says so in red; "Vydat nový CRL" asks,
// naming its start and the clock's time, and on yes publishes the recovery, which openssl verifies
// with the revoked serial still on it; the line then shows the new CRL, no longer in alarm.
void scenario_register_crl_recover(const std::wstring& exe) {
  const expected_folder expected = read_expected(exe);
  const expected_certificate* revoked = first_in_state(expected, "revoked");
  quillon app;
  if (revoked == nullptr || !start_register(exe, &app)) {
    return;
  }
  const std::string later = register_text(IDS_CRL_STARTS_LATER);
  const std::string line = window_text(app.item(IDC_LABEL_CRL));
  expect(line.compare(0, later.find('%'), later, 0, later.find('%')) == 0 &&
             line.find(expected.crl.number) != std::string::npos && utc_times_in(line) == 1,
         ("the CRL line says when it starts: " + line).c_str());
  expect_colour(crl_line_background(app), CRL_ALARM, "in alarm");
  click(app.item(IDC_BUTTON_PUBLISH_CRL));
  message_box box = expect_box(app, {IDYES, IDNO});
  if (box.window == nullptr) {
    close_register(&app);
    return;
  }
  const std::string question = register_text(IDS_CONFIRM_RECOVER_CRL);
  expect(box.text.compare(0, question.find('%'), question, 0, question.find('%')) == 0 &&
             utc_times_in(box.text) == 2,
         ("the question names both times: " + box.text).c_str());
  answer_and_wait(box, IDYES);
  box = expect_box(app, {IDOK});
  const std::vector<std::string> paths = listed_paths(box.text, IDS_CRL_PUBLISHED);
  expect(box.text.find(heading_of(IDS_CRL_PUBLISHED)) == 0, "published");
  hand_over_crls(paths, exe, revoked->serial, "Superseded");
  close_and_wait(box);
  Sleep(500);
  const std::string valid = register_text(IDS_CRL_VALID);
  const std::string after = window_text(app.item(IDC_LABEL_CRL));
  expect(after.compare(0, valid.find('%'), valid, 0, valid.find('%')) == 0,
         ("the CRL line shows the recovered CRL: " + after).c_str());
  expect_colour(crl_line_background(app), dialog_background(), "no alarm any more");
  close_register(&app);
}

// A CRL that does not verify against the CA: the register opens all the same, the CRL line in
// alarm naming the problem; publishing then fails with the step named and a report, and nothing
// in the folder changes but the report.
void scenario_register_failure(const std::wstring& exe) {
  const expected_folder expected = read_expected(exe);
  const std::wstring report = output_folder() + L"\\Quillon_error.txt";
  DeleteFileW(report.c_str());
  const std::vector<std::wstring> before = output_files();
  quillon app;
  if (!start_register(exe, &app)) {
    return;
  }
  const remote_list list(app, app.item(IDC_LIST_CERTIFICATES));
  expect_eq(list.count(), static_cast<long long>(expected.certificates.size()),
            "every certificate listed");
  const std::string line = window_text(app.item(IDC_LABEL_CRL));
  const std::string problem = register_text(IDS_CRL_PROBLEM);
  expect(line.compare(0, problem.find('%'), problem, 0, problem.find('%')) == 0 &&
             line.size() > problem.find('%'),
         ("the CRL line names the problem: " + line).c_str());
  expect_colour(crl_line_background(app), CRL_ALARM, "in alarm");
  click(app.item(IDC_BUTTON_PUBLISH_CRL));
  const message_box box = expect_box(app, {IDOK});
  if (box.window != nullptr) {
    expect(box.has_icon, "failure with the exclamation icon");
    const std::string heading = heading_of(IDS_REGISTER_FAILED);
    const std::string saved = table_text(IDS_REPORT_SAVED);
    const std::string report_heading = saved.substr(0, saved.find("%s"));
    const std::size_t report_at = box.text.find(report_heading);
    if (box.text.compare(0, heading.size(), heading) != 0 || report_at == std::string::npos) {
      fail("failure message: [%s]", box.text.c_str());
    } else {
      expect(report_at > heading.size(), "the failed step is named");
      expect_text(box.text.substr(report_at + report_heading.size()), narrow(report),
                  "report in the output folder");
      expect(file_exists(report), "the report file is there");
    }
    close_and_wait(box);
  }
  // The folder's own entry changes with the report, so it is left out like the report.
  const auto besides_report = [](std::vector<std::wstring> entries) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const std::wstring& entry) {
                                   return entry.compare(0, 2, L".@") == 0 ||
                                          entry.compare(0, 18, L"Quillon_error.txt@") == 0;
                                 }),
                  entries.end());
    return entries;
  };
  expect(besides_report(output_files()) == besides_report(before),
         "nothing changed but the report");
  close_register(&app);
}

// The dialog as an operator works it: a virtual list whose columns fit their texts, a window
// that grows with the list when maximized, and a selected line that stays marked while the
// operator is in another field.
void scenario_register_layout(const std::wstring& exe) {
  const expected_folder expected = read_expected(exe);
  const expected_certificate* target = first_in_state(expected, "superseded");
  quillon app;
  if (target == nullptr || !start_register(exe, &app)) {
    return;
  }
  const HWND list_window = app.item(IDC_LIST_CERTIFICATES);
  const LONG_PTR style = GetWindowLongPtrW(list_window, GWL_STYLE);
  expect((style & LVS_OWNERDATA) != 0, "the list asks for its texts (owner data)");
  expect((style & LVS_SHOWSELALWAYS) != 0, "the list shows its selection without the focus");
  const remote_list list(app, list_window);
  for (int column = 0; column < COLUMN_COUNT; ++column) {
    const int width = list.column_width(column);
    int widest = list.string_width(list.heading(column));
    for (int item = 0; item < list.count(); ++item) {
      widest = std::max(widest, list.string_width(list.cell(item, column)));
    }
    // The list leaves a few pixels of margin on either side of a cell's text.
    if (widest + 8 > width) {
      fail("column %d is %d pixels wide, its widest text %d", column, width, widest);
    }
  }

  // In the dialog's client coordinates: a maximized window moves on the screen too.
  const auto placed = [&app](HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, app.dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  };
  const RECT list_before = placed(list_window);
  const RECT close_before = placed(app.item(IDCANCEL));
  RECT client_before;
  GetClientRect(app.dialog, &client_before);
  PostMessageW(app.dialog, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  for (DWORD waited = 0; !IsZoomed(app.dialog) && waited < START_TIMEOUT_MS; waited += POLL_MS) {
    Sleep(POLL_MS);
  }
  Sleep(500);
  expect(IsZoomed(app.dialog) != FALSE, "the dialog maximizes");
  const RECT list_after = placed(list_window);
  const RECT close_after = placed(app.item(IDCANCEL));
  RECT client_after;
  GetClientRect(app.dialog, &client_after);
  const LONG grown_x = client_after.right - client_before.right;
  const LONG grown_y = client_after.bottom - client_before.bottom;
  expect(grown_x > 0 && grown_y > 0, "the maximized dialog is larger");
  expect_eq(list_after.right - list_after.left, list_before.right - list_before.left + grown_x,
            "the list grows with the width");
  expect_eq(list_after.bottom - list_after.top, list_before.bottom - list_before.top + grown_y,
            "the list grows with the height");
  expect_eq(close_after.left - close_before.left, grown_x, "Konec keeps to the right edge");
  expect_eq(close_after.top - close_before.top, grown_y, "Konec keeps to the bottom");
  PostMessageW(app.dialog, WM_SYSCOMMAND, SC_RESTORE, 0);
  for (DWORD waited = 0; IsZoomed(app.dialog) && waited < START_TIMEOUT_MS; waited += POLL_MS) {
    Sleep(POLL_MS);
  }
  Sleep(500);
  const RECT list_restored = placed(list_window);
  expect_eq(list_restored.bottom - list_restored.top, list_before.bottom - list_before.top,
            "the list takes its size back");

  if (select_line(app, target->file)) {
    // The operator moves on to the reason: the list loses the focus.
    const HWND days = app.item(IDC_EDIT_CRL_DAYS);
    RECT field;
    GetWindowRect(days, &field);
    click_at({(field.left + field.right) / 2, (field.top + field.bottom) / 2});
    for (DWORD waited = 0; focused_window(app) != days && waited < START_TIMEOUT_MS;
         waited += POLL_MS) {
      Sleep(POLL_MS);
    }
    Sleep(500);
    expect(focused_window(app) == days, "the focus left the list");
    const int item = list.find(COLUMN_FILE, wide_of(target->file));
    for (const int column : {COLUMN_COMPANY, COLUMN_STATE, COLUMN_VALID_TO}) {
      expect_colour(cell_background(list, item, column), GetSysColor(COLOR_HIGHLIGHT),
                    "the selected line without the focus, column " + std::to_string(column));
    }
  }
  close_register(&app);
}

// "Zrušit nahrazené…": a renewed customer's working predecessor is revoked as superseded after one
// question naming it, and the customer's current certificate stays valid, as does a hand copy of
// it under a backup name, which is never offered; what is refused first.
void scenario_register_superseded(const std::wstring& exe) {
  const expected_folder expected = read_expected(exe);
  const expected_certificate* predecessor = first_in_state(expected, "superseded");
  const expected_certificate* foreign = first_in_state(expected, "foreign");
  const expected_certificate* unrenewed = first_in_state(expected, "expiring");
  const expected_certificate* current = nullptr;
  for (const expected_certificate& certificate : expected.certificates) {
    if (predecessor != nullptr && certificate.company == predecessor->company &&
        certificate.state == "valid") {
      current = &certificate;
    }
  }
  if (predecessor == nullptr || foreign == nullptr || unrenewed == nullptr || current == nullptr) {
    fail("the prepared folder lacks a renewed customer");
    return;
  }
  // The current file copied by hand under a backup name: the same certificate, no predecessor.
  const std::string copy = current->file + ".20251231";
  expect(CopyFileW((output_folder() + L"\\" + wide_of(current->file)).c_str(),
                   (output_folder() + L"\\" + wide_of(copy)).c_str(), TRUE) != FALSE,
         "the current certificate copied by hand");
  quillon app;
  if (!start_register(exe, &app)) {
    return;
  }
  expect_text(state_shown(app, copy), register_text(IDS_STATE_VALID), "the copy is valid");
  const std::vector<std::wstring> before = output_files();
  const struct {
    const char* name;
    const expected_certificate* line;  // null: none selected
    std::string expected;
  } refusals[] = {
      // Nothing is selected after the start.
      {"no line", nullptr, register_text(IDS_SELECT_CUSTOMER)},
      // Not our CA's: no customer of ours.
      {"foreign", foreign, fill(register_text(IDS_FOREIGN_NOT_REVOKED), {foreign->serial})},
      // Never renewed: nothing to revoke.
      {"no predecessor", unrenewed,
       fill(register_text(IDS_NO_SUPERSEDED),
            {cp1250_of(unrenewed->company.c_str()), cp1250_of(unrenewed->ico.c_str()),
             cp1250_of(unrenewed->email.c_str())})},
  };
  for (const auto& row : refusals) {
    if (row.line != nullptr && !select_line(app, row.line->file)) {
      continue;
    }
    click(app.item(IDC_BUTTON_REVOKE_SUPERSEDED));
    const message_box box = expect_box(app, {IDOK});
    if (box.window == nullptr) {
      break;
    }
    expect(GetDlgItem(box.window, IDNO) == nullptr,
           (std::string(row.name) + ": no question").c_str());
    expect_text(box.text, row.expected, row.name);
    close_and_wait(box);
  }
  expect(output_files() == before, "nothing written by the refusals");

  // The customer chosen by its current certificate.
  if (!select_line(app, current->file)) {
    close_register(&app);
    return;
  }
  click(app.item(IDC_BUTTON_REVOKE_SUPERSEDED));
  message_box box = expect_box(app, {IDYES, IDNO});
  if (box.window == nullptr) {
    close_register(&app);
    return;
  }
  expect(box.has_icon, "the question with an icon");
  const std::string listed =
      fill(register_text(IDS_SUPERSEDED_LINE),
           {cp1250_of(predecessor->company.c_str()), cp1250_of(predecessor->ico.c_str()),
            cp1250_of(predecessor->email.c_str()), cp1250_of(predecessor->server.c_str()),
            cp1250_of(predecessor->file.c_str()), predecessor->serial, predecessor->valid_from,
            predecessor->valid_to});
  expect_text(box.text, fill(register_text(IDS_CONFIRM_REVOKE_SUPERSEDED), {listed}),
              "the question lists the predecessor alone");
  answer_and_wait(box, IDYES);
  box = expect_box(app, {IDOK});
  const std::vector<std::string> paths = listed_paths(box.text, IDS_SUPERSEDED_REVOKED);
  expect(box.text.find(heading_of(IDS_SUPERSEDED_REVOKED) + "1") == 0, "one revoked");
  hand_over_crls(paths, exe, predecessor->serial, "Superseded");
  close_and_wait(box);
  Sleep(500);
  expect_text(state_shown(app, predecessor->file), register_text(IDS_STATE_REVOKED),
              "the predecessor is revoked");
  expect_text(state_shown(app, current->file), register_text(IDS_STATE_VALID),
              "the current certificate stays valid");
  expect_text(state_shown(app, copy), register_text(IDS_STATE_VALID), "the copy stays valid");
  close_register(&app);
}

// Renewal end to end: "Vydat znovu…" on an expiring certificate starts Quillon.exe beside the
// register (a folder with Czech letters) with the customer's data as the certificate holds it and
// the format its .p12 shows; "Generuj" issues; the predecessor is then "superseded" and
// "Zrušit nahrazené…" revokes it while the new certificate stays valid.
void scenario_register_reissue(const std::wstring& prepared_exe) {
  const expected_folder expected = read_expected(prepared_exe);
  const expected_certificate* predecessor = first_in_state(expected, "expiring");
  // The programs and the CA move into a folder with Czech letters, made from this side so that
  // its name does not depend on the host's locale.
  const std::wstring folder =
      folder_of(prepared_exe) + L"\\Vyd\x00E1v\x00E1n\x00ED certifik\x00E1t\x016F";
  CreateDirectoryW(folder.c_str(), nullptr);
  for (const wchar_t* name :
       {L"QuillonRegister.exe", L"Quillon.exe", L"cacert.dll", L"cakey.dll", L"cakey.pass"}) {
    expect(CopyFileW((folder_of(prepared_exe) + L"\\" + name).c_str(),
                     (folder + L"\\" + name).c_str(), FALSE) != FALSE,
           "the programs and the CA copied into the Czech folder");
  }
  const std::wstring exe = folder + L"\\QuillonRegister.exe";
  quillon app;
  if (predecessor == nullptr || !start_register(exe, &app)) {
    return;
  }
  if (!select_line(app, predecessor->file)) {
    close_register(&app);
    return;
  }
  click(app.item(IDC_BUTTON_REISSUE));
  quillon issuance;
  if (!attach_program(CP1250("Norvik Textlane - Generátor certifikátu"), &issuance)) {
    close_register(&app);
    return;
  }
  Sleep(500);
  // The prepared certificates carry the fixture's address and department.
  const struct {
    int edit;
    std::string text;
  } fields[] = {
      {IDC_EDIT_COMPANY, predecessor->company},
      {IDC_EDIT_ICO, predecessor->ico},
      {IDC_EDIT_DEPARTMENT, "."},
      {IDC_EDIT_STREET, "Dlouha 5"},
      {IDC_EDIT_CITY, "Praha"},
      {IDC_EDIT_PSC, "110 00"},
      {IDC_EDIT_EMAIL, predecessor->email},
      {IDC_EDIT_SERVER, predecessor->server},
      {IDC_EDIT_OWNER, ""},
      {IDC_EDIT_PHONE, ""},
  };
  for (const auto& field : fields) {
    expect_text(window_text(issuance.item(field.edit)), cp1250_of(field.text.c_str()),
                ("field " + std::to_string(field.edit)).c_str());
  }
  expect(SendMessageA(issuance.item(IDC_RADIO_3DES), BM_GETCHECK, 0, 0) == BST_CHECKED,
         "the format of the predecessor's .p12");
  // The owner's name is no part of a certificate: the operator types it.
  type_text(issuance.item(IDC_EDIT_OWNER), cp1250_of("Jana Nováková").c_str());
  const std::wstring base = output_folder() + L"\\" + wide_of(predecessor->file);
  const std::wstring p12 = base.substr(0, base.size() - 3) + L"p12";
  click(issuance.item(IDOK));
  message_box box = wait_for_message_box(issuance);
  if (box.window != nullptr) {
    check_success(box, p12, IDS_FORMAT_3DES);
    close_message_box(box);
  }
  finish(&issuance);

  click(app.item(IDC_BUTTON_REFRESH));
  Sleep(1000);
  const remote_list list(app, app.item(IDC_LIST_CERTIFICATES));
  const int old_line = list.find(COLUMN_SERIAL, wide_of(predecessor->serial));
  const int new_line = list.find(COLUMN_FILE, wide_of(predecessor->file));
  if (old_line < 0 || new_line < 0 || old_line == new_line) {
    fail("the predecessor and the new certificate are not two lines");
    close_register(&app);
    return;
  }
  expect_text(narrow(list.cell(old_line, COLUMN_STATE)), register_text(IDS_STATE_SUPERSEDED),
              "the predecessor is superseded");
  expect_text(narrow(list.cell(new_line, COLUMN_STATE)), register_text(IDS_STATE_VALID),
              "the new certificate is valid");
  const std::string new_serial = narrow(list.cell(new_line, COLUMN_SERIAL));

  if (!select_line(app, predecessor->file)) {
    close_register(&app);
    return;
  }
  click(app.item(IDC_BUTTON_REVOKE_SUPERSEDED));
  box = expect_box(app, {IDYES, IDNO});
  if (box.window != nullptr) {
    expect_text(
        box.text,
        fill(register_text(IDS_CONFIRM_REVOKE_SUPERSEDED),
             {fill(register_text(IDS_SUPERSEDED_LINE),
                   {cp1250_of(predecessor->company.c_str()), cp1250_of(predecessor->ico.c_str()),
                    cp1250_of(predecessor->email.c_str()), cp1250_of(predecessor->server.c_str()),
                    narrow(list.cell(old_line, COLUMN_FILE)), predecessor->serial,
                    predecessor->valid_from, predecessor->valid_to})}),
        "the question lists the predecessor");
    answer_and_wait(box, IDYES);
    box = expect_box(app, {IDOK});
    const std::vector<std::string> paths = listed_paths(box.text, IDS_SUPERSEDED_REVOKED);
    hand_over_crls(paths, exe, predecessor->serial, "Superseded");
    close_and_wait(box);
    Sleep(500);
  }
  const int revoked_line = list.find(COLUMN_SERIAL, wide_of(predecessor->serial));
  const int current_line = list.find(COLUMN_SERIAL, wide_of(new_serial));
  expect_text(revoked_line < 0 ? "" : narrow(list.cell(revoked_line, COLUMN_STATE)),
              register_text(IDS_STATE_REVOKED), "the predecessor is revoked");
  expect_text(current_line < 0 ? "" : narrow(list.cell(current_line, COLUMN_STATE)),
              register_text(IDS_STATE_VALID), "the new certificate stays valid");
  close_register(&app);
}

// Not a test: the register of the prepared folder, and the question of a revocation, as
// screenshots beside the program.
void scenario_register_demo(const std::wstring& exe) {
  const expected_folder expected = read_expected(exe);
  const expected_certificate* target = first_in_state(expected, "superseded");
  quillon app;
  if (target == nullptr || !start_register(exe, &app)) {
    return;
  }
  Sleep(500);
  save_screenshot(folder_of(exe) + L"\\register.bmp");
  if (select_line(app, target->file)) {
    SendMessageA(app.item(IDC_COMBO_REASON), CB_SETCURSEL, 3, 0);
    click(app.item(IDC_BUTTON_REVOKE));
    const message_box box = expect_box(app, {IDYES, IDNO});
    if (box.window != nullptr) {
      Sleep(500);
      save_screenshot(folder_of(exe) + L"\\register_revoke.bmp");
      answer_message_box(box, IDNO);
    }
  }
  close_register(&app);
}
