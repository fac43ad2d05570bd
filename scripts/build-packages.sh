#!/usr/bin/env bash
# Builds the release shell and makes the Debian package of every edition (or of the editions
# named), in build/release/packages/.
#
#   scripts/build-packages.sh [--backend <backend executable>] [edition id...]
#
# Without --backend the packages ship the reference backend.
set -euo pipefail
cd "$(dirname "$0")/.."

backend=""
if [ "${1:-}" = "--backend" ]; then
    backend="$(realpath "${2:?--backend needs a file}")"
    shift 2
fi
bash scripts/install-deps.sh
cmake --preset release -DZALTOR_PACKAGE_BACKEND="$backend" >/dev/null
cmake --build --preset release -j "$(nproc)" --target zaltor_essential zaltor_reference_backend
args=()
if [ $# -gt 0 ]; then
    args=(-D "CPACK_COMPONENTS_ALL=$(IFS=';'; echo "$*")")
fi
cpack --config build/release/CPackConfig.cmake -G DEB "${args[@]}"
ls -1 build/release/packages/*.deb
