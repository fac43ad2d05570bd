#!/usr/bin/env bash
# Static analysis: clang-tidy with the checks of .clang-tidy (and the folder .clang-tidy files
# below it) over the shell's own sources, using the compile commands of configured build
# folders. Run by ./test. Any finding fails the run; a finding that is wrong is silenced in the
# code with NOLINT(<check>) and the reason.
#   scripts/lint.sh [build folder...]
# Default: build/asan, and build/windows when it is configured. A Linux folder lints src/ and
# tools/; the Windows folder (the MinGW-w64 cross-build) lints what only it compiles, the
# Win32 and WebView2 layers, with the cross-compiler's own C++ headers, which clang does not
# find by itself for that target.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$#" -eq 0 ]; then
    set -- build/asan
    [ -f build/windows/compile_commands.json ] && set -- "$@" build/windows
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
for build in "$@"; do
    commands="$build/compile_commands.json"
    if [ ! -f "$commands" ]; then
        echo "lint: $commands is missing; configure first (cmake --preset asan)" >&2
        exit 2
    fi
    # GCC's own warning options in the compile commands mean nothing to clang: no report of them.
    extra=(-extra-arg=-Wno-unknown-warning-option)
    compiler=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[0]["command"].split()[0])' "$commands")
    if [[ "$compiler" == *mingw32* ]]; then
        files=("^$PWD/src/platform/(win32|webview2)/")
        while read -r dir; do
            [[ "$dir" == */include/c++* ]] && extra+=("-extra-arg-before=-isystem$dir")
        done < <(echo | "$compiler" -E -x c++ - -v 2>&1 |
            sed -n '/#include <...> search starts here/,/End of search list/p' | sed 's/^ *//')
    else
        files=("^$PWD/(src|tools)/")
    fi
    : >"$log"
    run-clang-tidy-14 -quiet -p "$build" -j "${ZALTOR_LINT_JOBS:-2}" "${extra[@]}" "${files[@]}" \
        >"$log" 2>&1 || status=$?
    # The findings only, without the progress lines and the colours.
    sed 's/\x1b\[[0-9;]*m//g' "$log" |
        grep -v -E '^(clang-tidy-14 |[0-9]+ warnings?( and [0-9]+ errors?)? generated\.|Suppressed [0-9]+ warnings|Use -header-filter=|Enabled checks:|Running clang-tidy for)' ||
        true
done
if [ "$status" -ne 0 ]; then
    echo "lint: clang-tidy reported the findings above (.clang-tidy)" >&2
fi
exit "$status"
