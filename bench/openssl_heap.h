// Counts the bytes that OpenSSL holds on its heap, through its replaceable allocator.
#pragma once

#include <cstddef>

// Must run before OpenSSL allocates anything. False when the library refused.
bool start_counting_openssl_heap();

std::size_t openssl_heap_in_use();

// The highest use since start_counting_openssl_heap or the last reset.
std::size_t openssl_heap_peak();
void reset_openssl_heap_peak();
