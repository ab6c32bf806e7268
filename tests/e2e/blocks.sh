#!/usr/bin/env bash
# Blocks to and from the clipboard with real keys: a block a spreadsheet put
# there (xclip) pasted with Ctrl+V grows the table and the window and is
# saved; a block selected with Shift+arrows copied out with Ctrl+Insert; and
# under a Russian keyboard layout (ru first, us second, as users have it)
# Ctrl+V, Ctrl+Shift+C and Ctrl+X still act, and Ctrl+C and Ctrl+S still
# open the add-column panel and save.
source "$(dirname "$0")/xsession.sh"

table="$work/people.txt"
printf -- '--Name (Age, City)--\r\nBob (4, Rome)\r\nAnn (30, Oslo)\r\n' >"$table"
mkdir "$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex"
printf '"BaseFilePath"="%s"\n"countColumns"=dword:00000008\n"countRows"=dword:0000000a\n' \
    "$table" >"$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex/values.reg"

clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
# Waits until the clipboard holds $1.
expect_clipboard() {
    for _ in $(seq 50); do
        [ "$(clipboard)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "clipboard: $(clipboard | od -c | head -5), expected $2"
}

start_x
start_app
expect_size 332x110 "the remembered table: 3 columns, 2 data rows"

# A block of three lines from the first data cell: one row more.
printf '1\t2\r\n3\t"4"\r\n5\t6\r\n' | xclip -selection clipboard
click_at 50 40
sleep 0.2
xdotool key ctrl+v
expect_size 332x135 "the pasted block added a row"
shot pasted

# Shift+arrows select two cells by two; Ctrl+Insert copies them.
click_at 50 40
sleep 0.2
xdotool key shift+Right shift+Down ctrl+Insert
expect_clipboard "$(printf '1\t2\n3\t4')" "the block copied out"
shot copied

xdotool key ctrl+s
expect_file "$table" '--Name (Age, City)--\r\n1 (2, Rome)\r\n3 (4, Oslo)\r\n5 (6, )\r\n' "saved"

# The Russian layout: the keys come as Cyrillic letters.
setxkbmap -layout ru,us || fail "setxkbmap"
sleep 0.5
printf 'Жук' | xclip -selection clipboard
# Cell (1, 3), outside the block selected before.
click_at 150 95
sleep 0.2
xdotool key ctrl+Cyrillic_em
sleep 0.3
xdotool key ctrl+shift+Cyrillic_es
expect_clipboard "Жук" "Ctrl+Shift+С copied the cell Ctrl+М pasted"
printf 'other' | xclip -selection clipboard
xdotool key ctrl+Cyrillic_che
expect_clipboard "Жук" "Ctrl+Ч cut the cell"
xdotool key ctrl+shift+Cyrillic_es
expect_clipboard "" "the cut cell is empty"
# Ctrl+С is still Add column.
xdotool key ctrl+Cyrillic_es
expect_size 332x170 "Ctrl+С opened the add-column panel under the Russian layout"
shot russian-layout
# And Ctrl+Ы saves.
xdotool key ctrl+Cyrillic_yeru
expect_file "$table" '--Name (Age, City)--\r\n1 (2, Rome)\r\n3 (4, Oslo)\r\n5 (, )\r\n' \
    "saved under the Russian layout"
close_window
echo "blocks pasted, copied out and cut, with the us and the ru layouts, as expected"
