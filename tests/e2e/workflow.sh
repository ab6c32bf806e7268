#!/usr/bin/env bash
# A person's session with the installed program: open a table through the
# dialog, type into a cell, sort from the submenu, save, close the window;
# the next start loads the same table.
source "$(dirname "$0")/xsession.sh"

table="$work/people.txt"
printf -- '--Name (Age, City)--\r\nBob (4, Rome)\r\nAnn (30, Oslo)\r\n' >"$table"
# The typed city is saved in Windows-1251: "Рим" is D0 E8 EC.
expected=$(printf -- '--Name (Age, City)--\r\nAnn (30, Oslo)\r\nBob (4, \xd0\xe8\xec)\r\n' | od -An -tx1)

start_x
start_app
expect_size 379x149 "at start"

# Open (Ctrl+O): the dialog takes a typed path and Enter.
type_open_path "$table"
shot open-dialog
confirm_open
expect_size 332x110 "3 columns, 2 data rows: 338x132 outer"
shot loaded
grep -q "\"BaseFilePath\"=\"$table\"" "$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex/values.reg" ||
    fail "Open did not record the table: $(cat "$hive"/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex/values.reg)"

# Replace Bob's city: a click makes the cell current, F2 opens its editor.
# Cyrillic goes in through the clipboard: xdotool's typing of letters the X
# keymap lacks can lose the first one while the program takes the new map.
click_at 250 37
sleep 0.2
printf 'Рим' | xclip -selection clipboard
xdotool key F2 ctrl+a ctrl+v
sleep 0.2
xdotool key Return
sleep 0.2
shot edited

# Sort by the first column: "Сортировать по:" is entry 8, Name its first entry.
xdotool mousemove --window "$window" 40 40 click 3
wait_popup "context menu"
xdotool key --delay 50 Down Down Down Down Down Down Down Down Right
sleep 0.3
shot sort-submenu
xdotool key Return
wait_popup_gone "context menu"
sleep 0.3
shot sorted

# Save (Ctrl+S) writes the opened file.
xdotool key ctrl+s
for _ in $(seq 50); do
    [ "$(od -An -tx1 "$table")" = "$expected" ] && break
    sleep 0.1
done
[ "$(od -An -tx1 "$table")" = "$expected" ] || fail "saved file: $(od -c "$table")"

close_window
[ "$(od -An -tx1 "$table")" = "$expected" ] || fail "closing changed the file: $(od -c "$table")"

# The next start loads it again.
start_app
expect_size 332x110 "the remembered table"
shot restarted
close_window
echo "open, edit, sort, save, close and restart as expected"
