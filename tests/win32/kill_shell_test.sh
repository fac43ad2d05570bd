#!/usr/bin/env bash
# The Wine process of a "shell" is killed with SIGKILL: the backend it started through the
# process layer, and the backend's own child, end with it (the Job Object closes with the
# shell's last handle). Only the shell, which this script started, is killed; the other two are
# watched through /proc, found by the unique file name on their command lines.
# Usage: kill_shell_test.sh <wine> <helper.exe>
set -euo pipefail
wine=$1
helper=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/zaltor-kill9-XXXXXX")
shell_pid=
cleanup() {
    if [ -n "$shell_pid" ]; then kill -9 "$shell_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
pids_file="$work/pids.txt"
# The Wine drive Z: is the root of the Linux file system.
windows_pids_file="Z:${pids_file//\//\\}"

"$wine" "$helper" shell "$windows_pids_file" </dev/null >/dev/null 2>&1 &
shell_pid=$!

# The Linux processes of the backend ("tree") and of its child ("sleep"), both named by the file.
tree_members() {
    local p
    for p in /proc/[0-9]*; do
        [ "${p#/proc/}" = "$shell_pid" ] && continue
        if { tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null | grep -qF -- "$windows_pids_file"; then
            echo "${p#/proc/}"
        fi
    done
}
# Running: the process exists and is not a zombie waiting to be reaped.
running() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

members=()
for _ in $(seq 1 100); do
    if [ -s "$pids_file" ]; then
        mapfile -t members < <(tree_members)
        [ "${#members[@]}" -ge 2 ] && break
    fi
    sleep 0.1
done
if [ "${#members[@]}" -ne 2 ]; then
    echo "expected the backend and its child, found: ${members[*]:-nothing}" >&2
    exit 1
fi
for p in "${members[@]}"; do
    running "$p" || { echo "process $p is not running before the kill" >&2; exit 1; }
done

kill -9 "$shell_pid"
wait "$shell_pid" 2>/dev/null || true
shell_pid=

for _ in $(seq 1 100); do
    left=()
    for p in "${members[@]}"; do running "$p" && left+=("$p"); done
    if [ "${#left[@]}" -eq 0 ]; then
        echo "backend and its child ended with the killed shell"
        exit 0
    fi
    sleep 0.1
done
echo "still running after the shell was killed: ${left[*]}" >&2
exit 1
