// How the engine consults its test seam.
#pragma once

#include "engine/test_seams.h"

// The key pair a test set, or null when keys are generated.
EVP_PKEY* engine_test_key_pair();
