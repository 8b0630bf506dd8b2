#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: natively,
# natively under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
for preset in native sanitize windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

ctest --preset native -j "$jobs"
ctest --preset sanitize -j "$jobs"
scripts/with-wine.sh ctest --preset windows -j "$jobs"
