#!/usr/bin/env bash
# The end-to-end tests run the installed program as a second user, so the
# stage must be reachable from a build that lies in a folder only its owner
# can open (a home folder of mode 0700). Here the build is reached through
# such a folder; the second user then starts the staged program.
# Usage: stage-private.sh CMAKE STAGE_SCRIPT BUILD
set -euo pipefail
cmake=$1 stage_script=$2 build=$3

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: running the program as another user needs root"
    exit 77
fi
other=65534
home=$(mktemp -d)
stage_file=$home/stage-path
cleanup() {
    "$cmake" -DSTAGE_FILE="$stage_file" -DREMOVE=ON -P "$stage_script" || true
    rm -rf "$home"
}
trap cleanup EXIT
chmod 0700 "$home"
ln -s "$build" "$home/build"

"$cmake" -DBUILD="$home/build" -DSTAGE_FILE="$stage_file" \
    -DSCREENSHOTS="$home/screenshots" -P "$stage_script"
stage=$(cat "$stage_file")
app=$stage/usr/bin/tablitsa
case $stage in
"$home"/*) echo "FAIL: staged inside the private folder: $stage"; exit 1 ;;
esac

# The program starts for the other user: it finds its library and runs until
# it is stopped (timeout's 124), not "permission denied" (126) or a missing
# library (127).
runtime=$(mktemp -d)
chown "$other:$other" "$runtime"
chmod 0700 "$runtime"
status=0
setpriv --reuid="$other" --regid="$other" --clear-groups \
    env "XDG_RUNTIME_DIR=$runtime" QT_QPA_PLATFORM=offscreen TABLITSA_HIVE="$runtime/hive" \
    timeout 5 "$app" >"$home/app.log" 2>&1 || status=$?
rm -rf "$runtime"
if [ "$status" -ne 124 ]; then
    echo "FAIL: the other user's start of $app ended with $status"
    cat "$home/app.log"
    exit 1
fi
# And the control: the same start from inside the private folder is refused.
status=0
setpriv --reuid="$other" --regid="$other" --clear-groups \
    env QT_QPA_PLATFORM=offscreen timeout 5 "$home/build/app/tablitsa" >/dev/null 2>&1 || status=$?
[ "$status" -eq 126 ] || { echo "FAIL: the private folder let the other user in ($status)"; exit 1; }
echo "staged at $stage, where the other user starts the program"
