/*
 * Hashes bytes into a caller's XXH3 state through a function pointer chosen once from what the
 * processor supports.
 */
#include "engine/digest_hash.h"

#if POMIRUKA_AVX2_HASH
// engine/digest_hash_avx2.cpp, built for AVX2.
void UpdateDigestHashAvx2(XXH3_state_t* state, const void* bytes, size_t length);
#endif

namespace {

typedef void (*HashUpdate)(XXH3_state_t* state, const void* bytes, size_t length);

// Built for the processors the program is built for.
void UpdateDigestHashPlain(XXH3_state_t* state, const void* bytes, size_t length) {
  XXH3_64bits_update(state, bytes, length);
}

HashUpdate ChosenUpdate() {
#if POMIRUKA_AVX2_HASH
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return UpdateDigestHashAvx2;
#endif
  return UpdateDigestHashPlain;
}

}  // namespace

void UpdateDigestHash(XXH3_state_t* state, const void* bytes, size_t length) {
  // Set on the first call; the language makes digest threads arriving together wait for that one
  // choice, so no lock is needed.
  static const HashUpdate update = ChosenUpdate();
  update(state, bytes, length);
}
