// What Quillon.exe carries, read from the file as data: dialog template, string table, icon,
// manifest and version block.
#include <windows.h>

#include <string>
#include <vector>

#include "app/register/resource.h"
#include "tests/app/driver/checks.h"
#include "tests/app/driver/dialog_template.h"
#include "tests/app/driver/scenarios.h"
#include "tests/app/driver/texts.h"

namespace {

// Walks the extended dialog template of resource type 5 (RT_DIALOG), id 102, field by field in
// file order, so each read must stay in sequence: one skipped or extra read shifts every later
// check.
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
  // The help id comes first and is not checked.
  reader.dword();
  expect_eq(reader.dword(), WS_EX_APPWINDOW, "dialog extended style");
  expect_eq(reader.dword(),
            DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
            "dialog style");
  expect_eq(reader.word(), TEMPLATE_CONTROLS, "control count");
  // Position and size are the template's four shorts x, y, cx, cy, in dialog units.
  const short frame[4] = {reader.number(), reader.number(), reader.number(), reader.number()};
  expect(frame[0] == 0 && frame[1] == 0 && frame[2] == 421 && frame[3] == 283,
         "dialog position and size 0, 0, 421 x 283");
  // The menu and class fields come before the caption, so both must be read even though they are
  // expected empty.
  expect(reader.name_or_ordinal().empty(), "no menu");
  expect(reader.name_or_ordinal().empty(), "no window class of its own");
  expect(reader.text() == utf8_to_wide("Norvik Textlane - Generátor certifikátu"), "caption");
  expect_eq(reader.word(), 8, "font size");
  reader.word();   // weight
  // The italic flag is a single byte, followed by the one-byte character set checked next.
  reader.at += 1;  // italic
  expect_eq(*reader.at++, DEFAULT_CHARSET, "font character set");
  expect(reader.text() == L"MS Sans Serif", "font name");
  for (const template_control& control : TEMPLATE) {
    // Each item template starts on a DWORD boundary, so padding after the previous item's data is
    // skipped first.
    reader.align(4);
    // The item's help id, not checked.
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
    // The class is accepted either in the "#" plus atom form or by its name, compared without
    // case.
    expect(class_name == L"#" + std::to_wstring(control.class_atom) ||
               lstrcmpiW(class_name.c_str(), class_name_of(control.class_atom)) == 0,
           (std::string(control.kind) + " class").c_str());
    expect(reader.name_or_ordinal() == utf8_to_wide(control.text),
           (std::string(control.kind) + " text").c_str());
    // The word read here counts the item's extra creation bytes; skipping them leaves the reader
    // at the next item's padding.
    reader.at += reader.word();
  }
}

// Loads each expected id with LoadStringA and compares the text. A failed load still goes through
// expect_text, with a length of zero.
void check_table(HMODULE module, const std::vector<table_string>& table) {
  for (const table_string& entry : table) {
    char buffer[TEXT_BUFFER_SIZE] = {};
    const int loaded_len =
        LoadStringA(module, static_cast<UINT>(entry.id), buffer, TEXT_BUFFER_SIZE);
    const std::string what = "string " + std::to_string(entry.id);
    expect(loaded_len > 0, (what + " loads").c_str());
    // The negative case is clamped so the std::string length stays valid.
    expect_text(std::string(buffer, static_cast<std::size_t>(loaded_len < 0 ? 0 : loaded_len)),
                entry.text, what.c_str());
  }
}

void check_strings(HMODULE module) {
  check_table(module, string_table());
  // Ids with no text: 128 is a gap of the table, 101 and 139 lie outside it.
  for (const UINT missing : {101u, 105u, 128u, 139u}) {
    char buffer[16] = {};
    expect_eq(LoadStringA(module, missing, buffer, sizeof buffer), 0, "id without a string");
  }
  DWORD size = 0;
  // String tables are stored in blocks of 16 ids with block number id / 16 + 1, so id 102 lies in
  // block 7 (ids 96 to 111), the block looked up here under type 6.
  expect(
      czech_resource(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(102 / 16 + 1), &size) != nullptr,
      "string table in Czech");
}

