#!/bin/sh
# Test of Vigilor's NSIS installer under Wine: silent install, shortcuts, first start, an upgrade
# and an uninstall while Vigilor runs, the folder remembered for upgrades, the licence page.
#
# Usage: installer_test.sh VIGILOR_EXE [INSTALLER]. Builds the installer from vigilor.nsi with
# makensis unless INSTALLER is given, then works it in a private Wine prefix on an X server of
# its own (xvfb-run), so it disturbs neither the other tests' prefix and display nor the desktop
# menus of the user (Wine's menu builder writes into a private HOME). Exit 77: skipped.
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
wine_run="$repo/windows/tests/wine-run"
exe=${1:?usage: installer_test.sh VIGILOR_EXE [INSTALLER]}
installer=${2:-}

skip() { echo "SKIP: $*"; exit 77; }
command -v wine >/dev/null && command -v wineserver >/dev/null || skip "wine is missing"
[ -n "$installer" ] || command -v makensis >/dev/null || skip "makensis is missing (Debian package nsis)"
command -v python3 >/dev/null || skip "python3 is missing"
[ -f "$exe" ] || { echo "no such program: $exe"; exit 1; }
# makensis reads paths from the script's folder: hand it absolute ones.
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
exe=$(abs "$exe")
[ -z "$installer" ] || installer=$(abs "$installer")
# Vigilor's window must not show on a display other tests take screenshots of.
if [ -z "${INSTALLER_TEST_IN_XVFB:-}" ] && command -v xvfb-run >/dev/null; then
    INSTALLER_TEST_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$@"
fi
[ -n "${DISPLAY:-}" ] || skip "no X display and no xvfb-run"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vigilor-installer.XXXXXX")
export VIGILOR_WINEPREFIX="$tmp/prefix" WINEPREFIX="$tmp/prefix" HOME="$tmp/home"
export XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" XDG_CACHE_HOME="$tmp/home/.cache"
mkdir -p "$HOME" "$tmp/cwd"
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
log="$tmp/wine.log"

pass=0 fail=0
check() {
    what=$1; shift
    if "$@"; then pass=$((pass + 1)); echo "ok   $what"
    else fail=$((fail + 1)); echo "FAIL $what"; fi
}
finish() {
    [ "$fail" -eq 0 ] || { echo "--- last lines of the Wine log:"; tail -n 20 "$log" 2>/dev/null; }
    echo "$pass passed, $fail failed"
    [ "$fail" -eq 0 ]; exit $?
}
run() { timeout 120 "$wine_run" "$@" 2>>"$log"; }
settle() { timeout 60 wineserver -w; }

# The shortcut's target and working directory, from the Shell Link binary format: LinkInfo's
# local base path (+ common path suffix) and the WORKING_DIR string of StringData.
lnk_info() {
    python3 - "$1" <<'EOF'
import struct, sys
d = open(sys.argv[1], "rb").read()
u16 = lambda o: struct.unpack_from("<H", d, o)[0]
u32 = lambda o: struct.unpack_from("<I", d, o)[0]
def cstr(o, wide):
    if wide:
        e = o
        while d[e:e + 2] != b"\0\0": e += 2
        return d[o:e].decode("utf-16-le")
    return d[o:d.index(b"\0", o)].decode("gbk")
assert u32(0) == 0x4C, "not a shell link"
flags, off, target, strings = u32(20), 76, "", {}
if flags & 0x01: off += 2 + u16(off)                      # LinkTargetIDList
if flags & 0x02:                                          # LinkInfo
    hdr, li_flags = u32(off + 4), u32(off + 8)
    if li_flags & 1:
        if hdr >= 0x24: target = cstr(off + u32(off + 28), True) + cstr(off + u32(off + 32), True)
        else: target = cstr(off + u32(off + 16), False) + cstr(off + u32(off + 24), False)
    off += u32(off)
for bit, name in ((0x04, "name"), (0x08, "relative"), (0x10, "workdir"), (0x20, "args"), (0x40, "icon")):
    if flags & bit:
        n = u16(off); size = n * 2 if flags & 0x80 else n
        raw = d[off + 2:off + 2 + size]
        strings[name] = (raw.decode("utf-16-le") if flags & 0x80 else raw.decode("gbk")).rstrip("\0")
        off += 2 + size
print(target + "|" + strings.get("workdir", ""))
EOF
}

