#!/bin/sh
# The demo: uart_watchdog against a simulated board, daemon trace and board events side by side.
# Usage: tools/demo.sh BUILD_DIR   (Ctrl-C ends it). Needs no root and restarts nothing.
set -e
build="$(cd "${1:-build/release}" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
demo="$root/demo"

rm -rf "$demo"
mkdir -p "$demo/bin"
# A shutdown that only reports: the daemon asks for restarts through "shutdown -r now".
cat > "$demo/bin/shutdown" <<'SH'
#!/bin/sh
echo "shutdown $* (demo: nothing is restarted)" >> "$(dirname "$0")/../shutdown.txt"
echo ">>> shutdown $* requested (demo: nothing is restarted)" >&2
SH
chmod +x "$demo/bin/shutdown"
cp "$root/daemon/monitor_process.sh" "$demo/"
# The sample script watches the simulator itself, so the process check answers is_run=true.
export WATCHED_PROCESS=board_sim

# The board in a session of its own: Ctrl-C (or timeout's SIGTERM to the process group) reaches
# the daemon but not the board, which must still be there to take the daemon's last byte.
setsid "$build/tools/board_sim" --link "$demo/ttyUSB0" --log "$demo/board.txt" > /dev/null &
sim=$!
i=0
while [ ! -e "$demo/ttyUSB0" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done

daemon_pid= tail_pid= trace_pid= status_pid=
cleanup() {
    trap - INT TERM EXIT
    # The daemon first, as systemd stops it: it gives the board the longest timeout (7F, 1270 s)
    # and exits. Only then the board and the columns.
    if [ -n "$daemon_pid" ]; then
        kill -TERM "$daemon_pid" 2>/dev/null || true
        wait "$daemon_pid" 2>/dev/null || true
    fi
    sleep 0.3
    kill "$sim" "$tail_pid" "$trace_pid" $status_pid 2>/dev/null || true
    wait 2>/dev/null || true
    echo
    echo "daemon's last log entry: $(tail -n 1 "$demo/runlog.txt" 2>/dev/null)"
    echo "board's last event:      $(tail -n 1 "$demo/board.txt" 2>/dev/null)"
    echo "demo folder: $demo (runlog.txt is the daemon's log, board.txt the board's events)"
}
trap cleanup INT TERM EXIT

width=76
printf "%-${width}s | %s\n" "uart_watchdog (trace)" "simulated board (events)"
printf "%-${width}s-+-%s\n" "$(printf '%*s' $width '' | tr ' ' -)" "------------------------"

# Board events in the right-hand column, as they happen.
# (A shell loop rather than awk: Debian's mawk holds piped input back in blocks.)
# (--pid: tail ends with the board, instead of waiting for a line that never comes.)
tail -n +1 -f --pid="$sim" "$demo/board.txt" | while IFS= read -r line; do
    printf "%-${width}s | %s\n" "" "$line"
done &
tail_pid=$!

mkfifo "$demo/trace.fifo"
while IFS= read -r line; do
    printf "%-${width}.${width}s |\n" "$line"
done < "$demo/trace.fifo" &
trace_pid=$!

cd "$demo"
# Everything the daemon keeps is in the demo folder: the boards it looks for, its log, its
# lock (/run, the default, is not writable without root), its metrics file (the package
# points it into node_exporter's folder) and its state folder (restarts, the boards' counts). The process check (the sample script, every 10 s) is
# given 5 s before it counts as failed.
PATH="$demo/bin:$PATH" "$build/daemon/uart_watchdog" -timeout 180 -process_scan 10 -restart_days 1 \
    -check_timeout 5 -devices "$demo/ttyUSB*" -log_file "$demo/runlog.txt" \
    -lock_file "$demo/uart_watchdog.lock" -metrics_file "$demo/uart_watchdog.prom" \
    -state_dir "$demo/state" > "$demo/trace.fifo" 2>&1 &
daemon_pid=$!

# After a few seconds, what an operator asks a running daemon: "uart_watchdog -status" asks the
# daemon's lock, reads the metrics file (it never opens a port) and sums it up.
(
    sleep 6
    "$build/daemon/uart_watchdog" -status -metrics_file "$demo/uart_watchdog.prom" \
        -lock_file "$demo/uart_watchdog.lock" > "$demo/status.txt" 2>&1
    rc=$?
    # One write, so that the trace's lines do not come in between.
    printf '%s\n' "======== uart_watchdog -status -metrics_file demo/uart_watchdog.prom -lock_file demo/uart_watchdog.lock (after 6 s) ========
$(sed 's/^/    /' "$demo/status.txt")
======== exit status $rc (0: every board fed in the last 10 s) ========"
) &
status_pid=$!
wait $daemon_pid
