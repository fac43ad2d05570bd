#!/usr/bin/env bash
# Fails when a file of the platform-neutral core names a toolkit, a crypto library, an
# operating-system header or signal: those belong under src/platform/<platform>/ only. Also fails
# when the core includes the operating systems' own service header (src/platform/os/): the core
# reaches those services through the platform object it is given. (The build stops most of these
# too: each layer folder's layer.h guard, and cmake/core_forbidden.cmake for system headers.)
# Also fails when the POSIX folder uses a call that only Linux has.
set -euo pipefail
cd "$(dirname "$0")/.."

# The neutral folders of src/platform/: the page bridge, the window rules, what a
# page may do, the general helpers.
neutral_dirs='bridge|window|page|util'
# Every file under src/ that is not in a platform's own folder.
mapfile -t core < <(find src -type f | grep -vE "^src/platform/[^/]+/" ; find src -type f | grep -E "^src/platform/($neutral_dirs)/")
# The page bridge's transport scripts name their engine by design: one a few lines long for each.
mapfile -t core < <(printf '%s\n' "${core[@]}" | grep -vE '^src/platform/bridge/transport_[a-z0-9]+\.js$' | sort -u)
# The same, with the assembly the operating systems share (src/platform/os/), which names none
# of them either.
mapfile -t neutral < <(printf '%s\n' "${core[@]}"; find src/platform/os -type f)
mapfile -t neutral < <(printf '%s\n' "${neutral[@]}" | sort -u)

patterns=(
    'WebKit|webkit|WEBKIT'
    '\b(GTK|Gtk[A-Z]|gtk_|gdk_|Gdk[A-Z])|gtk/|gtk\.h'
    '\b(GLib|glib|g_[a-z_]+\(|G_[A-Z_]+\b)|gio/'
    'OpenSSL|openssl|OPENSSL|EVP_'
    'SIGPIPE'
    '#include <(unistd\.h|fcntl\.h|signal\.h|csignal|dirent\.h|pthread\.h|spawn\.h|poll\.h|dlfcn\.h|pwd\.h|sys/|windows\.h)'
)
status=0
for pattern in "${patterns[@]}"; do
    if grep -nE "$pattern" "${neutral[@]}"; then
        status=1
    fi
done
if [ "$status" -ne 0 ]; then
    echo "check-seams: the lines above name a platform outside src/platform/<platform>/" >&2
fi
if grep -nE '#include "platform/(os|posix|linux|win32|gtk|webview2)/' "${core[@]}"; then
    echo "check-seams: the lines above include a platform's own header in the core; reach the" \
         "service through the platform object" >&2
    status=1
fi
# src/platform/posix/ is what every POSIX system shares: the calls, flags and files of Linux
# alone (or that each system spells its own way) are linux/'s, behind posix/system_facts.h.
linux_only='\b(pipe2|accept4|dup3|prctl|close_range|posix_fallocate|fallocate|getdents64|dirent64|getrandom|flistxattr|epoll_[a-z_]+|inotify_[a-z_]+|memfd_create|signalfd|eventfd|SOCK_CLOEXEC|SOCK_NONBLOCK|SO_PEERCRED|MADV_POPULATE_READ)\b|sys/prctl\.h|"/proc\b'
if grep -nE "$linux_only" src/platform/posix/*; then
    echo "check-seams: the lines above use what only Linux has in src/platform/posix/; declare a" \
         "function in posix/system_facts.h and define it in src/platform/linux/" >&2
    status=1
fi
# Every header of an operating-system or browser-shell folder includes the folder's guard, which
# stops the compilation of any file outside that layer and its tests.
for dir in src/platform/*/; do
    [ -f "$dir/layer.h" ] || continue
    for header in "$dir"*.h; do
        [ "$header" = "${dir}layer.h" ] && continue
        if ! grep -q "#include \"${dir#src/}layer.h\"" "$header"; then
            echo "check-seams: $header does not include ${dir#src/}layer.h, its layer's guard" >&2
            status=1
        fi
    done
done
for dir in src/platform/*/; do
    [[ "$dir" =~ ^src/platform/($neutral_dirs)/$ ]] && continue
    if [ ! -f "$dir/layer.h" ] && compgen -G "$dir*.h" >/dev/null; then
        echo "check-seams: $dir has headers but no layer.h guard" >&2
        status=1
    fi
done
exit "$status"
