#!/usr/bin/env bash
# Starts the shell from a build folder. (Filled in as the backend layout arrives.)
set -euo pipefail
build="$1"
shift || true
exec "$build/zaltor_essential" "$@"
