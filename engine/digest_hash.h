// The digests' hash, XXH3, whose streaming update runs on AVX2 where the
// processor has it: in a long run of one size every file is hashed whole, and
// the wider vectors hash half again as fast. The values are the same either way.
#pragma once

#include <cstddef>

#define XXH_INLINE_ALL
#include <xxhash.h>

void UpdateDigestHash(XXH3_state_t* state, const void* bytes, size_t length);
