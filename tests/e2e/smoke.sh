#!/usr/bin/env bash
# Starts the real program in its own X server and finds its window.
# Usage: smoke.sh path/to/tablitsa
set -euo pipefail
app=$1
work=$(mktemp -d)
cleanup() {
    [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Let the server pick a free display and tell us its number.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
x_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR=$work
unset QT_QPA_PLATFORM

"$app" >"$work/app.log" 2>&1 &
app_pid=$!

window=
for _ in $(seq 100); do
    window=$(xdotool search --name '^Таблица$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "no window titled Таблица"; cat "$work/app.log"; exit 1
fi

geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry"
grep -q 'Position: 197,113' <<<"$geometry" || { echo "wrong position"; exit 1; }
grep -q 'Geometry: 379x149' <<<"$geometry" || { echo "wrong client size"; exit 1; }
focus=$(xdotool getwindowfocus 2>/dev/null || true)
[ "$focus" = "$window" ] || { echo "window has no keyboard focus ($focus)"; exit 1; }

# A right click on the grid opens the nine-entry menu: a second, popup window.
xdotool mousemove 300 200 click 3
for _ in $(seq 50); do
    popups=$(xdotool search --onlyvisible --class tablitsa 2>/dev/null | wc -l)
    [ "$popups" -ge 2 ] && break
    sleep 0.1
done
[ "$popups" -ge 2 ] || { echo "no context menu"; exit 1; }
echo "window and context menu found"
