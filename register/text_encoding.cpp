/*
 * Converts text between UTF-8, wide strings and Windows-1250, and makes subject texts and file
 * names fit to show. One strict UTF-8 decoder serves both shown_text, which turns malformed bytes
 * and disguising characters into '?', and wide_from_utf8, which turns malformed bytes into U+FFFD.
 * append_utf8 is the single encoder for the other direction, and wide text is read as UTF-16 with
 * its surrogates paired.
 */
#include "register/text_encoding.h"

#include <algorithm>

#include "platform/cp1250.h"

namespace {

// Encodes one code point in one to four bytes by its range; e.g. U+010C gives C4 8C.
void append_utf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next character of `text` from `at`, moving `at` past it; false for a byte that starts no
// well-formed character (overlong forms and surrogates included), which is skipped alone.
bool next_utf8_character(std::string_view text, std::size_t* at, char32_t* out_c) {
  // Leads C0 and C1 are rejected up front, since they could only start overlong two-byte forms; F5
  // and above could only encode values past U+10FFFF.
  const auto lead = static_cast<unsigned char>(text[*at]);
  std::size_t length = 0;
  char32_t c = 0;
  char32_t lowest = 0;
  if (lead < 0x80) {
    length = 1;
    c = lead;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    c = lead & 0x1F;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    c = lead & 0x0F;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    c = lead & 0x07;
    lowest = 0x10000;
  }
  // A sequence cut off by the end of the text is malformed, and only its lead byte is consumed, so
  // the bytes after it are decoded again on their own.
  if (length == 0 || *at + length > text.size()) {
    ++*at;
    return false;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[*at + i]);
    // On a bad continuation byte only the lead is skipped, so the byte that broke the sequence is
    // tried again as a possible lead.
    if ((next & 0xC0) != 0x80) {
      ++*at;
      return false;
    }
    c = (c << 6) | (next & 0x3F);
  }
  // E.g. E0 80 80 decodes to 0, below the lowest value 0x800, and is rejected as overlong; ED A0
  // 80 gives 0xD800, a surrogate, and is rejected too.
  if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
    ++*at;
    return false;
  }
  *at += length;
  *out_c = c;
  return true;
}

}  // namespace

// Covers the C0 and C1 controls, plus the bidirectional marks, embeddings, overrides and isolates,
// which can reorder shown text or hide part of it.
bool is_disguising_character(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string shown_text(std::string_view utf8) {
  // Most texts are printable ASCII, shown as they are.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    return std::string(utf8);
  }
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t start = at;
    char32_t c = 0;
    if (!next_utf8_character(utf8, &at, &c) || is_disguising_character(c)) {
      out += '?';
    } else {
      // Accepted characters are copied as their original bytes, not encoded again.
      out.append(utf8, start, at - start);
    }
  }
  return out;
}

std::wstring wide_from_utf8(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    // The decoder writes `c` only on success, so each malformed byte leaves U+FFFD here and
    // becomes one replacement character.
    char32_t c = 0xFFFD;
    next_utf8_character(utf8, &at, &c);
    // Where wchar_t is 16 bits, a code point above U+FFFF becomes a surrogate pair; e.g. U+1F600
    // gives D83D DE00.
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

std::string shown_file_name(std::wstring_view name) { return shown_text(utf8_from_wide(name)); }

std::string utf8_from_cp1250(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Each byte maps to exactly one code point, so this conversion cannot fail or drop bytes.
    append_utf8(&out, cp1250::to_unicode(static_cast<unsigned char>(c)));
  }
  return out;
}

// Windows keeps UTF-16: a surrogate pair is one character.
std::string utf8_from_wide(std::wstring_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<char32_t>(text[i]);
    // A high surrogate pairs only with a low one right after it; e.g. D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      const auto low = static_cast<char32_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A lone half, high or low, would encode to invalid UTF-8, so it is written as U+FFFD.
    if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // half a pair
    }
    append_utf8(&out, c);
  }
  return out;
}
