// The register's operator texts by id (register/register_text_ids.h), from the one table
// register/register_texts.inc that QuillonRegister.exe's resource script uses as well: the
// command line prints them as UTF-8, the library's messages are Windows-1250 like every text of
// the engine.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "register/register_text_ids.h"

// The text of `id` as UTF-8; empty when the table has no such id.
const char* register_text_utf8(int id);

// The text of `id` in Windows-1250, converted while compiling; empty when the table has no such
// id.
const char* register_text_cp1250(int id);

// The UTF-8 text of `id` with its placeholders %s, %u and %d replaced from left to right by
// `values`, as the dialog's printf-style formatting fills the same text; "%%" gives one percent
// sign, and a placeholder without a value stays as written.
std::string filled_register_text(int id, std::initializer_list<std::string_view> values);