c="$WINEPREFIX/drive_c"
appdir="$c/Program Files/Vigilor"
datadir="$c/ProgramData/Vigilor"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs"
key='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vigilor]'
uninstall_string='"UninstallString"="\"C:\\Program Files\\Vigilor\\uninstall.exe\""'
want_lnk='C:\Program Files\Vigilor\Vigilor.exe|C:\ProgramData\Vigilor'
# The uninstall entry in the registry's 64-bit view (system.reg, written when Wine stops; the
# 32-bit view would be under Software\\Wow6432Node).
reg_entry() { grep -F -A 20 "$key" "$WINEPREFIX/system.reg" | sed '/^$/q'; }
has_uninstall_entry() { reg_entry | grep -q -F -x "$uninstall_string"; }
display_version_is() { [ -n "$1" ] && reg_entry | grep -q -F -x "\"DisplayVersion\"=\"$1\""; }
no_uninstall_entry() { ! grep -q -F 'Uninstall\\Vigilor]' "$WINEPREFIX/system.reg"; }
lnk_is_right() { [ "$(lnk_info "$1")" = "$want_lnk" ]; }
# The Vigilor processes of this prefix whose command line starts with the Windows path $1.
vigilor_pids() {
    for p in $(pgrep -f 'Vigilor\.exe' 2>/dev/null); do
        tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -q -x -F "WINEPREFIX=$WINEPREFIX" || continue
        case "$(tr '\0' ' ' < "/proc/$p/cmdline" 2>/dev/null)" in "$1"*) echo "$p" ;; esac
    done
}
program='C:\Program Files\Vigilor\Vigilor.exe'
runs_again() {  # a Vigilor other than pid $1 within 20 s
    i=0
    while [ $i -lt 40 ]; do
        now=$(vigilor_pids "$program" | grep -v -x "$1")
        [ -n "$now" ] && return 0
        sleep 0.5; i=$((i + 1))
    done
    return 1
}
gone() {  # pid $1 ended within 20 s
    i=0
    while [ $i -lt 40 ]; do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.5; i=$((i + 1))
    done
    return 1
}
starts() { grep -c 'Start\.\.\.' "$datadir/RunLog.txt" 2>/dev/null; }
files_appear() {
    i=0
    while [ $i -lt 40 ]; do
        [ -s "$datadir/config.inf" ] && [ -s "$datadir/RunLog.txt" ] && return 0
        sleep 0.5; i=$((i + 1))
    done
    return 1
}

if [ -z "$installer" ]; then
    installer="$tmp/Vigilor-setup.exe"
    check "makensis builds the installer" \
        sh -c 'makensis -V4 -DVIGILOR_EXE="$1" -DOUTFILE="$2" "$3" > "$4" 2>&1' - \
        "$exe" "$installer" "$here/vigilor.nsi" "$tmp/makensis.txt"
    [ -f "$installer" ] || { tail -n 20 "$tmp/makensis.txt"; finish; }
    # What a silent run never shows, from makensis' own account of the script: the licence
    # page, and the uninstaller's warning about a board left wired, in both languages.
    check "the licence page comes first" sh -c \
        'grep -m 1 -E "insertmacro: MUI_(UN)?PAGE_" "$1" | grep -q MUI_PAGE_LICENSE' - "$tmp/makensis.txt"
    check "the uninstaller warns in English that a wired board resets the machine" \
        grep -q -E '^LangString: "UnBoardWarning" 1033 ".*reset pins resets this computer.*unplug' \
        "$tmp/makensis.txt"
    check "... and in Chinese" \
        grep -q -E '^LangString: "UnBoardWarning" 2052 ".*复位针.*重启这台电脑.*拔下' "$tmp/makensis.txt"
    check "... on its first page" grep -q -F '"MUI_UNCONFIRMPAGE_TEXT_TOP"="$(UnBoardWarning)"' \
        "$tmp/makensis.txt"
    # Reproducible: the same program gives the same installer, whatever its file's date.
    cp "$exe" "$tmp/Vigilor-copy.exe" && touch -d '2001-02-03 04:05:06' "$tmp/Vigilor-copy.exe"
    makensis -V1 -DVIGILOR_EXE="$tmp/Vigilor-copy.exe" -DOUTFILE="$tmp/again.exe" \
        "$here/vigilor.nsi" >/dev/null 2>&1
    check "built again from a copy of the program, the installer is the same bytes" \
        cmp -s "$installer" "$tmp/again.exe"
fi
# English folder names in the prefix whatever the host's locale.
check "private Wine prefix" sh -c 'LANG=C LC_ALL=C sh "$1" "$2" "$3" >/dev/null 2>>"$4"' \
    prefix-setup "$repo/windows/tests/wine-prefix-setup" "$WINEPREFIX" "$tmp/com" "$log"
[ -d "$c" ] || finish

