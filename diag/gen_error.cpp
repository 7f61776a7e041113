/*
 * Fills a caller-owned gen_error after a failed step: a one-line message made of the step and its
 * detail, and a details text that holds the time, the step, the message, the library version and
 * the drained OpenSSL error queue. set_gen_error formats each part into a scratch buffer and
 * passes it to gen_error_append, which keeps the details NUL-terminated and stops at the buffer's
 * last byte. gen_error_queue_line feeds the queue's lines to the same append. The queue is peeked
 * first, so a null detail can take the newest reason, and it is cleared at the end.
 */
#include "diag/gen_error.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <openssl/crypto.h>
#include <openssl/err.h>

#include "diag/trace.h"
#include "platform/cp1250.h"
#include "platform/platform.h"

namespace {

// Line 1 and the block of lines 2-5 are each formatted here and cut before being appended.
constexpr std::size_t GEN_ERROR_SCRATCH_SIZE = 512;

void append_text(gen_error* record, const char* text) {
  gen_error_append(record, text, std::strlen(text));
}

}  // namespace

void gen_error_append(gen_error* record, const char* data, std::size_t length) {
  // The end of the text is found with strlen on every call, so details must already be
  // NUL-terminated; set_gen_error empties it before the first append.
  const std::size_t used = std::strlen(record->details);
  const std::size_t room_end = GEN_ERROR_DETAILS_SIZE - 1;
  if (used >= room_end) {
    return;
  }
  // Copies at most the room left before the last byte. With 8190 bytes used and 10 offered, the
  // room is 8191 - 8190 = 1, so one byte goes in and the terminator lands on byte 8191.
  const std::size_t copied = length < room_end - used ? length : room_end - used;
  std::memcpy(record->details + used, data, copied);
  record->details[used + copied] = '\0';
}

int gen_error_queue_line(const char* line, std::size_t length, void* record) {
  gen_error_append(static_cast<gen_error*>(record), line, length);
  return 1;
}

void set_gen_error(gen_error* record, const char* step, const char* detail) {
  // Only peeked, not popped, so the queue is still whole when it is printed into the details
  // below.
  const unsigned long newest = ERR_peek_last_error();
  const char* reason = newest != 0 ? ERR_reason_error_string(newest) : nullptr;

  const int64_t now = platform_time64();
  std::tm local{};
  const bool have_local_time = platform_localtime64(now, &local);

  if (detail == nullptr) {
    detail = reason;
  }
  if (detail != nullptr && detail[0] != '\0') {
    std::snprintf(record->message, GEN_ERROR_MESSAGE_SIZE, "%s (%s)", step, detail);
  } else {
    std::snprintf(record->message, GEN_ERROR_MESSAGE_SIZE, "%s", step);
  }

  // Emptied here because every append that follows measures from the current terminator.
  record->details[0] = '\0';
  char scratch[GEN_ERROR_SCRATCH_SIZE];
  const char* time_label = CP1250("Čas: ");
  if (have_local_time) {
    std::snprintf(scratch, sizeof scratch, "%s%04d-%02d-%02d %02d:%02d:%02d\r\n", time_label,
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
  } else {
    std::snprintf(scratch, sizeof scratch, "%s%" PRId64 "\r\n", time_label, now);
  }
  append_text(record, scratch);

  std::snprintf(scratch, sizeof scratch,
                "Krok: %s\r\nChyba: %s\r\nOpenSSL: %s\r\nFronta chyb OpenSSL:\r\n", step,
                record->message, OpenSSL_version(OPENSSL_VERSION));
  append_text(record, scratch);

  ERR_print_errors_cb(gen_error_queue_line, record);
  // The library stops printing at an entry whose code is 0, whatever the callback returns; what
  // is left behind it must not reach the next record.
  ERR_clear_error();
  trace("generate - chyba: %s", record->message);
}
