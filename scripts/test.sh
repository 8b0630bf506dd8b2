#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: natively,
# natively under AddressSanitizer and UndefinedBehaviorSanitizer, natively
# under ThreadSanitizer, the Windows build under Wine, and then the downloads
# and a plain build (packaging checks).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
for preset in native sanitize thread windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

ctest --preset native -j "$jobs"
ctest --preset sanitize -j "$jobs"
# gcc 12's ThreadSanitizer expects program and libraries where a kernel that
# randomises mapping addresses by at most 28 bits puts them; kernels that
# randomise more (vm.mmap_rnd_bits up to 32) make it abort at start with
# "unexpected memory mapping". Without randomisation (setarch -R, inherited by
# every test program and the pomiruka-scan they start) the layout always fits.
# Where a container refuses that, the tests run as they are.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
fi
"${no_aslr[@]}" ctest --preset thread -j "$jobs"
# A test program Wine fails to start is started again by the build's emulator
# (scripts/wine-run.sh), a child process Wine loses in its loader by
# tests/support/process_start; no test that ran is ever run again.
scripts/with-wine.sh ctest --preset windows -j "$jobs"
scripts/with-wine.sh bash tests/package/package_test.sh
