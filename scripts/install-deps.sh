#!/usr/bin/env bash
# Installs the Debian 12 packages the shell, its tests, its benchmarks and ./fuzz need.
# Packages already present are not touched; nothing is installed when all are there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libgtk-3-dev libwebkit2gtk-4.1-dev
    nlohmann-json3-dev libcpp-httplib-dev libssl-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libx11-dev xvfb xauth xdotool imagemagick
    # End-to-end tests read the windows through an accessibility bus of their own.
    libatspi2.0-dev at-spi2-core dbus-daemon
    openssl procps ccache clang-format
    # The Debian package test: its tools, and loopback in the namespace of the installed shell.
    iproute2 desktop-file-utils x11-utils dpkg-dev file
    # The AppStream description of each edition is validated with appstreamcli.
    appstream
    # The Windows half: MinGW-w64 cross compiler (posix threads) and its zlib, Wine,
    # GoogleTest's sources.
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev wine64 googletest
    # The Windows Installer packages: wixl builds them, msibuild and msiinfo (msitools) edit
    # and read them, osslsigncode signs them.
    wixl msitools osslsigncode
    # The WebView2 SDK's package is unpacked with unzip (restored with the .NET SDK's dotnet).
    unzip
    # The fuzz preset: Debian's clang with its libFuzzer and sanitizer runtimes.
    clang libclang-rt-14-dev
)
# Node.js and npm for the TypeScript check of frontend/ (any installed node will do).
if ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
