#!/usr/bin/env bash
# The installed program under a real Wayland compositor: weston's X11 backend
# in the test's own X server, the program on Qt's Wayland platform, driven by
# xdotool through weston's window. It shows its window «Таблица»; a table
# larger than the output stays within it; the title bar's maximise button,
# weston's maximise key and its full-screen key leave the window at its own
# size, without a click to bring it back, and the connection alive; the close
# button with unsaved edits asks about them.
source "$(dirname "$0")/xsession.sh"

for tool in weston weston-debug weston-screenshooter; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
qt_plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
[ -e "$qt_plugins/platforms/libqwayland-generic.so" ] || fail "Qt's Wayland platform plugin is not installed"

# 20 columns and 50 data rows, with thresholds that let the window grow with
# all of them: far wider and taller than the output.
table=$work/big.txt
{
    printf -- '--K ('
    for c in $(seq 1 19); do printf '%sC%d' "$([ "$c" -gt 1 ] && echo ', ')" "$c"; done
    printf ')--\r\n'
    for r in $(seq 1 50); do printf 'k%d (v)\r\n' "$r"; done
} >"$table"
small=$work/small.txt
printf -- '--Name (Age, City)--\r\nBob (4, Rome)\r\nAnn (30, Oslo)\r\n' >"$small"
remember() {
    mkdir -p "$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex"
    printf '"BaseFilePath"="%s"\n"countColumns"=dword:00000064\n"countRows"=dword:00000064\n' \
        "$1" >"$hive/HKEY_LOCAL_MACHINE/SOFTWARE/Mervex/values.reg"
}

output_width=1200
output_height=900
socket=tablitsa-e2e
start_x
weston --backend=x11-backend.so --use-pixman --width=$output_width --height=$output_height \
    --socket=$socket --debug --idle-time=0 >"$work/weston.log" 2>&1 &
helper_pids+=($!)
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
    sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston did not start: $(cat "$work/weston.log")"
export WAYLAND_DISPLAY=$socket
# What the compositor sends the program and what the program asks of it.
weston-debug proto >"$work/proto.log" 2>&1 &
helper_pids+=($!)

# The compositor's scene: one line "x1 y1 x2 y2" per toplevel view of the
# program, topmost first, in output coordinates (decoration included).
views() {
    weston-debug scene-graph 2>/dev/null |
        awk "/role xdg_toplevel.* of tablitsa/ { getline; print }" |
        sed -n 's/.*position: (\(-\?[0-9]*\), \(-\?[0-9]*\)) -> (\(-\?[0-9]*\), \(-\?[0-9]*\)).*/\1 \2 \3 \4/p'
}
# Waits until the program shows `count` toplevel views; sets $view to the
# topmost one.
wait_views() {
    local count=$1 what=$2 all
    for _ in $(seq 200); do
        all=$(views)
        view=$(head -n1 <<<"$all")
        [ -n "$all" ] && [ "$(wc -l <<<"$all")" -eq "$count" ] && return 0
        sleep 0.1
    done
    fail "$what: $(views | wc -l) windows"
}
wshot() {
    shots=$((shots + 1))
    (cd "$work" && rm -f wayland-screenshot-*.png && weston-screenshooter >/dev/null 2>&1) ||
        fail "weston-screenshooter failed"
    mv "$work"/wayland-screenshot-*.png "$E2E_SCREENSHOTS/$test_name-$shots-$1.png"
}
alive() {
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended: $(cat "$work/app.log")"
    ! grep -q 'Protocol error\|Wayland connection' "$work/app.log" ||
        fail "Wayland error: $(cat "$work/app.log")"
}
start_wayland_app() {
    QT_QPA_PLATFORM=wayland "$app" >"$work/app.log" 2>&1 &
    app_pid=$!
    wait_views 1 "no window of the program"
}
# A left click at (x, y) of the output.
output_click() {
    xdotool mousemove "$1" "$2" click 1
}

# A table larger than the output: the window is no larger than the output.
remember "$table"
start_wayland_app
read -r x1 y1 x2 y2 <<<"$view"
wshot big-table
# Qt knows no panel of the compositor on Wayland: the window takes at most
# the output's size, and the compositor places it (weston below its panel).
[ "$x1" -ge 0 ] && [ "$y1" -ge 0 ] && [ "$x2" -le $output_width ] &&
    [ $((y2 - y1)) -le $output_height ] ||
    fail "the window is larger than the ${output_width}x$output_height output: $view"
[ $((x2 - x1)) -ge $((output_width * 3 / 4)) ] || fail "the big table's window is small: $view"
alive
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true

