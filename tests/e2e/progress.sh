#!/usr/bin/env bash
# A table large enough to take more than half a second to load shows the small
# progress window titled «Таблица» while it loads; when it has gone the table
# is in the grid.
source "$(dirname "$0")/xsession.sh"

rows=${E2E_PROGRESS_ROWS:-6000000}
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
# A window that goes while xdotool looks at it makes the search fail: count
# what it found all the same, never end the script there.
shown() { { xdotool search --onlyvisible --class tablitsa 2>/dev/null || true; } | wc -l; }
named() { { xdotool search --onlyvisible --name '^Таблица$' 2>/dev/null || true; } | wc -l; }

type_open_path "$table"
# From the first Return on, watch without pause: the progress window shows
# after half a second and may be gone again soon after. While the dialog is
# still up (a window of the program not named «Таблица»), Return again: the
# first may only take the completer's proposal.
xdotool key Return
seen=
returns=1
since=0
loaded=
for _ in $(seq 1500); do
    n=$(named)
    [ "$n" -ge 2 ] && [ -z "$seen" ] && {
        seen=1
        shot loading
    }
    if [ "$(($(shown) - n))" -gt 0 ]; then
        since=$((since + 1))
        if [ "$since" -ge 20 ] && [ "$returns" -lt 3 ]; then
            xdotool key Return
            returns=$((returns + 1))
            since=0
        fi
    elif [ "$n" -le 1 ] && [ "$(client_size | cut -dx -f1)" = 832 ]; then
        # 8 columns of 100 pixels: the window took the table's width.
        loaded=1
        break
    fi
    sleep 0.02
done
[ -n "$seen" ] || fail "no progress window titled Таблица while the table loaded"
[ -n "$loaded" ] || fail "client area $(client_size): the table is not in the grid"
shot loaded

close_window
echo "the progress window showed while $rows rows loaded, then the table was in the grid"
