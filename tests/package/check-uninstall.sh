#!/usr/bin/env bash
# scripts/uninstall after `cmake --install` into a staging folder: nothing of
# the program is left, and the prefix's standard folders stay.
set -euo pipefail
source_dir=$1
build=$2
stage=$(mktemp -d)
manifest=$build/install_manifest.txt
saved=
if [ -f "$manifest" ]; then
    saved=$(mktemp)
    cp "$manifest" "$saved"
fi
cleanup() {
    rm -rf "$stage"
    # A real install's list, which uninstalling reads, must survive this one.
    if [ -n "$saved" ]; then mv "$saved" "$manifest"; else rm -f "$manifest"; fi
}
trap cleanup EXIT

DESTDIR=$stage cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -x "$stage$prefix/bin/tablitsa" ] || { echo "FAIL: the install put no program in $stage$prefix/bin"; exit 1; }
# A file of another program in a folder the install shares must survive.
touch "$stage$prefix/share/applications/other.desktop"

DESTDIR=$stage "$source_dir/scripts/uninstall" --settings "$build" >/dev/null

left=$(cd "$stage" && find . -mindepth 1 | sort)
status=0
if grep -q tablitsa <<<"$left"; then
    echo "FAIL: left after the uninstall:"; grep tablitsa <<<"$left"; status=1
fi
for d in icons/hicolor/16x16/apps icons/hicolor/scalable metainfo; do
    if [ -e "$stage$prefix/share/$d" ]; then echo "FAIL: empty share/$d stayed"; status=1; fi
done
for d in bin share/man/man1 share/applications; do
    if [ ! -d "$stage$prefix/$d" ]; then echo "FAIL: standard folder $d was removed"; status=1; fi
done
[ -f "$stage$prefix/share/applications/other.desktop" ] || { echo "FAIL: another program's file went"; status=1; }
[ $status -eq 0 ] && echo "uninstall: ok"
exit $status
