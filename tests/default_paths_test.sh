#!/bin/sh
# uart_watchdog with its default paths, /dev/ttyUSB* and /var/log/runlog.txt, run inside a
# private mount namespace where /dev and /var/log are fixtures of this test (root only).
# Usage: default_paths_test.sh UART_WATCHDOG BOARD_SIM
set -e
daemon="$1"
sim="$2"

if [ "$(id -u)" -ne 0 ]; then echo "skipped: needs root for a mount namespace"; exit 77; fi
if ! unshare -m true 2>/dev/null; then echo "skipped: no mount namespaces here"; exit 77; fi

work="$(mktemp -d /tmp/wdns.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/run"
# The real shutdown is in /usr/sbin and /sbin, which are not on the daemon's PATH either.
printf '#!/bin/sh\necho "$*" >> "%s/shutdown.txt"\n' "$work" > "$work/bin/shutdown"
chmod +x "$work/bin/shutdown"
echo 'echo is_run=true' > "$work/run/monitor_process.sh"
real_log_before="$(stat -c %Y:%s /var/log/runlog.txt 2>/dev/null || echo none)"

unshare -m sh -s "$daemon" "$sim" "$work" <<'NAMESPACE'
set -e
daemon="$1" sim="$2" work="$3"
mount --make-rprivate /
# A /dev of our own: the few nodes the programs need, the pty devices, and the board's node.
mkdir "$work/dev"
mount -t tmpfs tmpfs "$work/dev"
for node in null zero random urandom tty; do
    touch "$work/dev/$node"
    mount --bind "/dev/$node" "$work/dev/$node"
done
mkdir "$work/dev/pts"
mount --bind /dev/pts "$work/dev/pts"
# A bind-mounted /dev/ptmx node cannot find its devpts from inside another /dev, so the
# pty master is opened through the devpts instance's own ptmx (root may open it, mode 000).
ln -s pts/ptmx "$work/dev/ptmx"
mount --rbind "$work/dev" /dev
mount -t tmpfs tmpfs /var/log

"$sim" --link /dev/ttyUSB0 --log "$work/board.txt" > /dev/null &
sim_pid=$!
i=0
while [ ! -e /dev/ttyUSB0 ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done

cd "$work/run"
PATH="$work/bin:/usr/bin:/bin" "$daemon" -timeout 180 -process_scan 0 -restart_days 1 \
    > "$work/trace.txt" 2>&1 &
daemon_pid=$!
sleep 3.5
kill "$daemon_pid" "$sim_pid"
wait "$daemon_pid" "$sim_pid" || true
cp /var/log/runlog.txt "$work/runlog.txt"
NAMESPACE

fail=0
check() {
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1"
        echo "  want: $(printf '%s' "$3" | od -c | head -20)"
        echo "  got:  $(printf '%s' "$2" | od -c | head -20)"
        fail=1
    fi
}

sent="$(awk '$2 == "rx" { printf "%s ", $3 }' "$work/board.txt" | cut -d' ' -f1-6)"
check "bytes the board received" "$sent" "80 F3 80 12 80 80"

stamp='\[ [A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9]\{4\} \]'
log="$(sed "s/$stamp/[ T ]/g" "$work/runlog.txt")"
want="[ T ] : [ T ] : *******system start*********.
[ T ] : WDG_VERSION: 201 
 [ T ] : timeout_restart(s):180,scan process time(s):0,restart pc days:1.
[ T ] : DISABLE_REBOOT_24R, /dev/ttyUSB0 ****
[ T ] : watch_dog is connected, /dev/ttyUSB0 ****"
check "/var/log/runlog.txt in the namespace" "$log" "$want"

grep -q "^/dev/ttyUSB0$" "$work/trace.txt" || { echo "FAIL: trace lacks the node"; fail=1; }
[ ! -e "$work/shutdown.txt" ] || { echo "FAIL: a restart was requested"; fail=1; }
check "the machine's own /var/log/runlog.txt" \
    "$(stat -c %Y:%s /var/log/runlog.txt 2>/dev/null || echo none)" "$real_log_before"

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || { cat "$work/trace.txt" | tail -40; exit 1; }
