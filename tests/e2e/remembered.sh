#!/usr/bin/env bash
# An Open that fails leaves the remembered table alone: after the error and a
# restart, the grid shows the table it held before.
source "$(dirname "$0")/xsession.sh"

table="$work/people.txt"
printf -- '--Name (Age, City)--\r\nBob (4, Rome)\r\nAnn (30, Oslo)\r\n' >"$table"
notes="$work/notes.txt"
printf 'hello\r\n' >"$notes"
values="$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex/values.reg"
mkdir "$(dirname "$values")"
printf '"BaseFilePath"="%s"\n"countColumns"=dword:00000008\n"countRows"=dword:0000000a\n' \
    "$table" >"$values"
remembered=$(cat "$values")

start_x
start_app
expect_size 332x110 "the remembered table: 3 columns, 2 data rows"

type_open_path "$notes"
accept_open_path
wait_popup "error about a file that is no table"
shot error
xdotool key Return
wait_popup_gone "the error"
expect_size 332x110 "the grid keeps its table"
[ "$(cat "$values")" = "$remembered" ] || fail "a failed Open changed the settings: $(cat "$values")"
close_window

start_app
expect_size 332x110 "the same table after a restart"
shot restarted
close_window
echo "a failed Open kept the remembered table across a restart"
