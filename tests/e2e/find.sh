#!/usr/bin/env bash
# Find under a Russian layout in a table of 1,000,000 rows: Ctrl+F (the key
# that gives «а» there) opens the find panel below the grid, Return finds the
# one value in row 900,000 and makes that cell current, Escape closes the
# panel and gives the grid the focus: a digit typed then and saved with
# Ctrl+S («ы») lands in that row of the file. (The window of so many rows
# stands at the screen's height, so the panel's strip shows inside it.)
source "$(dirname "$0")/xsession.sh"

rows=1000000
# A sanitizer's build loads ten times slower: the same path over a tenth of
# the rows keeps the test inside its time.
if ldd "$app" | grep -qE 'lib[at]san'; then
    rows=100000
fi
found=$((rows / 10 * 9))
table="$work/large.txt"
awk -v rows="$rows" -v found="$found" 'BEGIN {
    printf "--Key (A, B, C)--\r\n"
    for (i = 1; i <= rows; i++) {
        if (i == found) printf "k%d (%d, 7777777, c)\r\n", i, i
        else printf "k%d (%d, b%d, c)\r\n", i, i, i
    }
}' >"$table"
mkdir "$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex"
printf '"BaseFilePath"="%s"\n"countColumns"=dword:00000008\n"countRows"=dword:0000000a\n' \
    "$table" >"$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex/values.reg"

start_x
# Russian first, as a Russian user's keyboard is set, with Latin beside it.
setxkbmap -layout ru,us || fail "setxkbmap"
# The load's progress window holds the keyboard until the table is in.
focus_wait=600 start_app
# The remembered table: four columns of 100 pixels.
for _ in $(seq 600); do
    [ "$(client_size | cut -dx -f1)" = 432 ] && break
    sleep 0.1
done
[ "$(client_size | cut -dx -f1)" = 432 ] || fail "client area $(client_size): the table did not load"
sleep 0.5

# Ctrl and the key of F, which gives «а» under the Russian layout.
xdotool key ctrl+Cyrillic_a
sleep 0.5
# Digits are digits under either layout.
xdotool type --delay 50 7777777
xdotool key Return
sleep 1
shot found
xdotool key Escape
sleep 0.3
# The focus is back on the grid, on the found cell: a digit replaces its text.
xdotool key 5 Return
sleep 0.3
# Ctrl+S is the key of «ы» there.
xdotool key ctrl+Cyrillic_yeru
want="k$found ($found, 5, c)"
for _ in $(seq 300); do
    line=$(awk -v n=$((found + 1)) 'NR == n' "$table" | tr -d '\r')
    [ "$line" = "$want" ] && break
    sleep 0.1
done
[ "$line" = "$want" ] ||
    fail "row $found of the saved file: «$line»; the found cell was not current"
[ "$(awk 'NR == 2' "$table" | tr -d '\r')" = "k1 (1, b1, c)" ] || fail "row 1 changed"

close_window
echo "Ctrl+F under a Russian layout found the value in row $found of $rows and made its cell current"
