// The texts the register hands on: product texts are Windows-1250 (CP1250 literals, gen_error),
// data and everything written out is UTF-8.
#pragma once

#include <string>
#include <string_view>

std::string utf8_from_cp1250(std::string_view text);

// A file name or path as UTF-8.
std::string utf8_from_wide(std::wstring_view text);

// UTF-8 as wide text (UTF-16 on Windows), to compare as file names compare; a byte that starts no
// character becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view utf8);

// Whether a character may rewrite what the reader sees rather than show as itself: the C0 and C1
// controls, DEL, and the bidirectional controls that reorder the text around them.
bool is_disguising_character(char32_t c);

// UTF-8 text as the register shows or writes it: every disguising character, and every byte that
// is not part of a UTF-8 character, becomes '?'.
std::string shown_text(std::string_view utf8);

// A file name or path as shown_text shows it.
std::string shown_file_name(std::wstring_view name);
