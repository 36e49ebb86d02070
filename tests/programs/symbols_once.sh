#!/usr/bin/env bash
# Fails when two of the given static libraries (or two objects in one) define
# the same function: a program that links both would not link.
set -euo pipefail
twice=$(nm -g --defined-only "$@" | awk '$2 == "T" { print $3 }' | sort | uniq -d)
if [[ -n $twice ]]; then
  echo "defined more than once:" >&2
  echo "$twice" | c++filt >&2
  exit 1
fi
echo "every function is defined once in $# libraries"
