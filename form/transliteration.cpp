#include "form/transliteration.h"

#include <cstring>

#include "platform/cp1250.h"

namespace {

// Parallel strings: position k of the first is replaced by position k of the second. No
// replacement occurs in the first string, so a second pass changes nothing.
constexpr std::size_t CZECH_LETTER_COUNT = 30;
constexpr auto ACCENTED_LETTERS = cp1250::from_utf8("áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ");
constexpr char PLAIN_LETTERS[] = "acdeeinorstuuyzACDEEINORSTUUYZ";
static_assert(ACCENTED_LETTERS.bytes[CZECH_LETTER_COUNT - 1] != '\0' &&
              ACCENTED_LETTERS.bytes[CZECH_LETTER_COUNT] == '\0');
static_assert(sizeof PLAIN_LETTERS - 1 == CZECH_LETTER_COUNT);

}  // namespace

void strip_czech_diacritics(char* bytes, std::size_t bytes_len) {
  const char* accented = ACCENTED_LETTERS.bytes;
  for (std::size_t i = 0; i < bytes_len; ++i) {
    // memchr, not strchr: a NUL byte must not match the terminator of the table.
    const void* found = std::memchr(accented, bytes[i], CZECH_LETTER_COUNT);
    if (found != nullptr) {
      bytes[i] = PLAIN_LETTERS[static_cast<const char*>(found) - accented];
    }
  }
}

void strip_czech_diacritics(std::string& value) {
  strip_czech_diacritics(value.data(), value.size());
}
