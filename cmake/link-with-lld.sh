#!/usr/bin/env bash
# Runs a test program's link with LLVM's linker in place of GNU ld, which
# takes about 6 s a program here against 0.3 s. Given the compiler driver's
# link command, it asks the driver (-###) for the linker command it would
# run, and runs that with ld.lld (its MinGW mode, from "-m i386pep"). The
# toolchain's driver ignores -fuse-ld=lld: it is built for one linker path.
# Without ld.lld, the command runs as given.
set -euo pipefail
linker=$(command -v ld.lld || true)
[ -n "$linker" ] || exec "$@"

line=$("$@" -### 2>&1 >/dev/null | grep -E '^ "?[^ "]*collect2(\.exe)?"? ' | tail -n 1)
[ -n "$line" ] || exec "$@"
# The driver quotes each argument for a shell and escapes "$" in it, but not
# "`": escaped here, so that a path can never run a command.
line=${line//\`/\\\`}
eval "driven=($line)"
arguments=()
skip=0
for argument in "${driven[@]:1}"; do
  if [ $skip -eq 1 ]; then skip=0; continue; fi
  case $argument in
    -plugin) skip=1 ;;
    -plugin-opt=*) ;;
    *) arguments+=("$argument") ;;
  esac
done
exec "$linker" "${arguments[@]}"