# 1. Silent install without the Startup switch; Wine 8's icacls is a stub that names its arguments.
WINEDEBUG=-all,fixme+icacls timeout 120 "$wine_run" "$installer" /S 2>>"$log"
check "silent install exits 0" [ $? -eq 0 ]
settle
check "Vigilor.exe installed unchanged" cmp -s "$exe" "$appdir/Vigilor.exe"
check "uninstall.exe installed" [ -f "$appdir/uninstall.exe" ]
check "LICENSE.txt installed, the repository's LICENSE" cmp -s "$repo/LICENSE" "$appdir/LICENSE.txt"
check "data folder made" [ -d "$datadir" ]
check "Users get modify rights on the data folder" \
    grep -q -F '"C:\\ProgramData\\Vigilor" "/grant" "*S-1-5-32-545:(OI)(CI)M"' "$log"
check "Start-menu shortcut: target and working directory" lnk_is_right "$menu/Vigilor.lnk"
check "no Startup shortcut without /STARTUP=1" [ ! -e "$menu/StartUp/Vigilor.lnk" ]
check "uninstall entry in the 64-bit registry" has_uninstall_entry
# The project's version, from CMake (WATCHDOG_VERSION) or read from project(... VERSION ...).
version=${WATCHDOG_VERSION:-$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")}
check "DisplayVersion is the project's version ($version)" display_version_is "$version"

# 2. Again over it, silently with the optional Startup section.
run "$installer" /S /STARTUP=1
check "silent install with /STARTUP=1 exits 0" [ $? -eq 0 ]
settle
check "Startup shortcut: target and working directory" lnk_is_right "$menu/StartUp/Vigilor.lnk"

# With BOARD_SIM (the board simulator's path), a simulated board on COM3 follows the run, its
# timeout units shortened to 1 s (180 s: 18 s; 1270 s: 127 s), so that a board left counting
# would reset the machine within the test.
board_log="$tmp/board.log"
board_unit_s=1
if [ -x "${BOARD_SIM:-}" ]; then
    mkdir -p "$tmp/com"
    "$BOARD_SIM" --link "$tmp/com/COM3" --log "$board_log" --unit-ms $((board_unit_s * 1000)) &
    board_pid=$!
    trap 'kill "$board_pid" 2>/dev/null; wineserver -k >/dev/null 2>&1; rm -rf "$tmp"' EXIT
fi
board() { [ -n "${board_pid:-}" ]; }
now_mono() { python3 -c 'import time; print(time.clock_gettime(time.CLOCK_MONOTONIC))'; }
# The longest stretch the board counted unfed (between the feeds and probes that start its
# countdown again, and up to now) of those that ended after the monotonic time $1, and the
# timeout in force over it: "GAP TIMEOUT below|OVER", OVER when any stretch reached its timeout.
unfed_since() {
    python3 - "$board_log" "$1" "$(now_mono)" "$board_unit_s" <<'EOF'
import sys
log, since, now, unit = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
timeout, last, stretches = None, None, []
for line in open(log):
    w = line.split()
    if len(w) < 3 or w[1] != "rx" or not ("FEED" in w or "PROBE" in w):
        continue
    t = float(w[0])
    if last is not None and t > since:
        stretches.append((t - last, timeout))
    if "FEED" in w:
        timeout = int(w[w.index("FEED") + 1].rstrip("s")) // 10 * unit
    if timeout is not None:
        last = t
if last is not None:
    stretches.append((now - last, timeout))
gap, limit = max(stretches or [(0, 0)])
print("%.2f %g %s" % (gap, limit, "below" if all(g < t for g, t in stretches) else "OVER"))
EOF
}
never_reset() { ! grep -q 'reset' "$board_log"; }
# The board's rx lines, in order, as their names ("FEED 180s", "DISABLE"...).
board_rx() { sed -n 's/^[0-9.]* rx \([0-9A-F][0-9A-F] \)*\([A-Z_].*\)$/\2/p' "$board_log"; }
last_rx_is() { [ "$(board_rx | tail -n 1)" = "$1" ]; }
wait_board() {  # until the board's rx lines match the pattern, within 30 s
    i=0
    while [ $i -lt 60 ]; do
        board_rx | tr '\n' '|' | grep -q -E "$1" && return 0
        sleep 0.5; i=$((i + 1))
    done
    return 1
}

# 3. Start Vigilor through its Start-menu shortcut (Wine's start resolves the link) from an
# unrelated folder: its files must come in the data folder, then end it.
(cd "$tmp/cwd" && run start 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Vigilor.lnk')
check "first start from the shortcut makes config.inf and RunLog.txt in the data folder" files_appear
check "the run log is Vigilor's" grep -q -s 'Start\.\.\.' "$datadir/RunLog.txt"
check "nothing written in the launching folder" [ -z "$(ls -A "$tmp/cwd")" ]
first=$(vigilor_pids "$program" | head -n 1)
check "Vigilor runs from the installed folder (pid ${first:-none})" [ -n "$first" ]

if board; then
    check "Vigilor feeds the simulated board before the upgrade" wait_board 'FEED 180s'
fi

# 4. An upgrade while it runs: the running copy is closed as its close button does (nothing in
# the installer kills it), the files are replaced, and it starts again from its shortcut.
upgrade_at=$(now_mono)
run "$installer" /S
check "silent upgrade over a running Vigilor exits 0" [ $? -eq 0 ]
check "the upgrade closed the running Vigilor" gone "${first:-0}"
check "the upgrade started Vigilor again" runs_again "${first:-0}"
second=$(vigilor_pids "$program" | head -n 1)
i=0
while [ "$(starts)" -lt 2 ] && [ $i -lt 40 ]; do sleep 0.5; i=$((i + 1)); done
check "started again in the data folder: RunLog.txt has a second start" [ "$(starts)" -ge 2 ]
check "the upgrade left the Startup shortcut (the options of the first install)" \
    lnk_is_right "$menu/StartUp/Vigilor.lnk"
check "the closed copy logged the close for the upgrade" \
    grep -q -F 'Closed by the installer.' "$datadir/RunLog.txt"
if board; then
    check "the board held 1270 s over the upgrade, then the new copy armed it again" \
        wait_board 'FEED 1270s\|.*PROBE\|.*FEED 180s'
    check "... and it never reset the machine" never_reset
    unfed=$(unfed_since "$upgrade_at")
    echo "     longest unfed gap over the upgrade: ${unfed%% *} s (the board's timeout then: $(echo "$unfed" | cut -d' ' -f2) s)"
    check "... every unfed stretch over the upgrade below the board's timeout then" \
        [ "${unfed##* }" = below ]
fi
cp "$datadir/config.inf" "$tmp/config.before" 2>/dev/null
cp "$datadir/RunLog.txt" "$tmp/runlog.before" 2>/dev/null

# 5. Silent uninstall while Vigilor runs: it copies itself to %TEMP% and returns at once; the copy
# is waited for with wineserver -w (the prefix is this test's alone), which also waits for
# Vigilor: the uninstaller must have closed it.
run 'C:\Program Files\Vigilor\uninstall.exe' /S
check "silent uninstall exits 0" [ $? -eq 0 ]
settle
check "the uninstaller closed the running Vigilor" gone "${second:-0}"
check "no Vigilor left running" [ -z "$(vigilor_pids "$program")" ]
check "program folder removed (exe and uninstaller)" [ ! -e "$appdir" ]
check "Start-menu shortcut removed" [ ! -e "$menu/Vigilor.lnk" ]
check "Startup shortcut removed" [ ! -e "$menu/StartUp/Vigilor.lnk" ]
check "uninstall entry removed" no_uninstall_entry
check "config.inf kept unchanged" cmp -s "$tmp/config.before" "$datadir/config.inf"
check "RunLog.txt kept (what Vigilor wrote until it closed added at its end)" \
    cmp -s -n "$(stat -c %s "$tmp/runlog.before")" "$tmp/runlog.before" "$datadir/RunLog.txt"
if board; then
    check "the silent uninstall disabled the board: its last byte is FD" \
        last_rx_is DISABLE
    check "... logged in the data folder's RunLog.txt" grep -q -F \
        'WatchDog disabled for maintenance' "$datadir/RunLog.txt"
    # Longer than the 18 s the board would count from the last 180 s feed.
    sleep 25
    check "... and it never reset the machine" never_reset
fi

# 6. The folder is remembered: installed elsewhere, an upgrade without /D= goes there too (NSIS
# takes /D= unquoted, so a folder without blanks).
run "$installer" /S '/D=C:\Watchdog\Vigilor'
check "silent install into another folder exits 0" [ $? -eq 0 ]
settle
elsewhere="$c/Watchdog/Vigilor"
check "installed into the folder given" [ -f "$elsewhere/Vigilor.exe" ]
touch -d '2001-02-03 04:05:06' "$elsewhere/Vigilor.exe"
run "$installer" /S
check "silent upgrade exits 0" [ $? -eq 0 ]
settle
check "the upgrade went to the installed copy's folder" \
    [ "$(stat -c %Y "$elsewhere/Vigilor.exe" 2>/dev/null || echo 0)" -gt "$(date -d '2001-02-04' +%s)" ]
check "... and not to Program Files" [ ! -e "$appdir" ]
cp "$datadir/config.inf" "$tmp/config.before" 2>/dev/null
cp "$datadir/RunLog.txt" "$tmp/runlog.before" 2>/dev/null
run 'C:\Watchdog\Vigilor\uninstall.exe' /S
settle
check "uninstalled from there" [ ! -e "$elsewhere" ]
check "config.inf kept unchanged" cmp -s "$tmp/config.before" "$datadir/config.inf"
check "RunLog.txt kept (the uninstaller's disable line added at its end)" \
    cmp -s -n "$(stat -c %s "$tmp/runlog.before")" "$tmp/runlog.before" "$datadir/RunLog.txt"

finish
