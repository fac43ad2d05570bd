#!/usr/bin/env bash
# Lays out the installation of any edition with any backend executable.
#
#   scripts/lay-out-installation.sh <edition id> <backend executable> <folder>
#                                   [--shell <shell executable>] [--config <config.json>]
#                                   [--triple <target triple>] [--no-icons]
#
# The folder receives the shell (default: build/release/zaltor_essential), the edition's
# edition_manifest.json, the optional shipped config.json, the edition's icons (icons/, drawn
# from packaging/icon-source.png in the edition's accent colour), the backend as the single file
# zaltor_backend-<target triple>, and last backend.manifest.json with that file's digest.
# Edition ids: zaltor, zaltor_essential, cavrel, dovanne, brenwick, elvarin, fortane.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"

usage() {
    sed -n '4,6p' "$0" | sed 's/^# *//' >&2
    exit 2
}
[ $# -ge 3 ] || usage
edition="$1" backend="$2" dest="$3"
shift 3
shell_exe="$repo/build/release/zaltor_essential"
config=""
icons=ON
triple="$(uname -m)-unknown-linux-gnu"
while [ $# -gt 0 ]; do
    case "$1" in
        --shell) shell_exe="${2:?--shell needs a file}"; shift 2 ;;
        --config) config="${2:?--config needs a file}"; shift 2 ;;
        --triple) triple="${2:?--triple needs a value}"; shift 2 ;;
        --no-icons) icons=OFF; shift ;;
        *) echo "lay-out: unknown option '$1'" >&2; usage ;;
    esac
done

errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
if ! cmake -DEDITION="$edition" -DSHELL="$shell_exe" -DBACKEND="$backend" -DDEST="$dest" \
        -DTRIPLE="$triple" -DCONFIG="$config" -DICONS="$icons" \
        -P "$repo/packaging/lay_out_installation.cmake" 2> "$errors"; then
    # Only the message itself, on one line, without CMake's call stack.
    sed -n '/lay-out:/,/^Call Stack/p' "$errors" | grep -v '^Call Stack' | tr -s ' \n' ' ' |
        sed 's/^ *//; s/ *$//' >&2
    echo >&2
    exit 1
fi
