#!/usr/bin/env bash
# Builds the Debian package of one edition from this build, installs it on this machine,
# starts the installed shell from its desktop entry's Exec line with the reference backend
# (the package's backend here), checks the window's class and icon and the desktop entry,
# closes the window, uninstalls the package and checks that the user's files remain while
# the installation is gone.
#
#   package_test.sh <build folder> <close-window source> <edition id> <accent #RRGGBB>
#
# Needs root (dpkg) and a display; without them it is skipped (status 77). The user's files
# live in a temporary HOME. Whatever happens after the installation, the package is removed
# again on the way out (a termination signal included). A run killed outright (SIGKILL, as
# CTest's timeout does) cannot do that: the next run removes what it left, and only that.
set -euo pipefail

build="$1" closer_source="$2" edition="$3" accent="$4"
package="zaltor-$edition"
inst="/opt/zaltor/$edition"
desktop="/usr/share/applications/com.zaltor.$edition.desktop"
metainfo="/usr/share/metainfo/com.zaltor.$edition.metainfo.xml"
work="$(mktemp -d)"
shell_pid=""
# Written just before this test installs the package and removed once the package is gone:
# "<pid of the run> <SHA-256 of the shell in the package>". The digest of the sanitizer-built
# shell tells the test's package from one the user installed since.
marker="/var/tmp/zaltor-package-test/$package.installed"
installing=""

