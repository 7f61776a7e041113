// The texts the register hands on: product texts are Windows-1250 (CP1250 literals, gen_error),
// data and everything written out is UTF-8.
#pragma once

#include <string>
#include <string_view>

std::string utf8_from_cp1250(std::string_view text);

// A file name or path as UTF-8.
std::string utf8_from_wide(std::wstring_view text);
