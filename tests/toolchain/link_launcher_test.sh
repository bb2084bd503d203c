#!/usr/bin/env bash
# The test programs' link launcher reads the compiler driver's own output
# back as shell words: a path there must stay a path. Links a program from a
# folder whose name holds a command substitution, and fails if the command
# ran or the program was not made.
#
#   link_launcher_test.sh LAUNCHER COMPILER
set -u
launcher=${1:?usage: link_launcher_test.sh LAUNCHER COMPILER}
compiler=${2:?usage: link_launcher_test.sh LAUNCHER COMPILER}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
marker="$work/ran"
folder="$work/a\`touch $marker\`\$(touch $marker)b"
mkdir -p "$folder"
echo 'int main() { return 0; }' >"$work/main.c"
"$compiler" -c "$work/main.c" -o "$folder/main.o" || exit 1
"$launcher" "$compiler" "$folder/main.o" -o "$folder/main.exe"
status=$?
if [ -e "$marker" ]; then
  echo "FAILED: a command in the path ran"
  exit 1
fi
if [ $status -ne 0 ] || [ ! -s "$folder/main.exe" ]; then
  echo "FAILED: the program was not linked (exit $status)"
  exit 1
fi
echo "linked, with the path kept whole"
