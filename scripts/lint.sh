#!/usr/bin/env bash
# Static analysis: clang-tidy with the checks of .clang-tidy over the shell's own sources (src/
# and tools/), using the compile commands of a configured build folder (default: build/asan),
# two files at a time. Any finding fails the run; a finding that is wrong is silenced in the
# code with NOLINT(<check>) and the reason.
#   scripts/lint.sh [build folder] [file regex...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/asan}
shift || true
if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: $build/compile_commands.json is missing; configure first (cmake --preset asan)" >&2
    exit 2
fi
if [ "$#" -eq 0 ]; then
    set -- "^$PWD/(src|tools)/"
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# GCC's own warning options in the compile commands mean nothing to clang: no report of them.
run-clang-tidy-14 -quiet -p "$build" -j "${ZALTOR_LINT_JOBS:-2}" \
    -extra-arg=-Wno-unknown-warning-option "$@" >"$log" 2>&1 || status=$?
# The findings only, without the progress lines.
grep -v -E '^(clang-tidy-14 |[0-9]+ warnings?( and [0-9]+ errors?)? generated\.|Suppressed [0-9]+ warnings|Use -header-filter=|Enabled checks:|Running clang-tidy for)' \
    "$log" || true
if [ "$status" -ne 0 ]; then
    echo "lint: clang-tidy reported the findings above (.clang-tidy)" >&2
fi
exit "$status"
