/*
 * Maps the template table's class atoms and style bits to window classes and styles, and opens the
 * program's executable to read its Czech resources.
 */
#include "tests/app/driver/dialog_template.h"

#include "tests/app/driver/checks.h"

const wchar_t* class_name_of(WORD atom) {
  // Any atom other than 0x80 or 0x81, including 0x82, maps to Static.
  return atom == 0x80 ? L"Button" : atom == 0x81 ? L"Edit" : L"Static";
}

bool is_radio(const template_control& control) {
  return control.class_atom == 0x80 && (control.style & 0x0F) == BS_AUTORADIOBUTTON;
}

DWORD template_style(const template_control& control) {
  // Example: TC's BS_AUTORADIOBUTTON | WS_GROUP | HIDDEN gives BS_AUTORADIOBUTTON | WS_GROUP |
  // WS_CHILD, without WS_VISIBLE.
  const DWORD visible = (control.style & HIDDEN) != 0 ? 0 : WS_VISIBLE;
  return (control.style & ~HIDDEN) | WS_CHILD | visible;
}

HMODULE load_as_data(const std::wstring& exe) {
  const HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    fail("cannot load Quillon.exe as data (error %lu)", GetLastError());
  }
  return module;
}

const BYTE* czech_resource(HMODULE module, LPCWSTR type, LPCWSTR name, DWORD* out_size) {
  // Null when the resource is absent; out_size is then left untouched.
  const HRSRC found = FindResourceExW(module, type, name, MAKELANGID(LANG_CZECH, SUBLANG_DEFAULT));
  if (found == nullptr) {
    return nullptr;
  }
  *out_size = SizeofResource(module, found);
  return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
}
