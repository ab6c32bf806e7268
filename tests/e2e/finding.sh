#!/usr/bin/env bash
# A table file another program wrote, with a line the table cannot keep as it
# is: after Open, a box titled «Таблица» says so; Return closes it, and the
# window goes on working (the first Ctrl+S warns about that line again).
source "$(dirname "$0")/xsession.sh"

table="$work/people.txt"
# "Анна Мария" splits at its space and "Осло" goes past the last column.
printf -- '--Имя (Город, Страна)--\r\nk1 (Анна Мария, Осло)\r\n' >"$table"
before=$(od -An -tx1 "$table")

# The windows the program shows besides the main one.
other_windows() {
    xdotool search --onlyvisible --class tablitsa 2>/dev/null | grep -vx "$window" || true
}

start_x
start_app
expect_size 379x149 "at start"

type_open_path "$table"
accept_open_path
wait_popup "box about the lines the table will not keep"
shot load-box
for box in $(other_windows); do
    [ "$(xdotool getwindowname "$box")" = "Таблица" ] ||
        fail "a window titled '$(xdotool getwindowname "$box")' after the load"
done
xdotool key Return
wait_popup_gone "the load's box"
expect_size 332x86 "3 columns, 1 data row"

# The window works: its context menu opens, and Save warns before it writes.
xdotool mousemove --window "$window" 40 40 click 3
wait_popup "context menu"
xdotool key Escape
wait_popup_gone "context menu"
xdotool key ctrl+s
wait_popup "the read-back warning"
shot save-warning
xdotool key Escape
wait_popup_gone "the read-back warning"
[ "$(od -An -tx1 "$table")" = "$before" ] || fail "a cancelled save wrote: $(od -c "$table")"

close_window
echo "the load's box showed, closed with Return, and the window went on"
