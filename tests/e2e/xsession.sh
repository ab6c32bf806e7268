# Shared by the end-to-end scripts: an X server of their own, the installed
# program started in it on a settings hive of its own, ways to wait for what
# it shows, and screenshots kept for inspection.
#   E2E_STAGE_FILE   names the folder the build is installed in
#   E2E_XTOOL        the screenshot and close-window helper
#   E2E_SCREENSHOTS  where the screenshots go
set -euo pipefail

stage=$(cat "${E2E_STAGE_FILE:?}")
app=$stage/usr/bin/tablitsa
xtool=${E2E_XTOOL:?}
test_name=$(basename "$0" .sh)
shots=0

work=$(mktemp -d)
# The file dialogs open in the current folder: one with nothing else in it.
cd "$work"
# The hive as the install makes it: root's, read by all. Another user the
# tests run the program as reaches it and the tables through the work folder.
chmod 0755 "$work"
hive=$work/hive
mkdir -p "$hive/HKEY_LOCAL_MACHINE/SOFTWARE"
chmod -R 0755 "$hive"
export TABLITSA_HIVE=$hive
# Root's own overlay, should it ever need one, stays in the work folder too.
export XDG_CONFIG_HOME=$work/config
# The recovery journals, too.
export XDG_STATE_HOME=$work/state
# What starts the program: empty for the user running the tests, else a
# command that runs it as another user.
app_runner=()
x_pid=
app_pid=
# Helpers a script starts beside the program, ended with it.
helper_pids=()
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    for pid in "${helper_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    [ -n "$x_pid" ] && kill "$x_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Saves what the screen shows as <script>-<n>-<what>.png.
shot() {
    shots=$((shots + 1))
    local file
    file="$E2E_SCREENSHOTS/$test_name-$shots-$1.png"
    "$xtool" shot "$file" || echo "no screenshot $file"
}

fail() {
    echo "FAIL: $*"
    [ -n "$x_pid" ] && shot failure
    [ -f "$work/app.log" ] && cat "$work/app.log"
    exit 1
}

# Starts Xvfb on a display it picks itself.
# Waits until FILE ($1) holds the bytes printf makes of $2; else fails with
# $3 and what the file holds.
expect_file() {
    local expected
    expected=$(printf -- "$2" | od -An -tx1)
    for _ in $(seq 50); do
        [ "$(od -An -tx1 "$1")" = "$expected" ] && return 0
        sleep 0.1
    done
    fail "$3: $(od -An -c "$1")"
}

start_x() {
    exec 3>"$work/display"
    # No reset when the last client goes: a program started right after a
    # killed one would otherwise find no server while it resets.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    x_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(cat "$work/display")"
    # The work folder is open to the other user; the run-time folder is not.
    mkdir -m 0700 "$work/run"
    export XDG_RUNTIME_DIR=$work/run
    unset QT_QPA_PLATFORM
}

# Starts the program with arguments "$@" and waits for its window; sets
# $window.
start_app() {
    "${app_runner[@]}" "$app" "$@" >"$work/app.log" 2>&1 &
    app_pid=$!
    window=
    for _ in $(seq 300); do
        # Qt also makes a hidden 1x1 window of that name: only a shown one counts.
        window=$(xdotool search --onlyvisible --name '^Таблица$' 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window titled Таблица"
    # Keys go to whoever has the focus: wait until the window has it. With no
    # window manager, the program's own request is all there is; on a busy
    # machine it can go astray, so after a while the focus is given to the
    # window as a window manager would give it. A script whose window first
    # loads a large table (its progress window has the keyboard meanwhile)
    # sets focus_wait, in tenths of a second, to wait longer.
    for i in $(seq "${focus_wait:-200}"); do
        [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$window" ] && return 0
        [ "$i" -eq 50 ] && xdotool windowfocus "$window" 2>/dev/null || true
        sleep 0.1
    done
    fail "the window never took the keyboard"
}

# Closes the window as a window manager's close button does; the program
# must end by itself, with exit code 0. With a key, the window first asks
# about unsaved changes, and the key answers the question.
close_window() {
    "$xtool" close "$window" || fail "could not ask the window to close"
    if [ $# -gt 0 ]; then
        wait_popup "the question about unsaved changes"
        shot "close-question"
        xdotool key "$1"
    fi
    for _ in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && fail "the program still runs after its window was closed"
    local status=0
    wait "$app_pid" || status=$?
    app_pid=
    [ "$status" -eq 0 ] || fail "the program ended with exit code $status"
}

client_size() {
    xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p'
}

# Waits until the window's client area is WxH.
expect_size() {
    local size=
    for _ in $(seq 200); do
        size=$(client_size)
        [ "$size" = "$1" ] && return 0
        sleep 0.1
    done
    fail "client area $size, expected $1 ($2)"
}

# Waits until the program shows at least (op "-ge") or at most (op "-le")
# `count` windows: the main one, plus popups and dialogs.
wait_windows() {
    local op=$1 count=$2 what=$3
    for _ in $(seq 200); do
        [ "$(xdotool search --onlyvisible --class tablitsa 2>/dev/null | wc -l)" "$op" "$count" ] && return 0
        sleep 0.1
    done
    fail "$what"
}
wait_popup() { wait_windows -ge 2 "no $1 appeared"; }
wait_popup_gone() { wait_windows -le 1 "$1 did not close"; }

# A left click at (x, y) inside the client area.
click_at() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
}

# Opens the context menu over the grid and chooses entry N (1-based).
menu_entry() {
    xdotool mousemove --window "$window" 40 40 click 3
    wait_popup "context menu"
    xdotool key --delay 30 $(printf 'Down %.0s' $(seq "$1")) Return
}

# Opens the Open dialog (Ctrl+O) and types the path $1 into it.
type_open_path() {
    xdotool key ctrl+o
    wait_popup "open dialog"
    sleep 0.3
    xdotool type --delay 10 "$1"
}

# Whether a window of the program other than the main one and its boxes (all
# titled «Таблица») shows: the file dialog.
file_dialog_shown() {
    local id
    for id in $(xdotool search --onlyvisible --class tablitsa 2>/dev/null); do
        [ "$id" != "$window" ] && [ "$(xdotool getwindowname "$id" 2>/dev/null)" != "Таблица" ] &&
            return 0
    done
    return 1
}

# Confirms the path typed into the Open dialog; a box the load shows stays.
accept_open_path() {
    # The first Return may only take the completer's proposal.
    for _ in 1 2 3; do
        xdotool key Return
        sleep 0.4
        file_dialog_shown || return 0
    done
    fail "the open dialog did not close"
}

# Confirms the path typed into the Open dialog and waits until it has gone.
confirm_open() {
    accept_open_path
    wait_popup_gone "open dialog"
}

# Opens a table through Open (Ctrl+O): the dialog takes the typed path.
open_table() {
    type_open_path "$1"
    confirm_open
}
