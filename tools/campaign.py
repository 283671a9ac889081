#!/usr/bin/env python3
"""Fault campaign: the real uart_watchdog against simulated boards, one table of verdicts.

Every scenario runs in a private folder: the daemon's working directory (with its
monitor_process.sh), its log, its lock file, the boards' links (ttyUSB00, ttyUSB01, ...) and a
bin/ folder whose fake `shutdown` only records the request. The daemon's PATH holds that bin/
folder and the system's bin folders, never /sbin or /usr/sbin, so nothing can restart this
machine. The boards count in units of 1 s, so `-timeout 30` makes a board reset the machine
after 3 s without a keep-alive.

    tools/campaign.py --daemon build/release/daemon/uart_watchdog --sim build/release/tools/board_sim
    tools/campaign.py --short ...      # the form `make check` runs (about 2 minutes)

Exit status 0 when every row passes, 1 when one fails, 2 on a usage or set-up error.
"""

import argparse
import concurrent.futures
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from typing import List, Optional

UNIT_MS = 1000          # the simulated boards' timeout unit
TIMEOUT_ARG = 30        # the daemon's -timeout: byte 3, so 3 units
BOARD_TIMEOUT = TIMEOUT_ARG // 10 * UNIT_MS / 1000.0   # seconds a board waits for a keep-alive
RESET_SLACK = 1.5       # a hung machine's reset may come this long after its timeout
FED_SLACK = 2.0         # a board still fed at the end had its last keep-alive this recently
LATE_GAP = 2.0          # in a healthy run no board waits longer than this for a keep-alive
BYTE_DISABLE, BYTE_PROBE, BYTE_LONGEST = 0xFD, 0x80, 0x7F
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
SYSTEM_PATH = ["/usr/local/bin", "/usr/bin", "/bin"]
RESTART_COMMANDS = ["shutdown", "reboot", "halt", "poweroff"]


# --- the scenarios: data --------------------------------------------------------------------

@dataclass
class Board:
    args: List[str] = field(default_factory=list)   # extra board_sim options
    real: bool = True        # a watchdog board; False: another device on the glob (not counted)
    plug_at: float = 0.0     # seconds into the run it appears
    link: Optional[str] = None   # link name; default ttyUSB<index>, two digits


@dataclass
class Scenario:
    name: str
    expect: str              # healthy, hung or restart
    short: Optional[float]   # run length in seconds, --short; None: in the full form only
    full: float              # run length in seconds
    boards: List[Board] = field(default_factory=lambda: [Board()])
    options: dict = field(default_factory=dict)   # daemon options added to or replacing the base
    script: Optional[str] = "echo is_run=true"    # monitor_process.sh; None: no script
    shutdown: str = "record"  # record, fail or terminate
    actions: list = field(default_factory=list)   # (seconds, what, argument)
    checks: list = field(default_factory=list)    # extra checks: Run -> None or a failure
    log: str = "plain"       # plain, under-file (its folder is a file), full (a full filesystem),
                             # fifo (a FIFO nobody reads)
    stdout: str = "file"     # file, stalled (a pipe nobody reads), or closed (0, 1 and 2 closed)
    fifos: List[str] = field(default_factory=list)   # paths in the folder made FIFOs before start
    faketime: bool = False   # run the daemon under libfaketime; clock actions step its clock
    ends: bool = False       # the daemon is meant to have exited by the end
    grace: float = 0.0       # hung: the machine counts as hung this long after a restart asked
    pci: Optional[List[str]] = None   # -check_gpus on a fake sysfs: one device per class code
    restarts_before: int = 0  # restarts on the record (-state_dir), asked an hour before the run


# Checks: each takes the finished Run and returns None, or what went wrong.

def exits(status):
    def check(run):
        if run.exit_status is None:
            return f"still running, expected exit {status}"
        if run.exit_status != status:
            return f"exit {run.exit_status}, expected {status}"
        return None
    return check


def keeps_running(run):
    return None if run.exit_status is None else f"exited with {run.exit_status}"


def left_longest_timeout(run):
    """Every board the daemon fed got 0x7F as the last timeout byte, after the stop signal."""
    for b in run.fed_boards():
        feeds = [e for e in b.rx if 0x01 <= e.byte <= 0x7F]
        if not feeds or feeds[-1].byte != BYTE_LONGEST:
            return f"{b.link}: last timeout byte {feeds[-1].byte:#04x}" if feeds else \
                f"{b.link}: no timeout byte"
        if run.signal_at is not None and feeds[-1].t < run.signal_at:
            return f"{b.link}: 0x7F came before the stop signal"
    return None


def untouched(run):
    for b in run.boards:
        if b.rx:
            return f"{b.link} received {len(b.rx)} commands"
    return None


def sent_at_most(byte, n):
    def check(run):
        counts = [sum(1 for e in b.rx if e.byte == byte) for b in run.real_boards()]
        if not counts or max(counts) == 0:
            return f"{byte:#04x} never sent"
        if max(counts) > n:
            return f"{byte:#04x} sent {max(counts)} times"
        return None
    return check


def second_daemon_refused(run):
    if run.second_status is None:
        return "the second daemon kept running"
    if run.second_status == 0:
        return "the second daemon exited 0"
    return None


def only_last_disabled(run):
    real = run.real_boards()
    got = [b.link for b in real if any(e.byte == BYTE_DISABLE for e in b.rx)]
    if got != [real[-1].link]:
        return f"DISABLE went to {got or 'none'}, expected {real[-1].link}"
    if any(0x01 <= e.byte <= 0x7F for e in real[-1].rx):
        return f"{real[-1].link} was armed with a timeout byte"
    return None


def disabled_at_end(run):
    for b in run.real_boards():
        if not b.disabled:
            return f"{b.link} not disabled"
    return None


def no_stray_checks(run):
    return f"check processes left running: {run.stray}" if run.stray else None


def log_says(text):
    def check(run):
        try:
            with open(os.path.join(run.folder, "runlog.txt"), errors="replace") as f:
                return None if text in f.read() else f"the log never says \"{text}\""
        except OSError:
            return "no log"
    return check


# The state the daemon exports, read as an operator would: the metrics file's
# uart_watchdog_state set and what "-status" prints. An action (t, "state", name) waits up to
# STATE_WAIT s for the file to say name, then asks -status; every row with one is judged on it.
METRICS_FILE = "uart_watchdog.prom"
METRICS = {"-metrics_file": "{folder}/" + METRICS_FILE}
STATE_WAIT = 15.0


