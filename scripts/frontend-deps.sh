#!/usr/bin/env bash
# Installs the TypeScript compiler of frontend/ from its package-lock.json (npm ci), once:
# nothing is done while node_modules matches the lock file.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
stamp=node_modules/.package-lock.json
if [ -f "$stamp" ] && [ ! package-lock.json -nt "$stamp" ] && [ -x node_modules/.bin/tsc ]; then
    exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
