#!/usr/bin/env bash
# The real program in its own X server: open a table through the dialog,
# sort it from the submenu, save it, start again; then the size rules of
# Add row, Add column, About and Widen columns.
app=$1
source "$(dirname "$0")/xsession.sh"
hive=$2
rm -rf "$hive" && mkdir -p "$hive/HKEY_LOCAL_MACHINE/SOFTWARE"

table="$work/people.txt"
printf -- '--Name (Age, City)--\r\nBob (4, Rome)\r\nAnn (30, Oslo)\r\n' >"$table"
sorted=$(printf -- '--Name (Age, City)--\r\nAnn (30, Oslo)\r\nBob (4, Rome)\r\n' | od -An -tx1)

start_x
start_app
expect_size 379x149 "at start"

# Open (Ctrl+O): the dialog takes the path.
xdotool key ctrl+o
wait_popup "open dialog"
sleep 0.3
xdotool type --delay 10 "$table"
# The first Return may only take the completer's proposal.
for _ in 1 2 3; do
    xdotool key Return
    sleep 0.4
    [ "$(xdotool search --onlyvisible --class tablitsa 2>/dev/null | wc -l)" -le 1 ] && break
done
wait_popup_gone "open dialog"
expect_size 332x110 "3 columns, 2 data rows: 338x132 outer"

# Sort by the first column from the submenu: entry 8, then its first entry.
xdotool mousemove --window "$window" 40 40 click 3
wait_popup "context menu"
xdotool key --delay 50 Down Down Down Down Down Down Down Down Right Return
sleep 0.3

# Save (Ctrl+S) writes the opened file.
xdotool key ctrl+s
for _ in $(seq 50); do
    [ "$(od -An -tx1 "$table")" = "$sorted" ] && break
    sleep 0.1
done
[ "$(od -An -tx1 "$table")" = "$sorted" ] || fail "saved file: $(od -c "$table")"
[ "$(stat -c %s "$table")" = 53 ] || fail "saved file is not 53 bytes"

# The next start loads it again.
stop_app
start_app
expect_size 332x110 "the remembered table"

# Add row: +25 while within the threshold.
xdotool key ctrl+l
expect_size 332x135 "after Add row"

# Add column: the panel opens 35 below the grid; Добавить adds a 101-wide column.
xdotool key ctrl+c
expect_size 332x170 "add-column panel shown"
click_at 237 $((170 - 33 + 12))
expect_size 433x135 "after Add column"

# About: +50; ОК takes it off.
menu_entry 9
expect_size 433x185 "About panel shown"
click_at 277 $((185 - 47 + 12))
expect_size 433x135 "About panel closed"

# Widen columns: reload at 110 pixels: 3 columns, 2 data rows.
xdotool key ctrl+w
expect_size $((110 * 3 + 38 - 6))x110 "after Widen columns"
echo "open, sort, save, restart and the size rules all as expected"
