// Czech letters to plain ASCII, before the values are checked and reach the certificate engine.
#pragma once

#include <cstddef>
#include <string>

// Replaces each of the 30 accented letters of the Czech alphabet (Windows-1250 bytes) by the
// same letter without its diacritic, in place, one byte for one byte. Every other byte stays, so
// that the field check can refuse letters of other languages.
void strip_czech_diacritics(std::string& value);

// The same on a byte buffer, for callers that hold their text in their own string class.
void strip_czech_diacritics(char* bytes, std::size_t bytes_len);
