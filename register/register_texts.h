// The register's operator texts by id (register/register_text_ids.h), from the one table
// register/register_texts.inc that QuillonRegister.exe's resource script uses as well: the
// command line prints them as UTF-8, the library's messages are Windows-1250 like every text of
// the engine. Placeholders are filled with fill_text (form/string_table.h).
#pragma once

#include "register/register_text_ids.h"

// The text of `id` as UTF-8; empty when the table has no such id.
const char* register_text_utf8(int id);

// The text of `id` in Windows-1250, converted while compiling; empty when the table has no such
// id.
const char* register_text_cp1250(int id);
