#!/usr/bin/env bash
# Benchmarks of the Windows program under Wine: whole drops through the drop
# target (the 8 MiB HTML page of the link corpus, 10,000 dropped files, a
# 256 MiB virtual file given as a stream), the player's close while a drop's
# source never answers, the UI thread's time for one "setPlaybackState", the
# player's start-up beside a minimal program with the same libraries, and
# launches forwarded to the running player (a launch's life beside the
# minimal program's start-up and the life of a program that does nothing,
# and bursts of 20 launches at once), and the start with forged ended runs
# left for its cleanup beside a clean start.
#
#   scripts/bench-wine.sh [--table FILE] [--corpus DIR] [--win-build DIR] [--logs DIR]
#
#   --table FILE     append the rows ("figure<TAB>measured<TAB>target<TAB>verdict")
#                    to FILE, as scripts/bench.sh collects them; without it the
#                    rows are printed as a table of their own
#   --corpus DIR     folder holding the link corpus (html.txt); by default the
#                    corpus generator is built and run in the native tree build/bench
#   --win-build DIR  Windows tree (Release; configured and built when needed),
#                    default build/bench-windows
#   --logs DIR       the programs' detailed output, default WIN_BUILD/bench-logs
#
# Environment: VELUNOR_STARTUP_RUNS (rounds, default 31; each round starts the
# player once and the minimal program twice, the second series measuring the
# run's noise), VELUNOR_DROP_RUNS (default 9 for the page, at most 5 for the
# file list, whose drops take seconds each, at most 3 for the virtual file
# and for the closes), VELUNOR_FORWARD_RUNS (forwarding launches and minimal
# start-ups, default 21), VELUNOR_FORWARD_BURSTS (bursts of 20 launches,
# default 5), VELUNOR_CLEANUP_RUNS (rounds of a clean start and one with
# forged ended runs, default 7).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
table="" corpus="" win="$root/build/bench-windows" logs=""
while [ $# -gt 0 ]; do
  case $1 in
    --table) table=$2 ;;
    --corpus) corpus=$2 ;;
    --win-build) win=$2 ;;
    --logs) logs=$2 ;;
    *) echo "usage: $0 [--table FILE] [--corpus DIR] [--win-build DIR] [--logs DIR]" >&2; exit 2 ;;
  esac
  shift 2
done
win=$(realpath -m "$win")
logs=$(realpath -m "${logs:-$win/bench-logs}")
startup_runs=${VELUNOR_STARTUP_RUNS:-31}
forward_runs=${VELUNOR_FORWARD_RUNS:-21}
forward_bursts=${VELUNOR_FORWARD_BURSTS:-5}
cleanup_runs=${VELUNOR_CLEANUP_RUNS:-7}
drop_runs=${VELUNOR_DROP_RUNS:-9}
file_drop_runs=$((drop_runs < 5 ? drop_runs : 5))
virtual_file_runs=$((drop_runs < 3 ? drop_runs : 3))
close_runs=$virtual_file_runs

own_table=""
if [ -z "$table" ]; then
  own_table=$(mktemp)
  table=$own_table
fi
table=$(realpath -m "$table")
touch "$table"
row() { printf '%s\t%s\t%s\t%s\n' "$@" >>"$table"; }

# The same bytes as the native link benchmarks: the link engineer's generator,
# run once into the native tree.
if [ -z "$corpus" ]; then
  native="$root/build/bench"
  if [ ! -f "$native/CMakeCache.txt" ]; then
    (cd "$root" && cmake --preset bench -B "$native" >/dev/null)
  fi
  cmake --build "$native" --target velunor_link_corpus_files >/dev/null
  corpus="$native/bench/corpus"
fi
corpus=$(realpath -m "$corpus")

if [ ! -f "$win/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset bench-windows -B "$win" >/dev/null)
fi
echo "bench-wine: building the Windows tree $win" >&2
cmake --build "$win" -j2 --target velunor_bundle velunor_drop_bench velunor_virtual_file_bench \
  velunor_close_bench velunor_media_bench velunor_startup_bench velunor_forward_bench velunor_minimal_window \
  velunor_do_nothing velunor_do_nothing_bound velunor_start_cleanup_bench >/dev/null
mkdir -p "$logs"

bundle="$win/bundle" bin="$win/bin"
# A Unix path as Wine's drive Z: sees it.
winpath() { printf 'Z:%s' "$(realpath -m "$1" | sed 's|/|\\|g')"; }
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort; }

