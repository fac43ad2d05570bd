#!/usr/bin/env bash
# Checks the AppStream description of every edition that the build configured: valid for
# appstreamcli without network access (warnings count as failures), launching the edition's own
# desktop entry and icon, with the English and French texts, and the release of this build.
#
#   metainfo_test.sh <packaging build folder> <version>
set -euo pipefail
folder="$1" version="$2"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

files=("$folder"/*/com.zaltor.*.metainfo.xml)
[ -e "${files[0]}" ] || { echo "FAIL: no metainfo file under $folder" >&2; exit 1; }
for file in "${files[@]}"; do
    id="$(basename "$(dirname "$file")")"
    echo "-- $id"
    appstreamcli validate --no-net --strict "$file" || fail "$file is not valid"
    # One expectation per line: the text that must be in the file.
    while IFS= read -r expected; do
        grep -qF -- "$expected" "$file" || fail "$file lacks $expected"
    done <<EXPECTED
<id>com.zaltor.$id</id>
<launchable type="desktop-id">com.zaltor.$id.desktop</launchable>
<icon type="stock">com.zaltor.$id</icon>
<summary xml:lang="fr">
<p xml:lang="fr">
<release version="$version" date=
EXPECTED
    [ -f "$(dirname "$file")/com.zaltor.$id.desktop" ] || fail "no desktop entry com.zaltor.$id.desktop"
done
[ "$failed" -eq 0 ] && echo "PASS: ${#files[@]} metainfo files"
exit "$failed"