# The small table: its window, titled «Таблица» (the scene names it).
remember "$small"
start_wayland_app
weston-debug scene-graph 2>/dev/null | grep -q "top-level window 'Таблица' of tablitsa" ||
    fail "no toplevel titled Таблица"
wshot started
# Measured once the window has settled at the size it computes on screen.
sleep 1
wait_views 1 "the window went away"
read -r x1 y1 x2 y2 <<<"$view"
own=$view
width=$((x2 - x1))
height=$((y2 - y1))

# Runs the command "$@" that makes the compositor apply a state to the window,
# whose size it sends as `size` ("W, H", a pattern); the program must answer
# with `request`. A second later, with no input in between, the compositor
# shows the window at its own size again.
expect_own_size_after() {
    local what=$1 size=$2 request=$3 seen sent
    shift 3
    seen=$(wc -l <"$work/proto.log")
    "$@"
    sleep 1
    wait_views 1 "$what"
    read -r x1 y1 x2 y2 <<<"$view"
    wshot "$what"
    alive
    sent=$(tail -n +"$((seen + 1))" "$work/proto.log")
    grep -q "ev xdg_toplevel@[0-9]*\.configure($size, array)" <<<"$sent" ||
        fail "$what: the compositor sent no configure of size $size"
    grep -q "rq xdg_toplevel@[0-9]*\.$request()" <<<"$sent" ||
        fail "$what: the program did not ask for the normal state"
    [ $((x2 - x1)) -eq "$width" ] && [ $((y2 - y1)) -eq "$height" ] ||
        fail "$what: the window stands at $((x2 - x1))x$((y2 - y1)), its own size is ${width}x$height"
}
# The title bar's maximise button (Qt draws the title bar; the buttons sit at
# its right end, maximise second from the right), weston's maximise key and
# its full-screen key.
maximised_size="$output_width, [1-9][0-9]*"
expect_own_size_after maximise-button "$maximised_size" unset_maximized \
    output_click $((x2 - 40)) $((y1 + 15))
expect_own_size_after maximise-key "$maximised_size" unset_maximized xdotool key super+shift+m
expect_own_size_after full-screen-key "$output_width, $output_height" unset_fullscreen \
    xdotool key super+shift+f

# A click into the grid repaints the window: it keeps its size and the
# connection.
output_click $((x1 + 60)) $((y2 - 40))
sleep 1
wait_views 1 "after a click into the grid"
wshot after-click
alive
read -r x1 y1 x2 y2 <<<"$view"
[ $((x2 - x1)) -eq "$width" ] && [ $((y2 - y1)) -eq "$height" ] ||
    fail "a click changed the window: $own -> $view"

# The Menu key and Shift+F10, held as a person holds a key: the context menu
# (a popup in the scene) opens on the first press, and Escape closes it.
popups() { weston-debug scene-graph 2>/dev/null | grep -c 'role xdg_popup' || true; }
for keys in Menu shift+F10; do
    xdotool keydown "$keys"
    sleep 0.08
    xdotool keyup "$keys"
    opened=
    for _ in $(seq 30); do
        [ "$(popups)" -ge 1 ] && opened=1 && break
        sleep 0.1
    done
    [ -n "$opened" ] || fail "$keys opened no menu"
    wshot "menu-$keys"
    xdotool key Escape
    for _ in $(seq 30); do
        [ "$(popups)" -eq 0 ] && break
        sleep 0.1
    done
    alive
done

# An edit, then the close button: the question about unsaved changes comes;
# Escape keeps the window, and the close button with Return saves and ends.
xdotool type --delay 50 Zed
xdotool key Return
sleep 0.5
output_click $((x2 - 18)) $((y1 + 15))
wait_views 2 "no question about unsaved changes"
wshot close-question
xdotool key Escape
wait_views 1 "the question stayed"
alive
output_click $((x2 - 18)) $((y1 + 15))
wait_views 2 "no question on the second close"
xdotool key Return
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program still runs after Save on closing"
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/app.log")"
grep -q 'Zed' "$small" || fail "the edit was not saved: $(cat "$small")"

# What a click cannot ask for, the window tests ask for themselves: the
# maximised and full-screen states, on Qt's Wayland platform.
if [ -n "${E2E_UI_TESTS:-}" ]; then
    QT_QPA_PLATFORM=wayland "$E2E_UI_TESTS" --gtest_filter='*ToolWindow*' >"$work/ui.log" 2>&1 ||
        fail "the window tests under Wayland: $(cat "$work/ui.log")"
    grep -q 'Protocol error' "$work/ui.log" && fail "Wayland error: $(cat "$work/ui.log")"
fi
echo "window, size on a small output, maximise and closing under Wayland as expected"
