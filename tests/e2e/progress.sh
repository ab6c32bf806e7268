#!/usr/bin/env bash
# A table large enough to take more than half a second to load shows the small
# progress window titled «Таблица» while it loads; when it has gone the table
# is in the grid.
source "$(dirname "$0")/xsession.sh"

rows=${E2E_PROGRESS_ROWS:-2000000}
table="$work/large.txt"
awk -v rows="$rows" 'BEGIN {
    printf "--Key (A, B, C, D, E, F, G)--\r\n"
    for (i = 1; i <= rows; i++) printf "k%d (%d, a%d, b, c, d, e, f)\r\n", i, i * 7, i
}' >"$table"

start_x
start_app
expect_size 379x149 "at start"

# Visible windows of the program, and those of them named «Таблица»: the main
# window, and the progress window while it shows.
shown() { xdotool search --onlyvisible --class tablitsa 2>/dev/null | wc -l; }
named() { xdotool search --onlyvisible --name '^Таблица$' 2>/dev/null | wc -l; }

xdotool key ctrl+o
wait_popup "open dialog"
sleep 0.3
xdotool type --delay 10 "$table"
# The first Return may only take the completer's proposal; once the dialog has
# gone, no further key may reach the progress window.
for _ in 1 2 3; do
    xdotool key Return
    sleep 0.4
    [ "$(($(shown) - $(named)))" -eq 0 ] && break
done
[ "$(($(shown) - $(named)))" -eq 0 ] || fail "the open dialog did not close"

seen=
for _ in $(seq 1000); do
    if [ "$(named)" -ge 2 ]; then
        seen=1
        break
    fi
    sleep 0.02
done
[ -n "$seen" ] || fail "no progress window titled Таблица while the table loaded"
shot loading
wait_windows -le 1 "the progress window did not close"
# 8 columns of 100 pixels: the window takes the table's width.
for _ in $(seq 100); do
    [ "$(client_size | cut -dx -f1)" = 832 ] && break
    sleep 0.1
done
[ "$(client_size | cut -dx -f1)" = 832 ] || fail "client area $(client_size): the table is not in the grid"
shot loaded

close_window
echo "the progress window showed while $rows rows loaded, then the table was in the grid"
