#include "engine/file_reading.h"

#include <cerrno>
#include <cstdio>

#include <openssl/crypto.h>

#include "platform/owned_file.h"
#include "platform/platform.h"

unsigned char* read_regular_file(const wchar_t* path, long limit, std::size_t* out_len,
                                 file_read_failure* out_failure) {
  owned_file file(platform_open_regular_file(path));
  if (!file) {
    // EINVAL: a FIFO, device or folder, which would block the read or never end.
    *out_failure = errno == EINVAL ? file_read_failure::not_regular_or_too_large
                                   : file_read_failure::not_opened;
    return nullptr;
  }
  // Straight into our buffer: a stream buffer would go back to the heap with the bytes in it.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  const long size = std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : -1;
  if (size < 0 || size > limit || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    errno = EFBIG;
    *out_failure = file_read_failure::not_regular_or_too_large;
    return nullptr;
  }
  const auto len = static_cast<std::size_t>(size);
  auto* contents = static_cast<unsigned char*>(OPENSSL_malloc(len > 0 ? len : 1));
  if (contents == nullptr || std::fread(contents, 1, len, file.get()) != len) {
    OPENSSL_clear_free(contents, len);
    *out_failure = file_read_failure::read_error;
    return nullptr;
  }
  *out_failure = file_read_failure::none;
  *out_len = len;
  return contents;
}
