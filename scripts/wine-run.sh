#!/usr/bin/env bash
# The cross build's emulator: runs one Windows test program under Wine, as
# ctest asks. On a loaded machine Wine now and then fails to start a program
# at all: it ends at once, with no output, before the program's main ran.
# Every test program's main (tests/support/test_main.cpp) first makes the file
# POMIRUKA_STARTED_MARK names; a program that ended without it never started,
# and is started again, three times at most. One that started is never run
# again: its status, pass or fail, is the test's.
set -u

mark=$(mktemp "${TMPDIR:-/tmp}/pomiruka-started.XXXXXX")
rm -f "$mark"
trap 'rm -f "$mark"' EXIT
# Wine's drive Z: is the root of the file system.
export POMIRUKA_STARTED_MARK="Z:${mark//\//\\}"

for attempt in 1 2 3; do
  wine "$@"
  status=$?
  if [ -e "$mark" ] || [ "$attempt" -eq 3 ]; then exit "$status"; fi
  echo "wine-run: $1 ended with status $status before it started; starting it again" >&2
done
