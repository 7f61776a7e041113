// The error record of a failed issuance: a short message for the message box and a details text
// for the error report. Both buffers belong to the caller; only set_gen_error fills them.
#pragma once

#include <cstddef>

constexpr std::size_t GEN_ERROR_MESSAGE_SIZE = 512;
constexpr std::size_t GEN_ERROR_DETAILS_SIZE = 8192;

struct gen_error {
  char* message;  // GEN_ERROR_MESSAGE_SIZE bytes
  char* details;  // GEN_ERROR_DETAILS_SIZE bytes
};

// The two details with a meaning of their own; any other detail is a text of its own (an errno
// text or a fixed Czech one).
// The reason of the newest queued OpenSSL error.
constexpr const char* GEN_ERROR_OPENSSL_REASON = nullptr;
// No detail: the message is the step alone.
constexpr const char GEN_ERROR_NO_DETAIL[] = "";

// Records a failed step with `detail` (see above). Drains the thread's OpenSSL error queue into
// the details.
void set_gen_error(gen_error* record, const char* step, const char* detail);

// Appends `length` bytes to the details, cut at the buffer's last byte.
void gen_error_append(gen_error* record, const char* data, std::size_t length);

// ERR_print_errors_cb callback: appends one queue line; always asks for the next one.
int gen_error_queue_line(const char* line, std::size_t length, void* record);
