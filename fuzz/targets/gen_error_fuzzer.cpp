// set_gen_error with an arbitrary step, detail and OpenSSL error queue, into buffers that held
// arbitrary bytes: the message is exactly the step and detail cut at 511 characters, the details
// stay within 8191 characters, both are terminated, and the queue is empty afterwards.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <string>

#include <openssl/crypto.h>
#include <openssl/err.h>

#include "diag/gen_error.h"
#include "fuzz/support/issuance_harness.h"
#include "platform/cp1250.h"

namespace {

constexpr std::size_t MAX_TEXT_LEN = 12000;  // past both buffers
constexpr int MAX_QUEUED_ERRORS = 40;        // past the library's queue of 16

enum class detail_kind { none, empty, text, kMaxValue = text };

void queue_arbitrary_errors(FuzzedDataProvider* input) {
  const int count = input->ConsumeIntegralInRange(0, MAX_QUEUED_ERRORS);
  for (int i = 0; i < count; ++i) {
    const int lib = input->ConsumeIntegral<int>();
    const int reason = input->ConsumeIntegral<int>();
    const int line = input->ConsumeIntegral<int>();
    const std::string file = input->ConsumeRandomLengthString(MAX_TEXT_LEN);
    const std::string function = input->ConsumeRandomLengthString(MAX_TEXT_LEN);
    const bool with_data = input->ConsumeBool();
    const std::string data = input->ConsumeRandomLengthString(MAX_TEXT_LEN);
    ERR_new();
    ERR_set_debug(file.c_str(), line, function.c_str());
    if (with_data) {
      ERR_set_error(lib, reason, "%s", data.c_str());
    } else {
      ERR_set_error(lib, reason, nullptr);
    }
  }
}

// What the message must read: "step (detail)", or the step alone, cut at 511 characters.
std::string expected_message(const char* step, const char* detail) {
  std::string message = step;
  if (detail != nullptr && detail[0] != '\0') {
    message = message + " (" + detail + ")";
  }
  return message.substr(0, GEN_ERROR_MESSAGE_SIZE - 1);
}

void check_record(const gen_error& record, const char* step, const char* detail) {
  if (std::memchr(record.message, '\0', GEN_ERROR_MESSAGE_SIZE) == nullptr ||
      std::memchr(record.details, '\0', GEN_ERROR_DETAILS_SIZE) == nullptr) {
    fuzz_violation("an error text is not terminated within its buffer");
  }
  if (record.message != expected_message(step, detail)) {
    fuzz_violation("message differs from the step and detail");
  }
  const char* time_label = CP1250("Čas: ");
  if (std::strncmp(record.details, time_label, std::strlen(time_label)) != 0) {
    fuzz_violation("details do not start with the time line");
  }
  if (ERR_peek_error() != 0) {
    fuzz_violation("the OpenSSL error queue was not drained");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool started =
      OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_LOAD_CONFIG,
                          nullptr) == 1;
  if (!started) {
    fuzz_violation("OpenSSL did not start");
  }
  FuzzedDataProvider input(data, size);
  ERR_clear_error();

  // Exactly the caller's sizes on the heap, so ASan reports the first byte written past them.
  const std::unique_ptr<char[]> message(new char[GEN_ERROR_MESSAGE_SIZE]);
  const std::unique_ptr<char[]> details(new char[GEN_ERROR_DETAILS_SIZE]);
  const auto stale = static_cast<int>(input.ConsumeIntegral<uint8_t>() | 1);
  std::memset(message.get(), stale, GEN_ERROR_MESSAGE_SIZE);
  std::memset(details.get(), stale, GEN_ERROR_DETAILS_SIZE);
  gen_error record{message.get(), details.get()};

  // A second call on the same record must replace the first completely.
  const int calls = input.ConsumeIntegralInRange(1, 2);
  for (int call = 0; call < calls; ++call) {
    const std::string step = input.ConsumeRandomLengthString(MAX_TEXT_LEN);
    const auto kind = input.ConsumeEnum<detail_kind>();
    const std::string detail_text = input.ConsumeRandomLengthString(MAX_TEXT_LEN);
    queue_arbitrary_errors(&input);

    const unsigned long newest = ERR_peek_last_error();
    const char* reason = newest != 0 ? ERR_reason_error_string(newest) : nullptr;
    const char* detail = kind == detail_kind::none    ? nullptr
                         : kind == detail_kind::empty ? ""
                                                      : detail_text.c_str();
    set_gen_error(&record, step.c_str(), detail);
    check_record(record, step.c_str(), detail != nullptr ? detail : reason);
  }
  return 0;
}
