#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the Windows tree (MinGW-w64), its tests under Wine on a virtual display;
#   2. the pure code natively with AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. each fuzz target for a short fixed time, the targets side by side.
# Build trees live under build/ and are reused by later runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
fuzz_seconds=${VELUNOR_FUZZ_SECONDS:-30}

passed=0 failed=0
# Seconds each stage took, printed at the end.
stage_times=()
stage_started=$SECONDS
stage_done() {
  stage_times+=("$(printf '%-34s %4d s' "$1" $((SECONDS - stage_started)))")
  stage_started=$SECONDS
}

bash scripts/setup.sh
stage_done "packages"

# Runs CTest in $1 with the remaining arguments; adds its counts to
# passed/failed.
run_ctest() {
  local dir=$1 log
  log=$(mktemp)
  set +e
  (cd "$dir" && ctest --output-on-failure "${@:2}") 2>&1 | tee "$log"
  set -e
  local summary
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
  rm -f "$log"
  if [[ $summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  else
    failed=$((failed + 1))
  fi
}

# The native stages: the sanitizer tree, its tests and the fuzz targets.
# They print their stage times and, last, "counts PASSED FAILED".
native_stages() {
  passed=0 failed=0 stage_times=() stage_started=$SECONDS
  echo "== Native build with sanitizers"
  cmake --preset native-sanitize >/dev/null
  cmake --build --preset native-sanitize -j "$jobs"
  stage_done "native build with sanitizers"
  run_ctest build/native-sanitize -j "$jobs"
  stage_done "native tests"
  if [[ -x scripts/fuzz.sh ]]; then
    echo "== Fuzzing, ${fuzz_seconds} s a target"
    if bash scripts/fuzz.sh "$fuzz_seconds" build/fuzz; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    stage_done "fuzzing (build and runs)"
  fi
  printf 'stage %s\n' "${stage_times[@]}"
  echo "counts $passed $failed"
}

echo "== Windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
stage_done "Windows build"

# The Windows tests mostly wait on Wine, leaving most of the CPU idle: the
# native stages run meanwhile, at the lowest priority so that they take only
# what the tests leave. Their output follows the Windows tests'.
mkdir -p build
native_log=build/native-stages.log
setsid nice -n 19 bash -c "$(declare -f stage_done run_ctest native_stages); jobs=$jobs fuzz_seconds=$fuzz_seconds; set -euo pipefail; native_stages" \
  >"$native_log" 2>&1 &
native_pid=$!
# The native stages end with this script, however it ends.
trap 'kill -- -$native_pid 2>/dev/null || true' EXIT

echo "== Windows tests under Wine (native stages beside them, in $native_log)"
# Tests that share the display, the pointer or the player's place run alone
# (RUN_SERIAL); the others run side by side.
run_ctest build/windows -j "$jobs"
stage_done "Windows tests under Wine"

native_status=0
wait "$native_pid" || native_status=$?
trap - EXIT
stage_done "waiting for the native stages"
stage_times+=("(the native stages below ran beside the Windows tests)")
grep -v -e '^counts ' -e '^stage ' "$native_log" || true
while IFS= read -r line; do stage_times+=("${line#stage }"); done < <(grep '^stage ' "$native_log")
if [[ $(grep '^counts ' "$native_log" | tail -n 1) =~ ^counts\ ([0-9]+)\ ([0-9]+)$ ]]; then
  passed=$((passed + BASH_REMATCH[1]))
  failed=$((failed + BASH_REMATCH[2]))
fi
if [[ $native_status -ne 0 ]]; then
  echo "the native stages stopped with status $native_status"
  failed=$((failed + 1))
fi

printf '%s\n' "${stage_times[@]}"
echo "${passed} passed, ${failed} failed"
[[ $failed -eq 0 ]]
