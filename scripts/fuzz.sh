#!/usr/bin/env bash
# Builds every libFuzzer target (clang, AddressSanitizer, UBSan) and runs each
# for a fixed time, then replays the seeds and kept regression inputs.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [BUILD_DIR]
#       defaults: 30 seconds, build/fuzz
#   VELUNOR_FUZZ_TARGETS="a b" scripts/fuzz.sh 600    runs only those, longer
#   VELUNOR_FUZZ_JOBS=1 scripts/fuzz.sh                 one target at a time
#
# An input that breaks a target is copied into fuzz/regressions/TARGET/ in the
# source tree (commit it: CTest replays it from then on) and the script fails.
# The corpus each target grows lives in BUILD_DIR/fuzz-corpus/TARGET/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=$(realpath -m "${2:-$root/build/fuzz}")

"$root/scripts/setup.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
fi
if ! cmake --build "$build" --target velunor_fuzz_all >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log" >&2
  echo "fuzz: the targets do not build" >&2
  exit 1
fi
targets=${VELUNOR_FUZZ_TARGETS:-$(cat "$build/fuzz/targets.txt")}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Targets run side by side, one a core (VELUNOR_FUZZ_JOBS changes that):
# each still gets its full time, the whole run takes a fraction of it.
jobs=${VELUNOR_FUZZ_JOBS:-$(nproc)}
fuzz_one() {
  local target=$1
  local bin="$build/fuzz/$target"
  local corpus="$build/fuzz-corpus/$target"
  local artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  local inputs=("$corpus")
  [ -d "$root/fuzz/seeds/$target" ] && inputs+=("$root/fuzz/seeds/$target")
  [ -d "$root/fuzz/regressions/$target" ] && inputs+=("$root/fuzz/regressions/$target")
  local dict=()
  [ -f "$root/fuzz/$target.dict" ] && dict=("-dict=$root/fuzz/$target.dict")
  local log="$artifacts/run.log"
  echo "fuzz: $target for ${seconds}s" >&2
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      "${dict[@]}" -artifact_prefix="$artifacts/" "${inputs[@]}" >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "fuzz: $target: ${runs:-?} inputs, no failure" >&2
    return 0
  fi
  mkdir -p "$root/fuzz/regressions/$target"
  for artifact in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* \
                  "$artifacts"/oom-*; do
    [ -f "$artifact" ] || continue
    cp "$artifact" "$root/fuzz/regressions/$target/"
    echo "fuzz: $target: kept $(basename "$artifact") in fuzz/regressions/$target/" >&2
  done
  tail -n 40 "$log" >&2
  return 1
}

failed=()
declare -A running=()
reap() {
  local pid
  for pid in "${!running[@]}"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || failed+=("${running[$pid]}")
      unset "running[$pid]"
    fi
  done
}
for target in $targets; do
  while [ ${#running[@]} -ge "$jobs" ]; do
    sleep 1
    reap
  done
  fuzz_one "$target" &
  running[$!]=$target
done
while [ ${#running[@]} -gt 0 ]; do
  sleep 1
  reap
done

# Seeds and kept regression inputs, once each.
(cd "$build" && ctest -R '^fuzz_.*_inputs$' --output-on-failure) >&2 || failed+=("replay")

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: every target ran ${seconds}s without a failure" >&2
