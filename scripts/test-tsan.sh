#!/usr/bin/env bash
# The host tests under ThreadSanitizer, all in one process as a developer runs them: a race, a
# test that leaves the environment changed for the next, a thread that outlives what it writes
# into, or a file left in the tests' temporary folder fails the run. Only the tests' target is
# built, in a folder of its own that ninja keeps up to date (the first build takes minutes, later
# ones only what changed). Needs the built user interface, which the host embeds
# (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
flags=-fsanitize=thread
# -O1 and line tables only: a race report names functions, files and lines all the same, and the
# build takes under half the processor time of -O2 with full debug information.
optimised="-O1 -g1 -DNDEBUG"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimised" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimised" >/dev/null
ninja -C build-tsan host_tests
source scripts/nothing-left.sh
source scripts/skip-reasons.sh
# The tests keep their files where the host stage's do, in the build folder: a folder made by
# mktemp -d is its owner's alone, and the tests that run the lane as another user need to reach
# theirs.
tmp="$PWD/build-tsan/tests/tmp"
rm -rf "$tmp" && mkdir -p "$tmp"
output=$(mktemp)
trap 'rm -f "$output"' EXIT
# The host's log lines go to standard error as well; they are shown only when the run fails.
if ! TMPDIR="$tmp" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  build-tsan/tests/host_tests >"$output" 2>&1; then
  cat "$output"
  echo "host tests under ThreadSanitizer: FAILED" >&2
  exit 1
fi
grep -E '^\[(==========|  PASSED  |  SKIPPED \] [0-9]+ tests?,)' "$output"
skip_reasons "$output"
nothing_left "$tmp" "the host tests under ThreadSanitizer"
