#!/bin/sh
# monitor_process.sh: tells uart_watchdog whether the watched process is running.
#
# uart_watchdog runs "sh monitor_process.sh" from its working directory every
# -process_scan seconds and reads the verdict from the first 500 bytes of the output:
# "is_run=true" when the process runs, "is_run=false" when it does not. Six
# "is_run=false" answers in a row make the daemon restart the machine; an output with
# neither marker counts for nothing.
#
# Name the process to watch here (as ps shows it, at most 15 characters), or set
# WATCHED_PROCESS in the daemon's environment.
PROCESS_NAME="${WATCHED_PROCESS:-xmrig}"

if command -v pgrep >/dev/null 2>&1; then
    pgrep -x "$PROCESS_NAME" >/dev/null 2>&1 && running=yes || running=no
elif command -v pidof >/dev/null 2>&1; then
    pidof "$PROCESS_NAME" >/dev/null 2>&1 && running=yes || running=no
else
    # No way to look: say nothing rather than "is_run=false", which would restart the machine.
    echo "monitor_process.sh: neither pgrep nor pidof is installed" >&2
    exit 1
fi

if [ "$running" = yes ]; then
    echo "is_run=true"
else
    echo "is_run=false"
fi
