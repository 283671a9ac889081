#!/bin/sh
# The Windows program's demo: Vigilor.exe under Wine against the simulated board on COM3.
# Shows the board's events for a while, then saves a screenshot. Restarts nothing.
# Usage: tools/demo-vigilor.sh NATIVE_BUILD_DIR WINDOWS_BUILD_DIR [SECONDS]
set -e
native="$(cd "$1" && pwd)"
windows="$(cd "$2" && pwd)"
seconds="${3:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
demo="$root/demo/vigilor"

rm -rf "$demo"
mkdir -p "$demo/com" "$demo/run"
export VIGILOR_WINEPREFIX="$demo/wine-prefix"

if [ -z "$DISPLAY" ]; then
    # No display: a virtual one of our own.
    display=:$((50 + $$ % 40))
    Xvfb "$display" -screen 0 1280x1024x24 > /dev/null 2>&1 &
    xvfb=$!
    export DISPLAY="$display"
    sleep 1
fi

echo "preparing a Wine prefix in $VIGILOR_WINEPREFIX (the first time takes a little while)"
sh "$root/windows/tests/wine-prefix-setup" "$VIGILOR_WINEPREFIX" "$demo/com" > /dev/null

"$native/tools/board_sim" --link "$demo/com/COM3" --log "$demo/board.txt" > /dev/null &
sim=$!
i=0
while [ ! -e "$demo/com/COM3" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
cleanup() {
    kill "$vigilor" "$sim" "$tail_pid" 2>/dev/null || true
    WINEPREFIX="$VIGILOR_WINEPREFIX" wineserver -k 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
vigilor= tail_pid= xvfb="${xvfb:-}"
trap cleanup EXIT INT TERM

(cd "$demo/run" && exec "$root/windows/tests/wine-run" "$windows/windows/ui/Vigilor.exe") \
    > "$demo/wine.txt" 2>&1 &
vigilor=$!

echo "Vigilor.exe runs in $demo/run; the board on COM3 says:"
tail -n +1 -f "$demo/board.txt" &
tail_pid=$!
sleep "$seconds"
kill "$tail_pid" 2>/dev/null || true

/usr/bin/python3 -c "
from PIL import ImageGrab
ImageGrab.grab(xdisplay='$DISPLAY').crop((0, 0, 1010, 510)).save('$demo/vigilor.png')"
echo
echo "screenshot: $demo/vigilor.png"
echo "run log:    $demo/run/RunLog.txt"
cat "$demo/run/RunLog.txt"
