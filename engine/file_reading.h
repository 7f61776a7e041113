// Reading a whole file once into a buffer of its own size, for the engine and the register alike:
// the CA files, cakey.pass, a predecessor's files and the CRLs. The buffer comes from the OpenSSL
// heap so that one holding a secret is wiped as it is freed. The register's many small files,
// read one after another into one buffer of the caller's, go through platform_read_regular_file
// (platform/platform.h) instead, which sizes nothing and allocates nothing.
#pragma once

#include <cstddef>

// Why read_regular_file gave nothing.
enum class file_read_failure { none, not_opened, not_regular_or_too_large, read_error };

// Reads a whole regular file (nothing else is opened, so nothing blocks) of at most `limit`
// bytes into a heap buffer (at least 1 byte) that the caller releases with OPENSSL_free, or
// OPENSSL_clear_free when it holds a secret.
// Null with `out_failure` set, and errno from the open when it was not opened (EINVAL for anything
// but a regular file), EFBIG when it was larger than `limit`.
unsigned char* read_regular_file(const wchar_t* path, long limit, std::size_t* out_len,
                                 file_read_failure* out_failure);
