#!/usr/bin/env bash
# Fails when a file of the platform-neutral core names a toolkit, a crypto library, an
# operating-system header or signal: those belong under src/platform/<platform>/ only.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every file under src/ that is not in a platform's own folder.
mapfile -t files < <(find src -type f -not -path 'src/platform/*/*' | sort)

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
    if grep -nE "$pattern" "${files[@]}"; then
        status=1
    fi
done
if [ "$status" -ne 0 ]; then
    echo "check-seams: the lines above name a platform outside src/platform/<platform>/" >&2
fi
exit "$status"
