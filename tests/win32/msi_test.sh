#!/usr/bin/env bash
# The Windows Installer package of one edition, as an IT department deploys it: two builds of
# the MSI (the version given and the next patch version), installed silently with Wine's
# msiexec into a Wine prefix of this test's own, upgraded in place, refused as a downgrade, and
# removed silently. The user's files and registry values live through all of it.
#
#   msi_test.sh <source folder> <work folder> <wine64> <shell .exe> <backend .exe> <version>
#               [<WebView2Loader.dll>]
#
# Without a WebView2 loader a stand-in file is shipped (the install never loads it). The prefix
# has no WebView2 runtime, as on a machine that has never had it. The work folder is wiped at
# the start: a run that was killed leaves a prefix whose wineserver and Wine processes are
# ended (only those of this prefix) and whose folder is removed by the next run.
set -euo pipefail

source_dir="$1" work="$2" wine="$3" shell_exe="$4" backend_exe="$5" version="$6"
loader="${7:-}"
wineserver="$(dirname "$wine")/wineserver"
edition=zaltor_essential name="Zaltor Essential"
# The edition's UpgradeCode as the README gives it to IT departments: a package that changed it
# would install beside the old version instead of replacing it.
documented_upgrade_code="{3B1B2622-2F18-5D35-8D63-25E06FECE02C}"
next="${version%.*}.$((${version##*.} + 1))"

fail() { echo "FAIL: $*" >&2; exit 1; }
prefix="$work/prefix"
# Every Wine process writes into files, never into a pipe (ctest's or a command
# substitution's), which a Wine helper process started with it would hold open.
export WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY=
# No Mono or Gecko installer, and no menu entries written into the Linux user's own menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
stop_wine() { [ -d "$prefix" ] && "$wineserver" -k </dev/null >/dev/null 2>&1 || true; }

stop_wine
rm -rf "$work"
mkdir -p "$work"
trap stop_wine EXIT
trap 'exit 143' TERM INT HUP

if [ -z "$loader" ]; then
    loader="$work/WebView2Loader.dll"
    printf 'stand-in for the WebView2 loader\n' > "$loader"
    printf 'stand-in for the loader'"'"'s licence\n' > "$work/WebView2Loader.LICENSE.txt"
fi
printf '{ "shipped": true }\n' > "$work/shipped-config.json"
# The loader's licence as the package takes it: beside a stand-in, above x64/ in the SDK.
loader_license="$(dirname "$loader")/WebView2Loader.LICENSE.txt"
[ -f "$loader_license" ] || loader_license="$(dirname "$loader")/../LICENSE.txt"

# build_msi <version> [config.json]: the package of that version, in $work/<version>/.
build_msi() {
    local out="$work/$1/zaltor-$edition-$1-x64.msi"
    cmake -DEDITION="$edition" -DVERSION="$1" -DSHELL="$shell_exe" -DBACKEND="$backend_exe" \
        -DWEBVIEW2_LOADER="$loader" -DCONFIG="${2:-}" -DOUTPUT="$out" -DWORK="$work/$1/work" \
        -P "$source_dir/packaging/windows_installer.cmake" > "$work/$1/build.log" 2>&1 ||
        { cat "$work/$1/build.log"; fail "the MSI of $1 could not be built"; }
    echo "$out"
}
property() { msiinfo export "$1" Property | sed -n "s/^$2\t//p" | tr -d '\r'; }

echo "-- building the MSI of $edition $version and $next"
mkdir -p "$work/$version" "$work/$next"
msi1="$(build_msi "$version" "$work/shipped-config.json")"
msi2="$(build_msi "$next")"
grep -q "NOT signed: no certificate and key were given" "$work/$version/build.log" ||
    fail "an unsigned build does not say so"
# A loader without its licence is not packaged.
mkdir -p "$work/bare"
cp "$loader" "$work/bare/WebView2Loader.dll"
if cmake -DEDITION="$edition" -DVERSION="$version" -DSHELL="$shell_exe" -DBACKEND="$backend_exe" \
        -DWEBVIEW2_LOADER="$work/bare/WebView2Loader.dll" -DOUTPUT="$work/bare/bare.msi" \
        -DWORK="$work/bare/work" -P "$source_dir/packaging/windows_installer.cmake" \
        > "$work/bare/build.log" 2>&1; then
    fail "a loader without its licence was packaged"
