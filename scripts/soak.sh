#!/usr/bin/env bash
# Runs the Windows test tree (CTest in build/windows, under Wine) ROUNDS times
# and prints one table: each test, the rounds it failed in, and the first
# failure message it gave. With --load, a CPU load of the script's own keeps
# every core busy for the whole time, as on a shared CI machine.
#
#   scripts/soak.sh ROUNDS [--load] [--no-build] [-- CTEST_ARGUMENTS...]
#
# --no-build runs the tree as it is built (with `-- -R NAME` for a few tests).
#
# A test that fails here is a fault to find, in the product or in the test.
# Logs and each round's JUnit report stay in build/windows/soak/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  echo "usage: scripts/soak.sh ROUNDS [--load] [--no-build] [-- CTEST_ARGUMENTS...]" >&2
  exit 2
}
[ $# -ge 1 ] && [[ $1 =~ ^[1-9][0-9]*$ ]] || usage
rounds=$1
shift
load=0
build_first=1
while [ $# -gt 0 ]; do
  case $1 in
    --load) load=1; shift ;;
    --no-build) build_first=0; shift ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
extra=("$@")

build="$root/build/windows"
out="$build/soak"
if [ $build_first -eq 1 ]; then
  bash "$root/scripts/setup.sh"
  (cd "$root" && cmake --preset windows >/dev/null)
  cmake --build "$build" -j "$(nproc)"
fi
rm -rf "$out"
mkdir -p "$out"

load_pids=()
stop_load() {
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  load_pids=()
}
trap stop_load EXIT
if [ $load -eq 1 ]; then
  for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    load_pids+=($!)
  done
  echo "soak: a busy loop on each of $(nproc) cores (pids ${load_pids[*]})"
fi

start=$(date +%s)
for round in $(seq "$rounds"); do
  echo "soak: round $round of $rounds"
  set +e
  (cd "$build" && ctest --output-on-failure --output-junit "$out/round-$round.xml" "${extra[@]}") \
    >"$out/round-$round.log" 2>&1
  set -e
  tail -n 3 "$out/round-$round.log" | sed 's/^/  /'
done
stop_load
echo "soak: $rounds round(s) in $(( $(date +%s) - start )) s$([ $load -eq 1 ] && echo ', under load')"

/usr/bin/python3 - "$out" "$rounds" <<'PY'
import re, sys, xml.etree.ElementTree as ET
out, rounds = sys.argv[1], int(sys.argv[2])
failed, first, names = {}, {}, []

def first_message(case):
    text = (case.findtext("system-out") or "")
    lines = text.splitlines()
    for index, line in enumerate(lines):
        if re.search(r"(: Failure$|: error: |\bFAILED\b|Timeout|crashed|Unhandled)", line):
            return " | ".join(l.strip() for l in lines[index:index + 3] if l.strip())[:240]
    failure = case.find("failure")
    return (failure.get("message") if failure is not None else "") or "failed"

for round_number in range(1, rounds + 1):
    try:
        suite = ET.parse(f"{out}/round-{round_number}.xml").getroot()
    except (OSError, ET.ParseError):
        failed.setdefault("(ctest did not finish)", []).append(round_number)
        first.setdefault("(ctest did not finish)", f"see {out}/round-{round_number}.log")
        continue
    for case in suite.iter("testcase"):
        name = case.get("name")
        if name not in names:
            names.append(name)
        if case.get("status") in ("fail", "failed") or case.find("failure") is not None:
            failed.setdefault(name, []).append(round_number)
            first.setdefault(name, first_message(case))

width = max([len(n) for n in names + list(failed)] + [4])
print(f"{'test':<{width}}  failed in rounds (of {rounds})  first failure")
for name in sorted(set(names) | set(failed), key=lambda n: (-len(failed.get(n, [])), n)):
    rounds_failed = failed.get(name, [])
    shown = f"{len(rounds_failed)}" + (f" ({','.join(map(str, rounds_failed))})" if rounds_failed else "")
    print(f"{name:<{width}}  {shown:<24}  {first.get(name, '')}")
total = sum(len(v) for v in failed.values())
print(f"soak: {len(names)} tests x {rounds} round(s): {total} failure(s)")
sys.exit(1 if total else 0)
PY