void check_icon(HMODULE module) {
  DWORD size = 0;
  // Type 14 is RT_GROUP_ICON. Its data is a header of three words (reserved, type, image count)
  // followed by one 14-byte entry per image.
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
  // Entries are expected in the order 32 then 16 pixels. Each entry holds width, height, colour
  // count, a reserved byte, planes, bit count, byte size and image id, read in that order.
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

// Reads a string from the US English, Unicode (040904b0) block. "<missing>" is the marker for an
// absent key, and the checks on CompanyName and LegalCopyright rely on it.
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
  // A size of 0, returned when the file has no version block, leaves the vector empty and leads to
  // the failure below.
  std::vector<BYTE> block(GetFileVersionInfoSizeW(exe.c_str(), &handle));
  if (block.empty() ||
      !GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(block.size()), block.data())) {
    fail("no version block");
    return;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_len = 0;
  VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_len);
  // Each DWORD holds two 16-bit parts, high part first: 0x00010003 gives 1.3 and 0x00010000 gives
  // 1.0, so 1.3.1.0.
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
  // One translation pair takes 4 bytes, with the language 0x0409 in the low word and the code page
  // 0x04B0 in the high word. This matches the 040904b0 path used by version_value.
  expect(translation != nullptr && translation_len == 4 && *translation == 0x04B00409,
         "translation 0x0409, 0x04B0");
}

std::string manifest_of(HMODULE module) {
  // The resource with name 1 and type 24 (RT_MANIFEST).
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (found == nullptr) {
    fail("no manifest 1");
    return std::string();
  }
  // Resource data is not NUL-terminated, so the string takes its length from SizeofResource.
  return std::string(static_cast<const char*>(LockResource(LoadResource(module, found))),
                     SizeofResource(module, found));
}

void check_manifest(HMODULE module) {
  const std::string manifest = manifest_of(module);
  expect(manifest.find("level=\"asInvoker\"") != std::string::npos, "asInvoker");
  expect(manifest.find("uiAccess=\"false\"") != std::string::npos, "uiAccess false");
  expect(manifest.find(">true</dpiAware>") != std::string::npos, "DPI-aware");
  // The Quillon.exe manifest must not refer to the common controls assembly. The register
  // program's manifest is required to refer to it.
  expect(manifest.find("Common-Controls") == std::string::npos, "no common controls 6");
}

}  // namespace

void scenario_resources(const std::wstring& exe) {
  // The program is loaded only as data, so its resources can be read without running its code.
  const HMODULE module = load_as_data(exe);
  if (module == nullptr) {
    return;
  }
  check_template(module);
  check_strings(module);
  check_icon(module);
  check_manifest(module);
  // The module is freed only after all the checks that read pointers into its resources. The
  // version check reads the file again by path, so it runs after the module is freed.
  FreeLibrary(module);
  check_version(exe);
}

// QuillonRegister.exe: both string tables, its dialog's caption, the shell's icon, a manifest
// with the common controls 6 (the list's sort arrows) and its own file name.
void scenario_register_resources(const std::wstring& exe) {
  const HMODULE module = load_as_data(exe);
  if (module == nullptr) {
    return;
  }
  check_table(module, register_string_table());
  check_table(module, string_table());
  DWORD size = 0;
  const BYTE* data =
      czech_resource(module, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(IDD_REGISTER_DIALOG), &size);
  if (data == nullptr) {
    fail("no Czech dialog template %d", IDD_REGISTER_DIALOG);
  } else {
    template_reader reader{data};
    expect_eq(reader.word(), 1, "template version");
    expect_eq(reader.word(), 0xFFFF, "extended template signature");
    // The help id, extended style and style are read in order; only the extended style is checked.
    reader.dword();
    expect_eq(reader.dword(), WS_EX_APPWINDOW, "dialog extended style");
    reader.dword();
    // The control count and the four coordinate shorts are skipped, so the reader reaches the menu
    // field; this dialog's controls are not walked.
    reader.word();
    reader.at += 4 * sizeof(short);
    expect(reader.name_or_ordinal().empty(), "no menu");
    expect(reader.name_or_ordinal().empty(), "no window class of its own");
    expect(reader.text() == utf8_to_wide("Norvik Textlane - Vydané certifikáty"), "caption");
  }
  expect(czech_resource(module, MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(128), &size) != nullptr,
         "icon 128");
  const std::string manifest = manifest_of(module);
  expect(manifest.find("level=\"asInvoker\"") != std::string::npos, "asInvoker");
  expect(manifest.find("Microsoft.Windows.Common-Controls") != std::string::npos,
         "common controls 6");
  // The manifest string is an owned copy, so the module can be freed here before the version block
  // is read from the file.
  FreeLibrary(module);
  DWORD handle = 0;
  std::vector<BYTE> block(GetFileVersionInfoSizeW(exe.c_str(), &handle));
  if (block.empty() ||
      !GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(block.size()), block.data())) {
    fail("no version block");
    return;
  }
  expect_text(version_value(block, L"OriginalFilename"), "QuillonRegister.exe", "file name");
  expect_text(version_value(block, L"FileVersion"), "1.3.1", "file version");
}