fail() { echo "FAIL: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; }
shell_digest() { sha256sum "$1" 2>/dev/null | cut -d' ' -f1; }

cleanup() {
    if [ -n "$shell_pid" ] && kill -0 "$shell_pid" 2>/dev/null; then kill "$shell_pid" || true; fi
    # Only a package this run installed is removed.
    if [ -n "$installing" ]; then
        if installed; then dpkg -r "$package" >/dev/null 2>&1 || true; fi
        installed || rm -f "$marker"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
[ -n "${DISPLAY:-}" ] || skip "no display (run under xvfb-run)"
if installed; then
    # Left by a run of this test that is over (its pid gone) when the installed shell is the
    # one that run installed.
    run_pid="" digest=""
    [ -f "$marker" ] && read -r run_pid digest < "$marker" || true
    if [ -n "$digest" ] && ! kill -0 "$run_pid" 2>/dev/null &&
        [ "$(shell_digest "$inst/zaltor_essential")" = "$digest" ]; then
        echo "-- removing $package, left installed by an earlier run of this test that was killed"
        dpkg -r "$package" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r failed"; }
    else
        fail "$package is already installed on this machine; the test would replace it"
    fi
fi
rm -f "$marker"

echo "-- building the package of $edition"
cpack --config "$build/CPackConfig.cmake" -G DEB -D CPACK_COMPONENTS_ALL="$edition" \
    -B "$work/packages" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$(ls "$work"/packages/"$package"_*.deb 2>/dev/null | head -n 1)"
[ -f "$deb" ] || { cat "$work/cpack.log"; fail "no $package .deb was made"; }
dpkg-deb --field "$deb" Package Version Depends
version="$(dpkg-deb --field "$deb" Version)"
dpkg-deb --field "$deb" Depends | grep -q "libwebkit2gtk-4.1" ||
    fail "the dependencies do not name the WebKitGTK library the shell links"

echo "-- installing"
dpkg-deb -x "$deb" "$work/unpacked"
digest="$(shell_digest "$work/unpacked$inst/zaltor_essential")"
[ -n "$digest" ] || fail "the package holds no $inst/zaltor_essential"
mkdir -p "$(dirname "$marker")"
installing=1
echo "$$ $digest" > "$marker"
dpkg -i "$deb" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
for f in "$inst/zaltor_essential" "$inst/edition_manifest.json" "$inst/backend.manifest.json" \
         "$inst/icons/256x256.png" "$desktop" "$metainfo" \
         "/usr/share/icons/hicolor/48x48/apps/com.zaltor.$edition.png" \
         "/usr/share/icons/hicolor/256x256/apps/com.zaltor.$edition.png"; do
    [ -e "$f" ] || fail "$f is not installed"
done
grep -q "\"id\" : \"$edition\"" "$inst/edition_manifest.json" || fail "wrong edition manifest"

echo "-- identity options of the installed shell"
name="$(sed -n 's/^Name=//p' "$desktop")"
said="$(ASAN_OPTIONS=detect_leaks=0 "$inst/zaltor_essential" --version)" ||
    fail "--version ended with status $?"
[ "$said" = "Zaltor $version — edition $name ($edition)" ] ||
    fail "--version says '$said'; the package is version $version of $name ($edition)"
status=0
ASAN_OPTIONS=detect_leaks=0 "$inst/zaltor_essential" --help > "$work/usage" || status=$?
[ "$status" -eq 0 ] && grep -qxF "Usage: $inst/zaltor_essential [option]" "$work/usage" ||
    fail "--help gave status $status and '$(cat "$work/usage")'"

echo "-- desktop-file-validate"
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
grep -q "^Name\[fr\]=" "$desktop" && grep -q "^Comment\[fr\]=" "$desktop" &&
    grep -q "^Comment\[en\]=" "$desktop" || fail "the desktop entry lacks its French or English texts"

echo "-- appstreamcli validate"
appstreamcli validate --no-net --strict "$metainfo" || fail "the AppStream description is not valid"

echo "-- starting the shell from the Exec line"
exec_line="$(sed -n 's/^Exec=//p' "$desktop" | head -n 1 | sed 's/ *%[fFuUik]//g')"
[ -n "$exec_line" ] || fail "no Exec line"
home="$work/home"
mkdir -p "$home"
cc -O1 -o "$work/close-window" "$closer_source" -lX11
# The shell runs in a user, pid and network namespace of its own: its backend's port and any
# process it sweeps at close are only its own.
env -u LOCALAPPDATA -u APPDATA -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_RUNTIME_DIR \
    HOME="$home" ASAN_OPTIONS=detect_leaks=0 WEBKIT_DISABLE_COMPOSITING_MODE=1 \
    WEBKIT_DISABLE_DMABUF_RENDERER=1 ZALTOR_REF_READY_DELAY_MS=0 \
    unshare --user --map-root-user --pid --net --fork --mount-proc --kill-child \
    sh -c 'PATH="$PATH:/usr/sbin:/sbin"; ip link set lo up; "$@"' shell $exec_line \
    > "$work/out" 2> "$work/err" &
shell_pid=$!
for _ in $(seq 900); do
    grep -qF "fastapi_thread: main_window_shown" "$work/err" && break
    kill -0 "$shell_pid" 2>/dev/null || break
    sleep 0.1
done
grep -qF "fastapi_thread: main_window_shown" "$work/err" ||
    { cat "$work/out" "$work/err"; fail "the main window was not shown"; }

window="$(xdotool search --onlyvisible --classname "com.zaltor.$edition" 2>/dev/null | tail -n 1)"
[ -n "$window" ] || fail "no visible window of class com.zaltor.$edition"
xprop -id "$window" WM_CLASS | grep -qF "\"com.zaltor.$edition\"" || fail "wrong window class"
# The first icon is the 256 x 256 one; a pixel inside its rounded square carries the accent.
read -r width height pixel < <(xprop -id "$window" -f _NET_WM_ICON 32c _NET_WM_ICON |
    sed 's/.*= //' | tr -d ',' | awk -v i=$((128 * 256 + 20)) '{print $1, $2, $(i + 3)}')
[ "$width" = 256 ] && [ "$height" = 256 ] || fail "the window has no 256 x 256 icon"
expected=$(printf '%d' "0xFF${accent#\#}")
[ "$pixel" = "$expected" ] || fail "the icon pixel is $pixel, expected the accent $accent ($expected)"

"$work/close-window" "$window"
status=0
for _ in $(seq 200); do kill -0 "$shell_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$shell_pid" 2>/dev/null && fail "the shell did not end after its window closed"
wait "$shell_pid" || status=$?
shell_pid=""
[ "$status" -eq 0 ] || { cat "$work/err"; fail "the shell ended with status $status"; }

user_files=("$home/.local/share/$name/config.json" "$home/.local/share/$name/logs/boot.log"
            "$home/.local/share/$name/window.json" "$home/.config/hkcu/Software/$name/values.json")
for f in "${user_files[@]}"; do [ -f "$f" ] || fail "the run did not make $f"; done

echo "-- uninstalling"
dpkg -r "$package" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r failed"; }
[ ! -e "$inst" ] || fail "$inst remains after uninstalling"
[ ! -e "$desktop" ] || fail "$desktop remains after uninstalling"
[ ! -e "$metainfo" ] || fail "$metainfo remains after uninstalling"
[ ! -e "/usr/share/icons/hicolor/256x256/apps/com.zaltor.$edition.png" ] || fail "the icons remain"
for f in "${user_files[@]}"; do [ -f "$f" ] || fail "uninstalling removed the user's $f"; done
echo "PASS: $package built, installed, started from its desktop entry, uninstalled"
