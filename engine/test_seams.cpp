/*
 * Keeps the seam's key pair in one global that the setter overwrites and the engine reads back.
 */
#include "engine/test_seams.h"

#include "engine/seams_internal.h"

namespace {
EVP_PKEY* g_key_pair = nullptr;
}  // namespace

void engine_set_key_pair(EVP_PKEY* key_pair) { g_key_pair = key_pair; }

EVP_PKEY* engine_test_key_pair() { return g_key_pair; }
