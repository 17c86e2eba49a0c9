#!/usr/bin/env bash
# Builds everything and runs every test: host (ctest), the host tests again in one process under
# ThreadSanitizer, user interface (type check, the layers' import rule, vitest), and the
# end-to-end tests against the real host, Chromium and a window under Xvfb. Every stage runs
# even when one before it failed, so one red test hides no others; the run ends red with the
# list of the stages that failed.
set -uo pipefail
cd "$(dirname "$0")/.."
# M:SS since the given value of SECONDS.
since() { local s=$((SECONDS - $1)); printf '%d:%02d' $((s / 60)) $((s % 60)); }
began=$SECONDS
# Nothing can be tested without the build: the lane and the host tests (the benchmarks are
# bench/run's to build, as no stage runs them).
echo "== set-up and build"
scripts/setup.sh || { echo "== set-up and build failed after $(since "$began")"; exit 1; }
took=("set-up and build: $(since "$began")")
echo "== ${took[0]}"
source scripts/node-tools.sh
source scripts/nothing-left.sh
source scripts/skip-reasons.sh

passed=0
failed=()
# Each stage says at its end how long it took, and the run's end says it again for them all, so a
# run that nears CI's time limit shows where the time went.
stage() {
  local name=$1 start=$SECONDS outcome
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
    outcome=passed
  else
    failed+=("$name")
    outcome=failed
  fi
  took+=("$name: $outcome in $(since "$start")")
  echo "== ${took[-1]}"
}
# The host tests keep their files in build/tests/tmp; a test that leaves any there fails the stage.
host_tests() {
  rm -rf build/tests/tmp && mkdir build/tests/tmp
  # A run that finds no test is a broken build or filter, not a pass.
  local status=0
  (cd build && ctest --output-on-failure --no-tests=error -j"$(nproc)") || status=$?
  # ctest says only "Skipped"; its log of the tests' output holds why.
  [ ! -f build/Testing/Temporary/LastTest.log ] || skip_reasons build/Testing/Temporary/LastTest.log
  ((status == 0)) || return $status
  nothing_left build/tests/tmp "the host tests"
}
in_ui() { (cd ui && "$@"); }

stage "host tests" host_tests
stage "host tests under ThreadSanitizer" scripts/test-tsan.sh
stage "type check" in_ui npx tsc --noEmit
stage "layers of ui/src" in_ui npx depcruise src --config .dependency-cruiser.cjs
stage "unit tests" in_ui npx vitest run --project unit
stage "end-to-end tests" in_ui npx vitest run --project e2e

printf 'time: %s\n' "${took[@]}"
echo "the whole run took $(since "$began")"
# The verdict is the run's last line, where a reader and a runner's summary look. Said in words,
# not as "N passed, N failed": a reader of the run would take stages for tests.
for name in "${failed[@]}"; do echo "failed stage: $name"; done
if [ ${#failed[@]} -eq 0 ]; then echo "all $passed stages passed"; else echo "${#failed[@]} of $((passed + ${#failed[@]})) stages failed"; fi
[ ${#failed[@]} -eq 0 ]