fi
# CMake wraps the lines of its error messages.
tr -s ' \n' '  ' < "$work/bare/build.log" |
    grep -qF "the loader may be shipped only with its copyright notice" ||
    { cat "$work/bare/build.log"; fail "the refusal of a loader without its licence does not say why"; }
for check in "ProductName|$name" "ProductVersion|$version" "Manufacturer|Zaltor" "ALLUSERS|1" \
             "ARPPRODUCTICON|edition.ico"; do
    [ "$(property "$msi1" "${check%%|*}")" = "${check#*|}" ] ||
        fail "${check%%|*} is '$(property "$msi1" "${check%%|*}")', expected '${check#*|}'"
done
[ "$(property "$msi2" ProductVersion)" = "$next" ] || fail "the second build is not version $next"
upgrade_code="$(property "$msi1" UpgradeCode)"
product1="$(property "$msi1" ProductCode)" product2="$(property "$msi2" ProductCode)"
[ -n "$upgrade_code" ] && [ "$(property "$msi2" UpgradeCode)" = "$upgrade_code" ] ||
    fail "the two versions do not share one UpgradeCode"
[ "$product1" != "$product2" ] || fail "the two versions have the same ProductCode"
[ "{${upgrade_code//[\{\}]/}}" = "$documented_upgrade_code" ] ||
    fail "the UpgradeCode is $upgrade_code, not the documented $documented_upgrade_code"
msiinfo export "$msi1" MsiShortcutProperty | grep -qF "StartMenuShortcut	{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5	com.zaltor.$edition" ||
    fail "the shortcut carries no application id com.zaltor.$edition"
echo "   $name $version: UpgradeCode $upgrade_code, ProductCode $product1"

echo "-- creating the Wine prefix ($SECONDS s)"
# The server stays 10 s after its last client, so a killed run's server ends by itself.
mkdir -p "$prefix"
"$wineserver" -p10 </dev/null >/dev/null 2>&1 || fail "the wineserver of $prefix did not start"
"$wine" wineboot -i </dev/null > "$work/wineboot.log" 2>&1 || fail "wineboot failed"
users="$prefix/drive_c/users"
user_dir="$(find "$users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)"
[ -d "$user_dir" ] || fail "the prefix has no user folder"
inst="$prefix/drive_c/Program Files/Zaltor/$name"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
hkcu_key="HKCU\\Software\\$name"

# The user's files and registry value, there before any install.
appdata="$user_dir/AppData/Local/$name"
mkdir -p "$appdata/logs"
for f in config.json window.json logs/boot.log logs/backend.log; do
    printf 'the user'\''s %s\n' "$f" > "$appdata/$f"
done
(cd "$appdata" && find . -type f | sort | xargs sha256sum) > "$work/user-files.sha256"
"$wine" reg add "$hkcu_key" /v language /d fr /f </dev/null > "$work/reg.log" 2>&1 ||
    fail "the user's registry value could not be set"
user_state_kept() {
    (cd "$appdata" && sha256sum --quiet -c "$work/user-files.sha256") ||
        fail "$1 changed or removed the user's files"
    "$wine" reg query "$hkcu_key" /v language </dev/null > "$work/reg.out" 2>&1
    grep -q "REG_SZ *fr" "$work/reg.out" ||
        fail "$1 changed or removed the user's registry value"
}

# msiexec <log name> <arguments...>: the status of a silent run, with its verbose log.
msiexec() {
    local log="$work/$1.log"
    shift
    local status=0
    "$wine" msiexec "$@" /qn /l*v "$(winepath "$log")" </dev/null > "$work/msiexec.out" 2>&1 ||
        status=$?
    echo "$status"
}
winepath() { echo "Z:${1//\//\\}"; }
# The values of an uninstall entry; nothing when there is no such entry.
arp_entry() {
    "$wine" reg query "$uninstall_key\\$1" </dev/null > "$work/reg.out" 2>/dev/null &&
        tr -d '\r' < "$work/reg.out" || true
}
arp_value() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" <<< "$2"; }

