#!/usr/bin/env bash
# Lays out an installation from a build folder and starts the shell from it.
#
#   scripts/run-installed.sh <build folder> [shell arguments...]
#
# The installation folder (<build>/install) is laid out by scripts/lay-out-installation.sh:
# the shell, edition_manifest.json of the edition $ZALTOR_RUN_EDITION (default
# zaltor_essential), the reference backend as a single file named zaltor_backend-<target
# triple>, and backend.manifest.json with that file's real SHA-256 digest.
#
# With a display, the shell simply runs there. Without one, the script runs itself again
# under a virtual display: it saves pictures of the splash window and of the main window
# (<build>/install/screenshots/), closes the main window the way a window manager does, and
# reports whether the backend stopped.
set -euo pipefail

build="$(cd "$1" && pwd)"
shift || true
here="$(cd "$(dirname "$0")" && pwd)"

shell_exe="$build/zaltor_essential"
backend_exe="$build/reference-backend/zaltor_reference_backend"
inst="$build/install"
edition="${ZALTOR_RUN_EDITION:-zaltor_essential}"

triple="$(sed -n 's/^ZALTOR_TARGET_TRIPLE:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ -n "$triple" ] || { echo "run: no target triple in $build/CMakeCache.txt" >&2; exit 1; }
[ -x "$shell_exe" ] || { echo "run: $shell_exe is missing (build first)" >&2; exit 1; }
[ -x "$backend_exe" ] || { echo "run: $backend_exe is missing (build first)" >&2; exit 1; }

lay_out() {
    rm -rf "$inst"
    bash "$here/lay-out-installation.sh" "$edition" "$backend_exe" "$inst" \
        --shell "$shell_exe" --triple "$triple"
    mkdir -p "$inst/screenshots"
}

# Visible top-level windows of process $1, one id a line.
visible_windows() { xdotool search --onlyvisible --pid "$1" 2>/dev/null || true; }

# Waits up to $2 seconds for a line holding $1 in file $3; false when the shell ended first.
wait_for_text() {
    local text="$1" seconds="$2" file="$3"
    for _ in $(seq $((seconds * 10))); do
        grep -qF -- "$text" "$file" 2>/dev/null && return 0
        kill -0 "$shell_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

headless() {
    local out="$inst/shell.stdout" err="$inst/shell.stderr" record="$inst/backend.record"
    local closer="$build/close-window"
    if [ ! -x "$closer" ] || [ "$here/close-window.c" -nt "$closer" ]; then
        cc -O2 -o "$closer" "$here/close-window.c" -lX11
    fi

    # The backend takes 3 s to become ready, so that the splash page shows its progress.
    # The virtual display has no GPU: the web views draw without the compositing mode.
    ZALTOR_REF_RECORD="$record" ZALTOR_REF_READY_DELAY_MS="${ZALTOR_REF_READY_DELAY_MS:-3000}" \
        WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 \
        "$inst/zaltor_essential" "$@" > "$out" 2> "$err" &
    shell_pid=$!
    local status=0

    # The splash window, while the supervisor waits for the backend.
    if wait_for_text "fastapi_thread: wait_for_server_start" 60 "$err"; then
        sleep 1
        import -window root "$inst/screenshots/splash.png" && echo "run: saved $inst/screenshots/splash.png"
    fi

    if wait_for_text "fastapi_thread: main_window_shown" 60 "$err"; then
        sleep 2  # let the front end draw
        import -window root "$inst/screenshots/main.png" && echo "run: saved $inst/screenshots/main.png"
        local win
        win="$(visible_windows "$shell_pid" | tail -n 1)"
        "$closer" "$win"
        for _ in $(seq 200); do
            kill -0 "$shell_pid" 2>/dev/null || break
            sleep 0.1
        done
    else
        echo "run: the main window was not shown; the splash page says why (see $err)" >&2
        status=1
    fi

    if kill -0 "$shell_pid" 2>/dev/null; then
        echo "run: the shell did not end; stopping it" >&2
        kill "$shell_pid" 2>/dev/null || true
        status=1
    fi
    local shell_status=0
    wait "$shell_pid" || shell_status=$?

    echo "---- shell standard output ----"
    cat "$out"
    echo "---- shell standard error ----"
    cat "$err"
    echo "-------------------------------"

    local backend_pid
    backend_pid="$(sed -n 's/.*"event":"start".*"pid":\([0-9]*\).*/\1/p' "$record" 2>/dev/null | head -n 1)"
    if grep -qF "[App] Backend arrêté" "$out" && [ -n "$backend_pid" ] && [ ! -e "/proc/$backend_pid" ]; then
        echo "run: the main window was closed; the backend (pid $backend_pid) stopped; shell exit status $shell_status"
    else
        echo "run: the backend was not seen to stop (pid ${backend_pid:-unknown}); shell exit status $shell_status" >&2
        status=1
    fi
    [ "$shell_status" -eq 0 ] || status=1
    return "$status"
}

if [ "${ZALTOR_RUN_HEADLESS:-}" = 1 ]; then
    headless "$@"
    exit $?
fi

lay_out
if [ -n "${DISPLAY:-}" ]; then
    exec "$inst/zaltor_essential" "$@"
fi
echo "run: no display; running under a virtual one"
ZALTOR_RUN_HEADLESS=1 exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$build" "$@"
