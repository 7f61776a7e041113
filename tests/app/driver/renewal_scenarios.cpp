// Quillon.exe given a predecessor that it must not take: a file that is missing, holds no
// certificate, or is another CA's, and more than one argument. The form opens empty, a message
// says why, and nothing is written.
#include <windows.h>

#include <string>
#include <vector>

#include "app/resource.h"
#include "platform/cp1250.h"
#include "tests/app/driver/checks.h"
#include "tests/app/driver/files.h"
#include "tests/app/driver/process.h"
#include "tests/app/driver/scenarios.h"
#include "tests/app/driver/texts.h"

namespace {

// The form's edits, which must all stay empty.
const int FORM_EDITS[] = {IDC_EDIT_COMPANY,    IDC_EDIT_ICO,    IDC_EDIT_OWNER,
                          IDC_EDIT_DEPARTMENT, IDC_EDIT_STREET, IDC_EDIT_CITY,
                          IDC_EDIT_PSC,        IDC_EDIT_EMAIL,  IDC_EDIT_SERVER};

std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

}  // namespace

void scenario_renewal_refused(const std::wstring& exe) {
  const std::wstring folder = folder_of(exe);
  // A letter outside ASCII in the name: the path reaches the message in the code page.
  const std::wstring missing = folder + L"\\chyb\x011Bj\xED\x63\xED.pem";
  const std::wstring foreign = folder + L"\\foreign.pem";
  const std::wstring malformed = folder + L"\\malformed.pem";
  const struct {
    const char* name;
    std::wstring arguments;
    std::wstring shown;  // the path the message names
    int reason_id;
  } rows[] = {
      {"missing file", quoted(missing), missing, IDS_PREDECESSOR_UNREADABLE},
      {"no certificate in it", quoted(malformed), malformed, IDS_PREDECESSOR_UNREADABLE},
      {"another CA's certificate", quoted(foreign), foreign, IDS_PREDECESSOR_FOREIGN},
      {"two arguments", quoted(foreign) + L" " + quoted(malformed), foreign,
       IDS_PREDECESSOR_ARGUMENTS},
  };
  const std::vector<std::wstring> before = written_files();
  for (const auto& row : rows) {
    quillon app;
    if (!start_program(exe, CP1250("Norvik Textlane - Generátor certifikátu"), &app,
                       row.arguments)) {
      continue;
    }
    const message_box box = wait_for_message_box(app);
    if (box.window != nullptr) {
      expect(box.has_icon, (std::string(row.name) + ": exclamation icon").c_str());
      expect_text(box.text,
                  fill(table_text(IDS_PREDECESSOR_NOT_READ),
                       {narrow(row.shown), table_text(row.reason_id)}),
                  row.name);
      close_and_wait(box);
    }
    for (const int edit : FORM_EDITS) {
      expect(window_text(app.item(edit)).empty(), (std::string(row.name) + ": empty form").c_str());
    }
    expect(SendMessageA(app.item(IDC_RADIO_AES256), BM_GETCHECK, 0, 0) == BST_CHECKED,
           (std::string(row.name) + ": the default format").c_str());
    expect(IsWindowEnabled(app.item(IDOK)) != FALSE,
           (std::string(row.name) + ": Generuj ready").c_str());
    PostMessageA(app.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    finish(&app);
  }
  expect(written_files() == before, "nothing written");
}