echo "-- installing $version silently"
status="$(msiexec install1 /i "$(winepath "$msi1")")"
[ "$status" = 0 ] || fail "msiexec /i ended with status $status"
cmp -s "$shell_exe" "$inst/zaltor_essential.exe" || fail "the shell is not installed as given"
cmp -s "$loader" "$inst/WebView2Loader.dll" || fail "WebView2Loader.dll is not installed unchanged"
cmp -s "$loader_license" "$inst/WebView2Loader.LICENSE.txt" ||
    fail "the loader's licence is not installed beside it as WebView2Loader.LICENSE.txt"
backend="$inst/zaltor_backend-x86_64-pc-windows-msvc.exe"
cmp -s "$backend_exe" "$backend" || fail "the backend is not installed as the single file the shell looks for"
grep -q "\"$(sha256sum "$backend" | cut -d' ' -f1)\"" "$inst/backend.manifest.json" ||
    fail "backend.manifest.json does not hold the installed backend's digest"
grep -q "\"id\" : \"$edition\"" "$inst/edition_manifest.json" || fail "wrong edition manifest"
for f in config.json icons/$edition.ico icons/256x256.png; do
    [ -f "$inst/$f" ] || fail "$f is not installed"
done
# Wine's installer resolves the Start menu of a per-machine install to the user's own
# (Windows uses the common one); the log says where it went.
menu="$(sed -n 's/^Property(S): ProgramMenuFolder = //p' "$work/install1.log" | tr -d '\r' | head -n 1)"
[ -n "$menu" ] || fail "the install log names no ProgramMenuFolder"
menu="$prefix/drive_c/$(sed 's/^[A-Za-z]:\\//; s/\\/\//g' <<< "$menu")"
shortcut="$menu/$name.lnk"
[ -f "$shortcut" ] || fail "no Start-menu shortcut $shortcut"
strings "$shortcut" | grep -qF "C:\\Program Files\\Zaltor\\$name\\zaltor_essential.exe" ||
    fail "the shortcut does not start the installed shell"
entry="$(arp_entry "$product1")"
for check in "DisplayName|$name" "DisplayVersion|$version" "Publisher|Zaltor" \
             "UninstallString|MsiExec.exe /X$product1"; do
    [ "$(arp_value "${check%%|*}" "$entry")" = "${check#*|}" ] ||
        fail "the uninstall entry's ${check%%|*} is '$(arp_value "${check%%|*}" "$entry")', expected '${check#*|}'"
done
user_state_kept "the install"

echo "-- installing $next over it"
status="$(msiexec install2 /i "$(winepath "$msi2")")"
[ "$status" = 0 ] || fail "msiexec /i of $next ended with status $status"
[ -z "$(arp_entry "$product1")" ] || fail "the uninstall entry of $version remains after the upgrade"
[ "$(arp_value DisplayVersion "$(arp_entry "$product2")")" = "$next" ] ||
    fail "no uninstall entry of version $next"
# Only the first build shipped a config.json: the old version is gone, not overlaid.
[ ! -e "$inst/config.json" ] || fail "the file that only $version shipped remains after the upgrade"
cmp -s "$shell_exe" "$inst/zaltor_essential.exe" && [ -f "$shortcut" ] ||
    fail "the upgrade left no shell or no shortcut in place"
user_state_kept "the upgrade"

echo "-- installing $version over $next (a downgrade)"
status="$(msiexec downgrade /i "$(winepath "$msi1")")"
[ "$status" != 0 ] || fail "the older version installed over the newer one"
[ "$(arp_value DisplayVersion "$(arp_entry "$product2")")" = "$next" ] && [ -z "$(arp_entry "$product1")" ] ||
    fail "the refused downgrade changed the installed version"

echo "-- uninstalling silently"
status="$(msiexec uninstall /x "$(winepath "$msi2")")"
[ "$status" = 0 ] || fail "msiexec /x ended with status $status"
[ ! -e "$inst" ] || fail "$inst remains after uninstalling"
[ ! -e "$prefix/drive_c/Program Files/Zaltor" ] || fail "the empty Program Files\\Zaltor remains"
[ ! -e "$shortcut" ] || fail "the shortcut remains after uninstalling"
[ -z "$(arp_entry "$product2")" ] || fail "the uninstall entry remains after uninstalling"
user_state_kept "uninstalling"

stop_wine
rm -rf "$prefix"
echo "PASS: $name $version installed, upgraded to $next, downgrade refused, uninstalled; user's files kept ($SECONDS s)"
