#!/usr/bin/env bash
# Saves a 500 x 400 picture of each of the eight splash pages, as the shell's embedded origin
# serves them, into docs/screenshots/ (splash_<name>.png). Runs under a virtual display when
# there is none. Usage: scripts/screenshot-splash-pages.sh [build preset, default debug]
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${1:-debug}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target zaltor_page_snapshot -j 2
tool="build/$preset/tools/zaltor_page_snapshot"

pages=(splash_zaltor splash_zaltor_essential splash_brenwick splash_dovanne splash_cavrel
       splash_elvarin splash_fortane splash)
out=docs/screenshots
mkdir -p "$out"

run=()
if [ -z "${DISPLAY:-}" ]; then
    run=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
for page in "${pages[@]}"; do
    # 1.5 s after loading: the panel is drawn and the progress bar has started.
    "${run[@]}" "$tool" "$page.html" "$out/$page.png" 1500
    echo "$out/$page.png"
done

# The error state with its close button: French, Essential edition (light theme).
error=$'[Integrity] backend.manifest.json introuvable.\n  Cherché dans :\n    /opt/zaltor/backend.manifest.json\n    /opt/zaltor/resources/backend.manifest.json\n  Réinstallez Zaltor.'
"${run[@]}" "$tool" splash_zaltor_essential.html "$out/splash_zaltor_essential_error_fr.png" 1500 \
    set-language fr loading-error "$error"
echo "$out/splash_zaltor_essential_error_fr.png"
