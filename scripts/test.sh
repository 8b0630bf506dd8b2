#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: natively,
# natively under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows
# build under Wine, and then the downloads and a plain build (packaging checks).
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
# On a loaded machine Wine now and then fails to start a test program at all
# (no output, a hundredth of a second); such a test is run once more. A test
# that fails for a reason of its own fails every time.
scripts/with-wine.sh ctest --preset windows -j "$jobs" --repeat until-pass:2
scripts/with-wine.sh bash tests/package/package_test.sh
