#!/usr/bin/env bash
# Packs a build folder with CPack into a folder of its own and checks the
# package. Usage:
#   check-deb.sh BUILD CPACK VERSION PRIVATE_LIBDIR HIVE_DIR KEY_TABLE README
set -euo pipefail

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The maintainer scripts, run on a throwaway root through DPKG_ROOT, as root
# or under fakeroot. Usage: check-deb.sh maint CONTROL_DIR ROOT HIVE_DIR
if [ "${1:-}" = maint ]; then
    control=$2 sysroot=$3 hive_dir=$4
    hive=$sysroot$hive_dir
    export DPKG_ROOT=$sysroot
    software=$hive/HKEY_LOCAL_MACHINE/SOFTWARE

    expect_stat() {  # path "mode owner:group" as stat prints them
        local got
        got=$(stat -c '%a %U:%G' "$1" 2>&1) || true
        [ "$got" = "$2" ] || fail "$1: expected $2, got $got"
    }
    expect_hive() {
        expect_stat "$hive" "755 root:root"
        expect_stat "$hive/HKEY_LOCAL_MACHINE" "755 root:root"
        expect_stat "$software" "755 root:root"
    }

    sh "$control/postinst" configure || fail "postinst configure on a new root"
    expect_hive
    [ ! -e "$software/Mervex" ] || fail "postinst made the program's key"

    # An upgrade over a hive of the earlier layout: SOFTWARE sticky and
    # writable by all, the key made and kept by the first user who opened a
    # table, with a lock file that links elsewhere and a leftover temporary
    # file. Root takes the key and its values file; the values stay; the
    # link goes, its target untouched.
    chmod 1777 "$software"
    chmod 0700 "$hive/HKEY_LOCAL_MACHINE"
    mkdir "$software/Mervex"
    printf '"BaseFilePath"="/home/u/t.txt"\n' >"$software/Mervex/values.reg"
    printf 'half' >"$software/Mervex/values.tmp"
    printf 'secret' >"$sysroot/secret"
    chmod 0600 "$sysroot/secret"
    ln -s "$sysroot/secret" "$software/Mervex/values.lock"
    chown -R -h nobody:nogroup "$software/Mervex"
    chmod 0700 "$software/Mervex"
    chmod 0600 "$software/Mervex/values.reg"
    sh "$control/postinst" configure 1.0 || fail "postinst configure over an earlier hive"
    expect_hive
    expect_stat "$software/Mervex" "755 root:root"
    expect_stat "$software/Mervex/values.reg" "644 root:root"
    expect_stat "$sysroot/secret" "600 root:root"
    [ ! -e "$software/Mervex/values.lock" ] && [ ! -L "$software/Mervex/values.lock" ] ||
        fail "postinst kept a lock file that links elsewhere"
    [ ! -e "$software/Mervex/values.tmp" ] || fail "postinst kept the temporary file"
    grep -qx '"BaseFilePath"="/home/u/t.txt"' "$software/Mervex/values.reg" ||
        fail "postinst changed the key's values"

    # A lock file an earlier version made readable by all: only root may
    # open it once the key is root's.
    printf '' >"$software/Mervex/values.lock"
    chmod 0644 "$software/Mervex/values.lock"
    sh "$control/postinst" configure 1.0 || fail "postinst configure over a readable lock file"
    expect_stat "$software/Mervex/values.lock" "600 root:root"
    expect_stat "$software/Mervex/values.reg" "644 root:root"

    # A dpkg-statoverride entry for SOFTWARE leaves its mode to the admin.
    mkdir -p "$sysroot/var/lib/dpkg"
    echo "root root 0750 $hive_dir/HKEY_LOCAL_MACHINE/SOFTWARE" \
        >"$sysroot/var/lib/dpkg/statoverride"
    chmod 0750 "$software"
    sh "$control/postinst" configure || fail "postinst configure with a stat override"
    expect_stat "$software" "750 root:root"
    rm "$sysroot/var/lib/dpkg/statoverride"

    sh "$control/postrm" remove || fail "postrm remove"
    [ -f "$software/Mervex/values.reg" ] || fail "postrm remove took the hive away"
    sh "$control/postrm" purge || fail "postrm purge"
    [ ! -e "$hive" ] || fail "postrm purge left $hive"
    [ -d "$(dirname "$hive")" ] || fail "postrm purge removed the hive's parent"
    exit $((failures > 0))
fi

