#include "engine/digest_hash.h"

// engine/digest_hash_avx2.cpp, built for AVX2.
void UpdateDigestHashAvx2(XXH3_state_t* state, const void* bytes, size_t length);

namespace {

typedef void (*HashUpdate)(XXH3_state_t* state, const void* bytes, size_t length);

void UpdateDigestHashSse2(XXH3_state_t* state, const void* bytes, size_t length) {
  XXH3_64bits_update(state, bytes, length);
}

HashUpdate ChosenUpdate() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? UpdateDigestHashAvx2 : UpdateDigestHashSse2;
}

}  // namespace

void UpdateDigestHash(XXH3_state_t* state, const void* bytes, size_t length) {
  static const HashUpdate update = ChosenUpdate();
  update(state, bytes, length);
}