# The minimal program must bind exactly the player's libraries, and load the
# same files: it runs from bin/, whose DLLs the bundle copies.
{
  echo "libraries bound by velunor_player.exe:"; imports "$bundle/velunor_player.exe"
  echo "libraries bound by velunor_minimal_window.exe:"; imports "$bin/velunor_minimal_window.exe"
} >"$logs/startup-libraries.txt"
if ! diff <(imports "$bundle/velunor_player.exe") <(imports "$bin/velunor_minimal_window.exe") \
  >>"$logs/startup-libraries.txt"; then
  row "start-up: minimal program binds other libraries than the player" \
    "see $logs/startup-libraries.txt" "-" "NOT MET"
fi
for dll in "$bundle"/*.dll; do
  cmp -s "$dll" "$bin/$(basename "$dll")" ||
    row "start-up: $(basename "$dll") in bundle/ differs from bin/" "rebuild" "-" "NOT MET"
done

# One display and one persistent Wine server for every run; only these are
# stopped at the end.
unset VELUNOR_ENGINE_TRACE VELUNOR_STANDIN_FAIL_ENGINE VELUNOR_STANDIN_FAIL_VIEW_CONTROLLER \
  VELUNOR_STANDIN_FAIL_SEND VELUNOR_STANDIN_DPI VELUNOR_STANDIN_CONSUME_MESSAGE
"$root/scripts/display-fixture.sh" "$win" start >/dev/null
cleanup() {
  "$root/scripts/display-fixture.sh" "$win" stop
  [ -z "$own_table" ] || rm -f "$own_table"
}
trap cleanup EXIT
export VELUNOR_RUN_TIMEOUT=1200
# Runs one benchmark program; a program that wrote no row at all (a crash,
# a missing file) leaves one failed row instead.
bench() {
  local name=$1 log=$2 before
  shift 2
  before=$(wc -l <"$table")
  "$win/wine-run.sh" "$@" "--table_out=$(winpath "$table")" >"$log" 2>&1 || true
  [ "$(wc -l <"$table")" -gt "$before" ] || row "$name" "failed (see $log)" "-" "NOT MET"
}

echo "bench-wine: whole drops under Wine (about 2 min)" >&2
bench "drop html" "$logs/drop-html.txt" \
  "$bin/velunor_drop_bench.exe" "--html=$(winpath "$corpus/html.txt")" "--runs=$drop_runs"
bench "drop files" "$logs/drop-files.txt" \
  "$bin/velunor_drop_bench.exe" --files=10000 "--runs=$file_drop_runs"

echo "bench-wine: a 256 MiB virtual file (about 15 s)" >&2
bench "drop virtual file" "$logs/drop-virtual-file.txt" \
  "$bin/velunor_virtual_file_bench.exe" --mib=256 --small_mib=64 "--runs=$virtual_file_runs"

echo "bench-wine: the player's close with a source that never answers (about 30 s)" >&2
bench "close" "$logs/close.txt" "$bin/velunor_close_bench.exe" "--runs=$close_runs"
echo "bench-wine: setPlaybackState on the UI thread (a few seconds)" >&2
bench "setPlaybackState" "$logs/media.txt" "$bin/velunor_media_bench.exe" --runs=20000

echo "bench-wine: start-up under Wine, $startup_runs rounds (about 30 s)" >&2
# Wall-clock times on a shared machine: the load says how much to trust them.
row "machine: load average over 1 min / processors, before start-up" \
  "$(cut -d' ' -f1 /proc/loadavg) / $(nproc)" "-" ""
bench "start-up" "$logs/startup.txt" \
  "$bin/velunor_startup_bench.exe" "--host=$(winpath "$bundle/velunor_player.exe")" \
  "--minimal=$(winpath "$bin/velunor_minimal_window.exe")" "--runs=$startup_runs"

echo "bench-wine: start-up with forged ended runs for the cleanup, $cleanup_runs rounds (about 1 min)" >&2
bench "start with forged ended runs" "$logs/start-cleanup.txt" \
  "$bin/velunor_start_cleanup_bench.exe" "--player=$(winpath "$bundle/velunor_player.exe")" \
  "--runs=$cleanup_runs"

echo "bench-wine: launches forwarded to the running player (about 40 s)" >&2
bench "forwarding" "$logs/forwarding.txt" \
  "$bin/velunor_forward_bench.exe" "--player=$(winpath "$bundle/velunor_player.exe")" \
  "--minimal=$(winpath "$bin/velunor_minimal_window.exe")" \
  "--nothing=$(winpath "$bin/velunor_do_nothing.exe")" \
  "--nothing_bound=$(winpath "$bin/velunor_do_nothing_bound.exe")" "--runs=$forward_runs" \
  "--bursts=$forward_bursts"

if [ -n "$own_table" ]; then
  { printf 'figure\tmeasured\ttarget\tverdict\n'; cat "$table"; } | column -t -s $'\t'
fi
