#!/usr/bin/env bash
# The program's terminal options and the benchmark helpers' command lines.
# Usage: terminal-options.sh TABLITSA VERSION HIVE_DIR GENTABLE TIMERUN
# --help and --version answer on standard output with exit code 0 and no
# display: they run with no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM, on
# a settings hive and home folders they must leave untouched. A helper given
# an option it does not take refuses it with exit code 2 and writes nothing.
set -euo pipefail
app=$1 version=$2 hive_dir=$3 gentable=$4 timerun=$5

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/hive" "$work/home" "$work/cwd"

# run NAME COMMAND...: runs the command in the work folder's cwd with no
# display, its outputs in $work/NAME.out and .err; sets status.
run() {
    local name=$1
    shift
    status=0
    (cd "$work/cwd" && env -i PATH="$PATH" HOME="$work/home" TABLITSA_HIVE="$work/hive" "$@") \
        >"$work/$name.out" 2>"$work/$name.err" || status=$?
}
# answers NAME EXPECTED_STATUS: the run's status, and nothing on stderr.
answers() {
    [ "$status" -eq "$2" ] || fail "$1: exit code $status, expected $2: $(cat "$work/$1.err")"
}

run version "$app" --version
answers version 0
[ "$(cat "$work/version.out")" = "tablitsa $version" ] ||
    fail "--version printed: $(cat "$work/version.out")"
[ ! -s "$work/version.err" ] || fail "--version wrote on stderr: $(cat "$work/version.err")"

run help "$app" --help
answers help 0
[ ! -s "$work/help.err" ] || fail "--help wrote on stderr: $(cat "$work/help.err")"
head -n1 "$work/help.out" | grep -qx 'Использование: tablitsa \[--\] \[ПУТЬ\]' ||
    fail "--help begins with: $(head -n1 "$work/help.out")"
for line in 'Параметры:' 'Клавиши:' 'Файлы:' 'Окружение:' "  $hive_dir" '  --version  .*' \
    '  Ctrl+S  *сохранить таблицу'; do
    grep -qx -- "$line" "$work/help.out" || fail "--help lacks the line '$line'"
done

# The first of --help and --version decides, whatever follows it.
run help-first "$app" table.txt --help --version -x
answers help-first 0
cmp -s "$work/help.out" "$work/help-first.out" || fail "tablitsa table.txt --help ... printed another text"
run version-first "$app" --version --help
answers version-first 0
[ "$(cat "$work/version-first.out")" = "tablitsa $version" ] ||
    fail "--version --help printed: $(cat "$work/version-first.out")"

# An answer that cannot be written fails.
status=0
"$app" --help >/dev/full 2>"$work/full.err" || status=$?
[ "$status" -eq 1 ] || fail "--help to a full device ended with $status"
[ -s "$work/full.err" ] || fail "--help to a full device said nothing on stderr"

# Nothing was read or made for them: no settings, no user folders, no file.
left=$(find "$work/hive" "$work/home" "$work/cwd" -mindepth 1)
[ -z "$left" ] || fail "the terminal options left files: $left"

# The helpers: --help prints the usage on stdout with 0; an unknown option
# is refused with 2 and no file, never taken for the file to write.
for helper in "$gentable" "$timerun"; do
    name=$(basename "$helper")
    run "$name-help" "$helper" --help
    answers "$name-help" 0
    grep -q "^usage: $name " "$work/$name-help.out" || fail "$name --help printed: $(cat "$work/$name-help.out")"
    run "$name-unknown" "$helper" --frob out.txt
    answers "$name-unknown" 2
    grep -q -- '--frob' "$work/$name-unknown.err" || fail "$name --frob said: $(cat "$work/$name-unknown.err")"
    [ ! -s "$work/$name-unknown.out" ] || fail "$name --frob wrote on stdout"
done
[ -z "$(ls -A "$work/cwd")" ] || fail "a refused helper wrote files: $(ls -A "$work/cwd")"
# After "--" a name that begins with '-' is the file to write.
run gentable-dash "$gentable" -- -table.txt 2
answers gentable-dash 0
[ -s "$work/cwd/-table.txt" ] || fail "tablitsa-gentable -- -table.txt 2 wrote no -table.txt"
run timerun-true "$timerun" -- "$gentable" --help
answers timerun-true 0
grep -q '^usage: tablitsa-gentable ' "$work/timerun-true.out" ||
    fail "tablitsa-timerun did not run the command after --"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "terminal options answered without a display; the helpers refused unknown options"
