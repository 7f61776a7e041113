#include "bench/openssl_heap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

namespace {

// Each block carries its size in front, kept at the alignment malloc gives.
constexpr std::size_t HEADER_SIZE = alignof(std::max_align_t);

std::size_t in_use = 0;
std::size_t peak = 0;

unsigned char* header_of(void* block) { return static_cast<unsigned char*>(block) - HEADER_SIZE; }

std::size_t size_of(void* block) {
  std::size_t size = 0;
  std::memcpy(&size, header_of(block), sizeof size);
  return size;
}

void* counted_malloc(std::size_t size, const char* /*file*/, int /*line*/) {
  auto* raw = static_cast<unsigned char*>(std::malloc(HEADER_SIZE + size));
  if (raw == nullptr) {
    return nullptr;
  }
  std::memcpy(raw, &size, sizeof size);
  in_use += size;
  peak = std::max(peak, in_use);
  return raw + HEADER_SIZE;
}

void counted_free(void* block, const char* /*file*/, int /*line*/) {
  if (block == nullptr) {
    return;
  }
  in_use -= size_of(block);
  std::free(header_of(block));
}

// A fresh block and a copy, so that the peak sees old and new block alive at once.
void* counted_realloc(void* block, std::size_t size, const char* file, int line) {
  if (block == nullptr) {
    return counted_malloc(size, file, line);
  }
  void* moved = counted_malloc(size, file, line);
  if (moved != nullptr) {
    std::memcpy(moved, block, std::min(size, size_of(block)));
    counted_free(block, file, line);
  }
  return moved;
}

}  // namespace

bool start_counting_openssl_heap() {
  return CRYPTO_set_mem_functions(counted_malloc, counted_realloc, counted_free) == 1;
}

std::size_t openssl_heap_in_use() { return in_use; }

std::size_t openssl_heap_peak() { return peak; }

void reset_openssl_heap_peak() { peak = in_use; }
