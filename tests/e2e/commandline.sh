#!/usr/bin/env bash
# A table named on the command line, as a file manager names it: the window
# shows it instead of the remembered one, and the next start loads it; a name
# that fails to load shows the error, then the start-up grid, and the
# settings stay. A command line the program refuses ends it with exit code 2
# before any window, with no display to open one on.
source "$(dirname "$0")/xsession.sh"

remembered="$work/remembered.txt"
printf -- '--Key (Value)--\r\nold (1)\r\n' >"$remembered"
printf -- '--Name (Age, City)--\r\nBob (4, Rome)\r\nAnn (30, Oslo)\r\n' >"$work/people.txt"
values="$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex/values.reg"
mkdir "$(dirname "$values")"
printf '"BaseFilePath"="%s"\n"countColumns"=dword:00000005\n"countRows"=dword:00000007\n' \
    "$remembered" >"$values"

# refused MESSAGE ARGUMENT...: the program, given the arguments, writes the
# message on standard error and nothing else, and ends with exit code 2. Qt
# is told to use X, and there is none: a window would end it otherwise.
refused() {
    local message=$1 status=0
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$app" "$@" \
        >"$work/stdout" 2>"$work/stderr" || status=$?
    [ "$status" -eq 2 ] || fail "tablitsa $* ended with exit code $status: $(cat "$work/stderr")"
    [ "$(cat "$work/stderr")" = "$message" ] || fail "tablitsa $* said: $(cat "$work/stderr")"
    [ ! -s "$work/stdout" ] || fail "tablitsa $* wrote on standard output: $(cat "$work/stdout")"
}
settings=$(cat "$values")
refused 'tablitsa: лишний аргумент "remembered.txt"' people.txt remembered.txt
refused 'tablitsa: неизвестный параметр "-geometry"' -geometry 600x400+500+300
refused 'tablitsa: неизвестный параметр "--frob"' people.txt --frob
[ "$(cat "$values")" = "$settings" ] || fail "a refused command line changed the settings"

start_x
# Relative to the current folder, the work folder.
start_app people.txt
expect_size 332x110 "the named table: 3 columns, 2 data rows"
shot named
close_window
grep -qxF "\"BaseFilePath\"=\"$work/people.txt\"" "$values" ||
    fail "the named table is not remembered by its full path: $(cat "$values")"
grep -qx '"countRows"=dword:00000007' "$values" || fail "the thresholds changed: $(cat "$values")"
settings=$(cat "$values")

start_app
expect_size 332x110 "the named table again, now remembered"
close_window

# A file that is not there: its error shows before the window, which then
# opens with the start-up grid.
start_app gone.txt
box=$window
[ "$(client_size)" != 379x149 ] || fail "the window showed before the error"
shot error
xdotool key Return
window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Таблица$' 2>/dev/null |
        grep -vx "$box" | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "no window after the error"
expect_size 379x149 "the start-up grid"
shot start-up-grid
close_window
[ "$(cat "$values")" = "$settings" ] || fail "a failed name changed the settings: $(cat "$values")"
echo "a named table opened and remembered; a failed name kept the settings; refused lines ended with 2"
