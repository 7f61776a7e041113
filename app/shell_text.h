// Text conversions of the shell: the class layer and the string tables speak the ANSI code page
// (Windows-1250 on a Czech system), the certificates UTF-8, paths and list cells UTF-16.
#pragma once

#include <windows.h>

#include <string>

#include "app/framework/cstring.h"

std::wstring wide_of_utf8(const std::string& text);
std::wstring wide_of_ansi(const char* text);

// A wide text in the ANSI code page; characters it lacks become the default character.
CString ansi_of_wide(const wchar_t* wide);
CString ansi_of_utf8(const std::string& text);

// String resource `id` of the program as wide text.
std::wstring loaded_wide(UINT id);
