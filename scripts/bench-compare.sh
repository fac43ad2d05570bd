#!/usr/bin/env bash
# Runs the benchmarks of two commits side by side in one run and prints a table of medians and
# ratios, so a change's cost shows against its parent.
#
#   scripts/bench-compare.sh [A [B]] [--rounds N] [--only startup,startup-cold,roundtrip,handover,integrity,payload,uistall]
#                            [--calls N] [--integrity-mib N] [--payload-mib N]
#
# With no commit, HEAD (B) against its parent (A); with one, HEAD against that commit; either
# may be any commit name, or "." for the working tree as it is (uncommitted changes included). Each commit is exported (git archive)
# into a folder of its own under build/bench-compare/ and built there with the release preset
# (ccache shared through CCACHE_BASEDIR, so a second build of the same sources is quick); then
# the benchmarks run interleaved, round after round (A B, then B A, ...), so a change of the
# machine's load touches both sides alike. The runs happen under a virtual display of their own
# and in a network namespace of their own when unshare(1) allows it.
set -euo pipefail

repo=$(git rev-parse --show-toplevel)
cd "$repo"

commits=()
passthrough=()
while (($#)); do
    case "$1" in
        --rounds | --only | --calls | --integrity-mib | --payload-mib)
            passthrough+=("$1" "$2")
            shift 2
            ;;
        -h | --help)
            sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
            exit 0
            ;;
        -*)
            echo "bench-compare: unknown option '$1'" >&2
            exit 2
            ;;
        *)
            commits+=("$1")
            shift
            ;;
    esac
done
case ${#commits[@]} in
    0) a=HEAD^ b=HEAD ;;
    1) a=${commits[0]} b=HEAD ;;
    2) a=${commits[0]} b=${commits[1]} ;;
    *)
        echo "bench-compare: at most two commits" >&2
        exit 2
        ;;
esac

root=${ZALTOR_BENCH_DIR:-$repo/build/bench-compare}
mkdir -p "$root"
export CCACHE_NOHASHDIR=1 CCACHE_BASEDIR=${CCACHE_BASEDIR:-/work}

# Exports `rev` into its own folder and builds the benchmarks there; prints the build folder.
build_rev() {
    local rev=$1 tree name src
    if [[ $rev == . ]]; then
        # The working tree as it is: tracked and new files, through a scratch index.
        local index
        index=$(mktemp)
        cp "$(git rev-parse --git-dir)/index" "$index"
        GIT_INDEX_FILE=$index git add -A
        tree=$(GIT_INDEX_FILE=$index git write-tree)
        rm -f "$index"
        name=tree-${tree:0:10}
    else
        tree=$(git rev-parse --verify --quiet "$rev^{commit}") || {
            echo "bench-compare: '$rev' is not a commit" >&2
            exit 2
        }
        name=${tree:0:10}
    fi
    src=$root/$name
    if [[ ! -f $src/.exported ]]; then
        rm -rf "$src"
        mkdir -p "$src"
        git archive "$tree" | tar -x -C "$src"
        echo "$tree" >"$src/.exported"
    fi
    local targets=(startup_bench command_roundtrip_bench integrity_bench handover_bench)
    [[ -f $src/bench/payload_bench.cpp ]] && targets+=(payload_bench)
    [[ -f $src/bench/ui_stall_bench.cpp ]] && targets+=(ui_stall_bench)
    echo "bench-compare: building $rev in $src" >&2
    (
        cd "$src"
        [[ -f build/release/CMakeCache.txt ]] || cmake --preset release >/dev/null
        nice -n 10 cmake --build --preset release -j 2 --target "${targets[@]}" >&2
    ) || {
        echo "bench-compare: building $rev failed" >&2
        exit 1
    }
    echo "$src/build/release"
}

dir_a=$(build_rev "$a")
dir_b=$(build_rev "$b")
label_a=$(git rev-parse --short "$a^{commit}" 2>/dev/null || echo "$a")
label_b=$(git rev-parse --short "$b^{commit}" 2>/dev/null || echo "$b")
[[ $a == . ]] && label_a=worktree
[[ $b == . ]] && label_b=worktree

run=(python3 "$repo/scripts/bench_compare.py" "$label_a" "$dir_a" "$label_b" "$dir_b" "${passthrough[@]}")
if [[ -z ${DISPLAY:-} ]]; then
    run=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "${run[@]}")
fi
if unshare --net true 2>/dev/null; then
    # Port 8001 and the one-shell socket stay inside; loopback is up for the hand-over.
    exec unshare --net bash -c 'ip link set lo up; exec "$@"' bench-compare "${run[@]}"
fi
exec "${run[@]}"
