#!/usr/bin/env bash
# The window's commands driven by keys and clicks: Ctrl+C inside an open cell
# editor opens the add-column panel and copies nothing; Добавить adds the
# column; Add row; About closed with Escape and with its "ОК"; Widen columns
# keeps the table; closing the window with unsaved changes asks, Escape keeps
# the window and Return saves the table before the program ends.
source "$(dirname "$0")/xsession.sh"

table="$work/people.txt"
printf -- '--Name (Age, City)--\r\nBob (4, Rome)\r\nAnn (30, Oslo)\r\n' >"$table"
# Settings as a previous Open left them: the table loads at start.
mkdir "$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex"
printf '"BaseFilePath"="%s"\n"countColumns"=dword:00000008\n"countRows"=dword:0000000a\n' \
    "$table" >"$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex/values.reg"

start_x
start_app
expect_size 332x110 "the remembered table: 3 columns, 2 data rows"

# Add row (Ctrl+L): +25 while within the threshold.
xdotool key ctrl+l
expect_size 332x135 "after Add row"

# Something of the user's own on the clipboard, which Ctrl+C must keep.
printf 'clipboard before' | xclip -selection clipboard
click_at 50 37
sleep 0.2
xdotool key F2
sleep 0.2
xdotool key ctrl+a ctrl+c
expect_size 332x170 "Ctrl+C in the cell editor: the add-column panel, 35 below the grid"
shot add-column-panel
[ "$(xclip -o -selection clipboard)" = "clipboard before" ] ||
    fail "Ctrl+C in the cell editor copied: $(xclip -o -selection clipboard)"

# A name in the field, then Добавить: a new column 101 wide; the panel goes.
click_at 60 $((170 - 33 + 10))
sleep 0.2
xdotool type --delay 50 "Zip"
click_at 237 $((170 - 33 + 12))
expect_size 433x135 "after Добавить"
shot column-added

# About (entry 9): +50; Escape takes it off, and so does a click on its ОК.
menu_entry 9
expect_size 433x185 "About panel shown"
shot about
xdotool key Escape
expect_size 433x135 "About panel closed with Escape"
menu_entry 9
expect_size 433x185 "About panel shown again"
click_at 277 $((185 - 47 + 12))
expect_size 433x135 "About panel closed with its ОК"

# Widen columns (Ctrl+W): 110 pixels a column, the table as it stands (four
# columns, three data rows) sized as a load of it would be.
xdotool key ctrl+w
expect_size $((110 * 4 + 38 - 6))x$((24 * 4 + 60 - 22)) "after Widen columns"
shot widened
before=$(printf -- '--Name (Age, City)--\r\nBob (4, Rome)\r\nAnn (30, Oslo)\r\n' | od -An -c)
[ "$(od -An -c "$table")" = "$before" ] || fail "the table file changed without a save"

# Closing asks about the unsaved changes; Escape («Отмена») keeps the window.
"$xtool" close "$window" || fail "could not ask the window to close"
wait_popup "the question about unsaved changes"
xdotool key Escape
wait_popup_gone "the question"
sleep 0.3
kill -0 "$app_pid" 2>/dev/null || fail "the program ended though the question was cancelled"
[ "$(od -An -c "$table")" = "$before" ] || fail "Отмена changed the table file"

# Return («Сохранить», the default) saves the table to its file, then it ends.
close_window Return
expected=$(printf -- '--Name (Age, City, Zip)--\r\nBob (4, Rome, )\r\nAnn (30, Oslo, )\r\n (, , )\r\n' | od -An -c)
[ "$(od -An -c "$table")" = "$expected" ] || fail "saved on closing: $(od -c "$table")"
echo "Ctrl+C in the editor, Add column, Add row, About, Widen columns and closing with a question as expected"
