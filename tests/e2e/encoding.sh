#!/usr/bin/env bash
# A UTF-8 table takes Cyrillic (and a sign Windows-1251 lacks) pasted into
# an open cell editor, and Ctrl+S writes it back as UTF-8.
source "$(dirname "$0")/xsession.sh"

table="$work/cities.txt"
printf -- '--Имя (Город)--\r\nАнна (Осло)\r\n' >"$table"
mkdir "$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex"
printf '"BaseFilePath"="%s"\n"countColumns"=dword:00000008\n"countRows"=dword:0000000a\n' \
    "$table" >"$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex/values.reg"

start_x
start_app
expect_size 232x86 "the remembered table: 2 columns, 1 data row"

# The second cell of the data row, its editor open and its text selected.
click_at 150 37
sleep 0.2
xdotool key F2
sleep 0.2
printf 'Рим✓' | xclip -selection clipboard
xdotool key ctrl+a ctrl+v
sleep 0.2
shot pasted
xdotool key Return ctrl+s

expect_file "$table" '--Имя (Город)--\r\nАнна (Рим✓)\r\n' "saved"

# Saved: closing asks nothing.
close_window
echo "Cyrillic pasted into a UTF-8 table saved as UTF-8"
