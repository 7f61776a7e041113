// The Windows ANSI code page of a Czech system, Windows-1250. Form values, step texts and
// messages are bytes in this code page; sources are UTF-8, so the texts are converted here at
// compile time and a letter outside the code page fails the build.
#pragma once

#include <cstddef>

namespace cp1250 {

// Unicode code point of each byte 0x80..0xFF; undefined bytes map to themselves, as Windows does.
constexpr char32_t kUpperHalf[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// The code point of one Windows-1250 byte.
constexpr char32_t to_unicode(unsigned char byte) {
  return byte < 0x80 ? byte : kUpperHalf[byte - 0x80];
}

// The Windows-1250 byte of a code point, or -1 when the code page has none.
constexpr int from_unicode(char32_t code_point) {
  if (code_point < 0x80) {
    return static_cast<int>(code_point);
  }
  for (int i = 0; i < 128; ++i) {
    if (kUpperHalf[i] == code_point) {
      return 0x80 + i;
    }
  }
  return -1;
}

template <std::size_t N>
struct text {
  char bytes[N];
};

// Converts a UTF-8 literal to Windows-1250; the result is never longer than the input.
template <std::size_t N>
constexpr text<N> from_utf8(const char (&utf8)[N]) {
  text<N> out{};
  std::size_t in = 0;
  std::size_t written = 0;
  while (in < N && utf8[in] != '\0') {
    const auto lead = static_cast<unsigned char>(utf8[in]);
    char32_t code_point = lead;
    std::size_t continuation = 0;
    if (lead >= 0xF0) {
      code_point = lead & 0x07u;
      continuation = 3;
    } else if (lead >= 0xE0) {
      code_point = lead & 0x0Fu;
      continuation = 2;
    } else if (lead >= 0xC0) {
      code_point = lead & 0x1Fu;
      continuation = 1;
    }
    for (std::size_t k = 1; k <= continuation; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[in + k]) & 0x3Fu);
    }
    in += continuation + 1;
    const int byte = from_unicode(code_point);
    if (byte < 0) {
      throw "text holds a character outside Windows-1250";
    }
    out.bytes[written++] = static_cast<char>(byte);
  }
  return out;
}

}  // namespace cp1250

// A UTF-8 literal as a static Windows-1250 string, converted while compiling.
#define CP1250(utf8_literal)                                           \
  ([]() -> const char* {                                               \
    static constexpr auto converted = cp1250::from_utf8(utf8_literal); \
    return converted.bytes;                                            \
  }())
