#!/usr/bin/env bash
# Installs with apt-get the peers the benchmark runs beside pomiruka-scan, fd (fd-find), the parallel walker
# timed beside the walk alone, the Python that runs it and GNU time for the peak memory; does nothing when
# everything is there already.
set -euo pipefail

packages=(fdupes jdupes rmlint rdfind fd-find python3 time)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "bench/install: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
