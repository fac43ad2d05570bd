#!/usr/bin/env bash
# Signing of the Windows Installer package with a throw-away certificate made here: the MSI and
# the shell inside it verify with osslsigncode against that certificate, and a WebView2 loader
# that came signed by someone else is shipped with its own signature, byte for byte. A
# certificate without its key is refused with a clear message. No time-stamp (no network).
#
#   msi_signing_test.sh <source folder> <work folder> <shell .exe> <backend .exe> <version>
set -euo pipefail
source_dir="$1" work="$2" shell_exe="$3" backend_exe="$4" version="$5"
edition=cavrel
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"

certificate() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" \
        -addext "extendedKeyUsage=codeSigning" -keyout "$2.key" -out "$2.pem" 2>/dev/null ||
        fail "openssl could not make the certificate $1"
}
certificate "Zaltor test signing" signer
certificate "WebView2 test vendor" vendor
# The loader as its vendor ships it: a PE file with the vendor's signature.
osslsigncode sign -certs vendor.pem -key vendor.key -h sha256 -in "$backend_exe" \
    -out WebView2Loader.dll > vendor.log 2>&1 || { cat vendor.log; fail "the loader could not be signed"; }
printf 'stand-in for the loader'"'"'s licence\n' > WebView2Loader.LICENSE.txt

build() { # build <log> [extra -D arguments...]
    local log="$1"
    shift
    cmake -DEDITION=$edition -DVERSION="$version" -DSHELL="$shell_exe" -DBACKEND="$backend_exe" \
        -DWEBVIEW2_LOADER="$work/WebView2Loader.dll" -DWORK="$work/build" "$@" \
        -P "$source_dir/packaging/windows_installer.cmake" > "$log" 2>&1
}

echo "-- a certificate without its key"
if build half.log -DCERT="$work/signer.pem" -DOUTPUT="$work/half.msi"; then
    fail "a certificate without its key was accepted"
fi
grep -q "signing needs both a certificate and its key" half.log || { cat half.log; fail "unclear refusal"; }
[ ! -e half.msi ] || fail "a package was made without its signature"

echo "-- signing"
msi="$work/zaltor-$edition-$version-x64.msi"
build signed.log -DCERT="$work/signer.pem" -DKEY="$work/signer.key" -DOUTPUT="$msi" ||
    { cat signed.log; fail "the signed build failed"; }
grep -q ", signed$" signed.log || { cat signed.log; fail "the build does not say it signed"; }
osslsigncode verify -CAfile signer.pem -in "$msi" > verify-msi.log 2>&1 ||
    { cat verify-msi.log; fail "the MSI's signature does not verify"; }
grep -q "Subject: /CN=Zaltor test signing" verify-msi.log || fail "the MSI is not signed by the given certificate"
mkdir extracted
(cd extracted && msiextract "$msi" > /dev/null) || fail "msiextract failed"
installed="$(find extracted -name zaltor_essential.exe | head -n 1)"
[ -f "$installed" ] || fail "the MSI holds no zaltor_essential.exe"
osslsigncode verify -CAfile signer.pem -in "$installed" > verify-exe.log 2>&1 ||
    { cat verify-exe.log; fail "the shell's signature does not verify"; }
loader="$(dirname "$installed")/WebView2Loader.dll"
cmp -s WebView2Loader.dll "$loader" || fail "WebView2Loader.dll was changed in the package"
osslsigncode verify -CAfile vendor.pem -in "$loader" > verify-dll.log 2>&1 ||
    { cat verify-dll.log; fail "WebView2Loader.dll lost its vendor's signature"; }
cmp -s "$backend_exe" "$(dirname "$installed")/zaltor_backend-x86_64-pc-windows-msvc.exe" ||
    fail "the backend was changed in the package (its digest is in backend.manifest.json)"
sed -n '/^Signature verification/p; /^Succeeded/p' verify-msi.log
echo "PASS: the MSI and the shell verify; the loader keeps its own signature"
