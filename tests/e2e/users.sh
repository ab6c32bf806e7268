#!/usr/bin/env bash
# Two users of one machine: root opens a table, which the machine-wide key
# records; an unprivileged user then starts with root's table, opens and
# saves one of their own, and that goes to their own overlay while the
# machine key stays as it was. The next start of each loads their own table.
source "$(dirname "$0")/xsession.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: running the program as another user needs root"
    exit 77
fi
other=65534
mervex=$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex

# Root's table, readable by all; the other user's, in a home of their own.
root_table=$work/root.txt
printf -- '--Name (Age, City)--\r\nBob (4, Rome)\r\nAnn (30, Oslo)\r\n' >"$root_table"
chmod 0644 "$root_table"
home=$work/home-other
runtime=$work/run-other
mkdir -m 0700 "$home" "$runtime"
user_table=$home/mine.txt
# Line feeds alone: Save writes the table back with CR LF, so the file shows
# that Save wrote it.
printf -- '--Name (Age)--\nAnn (30)\nBob (4)\nEve (7)\n' >"$user_table"
expected=$(printf -- '--Name (Age)--\r\nAnn (30)\r\nBob (4)\r\nEve (7)\r\n' | od -An -tx1)
chown -R "$other:$other" "$home" "$runtime"
as_other=(setpriv --reuid="$other" --regid="$other" --clear-groups
    env -u XDG_CONFIG_HOME -u XDG_STATE_HOME "HOME=$home" "XDG_RUNTIME_DIR=$runtime")
overlay=$home/.config/tablitsa
own_key=$overlay/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex
root_size=332x110  # 3 columns, 2 data rows
user_size=232x134  # 2 columns, 3 data rows

start_x

# Root's first Open makes the machine key.
start_app
open_table "$root_table"
expect_size "$root_size" "root's table"
close_window
[ "$(stat -c '%a %U' "$mervex")" = "755 root" ] || fail "machine key: $(stat -c '%a %U' "$mervex")"
machine_values=$(od -An -tx1 "$mervex/values.reg")

# The other user starts with what the machine key names, opens and saves
# their own table.
app_runner=("${as_other[@]}")
start_app
expect_size "$root_size" "the other user's first start: the machine's table"
shot other-user-start
open_table "$user_table"
expect_size "$user_size" "the other user's table"
shot other-user-opened
# Save (Ctrl+S), once the window has the keyboard back from the dialog.
for _ in $(seq 100); do
    [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$window" ] && break
    sleep 0.1
done
click_at 150 37
sleep 0.2
xdotool key ctrl+s
for _ in $(seq 50); do
    [ "$(od -An -tx1 "$user_table")" = "$expected" ] && break
    sleep 0.1
done
[ "$(od -An -tx1 "$user_table")" = "$expected" ] || fail "saved file: $(od -c "$user_table")"
close_window

[ "$(od -An -tx1 "$mervex/values.reg")" = "$machine_values" ] ||
    fail "the other user changed the machine key: $(cat "$mervex/values.reg")"
grep -q "\"BaseFilePath\"=\"$user_table\"" "$own_key/values.reg" ||
    fail "no own key: $(cat "$own_key/values.reg" 2>&1)"
for folder in "$overlay" "$own_key"; do
    [ "$(stat -c '%a %u' "$folder")" = "700 $other" ] ||
        fail "$folder: $(stat -c '%a %u' "$folder")"
done

# The next start of each user loads their own table.
start_app
expect_size "$user_size" "the other user's next start"
shot other-user-restarted
close_window
app_runner=()
start_app
expect_size "$root_size" "root's next start"
close_window
[ "$(od -An -tx1 "$mervex/values.reg")" = "$machine_values" ] || fail "the machine key changed"
echo "each user keeps their own table; the machine key stays as root left it"