def file_state(prom):
    try:
        with open(prom, errors="replace") as f:
            for line in f:
                if line.startswith('uart_watchdog_state{state="') and line.rstrip().endswith("} 1"):
                    return line.split('"')[1]
    except OSError:
        pass
    return None


def read_state(daemon, folder, env, want):
    prom = os.path.join(folder, METRICS_FILE)
    deadline = time.monotonic() + STATE_WAIT
    while file_state(prom) != want and time.monotonic() < deadline:
        time.sleep(0.1)
    said = subprocess.run([daemon, "-status", "-metrics_file", prom,
                           "-lock_file", os.path.join(folder, "uart_watchdog.lock")],
                          cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=10)
    status = None
    for line in said.stdout.decode(errors="replace").splitlines():
        if line.startswith("  state: "):
            status = line[len("  state: "):].rstrip(".")
    return want, file_state(prom), status


def states_said(run):
    """Every state awaited was in the metrics file and in -status; None when the row has none."""
    failures = []
    for want, in_file, in_status in run.states:
        if in_file != want or in_status != want:
            failures.append(f"state {want}: the file says {in_file}, -status {in_status}")
    return failures


# Checks of the daemon's outside: its files, its descriptors, signals and other programs.

def only_our_timeout_bytes(run):
    """Every timeout byte a board got was the daemon's (3) or the stop's (0x7F): no stray byte
    of the trace reached a port."""
    for b in run.real_boards():
        stray = [e.byte for e in b.rx if 0x01 <= e.byte <= 0x7F and
                 e.byte not in (TIMEOUT_ARG // 10, BYTE_LONGEST)]
        if stray:
            return f"{b.link}: {len(stray)} stray bytes, first {stray[0]:#04x}"
    return None


def disable_refused(run):
    """-disable with another lock file beside the running daemon: refused, no board disabled."""
    if run.disable_status is None:
        return "-disable never ran"
    if run.disable_status == 0:
        return "-disable exited 0 beside the running daemon"
    for b in run.real_boards():
        if any(e.byte == BYTE_DISABLE for e in b.rx):
            return f"{b.link} got DISABLE under the running daemon"
    return None


def log_rotated(run):
    """After the log was moved aside and SIGHUP came, the new log has the hang-up entries and
    the old one none of them."""
    try:
        new = open(os.path.join(run.folder, "runlog.txt"), errors="replace").read()
        old = open(os.path.join(run.folder, "runlog.txt.1"), errors="replace").read()
    except OSError as e:
        return f"log missing: {e.filename}"
    if "hang-up signal" not in new:
        return "the new log has no hang-up entry"
    if "hang-up signal" in old:
        return "the hang-up went to the old log"
    return None


def quiet_trace(run):
    """With -quiet the trace tells of the start, the boards and the check's verdicts, never of
    each second's exchange."""
    with open(os.path.join(run.folder, "trace.txt"), "rb") as f:
        lines = f.read().splitlines()
    chatty = [l for l in lines if any(w in l for w in PER_SECOND_WORDS)]
    return f"{len(chatty)} per-second lines in a quiet trace" if chatty else None


base_options = {"-timeout": str(TIMEOUT_ARG), "-process_scan": "10"}
# What the trace says of each second's exchange (left out with -quiet).
PER_SECOND_WORDS = (b"send_to_uart", b"feed_dog", b"restart pc days:")
DISPLAY_CLASS, BRIDGE_CLASS = "0x030000", "0x060400"
# A check that counts as failed six times in a row restarts the machine: about 60 s.
SIX_CHECKS = 90

SCENARIOS = [
    Scenario("healthy board", "healthy", 20, 600, options=METRICS,
             actions=[(8, "state", "feeding")]),
    Scenario("no board", "healthy", 10, 20, boards=[], options=METRICS,
             actions=[(3, "state", "no_board")], checks=[keeps_running]),
    *[Scenario(f"reply latency {ms} ms", "healthy", 15, 60, boards=[Board(["--late", str(ms)])])
      for ms in (0, 8, 16, 30, 50)],
    Scenario("split replies (20 ms)", "healthy", 15, 60, boards=[Board(["--split", "20"])]),
    Scenario("garbage device beside a board", "healthy", 20, 60,
             boards=[Board(["--garbage"], real=False), Board()]),
    Scenario("silent device beside a board", "healthy", 20, 60,
             boards=[Board(["--silent"], real=False), Board()]),
    Scenario("unplug and replug", "healthy", 25, 60,
             boards=[Board(["--hangup-after", "6"]), Board(plug_at=9, link="ttyUSB00")]),
    Scenario("misses one reply in ten", "healthy", 30, 300, boards=[Board(["--miss-every", "10"])]),
    Scenario("check hangs (-check_timeout 3)", "restart", SIX_CHECKS, SIX_CHECKS,
             script="sleep 1000; echo is_run=true", options={"-check_timeout": "3"},
             shutdown="terminate", ends=True,
             checks=[exits(0), left_longest_timeout, no_stray_checks]),
    Scenario("check takes 4 s, board 3 s", "healthy", 30, 90,
             script="sleep 4; echo is_run=true"),
    Scenario("check prints 8 MB", "healthy", 30, 90,
             script="echo is_run=true; head -c 8000000 /dev/zero | tr '\\0' x"),
    Scenario("check script missing", "healthy", 30, 90, script=None),
    Scenario("check says is_run=false", "restart", SIX_CHECKS, SIX_CHECKS,
             script="echo is_run=false", shutdown="terminate", ends=True,
             checks=[exits(0), left_longest_timeout]),
    Scenario("log file unwritable", "healthy", 20, 60, log="under-file", checks=[keeps_running]),
    Scenario("log on a full filesystem", "healthy", 20, 60, log="full", checks=[keeps_running]),
    *[Scenario(f"{sig.name}", "healthy", 15, 30, options=METRICS,
               actions=[(8, "signal", sig), (9, "state", "stopped")], ends=True,
               checks=[exits(0), left_longest_timeout])
      for sig in (signal.SIGTERM, signal.SIGINT)],
    Scenario("SIGPIPE", "healthy", 15, 30, actions=[(5, "signal", signal.SIGPIPE)],
             checks=[keeps_running]),
    *[Scenario(f"clock steps {label}, -restart_days 1", "healthy", 30, 120, faketime=True,
               options={"-restart_days": "1"}, actions=[(5, "clock", offset)],
               checks=[keeps_running])
      for label, offset in (("back 10 s", "-10"), ("back 1 h", "-3600"),
                            ("forward 2 days", "+172800"))],
    Scenario("version-0 device", "restart", 10, 20,
             boards=[Board(["--version", "0000"], real=False)], shutdown="terminate", ends=True,
             checks=[exits(0)]),
    Scenario("daemon frozen (SIGSTOP)", "hung", 16, 30, actions=[(8, "freeze", None)]),
    Scenario("shutdown fails", "hung", SIX_CHECKS, SIX_CHECKS, script="echo is_run=false",
             shutdown="fail", options=METRICS, actions=[(65, "state", "starving")]),
    # The restart was asked for and the shutdown command said yes, but the machine stays up:
    # after 5 minutes the daemon stops the keep-alives.
    Scenario("shutdown succeeds, machine stays up", "hung", None, 320, grace=300,
             boards=[Board(["--version", "0000"], real=False), Board()], options=METRICS,
             actions=[(10, "state", "restart_pending"), (302, "state", "starving")]),
    Scenario("-restart_now 253 refused", "healthy", 5, 5, options={"-restart_now": "253"},
             ends=True, checks=[exits(255), untouched]),
    Scenario("-restart_now 244", "healthy", 20, 60, options={"-restart_now": "244"},
             checks=[sent_at_most(0xF4, 3)]),
    Scenario("second daemon on the same lock", "healthy", 20, 60,
             actions=[(5, "second daemon", None)], checks=[second_daemon_refused]),
    Scenario("21 boards", "healthy", 25, 60, boards=[Board() for _ in range(21)],
             checks=[only_last_disabled]),
    Scenario("stdout a stalled pipe", "healthy", 30, 120, stdout="stalled",
             checks=[keeps_running]),
    Scenario("-timeout 4294967396 refused", "healthy", 5, 5,
             options={"-timeout": "4294967396"}, ends=True, checks=[exits(255), untouched]),
    Scenario("-restart_days 4294967297 refused", "healthy", 5, 5,
             options={"-restart_days": "4294967297"}, ends=True,
             checks=[exits(255), untouched]),
    Scenario("-disable after kill -9", "healthy", 20, 60, options=METRICS,
             actions=[(8, "kill -9 and disable", None), (9, "state", "disabled")], ends=True,
             checks=[disabled_at_end]),
    Scenario("-quiet", "healthy", 20, 60, options={"-quiet": None}, checks=[quiet_trace]),
    # The reboot-loop guard: the one restart of the day was already asked for an hour ago, so
    # a process that stays down is logged and the boards are fed on.
    Scenario("check fails, restart budget spent", "healthy", None, SIX_CHECKS,
             script="echo is_run=false", options={**METRICS, "-max_restarts": "1"},
             restarts_before=1, actions=[(65, "state", "budget_spent")],
             checks=[log_says("restart budget spent"), keeps_running]),
    Scenario("check fails, budget left (-max_restarts 2)", "restart", None, SIX_CHECKS,
             script="echo is_run=false", options={"-max_restarts": "2"}, restarts_before=1,
             shutdown="terminate", ends=True, checks=[exits(0)]),
    # Two video cards and a bridge; one card falls off the bus 5 s in.
    Scenario("video card lost (-check_gpus)", "restart", None, 60,
             pci=[DISPLAY_CLASS, DISPLAY_CLASS, BRIDGE_CLASS], actions=[(5, "remove pci", 1)],
             shutdown="terminate", ends=True, checks=[exits(0), log_says("video card count 1")]),
    Scenario("video cards all there (-check_gpus)", "healthy", None, 60,
             pci=[DISPLAY_CLASS, DISPLAY_CLASS, BRIDGE_CLASS], actions=[(5, "remove pci", 2)],
             checks=[keeps_running]),
    # The daemon's outside: nothing on the disk, at its descriptors or from another program may
    # stall or poison the feed, and no stop comes that nobody meant.
    Scenario("log file a FIFO nobody reads", "healthy", 15, 60, log="fifo",
             checks=[keeps_running]),
    # The file's own place and its temporary's (a FIFO left there by someone else).
    Scenario("metrics file a FIFO nobody reads", "healthy", 15, 60,
             options=METRICS, fifos=[METRICS_FILE, METRICS_FILE + ".tmp"],
             checks=[keeps_running]),
    Scenario("restart record a FIFO, check fails", "restart", None, SIX_CHECKS,
             script="echo is_run=false", options={"-max_restarts": "2"},
             fifos=["state/restarts"], shutdown="terminate", ends=True,
             checks=[exits(0), log_says("can't record the restart")]),
    Scenario("state folder unwritable, check fails", "restart", None, SIX_CHECKS,
             script="echo is_run=false",
             options={"-max_restarts": "2", "-state_dir": "{folder}/monitor_process.sh/state"},
             shutdown="terminate", ends=True,
             checks=[exits(0), log_says("the restart record cannot be written"),
                     log_says("can't record the restart")]),
    Scenario("standard descriptors closed at start", "healthy", 15, 30, stdout="closed",
             actions=[(8, "signal", signal.SIGTERM)], ends=True,
             checks=[exits(0), left_longest_timeout, only_our_timeout_bytes]),
    Scenario("-disable with another lock file under the daemon", "healthy", 20, 60,
             actions=[(6, "disable, other lock", None)], checks=[disable_refused, keeps_running]),
    Scenario("SIGHUP (log moved aside first)", "healthy", 15, 60,
             actions=[(5, "rotate log", None), (6, "signal", signal.SIGHUP),
                      (9, "signal", signal.SIGHUP)],
             checks=[keeps_running, log_rotated]),
]


# --- the feed under load: rows run alone, against the minimal C loop in the same run ----------
# The C loop (bench/keepalive_min.c) probes its own copy of the boards on the same 1 s grid and
# never lets one go: the daemon's longest gap is judged beside it. stress-ng loads the machine
# for both; the memory squeeze (a cgroup's limit pressed down every second) counts the major
# page faults of each. These rows load the machine, so they run one at a time after the others.

C_LOOP_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench",
                             "keepalive_min.c")
SQUEEZE_ROOT = "/sys/fs/cgroup/memory"


@dataclass
class Feed:
    c_loop: bool = True                 # the C loop on a copy of the boards, in the same run
    stress: Optional[List[str]] = None  # stress-ng's arguments for the whole run
    squeeze: bool = False               # both in a memory cgroup squeezed every second
    decoys: int = 0                     # links to silent devices listed before the board


FEED = {}   # scenario name -> Feed


def feed_row(name, full, boards, feed, **kw):
    FEED[name] = feed
    return Scenario(name, "healthy", None, full, boards=boards, **kw)


def fed_again_within(seconds):
    """Every board plugged in during the run had a keep-alive within `seconds` of its return."""
    def check(run):
        for i, t in run.feed.plugged.items():
            b = next((x for x in run.boards if x.link.startswith(run.feed.links[i])
                      and "replugged" in x.link), None)
            first = [k for k in (b.keepalives if b else []) if k >= t]
            if not first or first[0] - t > seconds:
                return f"{run.feed.links[i]} not fed within {seconds} s of its return"
        return None
    return check


def others_not_rescanned(run):
    """Only the board that missed rounds was armed again; the others kept their first arming."""
    again = [b.link for b in run.real_boards()[1:]
             if sum(1 for e in b.rx if e.byte == 0xF3) > 1]
    return f"scanned again: {', '.join(again)}" if again else None


def no_c_loop_resets(run):
    n = sum(len(b.resets) for b in run.feed.c_boards)
    return f"the C loop's boards reset {n} times" if n else None


def twenty(late=None, mute=None):
    boards = [Board() for _ in range(20)]
    for i in late or []:
        boards[i] = Board(["--late", "90"])
    if mute is not None:
        boards[mute] = Board(["--mute-after", "8", "--mute-for", "2.5"])
    return boards


LATE_FIVE = [3, 7, 11, 15, 19]
FEED_SCENARIOS = [
    feed_row("20 boards, 5 at 90 ms late", 60, twenty(LATE_FIVE), Feed()),
    feed_row("20 boards, 5 at 90 ms late, stress-ng --cpu 4", 60, twenty(LATE_FIVE),
             Feed(stress=["--cpu", "4"])),
    feed_row("20 boards, one unplugged and plugged back", 45,
             twenty() + [Board(plug_at=16, link="ttyUSB05")], Feed(c_loop=False),
             checks=[fed_again_within(10), log_says("found again")]),
    feed_row("20 boards, one misses two rounds", 45, [Board(["--mute-after", "8", "--mute-for",
                                                             "2.5"])] + twenty()[1:],
             Feed(), checks=[others_not_rescanned, log_says("found again")]),
    feed_row("memory squeeze (cgroup limit every second)", 60, [Board()], Feed(squeeze=True)),
    feed_row("I/O storm (stress-ng --fork 4 --hdd 1)", 60, [Board()],
             Feed(stress=["--fork", "4", "--hdd", "1"]),
             options={"-metrics_file": "metrics.prom"}),
    feed_row("20 % of replies lost", 120, [Board(["--lose", "20"])], Feed()),
    feed_row("3003 matching nodes, the board last", 60, [Board(link="ttyUSB3002")],
             Feed(c_loop=False, decoys=3002)),
]
FEED_SCENARIOS[2].boards[5] = Board(["--hangup-after", "10"])
FEED_SCENARIOS[2].boards[20].link = "ttyUSB05"
for _sc in FEED_SCENARIOS:
    if FEED[_sc.name].c_loop:
        _sc.checks.append(no_c_loop_resets)
SCENARIOS += FEED_SCENARIOS


class FeedRun:
    """What a feed row adds around the daemon: C loop, stress-ng, squeeze, decoys."""

    def __init__(self, sc, args, folder):
        self.sc, self.feed, self.folder = sc, FEED.get(sc.name), folder
        self.procs, self.c_logs, self.c_boards, self.groups = [], [], [], {}
        self.plugged, self.links, self.faults, self.samples = {}, {}, {}, {}
        self.c_loop_pid = None
        for i, b in enumerate(sc.boards):
            self.links[i] = b.link or f"ttyUSB{i:02d}"
        if self.feed is None:
            return
        if self.feed.decoys:
            os.mkdir(os.path.join(folder, "decoy"))
            silent = [start_board(args.sim, os.path.join(folder, "decoy"),
                                  Board(["--silent"], link=f"s{k}"), k) for k in range(4)]
            self.procs += [p for p, _ in silent]
            targets = [os.readlink(os.path.join(folder, "decoy", f"s{k}")) for k in range(4)]
            for k in range(self.feed.decoys):
                os.symlink(targets[k % 4], os.path.join(folder, f"ttyUSB{k:04d}"))
        if self.feed.c_loop:
            os.mkdir(os.path.join(folder, "cloop"))
            links = []
            for i, b in enumerate(sc.boards):
                if b.plug_at == 0:
                    p, log = start_board(args.sim, os.path.join(folder, "cloop"), b, i)
                    self.procs.append(p)
                    self.c_logs.append((log, b.link or f"ttyUSB{i:02d}"))
                    links.append(os.path.join(folder, "cloop", b.link or f"ttyUSB{i:02d}"))
            c = subprocess.Popen(self.wrap([args.c_loop] + links, "C loop"),
                                 stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
            self.procs.append(c)
            self.c_loop_pid = c.pid
        if self.feed.stress:
            self.procs.append(subprocess.Popen(
                ["stress-ng", "--temp-path", folder, "--quiet"] + self.feed.stress, cwd=folder,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True))
        self.stop_squeeze = threading.Event()
        self.squeezer = None

    def wrap(self, cmd, who="daemon"):
        """A squeezed program starts in a memory cgroup of its own, from a fresh copy of its
        binary that is out of the page cache: the pages it brings in are charged to it, so the
        squeeze can take them (the C library's, shared with everyone, stay charged elsewhere)."""
        if self.feed is None or not self.feed.squeeze:
            return cmd
        group = os.path.join(SQUEEZE_ROOT, f"campaign-{os.getpid()}-{who.replace(' ', '')}")
        os.mkdir(group)
        self.groups[who] = (group, None)
        copy = os.path.join(self.folder, who.replace(" ", "") + "-" + os.path.basename(cmd[0]))
        shutil.copy2(cmd[0], copy)
        fd = os.open(copy, os.O_RDONLY)
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
        return ["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', group, copy] + cmd[1:]

    def attach(self, daemon_pid):
        """The daemon started: the squeeze begins."""
        if self.feed is None or not self.feed.squeeze:
            return
        for who, pid in (("daemon", daemon_pid), ("C loop", self.c_loop_pid)):
            if who in self.groups:
                self.groups[who] = (self.groups[who][0], pid)
        self.squeezer = threading.Thread(target=self.squeeze, daemon=True)
        self.squeezer.start()

    def squeeze(self):
        start_at = time.monotonic() + 5   # start-up done
        while not self.stop_squeeze.wait(1.0):
            for who, (group, pid) in self.groups.items():
                limit = os.path.join(group, "memory.limit_in_bytes")
                try:
                    with open(limit, "w") as f:
                        f.write(str(64 * 1024))   # down: the kernel takes what it can
                except OSError:
                    pass                           # EBUSY: it could not take everything
                with open(limit, "w") as f:
                    f.write("-1")
                # Its major faults from start-up's end on, sampled while it runs.
                n = major_faults(pid)
                if time.monotonic() >= start_at and n is not None:
                    first = self.samples.setdefault(who, (time.monotonic(), n))
                    self.faults[who] = (n - first[1]) / max(1.0, time.monotonic() - first[0])

    def stop(self, run):
        if self.feed is None:
            return
        self.stop_squeeze.set()
        if self.squeezer is not None:
            self.squeezer.join()
        for p in self.procs:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except OSError:
                pass
            stop(p)
        for group, _ in self.groups.values():
            for _ in range(50):
                try:
                    os.rmdir(group)
                    break
                except OSError:
                    time.sleep(0.1)
        self.c_boards = [read_board_log(log, link, True, run.end) for log, link in self.c_logs]

    def notes(self, run):
        if self.feed is None:
            return []
        out = []
        gaps = board_gaps(run, run.fed_boards())
        out.append("gap per board: " + " ".join(f"{g:.3f}" for g in gaps))
        if self.c_boards:
            c_gaps = board_gaps(run, self.c_boards, everyone_fed=True)
            out.append(f"C loop: gap max {max(c_gaps, default=0):.3f} s, "
                       f"{sum(len(b.resets) for b in self.c_boards)} resets")
        for i, t in self.plugged.items():
            b = next((x for x in run.boards if "replugged" in x.link), None)
            first = [k for k in (b.keepalives if b else []) if k >= t]
            if first:
                out.append(f"{self.links[i]} fed again {first[0] - t:.1f} s after its return")
        if self.feed.decoys:
            first = [b.keepalives[0] for b in run.fed_boards()]
            if first:
                out.append(f"the board first fed {min(first) - run.start:.1f} s in")
        for who, per_cycle in self.faults.items():
            out.append(f"{who}: {per_cycle:.2f} major faults per cycle")
        return out


def major_faults(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[9])
    except (OSError, ValueError, IndexError):
        return None


def board_gaps(run, boards, everyone_fed=False):
    """The longest wait for a keep-alive of each board, in order."""
    out = []
    for b in boards:
        times = list(b.keepalives)
        if everyone_fed or feeds_to_the_end(run, b):
            times.append(run.end)
        out.append(max((l - e for e, l in zip(times, times[1:])), default=0.0))
    return out


def build_c_loop(root):
    path = os.path.join(root, "keepalive_min")
    subprocess.run(["cc", "-O2", "-o", path, C_LOOP_SOURCE], check=True)
    return path



# --- what a board saw -----------------------------------------------------------------------

@dataclass
class Rx:
    t: float
    byte: int     # the command's first byte
    name: str


@dataclass
class BoardLog:
    link: str
    real: bool
    rx: List[Rx] = field(default_factory=list)
    keepalives: List[float] = field(default_factory=list)   # rx that restart the countdown
    resets: List[float] = field(default_factory=list)       # reset timeout / reset command
    disabled: bool = False   # got DISABLE and no timeout byte since
    gone: bool = False       # unplugged (--hangup-after)


def read_board_log(path, link, real, until):
    """Parses a board_sim event log up to the time `until`, following its countdown rules."""
    log = BoardLog(link, real)
    try:
        lines = open(path, encoding="ascii", errors="replace").read().splitlines()
    except OSError:
        return log
    for line in lines:
        parts = line.split()
        if len(parts) < 2:
            continue
        try:
            t = float(parts[0])
        except ValueError:
            continue
        if t > until:
            break
        kind = parts[1]
        if kind == "rx" and len(parts) >= 3:
            byte = int(parts[2], 16)
            name = next((p for p in parts[2:] if len(p) != 2), "")
            log.rx.append(Rx(t, byte, name))
            if 0x01 <= byte <= 0x7F:
                log.disabled = False
                log.keepalives.append(t)
            elif byte == BYTE_PROBE and not log.disabled:
                log.keepalives.append(t)
            elif byte == BYTE_DISABLE:
                log.disabled = True
        elif kind == "reset":
            log.resets.append(t)
        elif kind == "hangup":
            log.gone = True
    return log


# --- one run --------------------------------------------------------------------------------

@dataclass
class Run:
    scenario: Scenario
    folder: str
    start: float = 0.0
    end: float = 0.0
    boards: List[BoardLog] = field(default_factory=list)
    restarts: List[float] = field(default_factory=list)   # fake shutdown calls
    exit_status: Optional[int] = None
    second_status: Optional[int] = None
    disable_status: Optional[int] = None
    signal_at: Optional[float] = None
    frozen_at: Optional[float] = None
    stray: List[str] = field(default_factory=list)
    feed: Optional[object] = None    # FeedRun: the C loop, stress and squeeze of a feed row
    states: list = field(default_factory=list)   # (state awaited, file's state, -status's)
    skipped: Optional[str] = None
    problems: List[str] = field(default_factory=list)

    def real_boards(self):
        return [b for b in self.boards if b.real]

    def fed_boards(self):
        return [b for b in self.real_boards() if b.keepalives]


FAKE_SHUTDOWN = """#!/bin/sh
# Fake shutdown of the fault campaign: records the request; it never restarts anything.
here="$(cd "$(dirname "$0")/.." && pwd)"
echo "$("{python}" -c 'import time; print("%.6f" % time.monotonic())') $*" >> "$here/shutdown.txt"
{tail}
"""
SHUTDOWN_TAILS = {
    "record": "exit 0",
    "fail": "echo 'shutdown: failed (campaign)' >&2; exit 1",
    # As a real reboot does: stop the services, the daemon among them.
    "terminate": 'kill -TERM "$(cat "$here/daemon.pid")" 2>/dev/null || kill -TERM "$PPID"\nexit 0',
}


def make_folder(root, index, sc):
    folder = tempfile.mkdtemp(prefix=f"{index:02d}-", dir=root)
    os.mkdir(os.path.join(folder, "bin"))
    for name in RESTART_COMMANDS:
        path = os.path.join(folder, "bin", name)
        with open(path, "w") as f:
            f.write(FAKE_SHUTDOWN.format(python=sys.executable, tail=SHUTDOWN_TAILS[sc.shutdown]))
        os.chmod(path, 0o755)
    if sc.script is not None:
        with open(os.path.join(folder, "monitor_process.sh"), "w") as f:
            f.write(sc.script + "\n")
    for i, code in enumerate(sc.pci or []):
        os.makedirs(pci_device(folder, i))
        with open(os.path.join(pci_device(folder, i), "class"), "w") as f:
            f.write(code + "\n")
    for name in sc.fifos:
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        os.mkfifo(os.path.join(folder, name))
    if sc.restarts_before:
        os.makedirs(os.path.join(folder, "state"), exist_ok=True)
        with open(os.path.join(folder, "state", "restarts"), "w") as f:
            f.write(f"{int(time.time()) - 3600} campaign\n" * sc.restarts_before)
    return folder


def pci_device(folder, index):
    return os.path.join(folder, "pci", f"0000:0{index}:00.0")


def daemon_env(folder, sc):
    env = {"PATH": ":".join([os.path.join(folder, "bin")] + SYSTEM_PATH),
           "HOME": folder, "LANG": "C", "TZ": "UTC",
           # The sanitizers of a check build: report, never stop on a leak at exit.
           "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0"}
    if sc.faketime:
        with open(os.path.join(folder, "faketime"), "w") as f:
            f.write("+0\n")
        env.update(LD_PRELOAD=FAKETIME_LIB, FAKETIME_NO_CACHE="1",
                   FAKETIME_TIMESTAMP_FILE=os.path.join(folder, "faketime"),
                   FAKETIME_DONT_FAKE_MONOTONIC="1")
    return env


def log_path(folder, sc):
    if sc.log == "under-file":
        # Its folder is a regular file: no one can write there, root included.
        with open(os.path.join(folder, "not-a-folder"), "w") as f:
            f.write("")
        return os.path.join(folder, "not-a-folder", "runlog.txt")
    if sc.log == "full":
        os.mkdir(os.path.join(folder, "full"))
        return os.path.join(folder, "full", "runlog.txt")
    if sc.log == "fifo":
        os.mkfifo(os.path.join(folder, "runlog.txt"))
    return os.path.join(folder, "runlog.txt")


def daemon_command(daemon, folder, sc, log_file):
    opts = dict(base_options)
    opts.update(sc.options)
    cmd = [daemon]
    for k, v in opts.items():
        cmd += [k] if v is None else [k, v.replace("{folder}", folder)]
    if sc.pci is not None:
        cmd += ["-check_gpus", "-pci_devices", os.path.join(folder, "pci")]
    # Every path the daemon writes stays in the folder: nothing of this machine's own.
    cmd += ["-devices", os.path.join(folder, "ttyUSB*"), "-log_file", log_file,
            "-lock_file", os.path.join(folder, "uart_watchdog.lock")]
    if "-state_dir" not in opts:
        cmd += ["-state_dir", os.path.join(folder, "state")]
    if sc.log == "full":
        # A private mount namespace with a tiny tmpfs, filled up, under the log's folder.
        full = os.path.dirname(log_file)
        cmd = ["unshare", "-m", "--propagation", "private", "sh", "-c",
               'mount -t tmpfs -o size=64k campaign "$0" || exit 97; '
               'head -c 1048576 /dev/zero > "$0/filler" 2>/dev/null; exec "$@"', full] + cmd
    if sc.stdout == "closed":
        # As a hand or script start may do: standard input, output and error all closed.
        cmd = ["sh", "-c", 'exec "$@" <&- >&- 2>&-', "sh"] + cmd
    return cmd


def stalled_pipe():
    """A pipe whose 4 KiB buffer is already full and whose reader never reads."""
    r, w = os.pipe()
    try:
        fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)
    except OSError:
        pass
    flags = fcntl.fcntl(w, fcntl.F_GETFL)
    fcntl.fcntl(w, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    try:
        while True:
            os.write(w, b"x" * 512)
    except BlockingIOError:
        pass
    # The daemon gets the same open file: blocking, as a stuck journal would be.
    fcntl.fcntl(w, fcntl.F_SETFL, flags)
    return r, w


def start_board(sim, folder, board, index):
    link = os.path.join(folder, board.link or f"ttyUSB{index:02d}")
    log = os.path.join(folder, f"board{index:02d}.log")
    proc = subprocess.Popen([sim, "--unit-ms", str(UNIT_MS), "--link", link, "--log", log]
                            + board.args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    deadline = time.monotonic() + 5
    while not os.path.lexists(link) and time.monotonic() < deadline and proc.poll() is None:
        time.sleep(0.02)
    return proc, log


def stop(proc, sig=signal.SIGTERM, wait=5.0):
    """Ends a process we started; returns its exit status (negative: killed by that signal)."""
    if proc is None:
        return None
    if proc.poll() is None:
        try:
            proc.send_signal(sig)
            proc.wait(wait)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return proc.returncode


def stray_processes(folder):
    """Processes still working in the folder (a check the daemon failed to end); ends them."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{pid}/cwd") == folder:
                found.append(open(f"/proc/{pid}/cmdline", "rb").read()
                             .replace(b"\0", b" ").decode(errors="replace").strip())
                os.kill(int(pid), signal.SIGKILL)
        except OSError:
            continue
    return found


def run_scenario(sc, index, args, root):
    folder = make_folder(root, index, sc)
    run = Run(sc, folder)
    if args.short and sc.short is None:
        run.skipped = "full form only"
        return run
    if sc.faketime and not os.path.exists(FAKETIME_LIB):
        run.skipped = "libfaketime not installed"
        return run
    if sc.log == "full" and not args.can_mount:
        run.skipped = "cannot mount a tmpfs in a private namespace (needs root)"
        return run

    duration = sc.short if args.short else sc.full
    log_file = log_path(folder, sc)
    env = daemon_env(folder, sc)
    sims, logs = [None] * len(sc.boards), [None] * len(sc.boards)
    daemon = second = None
    pipe = None
    trace = open(os.path.join(folder, "trace.txt"), "wb")
    try:
        for i, b in enumerate(sc.boards):
            if b.plug_at == 0:
                sims[i], logs[i] = start_board(args.sim, folder, b, i)
        run.feed = FeedRun(sc, args, folder)
        if sc.stdout == "stalled":
            pipe = stalled_pipe()
        out = pipe[1] if pipe else trace
        run.start = time.monotonic()
        daemon = subprocess.Popen(run.feed.wrap(daemon_command(args.daemon, folder, sc, log_file)),
                                  cwd=folder,
                                  env=env, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.STDOUT, start_new_session=True)
        with open(os.path.join(folder, "daemon.pid"), "w") as f:
            f.write(f"{daemon.pid}\n")
        run.feed.attach(daemon.pid)
        if pipe:
            os.close(pipe[1])

        todo = sorted([(b.plug_at, "plug", i) for i, b in enumerate(sc.boards) if b.plug_at > 0]
                      + list(sc.actions), key=lambda a: a[0])
        while True:
            now = time.monotonic() - run.start
            if now >= duration:
                break
            while todo and todo[0][0] <= now:
                _, what, arg = todo.pop(0)
                if what == "plug":
                    sims[arg], logs[arg] = start_board(args.sim, folder, sc.boards[arg], arg)
                    run.feed.plugged[arg] = time.monotonic()
                elif what == "signal":
                    run.signal_at = time.monotonic()
                    daemon.send_signal(arg)
                elif what == "freeze":
                    run.frozen_at = time.monotonic()
                    daemon.send_signal(signal.SIGSTOP)
                elif what == "clock":
                    with open(os.path.join(folder, "faketime"), "w") as f:
                        f.write(arg + "\n")
                elif what == "remove pci":
                    shutil.rmtree(pci_device(folder, arg))
                elif what == "second daemon":
                    second = subprocess.Popen(
                        daemon_command(args.daemon, folder, sc, log_file), cwd=folder, env=env,
                        stdin=subprocess.DEVNULL, stdout=trace, stderr=subprocess.STDOUT,
                        start_new_session=True)
                elif what == "state":
                    run.states.append(read_state(args.daemon, folder, env, arg))
                elif what == "rotate log":
                    os.rename(log_file, log_file + ".1")
                elif what == "disable, other lock":
                    cmd = [args.daemon, "-disable", "-devices", os.path.join(folder, "ttyUSB*"),
                           "-log_file", os.path.join(folder, "disable-log.txt"),
                           "-lock_file", os.path.join(folder, "other.lock")]
                    one_shot = subprocess.Popen(cmd, cwd=folder, env=env,
                                                stdin=subprocess.DEVNULL, stdout=trace,
                                                stderr=subprocess.STDOUT, start_new_session=True)
                    try:
                        run.disable_status = one_shot.wait(10)
                    except subprocess.TimeoutExpired:
                        stop(one_shot)
                elif what == "kill -9 and disable":
                    daemon.kill()
                    daemon.wait()
                    cmd = [args.daemon, "-disable", "-devices", os.path.join(folder, "ttyUSB*"),
                           "-log_file", log_file,
                           "-lock_file", os.path.join(folder, "uart_watchdog.lock")]
                    if "-metrics_file" in sc.options:   # -disable says so in the file
                        cmd += ["-metrics_file", os.path.join(folder, METRICS_FILE)]
                    one_shot = subprocess.Popen(cmd, cwd=folder, env=env,
                                                stdin=subprocess.DEVNULL, stdout=trace,
                                                stderr=subprocess.STDOUT, start_new_session=True)
                    try:
                        status = one_shot.wait(10)
                    except subprocess.TimeoutExpired:
                        status = "none: still running after 10 s"
                        stop(one_shot)
                    if status != 0:
                        run.problems.append(f"-disable exit status {status}")
            if second is not None and second.poll() is not None and run.second_status is None:
                run.second_status = second.returncode
            time.sleep(0.05)
        run.end = time.monotonic()
        if daemon.poll() is not None:
            run.exit_status = daemon.returncode
    finally:
        if daemon is not None and daemon.poll() is None:
            # A frozen daemon cannot act on SIGTERM; the run is over anyway.
            stop(daemon, signal.SIGKILL if run.frozen_at is not None else signal.SIGTERM)
        if second is not None:
            if second.poll() is not None and run.second_status is None:
                run.second_status = second.returncode
            stop(second)
        for p in sims:
            stop(p)
        if run.feed is not None:
            run.end = run.end or time.monotonic()
            run.feed.stop(run)
        if pipe:
            os.close(pipe[0])
        trace.close()
    run.stray = stray_processes(folder)

    run.boards = [read_board_log(logs[i], (b.link or f"ttyUSB{i:02d}")
                                 + (" (replugged)" if b.plug_at > 0 else ""), b.real, run.end)
                  for i, b in enumerate(sc.boards) if logs[i]]
    try:
        for line in open(os.path.join(folder, "shutdown.txt")):
            t = float(line.split()[0])
            if t <= run.end:
                run.restarts.append(t)
    except OSError:
        pass
    return run


# --- verdicts -------------------------------------------------------------------------------

@dataclass
class Row:
    name: str
    expect: str
    gap: Optional[float]
    restarts: int
    resets: int
    verdict: str             # pass, FAIL or skip
    spurious: int = 0        # restarts or resets in a healthy run, or before the restart asked
    missed: int = 0          # hung run without a reset in time; restart run without a restart
    notes: List[str] = field(default_factory=list)
    folder: str = ""


def feeds_to_the_end(run, board):
    """Whether the daemon should still be feeding this board when the run ends."""
    sc = run.scenario
    return sc.expect == "healthy" and not sc.ends and not board.disabled and not board.gone


def keepalive_gap(run):
    """Longest time a board waited for a keep-alive, among the real boards the daemon fed."""
    gaps = []
    for b in run.fed_boards():
        times = list(b.keepalives)
        if feeds_to_the_end(run, b):
            times.append(run.end)
        gaps += [later - earlier for earlier, later in zip(times, times[1:])]
    return max(gaps) if gaps else None


def judge(run):
    sc = run.scenario
    real = run.real_boards()
    resets = sorted(t for b in real for t in b.resets)
    row = Row(sc.name, sc.expect, None, len(run.restarts), len(resets), "pass",
              folder=run.folder)
    if run.skipped:
        row.verdict = "skip"
        row.notes.append(run.skipped)
        return row
    row.gap = keepalive_gap(run)
    info, failures = [], list(run.problems)

    if sc.expect == "healthy":
        row.spurious = len(run.restarts) + len(resets)
        for b in real:
            if not feeds_to_the_end(run, b):
                continue
            # Taken as a board: sent the timeout byte, not merely probed by scan after scan.
            if not any(e.byte == TIMEOUT_ARG // 10 for e in b.rx):
                failures.append(f"{b.link} never got the timeout byte")
            if not b.keepalives or b.keepalives[-1] < run.end - FED_SLACK:
                failures.append(f"{b.link} not fed at the end")
        if row.gap is not None and row.gap > LATE_GAP:
            failures.append(f"a keep-alive came {row.gap:.1f} s after the one before")
    elif sc.expect == "hung":
        hung_at = run.frozen_at if run.frozen_at is not None else (
            run.restarts[0] + sc.grace if run.restarts else None)
        if hung_at is None:
            row.missed = 1
            failures.append("never hung: no restart was asked for")
        else:
            row.spurious = sum(1 for t in resets if t < hung_at)
            late = [t for t in resets if t >= hung_at]
            if not late:
                row.missed = 1
                failures.append("no board reset after the hang")
            else:
                delay = late[0] - hung_at
                info.append(f"reset {delay:.1f} s after the hang")
                if delay > BOARD_TIMEOUT + RESET_SLACK:
                    row.missed = 1
                    failures.append(f"later than the {BOARD_TIMEOUT:.0f} s timeout")
    elif sc.expect == "restart":
        if not run.restarts:
            row.missed = 1
            failures.append("no restart asked for")
        else:
            info.append(f"restart asked {run.restarts[0] - run.start:.0f} s in")
            row.spurious = sum(1 for t in resets if t < run.restarts[0])
    if row.spurious:
        failures.append("restart or reset where none was due")

    said = states_said(run)
    failures += said
    if run.states and not said:
        info.append("state " + ", ".join(w for w, _, _ in run.states) + " in the file and -status")
    for check in sc.checks:
        failure = check(run)
        if failure:
            failures.append(failure)
    if run.feed is not None:
        info += run.feed.notes(run)
    row.notes = info + failures
    if failures:
        row.verdict = "FAIL"
    return row


def print_table(rows, out, markdown=False):
    head = ["scenario", "expected", "gap max (s)", "restarts", "resets", "verdict", "notes"]
    cells = [[r.name, r.expect, "-" if r.gap is None else f"{r.gap:.2f}", str(r.restarts),
              str(r.resets), r.verdict, "; ".join(r.notes)] for r in rows]
    if markdown:
        print("| " + " | ".join(head) + " |", file=out)
        print("|" + "|".join(" --- " for _ in head) + "|", file=out)
        for c in cells:
            print("| " + " | ".join(c) + " |", file=out)
        return
    widths = [max(len(x[i]) for x in [head] + cells) for i in range(len(head) - 1)]
    for c in [head] + cells:
        print("  ".join(c[i].ljust(widths[i]) for i in range(len(widths))) + "  " + c[-1],
              file=out)


def headline(rows):
    spurious = sum(r.spurious for r in rows)
    missed = sum(r.missed for r in rows if r.expect == "hung")
    missed_restarts = sum(r.missed for r in rows if r.expect == "restart")
    failed = sum(1 for r in rows if r.verdict == "FAIL")
    skipped = sum(1 for r in rows if r.verdict == "skip")
    text = (f"spurious restarts/resets: {spurious} (must be 0); missed resets in hung scenarios: "
            f"{missed} (must be 0); missed restarts: {missed_restarts} (must be 0); "
            f"rows failed: {failed} of {len(rows)}; skipped: {skipped}")
    return text, failed == 0


# --- set-up and main ------------------------------------------------------------------------

def path_is_safe():
    """The daemon's PATH must find no real restart command before or beside ours."""
    for d in SYSTEM_PATH:
        for name in RESTART_COMMANDS:
            if os.path.lexists(os.path.join(d, name)):
                return f"{os.path.join(d, name)} exists: refusing to run"
    return None


def can_mount_tmpfs(root):
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return False
    target = tempfile.mkdtemp(dir=root)
    try:
        return subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                               'mount -t tmpfs -o size=64k campaign "$0"', target],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=10).returncode == 0
    finally:
        os.rmdir(target)


def main():
    ap = argparse.ArgumentParser(description="Fault campaign of uart_watchdog on simulated boards.")
    ap.add_argument("--daemon", required=True, help="the uart_watchdog binary")
    ap.add_argument("--sim", required=True, help="the board_sim binary")
    ap.add_argument("--short", action="store_true", help="short runs (the form make check runs)")
    ap.add_argument("--jobs", type=int, default=8, help="scenarios at a time (default 8)")
    ap.add_argument("--only", action="append", help="run the scenarios whose name has this text")
    ap.add_argument("--keep", action="store_true", help="keep every run's folder")
    ap.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    ap.add_argument("--list", action="store_true", help="list the scenarios and exit")
    args = ap.parse_args()

    scenarios = [s for s in SCENARIOS if not args.only or any(o in s.name for o in args.only)]
    if args.list:
        for s in scenarios:
            short = "-" if s.short is None else f"{s.short:.0f} s"
            print(f"{s.name:45} {s.expect:8} {short:>6} / {s.full:.0f} s")
        return 0
    for binary in (args.daemon, args.sim):
        if not os.access(binary, os.X_OK):
            print(f"campaign: {binary} is not an executable", file=sys.stderr)
            return 2
    args.daemon, args.sim = os.path.abspath(args.daemon), os.path.abspath(args.sim)
    unsafe = path_is_safe()
    if unsafe:
        print(f"campaign: {unsafe}", file=sys.stderr)
        return 2

    root = tempfile.mkdtemp(prefix="uart_watchdog_campaign.")
    args.can_mount = can_mount_tmpfs(root)
    lock = threading.Lock()
    began = time.monotonic()

    def one(item):
        index, sc = item
        try:
            row = judge(run_scenario(sc, index, args, root))
        except Exception as e:  # one broken run must not hide the others' rows
            row = Row(sc.name, sc.expect, None, 0, 0, "FAIL", notes=[f"campaign error: {e!r}"])
        with lock:
            print(f"[{time.monotonic() - began:5.0f} s] {row.verdict:4}  {row.name}",
                  file=sys.stderr, flush=True)
        return index, row

    # Longest first, so the pool ends as early as it can; the feed rows, which load the
    # machine, one at a time after the others.
    order = sorted(enumerate(scenarios),
                   key=lambda p: -((p[1].short or 0) if args.short else p[1].full))
    alone = [p for p in order if p[1].name in FEED]
    if alone:
        args.c_loop = build_c_loop(root)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        rows = dict(pool.map(one, [p for p in order if p[1].name not in FEED]))
    rows.update(dict(map(one, alone)))
    rows = [rows[i] for i in range(len(scenarios))]

    form = "short" if args.short else "full"
    print(f"uart_watchdog fault campaign ({form}, {len(rows)} scenarios, "
          f"{time.monotonic() - began:.0f} s; board timeout {BOARD_TIMEOUT:.0f} s, "
          f"keep-alive every ~1 s)")
    print_table(rows, sys.stdout, args.markdown)
    text, ok = headline(rows)
    print(text)
    for r in rows:
        if r.verdict == "FAIL" or args.keep:
            print(f"  {r.name}: {r.folder}")
        else:
            shutil.rmtree(r.folder, ignore_errors=True)
    if all(r.verdict != "FAIL" for r in rows) and not args.keep:
        shutil.rmtree(root, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
