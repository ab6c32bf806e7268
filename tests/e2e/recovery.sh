#!/usr/bin/env bash
# Unsaved edits outlive a killed program: the next start offers them back and
# Return restores them. A sort taken back with Ctrl+Z saves the bytes the
# table had before it.
source "$(dirname "$0")/xsession.sh"

table="$work/people.txt"
printf -- '--Name (City)--\r\nBob (Rome)\r\nAnn (Oslo)\r\n' >"$table"
mkdir "$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex"
printf '"BaseFilePath"="%s"\n"countColumns"=dword:00000008\n"countRows"=dword:0000000a\n' \
    "$table" >"$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex/values.reg"

journals() { find "$XDG_STATE_HOME/tablitsa" -name '*.journal' 2>/dev/null | wc -l; }

start_x
start_app

# Bob's city, typed and left unsaved.
click_at 150 37
sleep 0.2
xdotool key F2 ctrl+a
xdotool type --delay 20 Lima
xdotool key Return
# Journaled changes reach the disk within a second.
sleep 2
[ "$(journals)" -eq 1 ] || fail "no journal of the unsaved edit"
kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
[ "$(od -An -tx1 "$table")" = "$(printf -- '--Name (City)--\r\nBob (Rome)\r\nAnn (Oslo)\r\n' | od -An -tx1)" ] ||
    fail "the killed program changed the file"

# The next start asks first, before its window shows; Return restores the edit.
"$app" >"$work/app.log" 2>&1 &
app_pid=$!
box=
for _ in $(seq 300); do
    box=$(xdotool search --onlyvisible --class tablitsa 2>/dev/null | head -n1 || true)
    [ -n "$box" ] && [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$box" ] && break
    box=
    sleep 0.1
done
[ -n "$box" ] || fail "no question about the unsaved changes took the keyboard"
shot recovery-question
xdotool key Return
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --class tablitsa 2>/dev/null | head -n1 || true)
    [ "$(xdotool search --onlyvisible --class tablitsa 2>/dev/null | wc -l)" -eq 1 ] && break
    sleep 0.1
done
for _ in $(seq 100); do
    [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$window" ] && break
    sleep 0.1
done
shot restored
xdotool key ctrl+s
expect_file "$table" '--Name (City)--\r\nBob (Lima)\r\nAnn (Oslo)\r\n' "the restored edit was not saved"

# Sort by Name, save; Ctrl+Z, save: the bytes from before the sort.
xdotool mousemove --window "$window" 40 40 click 3
wait_popup "context menu"
xdotool key --delay 50 Down Down Down Down Down Down Down Down Right
sleep 0.3
xdotool key Return
wait_popup_gone "context menu"
sleep 0.3
xdotool key ctrl+s
expect_file "$table" '--Name (City)--\r\nAnn (Oslo)\r\nBob (Lima)\r\n' "the sorted table was not saved"
xdotool key ctrl+z
sleep 0.3
shot undone
xdotool key ctrl+s
expect_file "$table" '--Name (City)--\r\nBob (Lima)\r\nAnn (Oslo)\r\n' "the sort was not taken back"

# Saved: closing asks nothing, and the journal goes with the window.
close_window
[ "$(journals)" -eq 0 ] || fail "a journal was left after the window closed"
echo "a killed program's edit restored; a sort undone saved the bytes from before it"
