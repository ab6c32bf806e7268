#!/usr/bin/env bash
# What a screen reader hears, read through the accessibility bus: the window
# as a frame named «Таблица», the grid and the column-name field by name, the
# buttons by caption, the title row, the cells and the current cell. The
# command line never reaches Qt. A tall table leaves the whole window on the
# screen.

# A session bus of its own, for the accessibility bus to announce itself on.
if [ -z "${E2E_SESSION_BUS:-}" ]; then
    export E2E_SESSION_BUS=1
    exec dbus-run-session -- "$0" "$@"
fi
source "$(dirname "$0")/xsession.sh"

a11y() {
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/a11y.py" --pid "$app_pid" "$@" ||
        fail "could not read the window through the accessibility bus"
}
remember_table() {
    mkdir -p "$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex"
    printf '"BaseFilePath"="%s"\n"countColumns"=dword:00000008\n"countRows"=dword:0000000a\n' \
        "$1" >"$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex/values.reg"
}

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi.log" 2>&1 &
helper_pids+=($!)
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# Имя (Возраст, Город) / Анна (30, Осло) in Windows-1251, in a file named as
# Qt's option that mirrors the window.
people="$work/-reverse"
printf -- '--\xc8\xec\xff (\xc2\xee\xe7\xf0\xe0\xf1\xf2, \xc3\xee\xf0\xee\xe4)--\r\n\xc0\xed\xed\xe0 (30, \xce\xf1\xeb\xee)\r\n' >"$people"

start_x
start_app -- -reverse
geometry=$(xdotool getwindowgeometry "$window")
grep -q 'Position: 197,113' <<<"$geometry" || fail "the command line moved the window: $geometry"
expect_size 332x86 "3 columns, 1 data row, whatever the command line says"
read -r _ _ first_x _ < <(a11y extents | grep -P '^header 0\t')
read -r _ _ second_x _ < <(a11y extents | grep -P '^header 1\t')
[ "$first_x" -lt "$second_x" ] || fail "the columns run right to left: -reverse reached Qt"

# Both panels shown, so that every control is there to be heard.
xdotool key ctrl+c
expect_size 332x121 "the add-column panel"
menu_entry 9
expect_size 332x171 "the About panel"
shot panels

controls=$(a11y controls)
echo "$controls"
expect_control() {
    grep -qP "^$1\t$2\t$3\t" <<<"$controls" || fail "no $2 named «$3» at depth $1"
}
expect_control 0 frame 'Таблица'
expect_control 1 table 'Таблица'
expect_control 1 text 'Название столбца'
expect_control 1 'push button' 'Добавить'
expect_control 1 'push button' 'ОК'
expect_control 1 panel 'Поиск и замена'
grep -qP '^1\tlink\thttps://\S+\thttps://\S+$' <<<"$controls" ||
    fail "the About panel's address is not a link that names it"
grep -qP '^1\ttext\tНазвание столбца\tВведите название столбца$' <<<"$controls" ||
    fail "the field's hint is no longer its description"
grep -qP '\tfiller\t' <<<"$controls" && fail "something is still an unnamed filler"

cells=$(a11y cells)
[ "$cells" = "$(printf 'Имя\tВозраст\tГород\nАнна\t30\tОсло')" ] || fail "the grid reads as: $cells"
[ "$(a11y current)" = "$(printf '0\t0\tАнна')" ] || fail "the current cell reads as: $(a11y current)"
close_window

# 60 data rows: 1524 pixels as computed, more than the 1024 - 113 below the
# window's top edge.
tall="$work/tall.txt"
{
    printf -- '--K (A, B, C, D)--\r\n'
    for r in $(seq 60); do printf 'k%s (a, b, c, d)\r\n' "$r"; done
} >"$tall"
remember_table "$tall"
start_app
expect_size 532x911 "a tall table: the window ends at the screen's bottom edge"
shot tall-table
# The grid, and with it the ends of its scroll bars, ends on the screen too.
extents=$(a11y extents)
read -r _ _ frame_y _ frame_h < <(grep -P '^frame\t' <<<"$extents")
[ $((frame_y + frame_h)) -eq 1024 ] || fail "the window ends at $((frame_y + frame_h)), not 1024"
read -r _ _ grid_y _ grid_h < <(grep -P '^grid\t' <<<"$extents")
[ $((grid_y + grid_h)) -le 1024 ] || fail "the grid ends below the screen: $grid_y + $grid_h"
close_window
echo "window, controls, cells and current cell heard; Qt took no option; a tall table on screen"