build=$1 cpack=$2 version=$3 private_libdir=$4 hive_dir=$5 key_table=$6 readme=$7
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Staging and package under tmp: concurrent runs share nothing.
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
fi
debs=("$tmp"/out/tablitsa_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: expected one tablitsa_*.deb, got: ${debs[*]}" >&2
    exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Data: exactly these files (folders aside), and no settings hive.
icon_sizes="16 24 32 48 64 128 256"
metainfo_id=example.tablitsa.tablitsa
expected=$(sort <<LIST
./usr/bin/tablitsa
./usr/$private_libdir/libmervsym.so
./usr/share/applications/tablitsa.desktop
./usr/share/doc/tablitsa/changelog.gz
./usr/share/doc/tablitsa/copyright
./usr/share/icons/hicolor/scalable/apps/tablitsa.svg
./usr/share/man/man1/tablitsa.1.gz
./usr/share/metainfo/$metainfo_id.metainfo.xml
$(for size in $icon_sizes; do echo "./usr/share/icons/hicolor/${size}x$size/apps/tablitsa.png"; done)
LIST
)
listing=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv)
files=$(awk '$1 !~ /^d/ { print $NF }' <<<"$listing" | sort)
if [ "$files" != "$expected" ]; then
    fail "the package's files differ from the expected ones:"
    diff <(echo "$expected") <(echo "$files") >&2 || true
fi
if grep -q " \./${hive_dir#/}" <<<"$listing"; then
    fail "the package holds the settings hive ${hive_dir}"
fi

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tablitsa ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
depends=$(field Depends)
echo "Depends: $depends"
# depends_on NAME [versioned]: whether Depends lists NAME, with a version
# when asked.
depends_on() {
    local entry
    while read -r entry; do
        if [ -n "${2:-}" ]; then
            [[ $entry == "$1 (>= "* ]] && return 0
        else
            [[ $entry == "$1" || $entry == "$1 ("* ]] && return 0
        fi
    done <<<"${depends//, /$'\n'}"
    return 1
}
# dpkg-shlibdeps names the linked libraries with their versions; the run-time
# needs it cannot see are named by hand.
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libc6; do
    depends_on "$lib" versioned || fail "Depends lacks a versioned $lib"
done
for name in qt6-qpa-plugins fonts-liberation2; do
    depends_on "$name" || fail "Depends lacks $name"
done
if grep -Eq 'tablitsa|mervsym' <<<"$depends"; then
    fail "Depends names the package's own library"
fi
[ "$(field Recommends)" = "xdg-utils, qt6-translations-l10n, qt6-wayland" ] ||
    fail "Recommends: $(field Recommends)"

# The program finds its private library inside the package through its run
# path, wherever the package's tree lies.
dpkg-deb -x "$deb" "$tmp/root"
dpkg-deb -e "$deb" "$tmp/control"
runpath=$(readelf -d "$tmp/root/usr/bin/tablitsa" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
echo "RUNPATH: $runpath"
[ "$runpath" = "\$ORIGIN/../$private_libdir" ] || fail "RUNPATH is '$runpath'"
ldd_line=$(ldd "$tmp/root/usr/bin/tablitsa" | grep -F 'libmervsym.so =>' || true)
resolved=$(awk '{ print $3 }' <<<"$ldd_line")
if [ ! -f "$resolved" ] ||
    [ "$(realpath "$resolved")" != "$(realpath "$tmp/root/usr/$private_libdir/libmervsym.so")" ]; then
    fail "libmervsym.so is not the package's copy: '${ldd_line}'"
fi

# What desktops and software centres read: the desktop entry, the AppStream
# description (valid, no warning; hints are allowed) and the icon set, each
# picture of the size its folder says.
share=$tmp/root/usr/share
desktop=$share/applications/tablitsa.desktop
report=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$report" ] ||
    fail "desktop-file-validate: $report"
# A file manager hands the entry the file to open; the entry offers itself for
# text files and never makes itself their default: the package holds no
# mimeapps.list (the file list above), and no maintainer script sets one.
grep -qx 'Exec=tablitsa %f' "$desktop" ||
    fail "the desktop entry takes no file: $(grep '^Exec' "$desktop")"
grep -qx 'MimeType=text/plain;' "$desktop" ||
    fail "the desktop entry does not offer itself for text files: $(grep '^MimeType' "$desktop")"
if grep -Eq 'xdg-mime|mimeapps|defaults\.list' "$tmp"/control/*; then
    fail "a maintainer script sets a default application"
fi
metainfo=$share/metainfo/$metainfo_id.metainfo.xml
if ! report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || grep -Eq '^[EW]:' <<<"$report"; then
    fail "appstreamcli validate: $report"
fi
grep -qx "  <launchable type=\"desktop-id\">tablitsa.desktop</launchable>" "$metainfo" ||
    fail "the AppStream description does not launch tablitsa.desktop"
# The English name a software centre shows is the menu's English name too.
english=$(sed -n 's|^  <name xml:lang="en">\(.*\)</name>$|\1|p' "$metainfo")
grep -qx "Name\[en\]=$english" "$desktop" ||
    fail "the desktop entry's English name is not the metainfo's \"$english\""
for size in $icon_sizes; do
    png=$share/icons/hicolor/${size}x$size/apps/tablitsa.png
    # Width and height are the PNG header's bytes 16 to 23.
    got=$(od -An -tu1 -j16 -N8 "$png" 2>/dev/null | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
    [ "$got" = "${size}x$size" ] || fail "icon ${size}x$size is $got"
done
# An icon on an opaque square shows as a square on every panel: each
# picture's four corner pixels let the background through.
if ! report=$(python3 "$(dirname "$0")/png-corners.py" \
    "$share"/icons/hicolor/*x*/apps/tablitsa.png 2>&1); then
    fail "icon corners: $report"
