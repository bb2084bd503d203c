#!/usr/bin/env bash
# Runs every benchmark and prints one table: figure, measured, target, verdict.
#
#   scripts/bench.sh [BUILD_DIR]     (default: build/bench, a Release tree)
#
# Each benchmark program appends its rows to one table file as lines of
# "figure<TAB>measured<TAB>target<TAB>verdict" (target "-" and an empty
# verdict for a figure without a target); this script prints them together.
# The programs' own detailed output goes to BUILD_DIR/bench-logs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/bench}")
logs="$build/bench-logs"

"$root/scripts/setup.sh"
table=$(mktemp)
trap 'rm -f "$table"' EXIT

# Native benchmarks of the pure code (Release, clang).
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset bench -B "$build" >/dev/null)
fi
cmake --build "$build" --target velunor_link_bench >/dev/null
mkdir -p "$logs"
echo "bench: link extraction (native, about 20 s)" >&2
"$build/bench/velunor_link_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 --benchmark_color=false \
  --table_out="$table" >"$logs/link_bench.txt" 2>&1 ||
  printf 'link benchmark\tfailed (see %s)\t-\tNOT MET\n' "$logs/link_bench.txt" >>"$table"

# Benchmarks of the Windows program under Wine append their rows below.
"$root/scripts/bench-wine.sh" --table "$table" --corpus "$build/bench/corpus" --win-build "$build-windows" --logs "$logs/wine" ||
  printf 'Wine benchmarks\tfailed (see above)\t-\tNOT MET\n' >>"$table"

echo
{
  printf 'figure\tmeasured\ttarget\tverdict\n'
  cat "$table"
} | awk -F'\t' '
  { for (i = 1; i <= 4; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
  END {
    for (r = 1; r <= NR; r++) {
      printf "%-*s  %*s  %*s  %s\n", w[1], cell[r, 1], w[2], cell[r, 2], w[3], cell[r, 3], cell[r, 4]
      if (r == 1) { line = ""; for (i = 0; i < w[1] + w[2] + w[3] + 14; i++) line = line "-"; print line }
    }
  }'
met=$(awk -F'\t' '$4 == "met"' "$table" | wc -l)
missed=$(awk -F'\t' '$4 == "NOT MET"' "$table" | wc -l)
echo
echo "targets: $met met, $missed not met"
