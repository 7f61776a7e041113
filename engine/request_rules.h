// The rules every request value must meet before the engine builds anything from it. The form
// checks the same rules before it hands the values over, so this is the one place they live.
#pragma once

#include <cstdint>
#include <cstring>

// The output files are named "Txlane" + company + IČO.
constexpr char OUTPUT_BASE_NAME_PREFIX[] = "Txlane";

// The subject's organisation entry joins company and IČO with this text between them.
constexpr char COMPANY_ICO_SEPARATOR[] = ", ICO: ";

// The longest subject entries the certificate takes (the library refuses longer ones): common
// name, organisation and organisational unit; locality; e-mail address.
constexpr int32_t SUBJECT_ENTRY_LIMIT = 64;
constexpr int32_t ADDRESS_LIMIT = 128;
constexpr int32_t EMAIL_LIMIT = 128;

// Windows refuses these in file names, and the output file is named after company and IČO.
constexpr char FILE_NAME_FORBIDDEN[] = "\\/:*?\"<>|";

// The first byte of 0x80 or above, or null: every value reaches the engine as 7-bit ASCII.
inline const char* find_non_ascii(const char* text) {
  for (; *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) >= 0x80) {
      return text;
    }
  }
  return nullptr;
}

// The first of the characters that a file name may not hold, or null.
inline const char* find_file_name_forbidden(const char* text) {
  const std::size_t position = std::strcspn(text, FILE_NAME_FORBIDDEN);
  return text[position] != '\0' ? text + position : nullptr;
}

// The first control character (0x01 to 0x1F), or null: Windows refuses them in file names too.
inline const char* find_control_character(const char* text) {
  for (; *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) < 0x20) {
      return text;
    }
  }
  return nullptr;
}
