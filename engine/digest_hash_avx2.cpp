// Built with AVX2 and called only where the processor has it. Nothing else may
// be compiled here: an inline function of another header built for AVX2 could
// be the copy the linker keeps for every caller.
#include "engine/digest_hash.h"

void UpdateDigestHashAvx2(XXH3_state_t* state, const void* bytes, size_t length) {
  XXH3_64bits_update(state, bytes, length);
}
