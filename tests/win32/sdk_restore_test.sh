#!/usr/bin/env bash
# scripts/restore-webview2-sdk.sh into a folder of this test's own: each way it refuses says what
# is wrong (no .NET SDK, a restore that fails, a package whose SHA-512 is not the pinned one),
# and a second run over a complete folder leaves every file as it was, so the build that
# depends on them has nothing to redo.
#   sdk_restore_test.sh <source folder> <the SDK folder the build uses> <work folder>
set -euo pipefail
source_dir=$1 sdk=$2 work=$3
script="$source_dir/scripts/restore-webview2-sdk.sh"
version=$(sed -n 's/^version=//p' "$source_dir/cmake/webview2-sdk/webview2-sdk.pin")
lower=microsoft.web.webview2
nupkg="$sdk/packages/$lower/$version/$lower.$version.nupkg"
rm -rf "$work"
mkdir -p "$work/bin"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The tools the script uses, without dotnet.
for tool in bash sed cut mkdir cp cmp rm sha512sum unzip dirname realpath cat; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
done

# expect_refusal <name> <status> <text>: runs the script into $work/<name> with PATH=$work/bin.
expect_refusal() {
    local status=0
    ZALTOR_WEBVIEW2_SDK_OUT="$work/$1" PATH="$work/bin" bash "$script" >"$work/$1.out" 2>&1 ||
        status=$?
    [ "$status" -eq "$2" ] || { cat "$work/$1.out"; fail "$1: status $status, expected $2"; }
    grep -qF -- "$3" "$work/$1.out" || { cat "$work/$1.out"; fail "$1: no '$3'"; }
    echo "ok: $1"
}

expect_refusal no-dotnet 2 "error: the Windows build needs the WebView2 SDK (NuGet package Microsoft.Web.WebView2 $version), restored with the .NET SDK, and 'dotnet' is not on the PATH."
grep -qF "or skip the Windows half with ZALTOR_SKIP_WINDOWS=1." "$work/no-dotnet.out" ||
    fail "no-dotnet: the way to skip the Windows half is not given"

# A dotnet whose restore fails, as without a reachable NuGet source.
cat >"$work/bin/dotnet" <<'DOTNET'
#!/bin/bash
[ "$1" = --version ] && { echo 8.0.100; exit 0; }
echo "error NU1101: Unable to find package Microsoft.Web.WebView2."
exit 1
DOTNET
chmod +x "$work/bin/dotnet"
expect_refusal restore-fails 1 "error: dotnet restore could not fetch Microsoft.Web.WebView2 $version from the configured NuGet source (log above)."
grep -qF "error NU1101" "$work/restore-fails.out" || fail "restore-fails: the restore's log is not shown"

# A package in place whose content is not the pinned one.
mkdir -p "$work/tampered/packages/$lower/$version"
cp "$nupkg" "$work/tampered/packages/$lower/$version/$lower.$version.nupkg"
printf 'x' >>"$work/tampered/packages/$lower/$version/$lower.$version.nupkg"
expect_refusal tampered 1 "does not have the SHA-512 pinned in cmake/webview2-sdk/webview2-sdk.pin"

# The checked package: laid out, then left alone by a second run.
mkdir -p "$work/good/packages/$lower/$version"
cp "$nupkg" "$work/good/packages/$lower/$version/"
ZALTOR_WEBVIEW2_SDK_OUT="$work/good" PATH="$work/bin" bash "$script" || fail "the checked package was refused"
files=(include/WebView2.h x64/WebView2Loader.dll LICENSE.txt target-browser-version version)
for f in "${files[@]}"; do [ -s "$work/good/$f" ] || fail "$f is not laid out"; done
[ "$(cat "$work/good/version")" = "$version" ] || fail "the version file does not say $version"
before=$(cd "$work/good" && stat -c '%n %Y.%y' "${files[@]}")
sleep 1.1
ZALTOR_WEBVIEW2_SDK_OUT="$work/good" PATH="$work/bin" bash "$script" || fail "the second run failed"
after=$(cd "$work/good" && stat -c '%n %Y.%y' "${files[@]}")
[ "$before" = "$after" ] || fail "a second run touched the laid-out files"
echo "ok: laid out once, left alone by a second run"
rm -rf "$work"