fi

# The key table is the source of the keys: the installed manual page, the
# README's key tables and the installed program's --help name every key of
# it, and no key combination that it lacks. All three name the files and the
# environment variables.
man_text=$(gzip -dc "$share/man/man1/tablitsa.1.gz" | sed 's/\\-/-/g')
if ! help_text=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$tmp/root/usr/bin/tablitsa" --help 2>&1); then
    fail "tablitsa --help failed: $help_text"
fi
readme_tables=$(grep '^|' "$readme")
# Every key of the table, one a line: the first field split at ", ".
table_keys=$(awk -F'\t' '!/^#/ && NF { n = split($1, k, ", "); for (i = 1; i <= n; ++i) print k[i] }' \
    "$key_table")
[ "$(wc -l <<<"$table_keys")" -ge 20 ] || fail "the key table has too few keys: $table_keys"
# key_regex KEY: KEY as an extended regular expression, not part of a longer
# combination or word.
key_regex() {
    printf '(^|[^A-Za-z0-9+])%s([^A-Za-z0-9+=]|$)' "$(sed 's/[][\\.*^$+?(){}|]/\\&/g' <<<"$1")"
}
# key_tokens: the key combinations and function keys in the standard input,
# mouse clicks and drags aside.
key_tokens() {
    grep -oE '(^|[^A-Za-z0-9+])(((Ctrl|Alt|Shift|Super|Meta)\+)+[A-Za-z0-9=]+|F[0-9]{1,2}([^A-Za-z0-9]|$))' |
        sed -E 's/^[^A-Za-z]//; s/[^A-Za-z0-9=]$//' | grep -vE '\+(click|drag)$' | sort -u || true
}
for doc in manual README help; do
    case $doc in
    manual) text=$man_text ;;
    README) text=$readme_tables ;;
    help) text=$help_text ;;
    esac
    while read -r key; do
        grep -qE "$(key_regex "$key")" <<<"$text" || fail "the $doc does not name the key $key"
    done <<<"$table_keys"
    while read -r token; do
        [ -z "$token" ] || grep -qxF "$token" <<<"$table_keys" ||
            fail "the $doc names the key $token, which the key table lacks"
    done < <(key_tokens <<<"$text")
    [ "$doc" = README ] && text=$(cat "$readme")
    for name in "$hive_dir" '${XDG_CONFIG_HOME:-$HOME/.config}/tablitsa/' \
        '${XDG_STATE_HOME:-$HOME/.local/state}/tablitsa/' \
        '${XDG_STATE_HOME:-$HOME/.local/state}/tablitsa/copies/'; do
        grep -qF -- "$name" <<<"$text" || fail "the $doc does not name the folder $name"
    done
    for variable in TABLITSA_HIVE XDG_CONFIG_HOME XDG_STATE_HOME HOME; do
        grep -qE "(^|[^A-Za-z_])${variable}([^A-Za-z_]|$)" <<<"$text" ||
            fail "the $doc does not name the environment variable $variable"
    done
done

# Maintainer scripts.
for script in postinst postrm; do
    [ "$(stat -c %a "$tmp/control/$script")" = 755 ] || fail "$script is not mode 755"
    head -n 5 "$tmp/control/$script" | grep -qx 'set -e' || fail "$script lacks set -e"
done
runner=()
if [ "$(id -u)" -ne 0 ]; then
    command -v fakeroot >/dev/null || {
        echo "FAIL: the maintainer scripts need root or fakeroot to run" >&2
        exit 1
    }
    runner=(fakeroot)
fi
mkdir -p "$tmp/sys"
"${runner[@]}" bash "$0" maint "$tmp/control" "$tmp/sys" "$hive_dir" || fail "maintainer scripts"

# lintian: no errors and no warnings.
if ! report=$(lintian --fail-on error,warning "$deb" 2>&1); then
    fail "lintian"
fi
grep -v '^running with root privileges' <<<"$report" || true

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package checks passed"
