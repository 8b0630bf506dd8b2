#!/usr/bin/env bash
# The downloads as their users meet them: scripts/package.sh makes them; the
# zip unpacks, its pomiruka.exe opens its main window under Wine and its
# pomiruka-scan.exe lists the duplicates of a small tree; the Debian package
# installs into a scratch root and its pomiruka-scan runs there. And a plain
# Release build at -O3, with g++ and with clang++, builds the whole tree with
# no warning made an error.
#
# Runs inside scripts/with-wine.sh, once the windows preset is built (its
# window_driver.exe watches the window):
#
#   scripts/with-wine.sh bash tests/package/package_test.sh
set -uo pipefail
cd "$(dirname "$0")/../.."
source_dir=$(pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pomiruka-package-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
driver=$source_dir/build/windows/tests/window_driver.exe
version=

# Two groups and a file without a copy, Japanese names among them.
make_tree() (
  set -e
  mkdir -p "$1/sub"
  printf 'same' >"$1/a.txt"
  printf 'same' >"$1/b.txt"
  printf 'diff' >"$1/c.txt"
  printf 'same' >"$1/sub/d.txt"
  printf '写真です' >"$1/写真.jpg"
  printf '写真です' >"$1/sub/写真のコピー.jpg"
)

# The list pomiruka-scan prints for that tree, its paths under prefix with
# separator sep.
expected_list() {
  local prefix=$1 sep=$2
  printf '%s\n' "$prefix${sep}a.txt" "$prefix${sep}b.txt" "$prefix${sep}sub${sep}d.txt" \
    "$separator" "$prefix${sep}写真.jpg" "$prefix${sep}sub${sep}写真のコピー.jpg"
}

separator=----------------------------------------

# The list with the paths of each group sorted: within a group the files stand
# in walk order, which on Linux is the order of the folder on disk.
sorted_groups() {
  local line group=()
  while IFS= read -r line; do
    if [ "$line" = "$separator" ]; then
      printf '%s\n' "${group[@]}" | LC_ALL=C sort
      echo "$separator"
      group=()
    else
      group+=("$line")
    fi
  done
  [ ${#group[@]} -eq 0 ] || printf '%s\n' "${group[@]}" | LC_ALL=C sort
}

# expect_scan SHOWN SEP COMMAND...: runs COMMAND, a pomiruka-scan of the tree,
# and compares its list (paths under SHOWN, joined by SEP) and its outcome.
expect_scan() {
  local shown=$1 sep=$2
  shift 2
  "$@" >"$scratch/out" 2>"$scratch/err" || { echo "exit status $?"; cat "$scratch/err"; return 1; }
  expected_list "$shown" "$sep" | sorted_groups >"$scratch/expected"
  diff "$scratch/expected" <(sorted_groups <"$scratch/out") || return 1
  [ "$(cat "$scratch/err")" = "完了しました。" ] || { echo "standard error: $(cat "$scratch/err")"; return 1; }
}

# same WHAT EXPECTED ACTUAL
same() {
  [ "$2" = "$3" ] || { echo "$1: expected '$2', got '$3'"; return 1; }
}

zip_file() { echo "dist/pomiruka-$version-windows-x64.zip"; }
deb_file() { echo "dist/pomiruka-scan_${version}_amd64.deb"; }

packages_are_made() (
  set -e
  scripts/package.sh >"$scratch/made"
  cat "$scratch/made"
  version=$(build/release/cli/pomiruka-scan --version)
  version=${version#pomiruka-scan }
  printf '%s\n' "dist/pomiruka-$version-windows-x64.zip" "dist/pomiruka-scan_${version}_amd64.deb" >"$scratch/expected"
  diff "$scratch/expected" <(tail -n 2 "$scratch/made")
  test -s "dist/pomiruka-$version-windows-x64.zip"
  test -s "dist/pomiruka-scan_${version}_amd64.deb"
)

zip_holds_the_programs_guide_pictures_and_licence() (
  set -e
  folder=pomiruka-$version
  unzip -Z1 "$(zip_file)" | sort >"$scratch/names"
  {
    printf '%s\n' "$folder/" "$folder/LICENSE.txt" "$folder/README.ja.txt" "$folder/pomiruka-scan.exe" \
      "$folder/pomiruka.exe" "$folder/docs/" "$folder/docs/images/"
    # Every picture the guide shows.
    grep -o '(docs/images/[^)]*\.png)' README.ja.md | tr -d '()' | sed "s|^|$folder/|"
  } | sort -u >"$scratch/expected"
  diff "$scratch/expected" "$scratch/names"
  unzip -q -o "$(zip_file)" -d "$scratch/unpacked"
  for text in README.ja.txt:README.ja.md LICENSE.txt:LICENSE; do
    unpacked=$scratch/unpacked/$folder/${text%%:*}
    [ "$(head -c 3 "$unpacked" | od -An -tx1 | tr -d ' ')" = efbbbf ] || { echo "$unpacked: no byte order mark"; exit 1; }
    # Every line ends in CR LF, and without the CRs it is the source text.
    ! tail -c +4 "$unpacked" | grep -q -v $'\r$' || { echo "$unpacked: a line without CR LF"; exit 1; }
    tail -c +4 "$unpacked" | tr -d '\r' | cmp - "${text#*:}"
  done
)

zip_program_opens_its_main_window() (
  set -e
  cd "$scratch/unpacked/pomiruka-$version"
  wine ./pomiruka.exe &
  program=$!
  if ! wine "$driver" wait P001_000 60; then
    kill "$program" 2>/dev/null || true
    exit 1
  fi
  wine "$driver" close P001_000 30
  wait "$program"
)

zip_scan_lists_the_duplicates() (
  set -e
  make_tree "$scratch/tree"
  cd "$scratch/unpacked/pomiruka-$version"
  expect_scan "$(winepath -w "$scratch/tree")" '\' wine ./pomiruka-scan.exe "$(winepath -w "$scratch/tree")"
)

deb_says_what_it_is() (
  set -e
  deb=$(deb_file)
  field() { dpkg-deb -f "$deb" "$1"; }
  same Package pomiruka-scan "$(field Package)"
  same Version "$version" "$(field Version)"
  same Architecture "$(dpkg --print-architecture)" "$(field Architecture)"
  same Section utils "$(field Section)"
  field Depends | grep -q 'libc6 (>=' || { echo "Depends without libc6: $(field Depends)"; exit 1; }
  field Maintainer | grep -q '^[^<]\+ <[^@]\+@[^>]\+>$' || { echo "Maintainer: $(field Maintainer)"; exit 1; }
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$scratch/files"
  printf '%s\n' ./usr/bin/pomiruka-scan ./usr/share/doc/pomiruka-scan/copyright \
    ./usr/share/man/man1/pomiruka-scan.1.gz | sort >"$scratch/expected"
  diff "$scratch/expected" "$scratch/files"
)

deb_installs_into_a_scratch_root_and_runs() (
  set -e
  root=$scratch/root
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status"
  # The scratch root has no libc6 for Depends to find; this machine's is used.
  dpkg --root="$root" --log=/dev/null --force-depends -i "$(deb_file)"
  same Status 'install ok installed' "$(dpkg-query --root="$root" -W -f='${Status}' pomiruka-scan)"
  same 'pomiruka-scan --version' "pomiruka-scan $version" "$("$root/usr/bin/pomiruka-scan" --version)"
  # The man page reads without a single complaint.
  [ -z "$(zcat "$root/usr/share/man/man1/pomiruka-scan.1.gz" | LC_ALL=C.UTF-8 groff -k -man -ww -z -Tutf8 2>&1)" ]
  make_tree "$scratch/native-tree"
  # In the Japanese locale the Wine runs have, whatever the caller's: its outcome line in Japanese.
  expect_scan "$scratch/native-tree" / env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=ja_JP.UTF-8 \
    "$root/usr/bin/pomiruka-scan" "$scratch/native-tree"
)

# A first build as a packager makes it: no preset, Release at -O3.
plain_release_build() (
  set -e
  build=$scratch/plain-$1
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-O3 -DCMAKE_CXX_COMPILER="$1"
  ! grep -q -e -Werror "$build/compile_commands.json" || { echo "-Werror in a plain build"; exit 1; }
  cmake --build "$build" -j "$(nproc)"
)

passed=0
failed=0
# check NAME [ARG...]: runs the check NAME, showing its output when it fails.
check() {
  "$@" >"$scratch/log" 2>&1
  local status=$?
  if [ $status -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok      $*"
  else
    failed=$((failed + 1))
    echo "FAILED  $*"
    sed 's/^/        /' "$scratch/log"
  fi
}

# Each check is called as a command of its own, never as a condition: a
# condition would switch off the set -e the checks rely on.
check packages_are_made
if [ $failed -eq 0 ]; then
  version=$(build/release/cli/pomiruka-scan --version)
  version=${version#pomiruka-scan }
  check zip_holds_the_programs_guide_pictures_and_licence
  [ -d "$scratch/unpacked" ] && check zip_program_opens_its_main_window
  [ -d "$scratch/unpacked" ] && check zip_scan_lists_the_duplicates
  check deb_says_what_it_is
  check deb_installs_into_a_scratch_root_and_runs
fi
check plain_release_build g++
check plain_release_build clang++

echo "packaging: $passed passed, $failed failed"
[ $failed -eq 0 ]
