#!/bin/sh
# uart_watchdog with its default paths, /dev/ttyUSB*, /var/log/runlog.txt,
# /run/uart_watchdog.lock and /var/lib/uart_watchdog, run inside a private mount namespace where
# /dev, /var/log, /run and /var/lib are fixtures of this test (root only).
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
# What each namespace below sets up first: /dev, /var/log, /run and /var/lib of the test's own.
cat > "$work/fixtures.sh" <<'FIXTURES'
mount --make-rprivate /
# A /dev of our own: the few nodes the programs need, the pty devices, and the board's node.
mkdir -p "$work/dev"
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
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /var/lib
FIXTURES
real_log_before="$(stat -c %Y:%s /var/log/runlog.txt 2>/dev/null || echo none)"
real_lock_before="$(stat -c %Y:%s /run/uart_watchdog.lock 2>/dev/null || echo none)"
real_state_before="$(ls -l --time-style=+%s /var/lib/uart_watchdog 2>&1 || true)"

unshare -m sh -s "$daemon" "$sim" "$work" <<'NAMESPACE'
set -e
daemon="$1" sim="$2" work="$3"
. "$work/fixtures.sh"

"$sim" --link /dev/ttyUSB0 --log "$work/board.txt" > /dev/null &
sim_pid=$!
daemon_pid=
# Whatever fails below, nothing of this test is left running.
trap 'kill $daemon_pid $sim_pid 2>/dev/null || true' EXIT
i=0
while [ ! -e /dev/ttyUSB0 ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done

cd "$work/run"
PATH="$work/bin:/usr/bin:/bin" "$daemon" -timeout 180 -process_scan 0 -restart_days 1 \
    > "$work/trace.txt" 2>&1 &
daemon_pid=$!
sleep 3.5
# The lock: the daemon's pid in the default lock file, and a second copy (its own log) that
# names that pid and exits 1 without touching the port.
cp /run/uart_watchdog.lock "$work/lock.txt" 2>/dev/null || true
echo "$daemon_pid" > "$work/daemon_pid.txt"
rc=0
PATH="$work/bin:/usr/bin:/bin" "$daemon" -timeout 180 -process_scan 0 -restart_days 1 \
    -log_file "$work/second-log.txt" > "$work/second.txt" 2>&1 || rc=$?
echo "$rc" > "$work/second_rc.txt"
sleep 0.5
# Stopped like systemd stops it: the board first gets the longest timeout, then the simulator
# ends (not at the same time, so that it sees that last byte).
kill -TERM "$daemon_pid" || true
rc=0
wait "$daemon_pid" || rc=$?
echo "$rc" > "$work/daemon_rc.txt"
sleep 0.2
kill "$sim_pid"
wait "$sim_pid" || true
cp /var/log/runlog.txt "$work/runlog.txt" || true
cat /var/lib/uart_watchdog/board_resets > "$work/board_resets.txt" 2>&1 || true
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
check "bytes the board received" "$sent" "80 F3 80 E3 12 80"
# After the start and its timeout (12), only keep-alives (none from the second copy), then 7F.
rest="$(awk '$2 == "rx" { if (fed) printf "%s ", $3; if ($3 == "12") fed = 1 }' \
    "$work/board.txt" | sed 's/^\(80 \)\{1,\}/80... /')"
check "bytes after the timeout: keep-alives, then 7F on the stop" "$rest" "80... 7F "
check "the daemon's exit status after SIGTERM" "$(cat "$work/daemon_rc.txt")" 0
check "/run/uart_watchdog.lock in the namespace holds the daemon's pid" \
    "$(cat "$work/lock.txt" 2>/dev/null)" "$(cat "$work/daemon_pid.txt")"
check "the second copy's exit status" "$(cat "$work/second_rc.txt")" 1
grep -q "already runs (pid $(cat "$work/daemon_pid.txt"), lock /run/uart_watchdog.lock)" \
    "$work/second.txt" || { echo "FAIL: the second copy does not name the daemon"; \
    cat "$work/second.txt"; fail=1; }

stamp='\[ [A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9]\{4\} \]'
log="$(sed "s/$stamp/[ T ]/g" "$work/runlog.txt")"
want="[ T ] : [ T ] : *******system start*********.
[ T ] : WDG_VERSION: 201 
 [ T ] : timeout_restart(s):180,scan process time(s):0,restart pc days:1.
[ T ] : DISABLE_REBOOT_24R, /dev/ttyUSB0 ****
[ T ] : watch_dog is connected, /dev/ttyUSB0 ****
[ T ] : board reset count 0, /dev/ttyUSB0
[ T ] : stopped by signal 15: 1 of 1 boards set to 1270 s."
check "/var/log/runlog.txt in the namespace" "$log" "$want"

grep -q "^/dev/ttyUSB0$" "$work/trace.txt" || { echo "FAIL: trace lacks the node"; fail=1; }
[ ! -e "$work/shutdown.txt" ] || { echo "FAIL: a restart was requested"; fail=1; }
check "the board's reset count, kept for the next start" "$(cat "$work/board_resets.txt")" \
    "0 /dev/ttyUSB0"
check "the machine's own /var/lib/uart_watchdog" \
    "$(ls -l --time-style=+%s /var/lib/uart_watchdog 2>&1 || true)" "$real_state_before"
check "the machine's own /var/log/runlog.txt" \
    "$(stat -c %Y:%s /var/log/runlog.txt 2>/dev/null || echo none)" "$real_log_before"
check "the machine's own /run/uart_watchdog.lock" \
    "$(stat -c %Y:%s /run/uart_watchdog.lock 2>/dev/null || echo none)" "$real_lock_before"

# ---- the packaged settings, as the unit gives them, with node_exporter's folder missing, then there ----
# The metrics go to /var/lib/prometheus/node-exporter only when that folder exists; without it the
# daemon says so once and feeds the board all the same. /var/lib is the namespace's own.
conf="$(cd "$(dirname "$0")/.." && pwd)/packaging/linux/uart_watchdog.conf"
unshare -m sh -s "$daemon" "$sim" "$work" "$conf" <<'NAMESPACE'
set -e
daemon="$1" sim="$2" work="$3" conf="$4"
. "$work/fixtures.sh"
sim_pid= daemon_pid=
trap 'kill $daemon_pid $sim_pid 2>/dev/null || true' EXIT
cd "$work/run"
for folder in missing there; do
    [ "$folder" = there ] && mkdir -p /var/lib/prometheus/node-exporter
    "$sim" --link /dev/ttyUSB0 --log "$work/board-$folder.txt" > /dev/null &
    sim_pid=$!
    i=0
    while [ ! -e /dev/ttyUSB0 ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    PATH="$work/bin:/usr/bin:/bin" "$daemon" -quiet -config "$conf" > "$work/trace-$folder.txt" 2>&1 &
    daemon_pid=$!
    sleep 3
    rc=0
    "$daemon" -status > "$work/status-$folder.txt" 2>&1 || rc=$?
    echo "$rc" > "$work/status-rc-$folder.txt"
    ls -A /var/lib > "$work/var-lib-$folder.txt"
    cp /var/lib/prometheus/node-exporter/uart_watchdog.prom "$work/metrics-$folder.txt" 2>/dev/null || true
    kill -TERM "$daemon_pid"
    wait "$daemon_pid" || true
    sleep 0.2
    kill "$sim_pid"
    wait "$sim_pid" || true
done
NAMESPACE

for folder in missing there; do
    fed="$(awk '$2 == "rx" && $3 == "12" { n++ } END { print n + 0 }' "$work/board-$folder.txt")"
    check "the packaged settings, folder $folder: the board gets its timeout" "$fed" 1
done
check "the packaged settings hold max_restarts = 3" "$(grep -c -x 'max_restarts = 3' "$conf")" 1
check "no node_exporter folder: nothing made in /var/lib but the state folder" \
    "$(cat "$work/var-lib-missing.txt")" "uart_watchdog"
check "no node_exporter folder: said once" \
    "$(grep -c "can't write the metrics file /var/lib/prometheus/node-exporter/uart_watchdog.prom" \
        "$work/trace-missing.txt")" 1
check "no node_exporter folder: -status finds no state (2)" "$(cat "$work/status-rc-missing.txt")" 2
check "node_exporter's folder there: the metrics in it" \
    "$(grep '^uart_watchdog_boards_linked ' "$work/metrics-there.txt")" "uart_watchdog_boards_linked 1"
check "node_exporter's folder there: -status with its default path says fed (0)" \
    "$(cat "$work/status-rc-there.txt")" 0
check "node_exporter's folder there: nothing said about the metrics" \
    "$(grep -c "can't write the metrics file" "$work/trace-there.txt")" 0

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || { tail -40 "$work/trace.txt"; exit 1; }
