// The dialog template as the program must carry it, and a reader for the templates and other
// resources inside Quillon.exe.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Style bits shared by every edit row of TEMPLATE; some rows add WS_DISABLED on top.
inline constexpr DWORD EDIT = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
inline constexpr DWORD LABEL = SS_LEFT | WS_GROUP;
// 0x80000000 is the WS_POPUP bit; template_style strips it, so it never reaches the expected style
// of a created window.
inline constexpr DWORD HIDDEN = 0x80000000u;  // marks a control without WS_VISIBLE in this table

// One row of the expected dialog: class, ID, text, position and size in dialog units, and style;
// kind is only a readable label for the row.
struct template_control {
  const char* kind;
  WORD class_atom;  // 0x80 button, 0x81 edit, 0x82 static
  // -1 for rows without their own ID, such as labels and group boxes; in the template's WORD this
  // reads as 0xFFFF.
  int id;
  const char* text;  // UTF-8; converted to Windows-1250 for the live window
  short x, y, cx, cy;
  DWORD style;  // beyond WS_CHILD and WS_VISIBLE
};

// In template order.
inline constexpr template_control TEMPLATE[] = {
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
// Derived from the array, so adding or removing a row keeps the count right.
inline constexpr std::size_t TEMPLATE_CONTROLS = sizeof TEMPLATE / sizeof TEMPLATE[0];

// The predefined window classes, which a template names by atom or by name.
const wchar_t* class_name_of(WORD atom);
// True only for buttons whose low four style bits, the button type, equal BS_AUTORADIOBUTTON;
// group boxes and check boxes do not count.
bool is_radio(const template_control& control);
// The style a created control should report: the table's bits without HIDDEN, plus WS_CHILD, plus
// WS_VISIBLE unless HIDDEN was set.
DWORD template_style(const template_control& control);

// Reads a dialog template field by field.
struct template_reader {
  // The next unread byte; every read advances it, and the caller must keep reads within the
  // resource.
  const BYTE* at;

  WORD word() {
    WORD value;
    // memcpy because template fields need not sit on an aligned address.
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
  // Coordinates are signed 16-bit values, read as the same bits reinterpreted.
  short number() { return static_cast<short>(word()); }
  std::wstring text() {
    std::wstring value;
    // Reads UTF-16 units up to and including the zero terminator, which is consumed but not
    // stored.
    for (WORD unit = word(); unit != 0; unit = word()) {
      value += static_cast<wchar_t>(unit);
    }
    return value;
  }
  // A name or, after 0xFFFF, an ordinal (returned as "#n").
  std::wstring name_or_ordinal() {
    const WORD first = word();
    if (first == 0xFFFF) {
      // 0xFFFF introduces an ordinal in the next word, e.g. FFFF 0080 gives "#128".
      return L"#" + std::to_wstring(word());
    }
    // A single zero word means no name; only that word is consumed.
    if (first == 0) {
      return L"";
    }
    // Step back so text() reads the first unit as well.
    at -= sizeof first;
    return text();
  }
  void align(std::size_t bytes) {
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    // Rounds the address up to a multiple of bytes: with bytes 4, address 0x1002 advances 2 and
    // 0x1004 stays put.
    at += (bytes - address % bytes) % bytes;
  }
};

// Loads the executable as a data file, so its resources can be read without running its code.
HMODULE load_as_data(const std::wstring& exe);
// Looks the resource up only in Czech with the default sublanguage; the returned bytes point into
// the loaded module and stay valid only while it is loaded.
const BYTE* czech_resource(HMODULE module, LPCWSTR type, LPCWSTR name, DWORD* out_size);
