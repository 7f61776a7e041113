// What the dialog hands to the engine, read back from the issued certificate by the host, and the
// characters it refuses to hand over.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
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

}  // namespace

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
