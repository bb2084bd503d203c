# Sourced by the packaging test scripts after they set build_dir: a scratch
# folder ($work) removed at exit, and check, which runs one check, prints
# "ok" or "FAILED" with the check's output, and counts the failures.
# finish_checks ends the script with the count.
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
packages=$build_dir/packaging-test
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@" >"$work/out" 2>&1; then echo "ok: $what"; else
    echo "FAILED: $what"; sed 's/^/    /' "$work/out"; failures=$((failures + 1))
  fi
}
finish_checks() {
  echo "$failures failed"
  [[ $failures -eq 0 ]]
}
