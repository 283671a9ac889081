#!/usr/bin/env python3
"""Fault campaign of Vigilor.exe under Wine: the real program against simulated boards on its
COM ports, a real HTTP server on 127.0.0.1 and windows of our own, in a private Wine prefix on
an X server of its own. Prints one table: scenario, expected, feed intervals, resets requested,
board countdowns run out. Exit status 0 when every scenario met its expectation.

Usage: campaign.py --board-sim PATH --windows-build DIR [--exe Vigilor.exe] [--short]
                   [--only NAME,...] [--keep]
"""

import argparse
import http.server
import os
import re
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "wine-run")
PREFIX_SETUP = os.path.join(HERE, "wine-prefix-setup")

# Every scenario's board runs out after 10 s without a feed (config timeout=10, feed 0x01): a
# check that holds the feed up for longer shows as a countdown run out.
BOARD_TIMEOUT = "timeout=10;language=0;display_time=1;display_card_num=1;"
# Checks run in second 19 of every 20; a website test gets 10 s before it counts as failed.
FIRST_CHECK = 19
WEBSITE_LIMIT = 10
# No check may hold a feed up by more than 2 s: feeds come once a second, so no gap above 3 s.
MAX_FEED_GAP = 3.0
# Feeds over COM with no echo for this long lose the link.
ECHO_SILENCE_S = 5
# The scheduled restart's scenario: one day of running time, most of it passed as ticks sent
# to the dialog at once (at most TICK_BURST at a time), the last RESTART_LEFT_S seconds or so
# on the dialog's own timer.
SECONDS_PER_DAY = 86400
RESTART_LEFT_S = 60
TICK_BURST = 20000
STATUS_TEXT_ID = "1033"
STATUS_TRIES = 5
# The program picker closes itself after this many seconds; a window that does not respond for
# this many seconds in a row counts as gone when the hung-window box is ticked.
PICKER_LIMIT = 60
HUNG_LIMIT = 60
ADD_BUTTON_ID = "1037"
# A board switched off is watched for longer than its 10 s timeout afterwards.
AFTER_DISABLE_S = 15
DISABLED_NOTICE = "WatchDog disabled for maintenance"
RESET_NOW_ID = "1018"
# The question box's buttons, as vigilor_drive names them.
IDCANCEL, IDYES, IDNO = 2, 6, 7
# The installer's folders in the prefix, and the board's timeout in force after each feed byte.
PROGRAM = "C:\\Program Files\\Vigilor\\Vigilor.exe"
UNINSTALLER = "C:\\Program Files\\Vigilor\\uninstall.exe"
INSTALL_LIMIT_S = 120
# Hand-edited config.inf files and what each loads as (also read by settings_text_test).
SAMPLES = os.path.join(HERE, "config-samples")


def mono():
    return time.clock_gettime(time.CLOCK_MONOTONIC)


class Env:
    """The private X server, the Wine prefix with its COM folder, and the programs."""

    def __init__(self, args):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="vigilor-campaign.")
        self.prefix = os.path.join(self.root, "prefix")
        self.com = os.path.join(self.root, "com")
        os.makedirs(self.com)
        self.restart_record = os.path.join(self.root, "restart-record.txt")
        self.exe = args.exe or os.path.join(args.windows_build, "windows/ui/Vigilor.exe")
        tests = os.path.join(args.windows_build, "windows/tests")
        self.drive_exe = os.path.join(tests, "vigilor_drive.exe")
        self.target_exe = os.path.join(tests, "target_window.exe")
        self.recorder_exe = os.path.join(tests, "restart_recorder.exe")
        self.xvfb = None
        self.children = []  # boards and Vigilor runs, stopped at the end whatever happened

    def start_xvfb(self):
        """An X server on the first free display; its number."""
        read_end, write_end = os.pipe()
        with open(os.path.join(self.root, "xvfb.log"), "ab") as log:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
                stderr=log)
        os.close(write_end)
        # Xvfb writes the number and its line end in two writes, and ends ("Cannot write
        # display number") if the pipe is closed in between: read up to the line end.
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read_end, 32)
            if not chunk:
                break
            display += chunk
        os.close(read_end)
        return display.decode().strip()

    def start(self):
        # A server that ends at its start (its display taken meanwhile) is started again; with
        # none, no scenario could open a window, so the campaign stops here.
        for _ in range(5):
            display = self.start_xvfb()
            time.sleep(0.5)
            if display and self.xvfb.poll() is None:
                break
            self.xvfb.wait()
        else:
            raise RuntimeError("no X server, see " + os.path.join(self.root, "xvfb.log"))
        self.environ = dict(os.environ, DISPLAY=":" + display, VIGILOR_WINEPREFIX=self.prefix,
                            WINEPREFIX=self.prefix, HOME=self.root)
        subprocess.run(["sh", PREFIX_SETUP, self.prefix, self.com], env=self.environ, check=True,
                       stdout=subprocess.DEVNULL)
        # One Wine session for the whole campaign, its desktop up before the first scenario: a
        # program that opens its window while Wine is still starting may find no display driver.
        subprocess.run(["wineserver", "-p"], env=self.environ, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        warm_up = self.wine([self.target_exe, "warm-up"], self.root, wait=False)
        time.sleep(5)
        os.killpg(warm_up.pid, signal.SIGTERM)
        warm_up.wait()
        # Only once the session runs: its start runs wineboot too, and waits for the real one.
        self.intercept_restart()

    def intercept_restart(self):
        """Under Wine, ExitWindowsEx runs the prefix's wineboot.exe, which ends every program of
        the prefix and starts it again (the machine itself is never touched). In the campaign's
        prefix that program is replaced by restart_recorder.exe, which only writes down its
        command line: a restart Vigilor asks for is seen and nothing at all restarts."""
        for folder in ("system32", "syswow64"):
            path = os.path.join(self.prefix, "drive_c/windows", folder, "wineboot.exe")
            if os.path.exists(path):
                shutil.copyfile(self.recorder_exe, path)
        # Wine runs its builtin wineboot unless the prefix says that the file comes first.
        reg = os.path.join(self.root, "intercept.reg")
        with open(reg, "w") as f:
            f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides]\n"
                    "\"wineboot.exe\"=\"native\"\n")
        self.wine(["regedit", "/S", reg], self.root)
        self.environ["VIGILOR_RESTART_RECORD"] = "Z:" + self.restart_record.replace("/", "\\")

    def stop(self):
        for child in self.children:
            child.stop()
        subprocess.run(["wineserver", "-k"], env=self.environ, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        if not self.args.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def wine(self, argv, cwd, log=None, wait=True):
        out = open(log, "ab") if log else subprocess.DEVNULL
        p = subprocess.Popen(["sh", WINE_RUN] + argv, cwd=cwd, env=self.environ, stdout=out,
                             stderr=subprocess.STDOUT, start_new_session=True)
        if not wait:
            return p
        p.wait()
        return p

    def drive(self, cwd, *args):
        """vigilor_drive's output (through a file: Wine's background processes keep pipes)."""
        out = os.path.join(cwd, ".drive-output")
        with open(out, "wb") as f:
            subprocess.run(["sh", WINE_RUN, self.drive_exe] + list(args), cwd=cwd,
                           env=self.environ, stdout=f, stderr=subprocess.DEVNULL)
        with open(out, "rb") as f:
            return f.read().decode("latin-1")


class Board:
    """One board_sim on COM<n>, its event log parsed."""

    def __init__(self, env, com, extra=()):
        self.log = os.path.join(env.root, "board-COM%d-%d.log" % (com, int(mono() * 1000)))
        self.proc = subprocess.Popen(
            [env.args.board_sim, "--link", os.path.join(env.com, "COM%d" % com), "--log",
             self.log] + list(extra), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env.children.append(self)
        for _ in range(200):
            if os.path.exists(self.log) and " ready " in open(self.log).read():
                break
            time.sleep(0.02)

    def events(self):
        events = []
        with open(self.log) as f:
            for line in f:
                words = line.split()
                if len(words) >= 2 and line.endswith("\n"):
                    events.append((float(words[0]), words[1], words[2:]))
        return events

    def rx(self, name):
        """Times of the commands of this name the board received (FEED, PROBE, RESET_NOW...)."""
        return [t for t, kind, rest in self.events() if kind == "rx" and name in rest]

    def rx_bytes(self, first):
        return [t for t, kind, rest in self.events() if kind == "rx" and rest and rest[0] == first]

    def timeouts(self):
        return [t for t, kind, rest in self.events() if kind == "reset" and rest == ["timeout"]]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


def accept_each(sock, action):
    """Accepts connections on the listening socket until it is closed, each handed to
    action(conn) on a thread of its own."""
    def loop():
        while True:
            try:
                conn, _ = sock.accept()
            except OSError:
                return
            threading.Thread(target=action, args=(conn,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()


class HttpServer:
    """A real HTTP server on 127.0.0.1 that answers, stops, never accepts, accepts and never
    answers, or trickles its header a byte every 5 s."""

    def __init__(self, mode):
        self.mode = mode
        self.held = []
        self.running = True
        if mode in ("answers", "stops"):
            handler = type("Handler", (http.server.BaseHTTPRequestHandler,), {
                "do_GET": lambda h: (h.send_response(200), h.end_headers(),
                                     h.wfile.write(b"ok\n")),
                "log_message": lambda h, *a: None})
            self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
            self.port = self.server.server_address[1]
            threading.Thread(target=self.server.serve_forever, daemon=True).start()
            return
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        if mode == "never accepts":
            # A backlog of 0 holds one connection the kernel has completed; ours fill it, so a
            # client's connect is never even answered.
            self.sock.listen(0)
            for _ in range(3):
                c = socket.socket()
                c.setblocking(False)
                c.connect_ex(("127.0.0.1", self.port))
                self.held.append(c)
            return
        self.sock.listen(16)
        accept_each(self.sock, self.hold)

    def hold(self, conn):
        self.held.append(conn)
        if self.mode == "trickles":
            self.trickle(conn)

    def trickle(self, conn):
        try:
            conn.recv(4096)
            for byte in b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nok\n":
                if not self.running:
                    return
                conn.send(bytes([byte]))
                time.sleep(5)
        except OSError:
            pass

    def stop(self):
        self.running = False
        if hasattr(self, "server"):
            self.server.shutdown()
            self.server.server_close()
        else:
            self.sock.close()
        for c in self.held:
            c.close()


class HeldHttpServer:
    """A real HTTP server on 127.0.0.1 that holds one request in `hold_every` (the first among
    them) for `hold_s` seconds, then lets the connection go unanswered, and answers every other
    request at once, each on a thread of its own. Notes when each request arrived."""

    def __init__(self, hold_every, hold_s):
        self.hold_every = hold_every
        self.hold_s = hold_s
        self.requests = []  # (time, held)
        self.running = True
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.sock.listen(16)
        accept_each(self.sock, self.serve)

    def serve(self, conn):
        try:
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                data += chunk
            held = len(self.requests) % self.hold_every == 0
            self.requests.append((mono(), held))
            if held:
                end = mono() + self.hold_s
                while self.running and mono() < end:
                    time.sleep(0.2)
            else:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nok\n")
        except OSError:
            pass
        finally:
            conn.close()

    def stop(self):
        self.running = False
        self.sock.close()


class TlsHttpServer:
    """A real https server on 127.0.0.1 (its certificate names localhost), answering every GET;
    counts the requests that got through the handshake."""

    def __init__(self, cert, key):
        import ssl
        self.gets = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.gets += 1
                self.send_response(200)
                self.end_headers()
                self.wfile.write(b"ok\n")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def make_certificate(folder, name):
    """A self-signed certificate for localhost and its key, in PEM files; their paths."""
    cert = os.path.join(folder, name + ".pem")
    key = os.path.join(folder, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=localhost", "-addext",
                    "subjectAltName=DNS:localhost"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return cert, key


class Run:
    """Vigilor.exe in a fresh folder with the given config.inf."""

    def __init__(self, env, config, folder=None):
        self.env = env
        self.dir = folder or tempfile.mkdtemp(prefix="run.", dir=env.root)
        with open(os.path.join(self.dir, "config.inf"), "wb") as f:
            f.write(config if isinstance(config, bytes) else config.encode("latin-1"))
        self.started = mono()
        self.stopped_at = None
        self.proc = env.wine([env.exe], self.dir, os.path.join(self.dir, "wine.txt"), wait=False)
        env.children.append(self)
        # The dialog is there once vigilor_drive can read its status line.
        env.drive(self.dir, "text", "1009")

    def log(self):
        return read_log(os.path.join(self.dir, "RunLog.txt"))

    def stop(self):
        if self.stopped_at is None:
            self.stopped_at = mono()
        if self.proc.poll() is None:
            self.env.drive(self.dir, "close")
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


def read_log(path):
    """A run log's text ("" when there is none yet)."""
    return open(path, "rb").read().decode("latin-1") if os.path.exists(path) else ""


def feed_intervals(boards, since, until=None):
    """Gaps between the feeds the boards received; with `until` (when the scenario stopped
    Vigilor) also the time from the last feed to then, so a feed that never came counts."""
    feeds = sorted(t for b in boards for t in b.rx("FEED") if t >= since)
    gaps = [b - a for a, b in zip(feeds, feeds[1:])]
    if until is not None and feeds and until > feeds[-1]:
        gaps.append(until - feeds[-1])
    return gaps


def sample_table():
    """loads-as.tsv as dicts: file, timeout, AppName (bytes), changes (run-log lines)."""
    rows = []
    with open(os.path.join(SAMPLES, "loads-as.tsv"), encoding="latin-1") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cols = line.rstrip("\n").split("\t")
            app = b"" if cols[4] == "-" else re.sub(
                rb"\\x([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]),
                cols[4].encode("latin-1"))
            rows.append({"file": cols[0], "timeout": int(cols[1]), "app": app,
                         "changes": int(cols[7])})
    return rows


def feed_byte(timeout):
    """The feed command for a timeout in seconds, as Vigilor sends it."""
    return min(max(timeout // 10, 1), 127)


def last_command(board):
    """The name of the last command the board received (FEED, PROBE, DISABLE...)."""
    names = [next((w for w in rest if len(w) > 2), "?") for t, kind, rest in board.events()
             if kind == "rx"]
    return names[-1] if names else None


def unfed_stretches(board, until):
    """(seconds, timeout in force) for every stretch the board counted down between the
    commands that start its countdown again (feeds and probes), from its first feed up to
    `until`."""
    timeout = None
    stretches = []
    last = None
    for t, kind, rest in board.events():
        if kind != "rx" or not ("FEED" in rest or "PROBE" in rest):
            continue
        if last is not None:
            stretches.append((t - last, timeout))
        if "FEED" in rest:
            timeout = int(rest[rest.index("FEED") + 1].rstrip("s"))
        if timeout is not None:
            last = t
    if last is not None:
        stretches.append((until - last, timeout))
    return stretches


def wait_until(pred, seconds):
    end = mono() + seconds
    while mono() < end:
        if pred():
            return True
        time.sleep(0.1)
    return pred()


class Campaign:
    def __init__(self, env, short):
        self.env = env
        self.short = short
        self.rows = []

    def row(self, name, expected, boards, since, resets_expected, ok, notes="", run=None):
        gaps = feed_intervals(boards, since, run.stopped_at if run else None)
        resets = sum(len(b.rx("RESET_NOW")) for b in boards)
        timeouts = sum(len(b.timeouts()) for b in boards)
        median = "%.2f" % statistics.median(gaps) if gaps else "-"
        worst = "%.2f" % max(gaps) if gaps else "-"
        good = ok and timeouts == 0 and bool(gaps) and max(gaps) <= MAX_FEED_GAP
        good = good and (resets > 0 if resets_expected else resets == 0)
        self.rows.append((name, expected, median, worst, resets, timeouts,
                          "ok" if good else "FAILED", notes))
        print("  %s: %s (%s)" % (name, "ok" if good else "FAILED", notes), flush=True)

    # Scenarios --------------------------------------------------------------------------

    def healthy(self):
        seconds = 60 if self.short else 600
        board = Board(self.env, 3)
        run = Run(self.env, BOARD_TIMEOUT)
        time.sleep(seconds)
        log = run.log()
        run.stop()
        board.stop()
        # A healthy board echoes every feed: its link is never taken for lost.
        lost = log.count("WatchDog link lost")
        self.row("healthy board, %d s" % seconds, "fed, no reset", [board], 0, False, lost == 0,
                 "link lost %d times" % lost, run=run)

    def website(self, mode):
        board = Board(self.env, 3)
        server = HttpServer(mode) if mode != "name does not resolve" else None
        host = "127.0.0.1:%d" % server.port if server else "vigilor-campaign.invalid"
        # One failure already counted: the first failed check is the second in a row, which
        # asks for a reset.
        run = Run(self.env, BOARD_TIMEOUT + "HttpName=%s;net_notlink_times=1;" % host)
        if mode == "stops":
            time.sleep(5)
            server.stop()
        wait_until(lambda: board.rx("RESET_NOW"), FIRST_CHECK + WEBSITE_LIMIT + 8)
        time.sleep(3)
        answers = mode == "answers"
        if answers:
            wait_until(lambda: False, FIRST_CHECK + 5 - (mono() - run.started))
        log = run.log()
        run.stop()
        if server and mode != "stops":
            server.stop()
        board.stop()
        failed = "Internet checked error!" in log
        self.row("website %s" % mode, "fed, no reset" if answers else "fed, reset requested",
                 [board], 0, not answers, failed != answers,
                 "check failed" if failed else "check passed", run)

    def com15(self):
        silent = [Board(self.env, n, ["--silent"]) for n in range(1, 15)]
        board = Board(self.env, 15)
        run = Run(self.env, BOARD_TIMEOUT)
        wait_until(lambda: board.rx("FEED"), 20)
        time.sleep(5)
        probes = sorted(t for b in silent + [board] for t in b.rx("PROBE"))
        feeds = board.rx("FEED")
        found = feeds[0] - probes[0] if probes and feeds else None
        run.stop()
        for b in silent + [board]:
            b.stop()
        self.row("board on COM15, COM1-14 silent", "found, fed", [board], 0, False,
                 found is not None, "first probe to first feed %.2f s" % found if found else "")
        self.com15_found = found

    def silent_scan(self):
        silent = [Board(self.env, n, ["--silent"]) for n in range(1, 16)]
        run = Run(self.env, BOARD_TIMEOUT)
        ping = self.env.drive(run.dir, "ping", "10" if self.short else "30")
        log = run.log()
        run.stop()
        probes = sum(len(b.rx("PROBE")) for b in silent)
        for b in silent:
            b.stop()
        words = ping.split()
        worst = float(words[1]) if len(words) >= 2 else 1e9
        # The dialog answers within about 100 ms however long the search goes on.
        ok = worst <= 150 and probes > 0 and "WatchDog error!" in log
        self.rows.append(("15 silent ports, no board", "dialog answers in 100 ms", "-", "-", 0, 0,
                          "ok" if ok else "FAILED", "dialog %s; %d probes" % (ping, probes)))
        print("  silent scan: %s (%s)" % ("ok" if ok else "FAILED", ping), flush=True)

    def unplug(self):
        board = Board(self.env, 3, ["--hangup-after", "8"])
        run = Run(self.env, BOARD_TIMEOUT)
        wait_until(lambda: board.proc.poll() is not None, 20)
        time.sleep(2)
        again = Board(self.env, 3)
        wait_until(lambda: len(again.rx("FEED")) >= 10, 30)
        run.stop()
        again.stop()
        gap = again.rx("FEED")[0] - board.rx("FEED")[-1] if again.rx("FEED") else None
        # The gap across the unplugging is the board's absence, not a delay of the feed.
        self.rows.append(self.replug_row(board, again, gap))

    def replug_row(self, board, again, gap):
        before = feed_intervals([board], 0)
        after = feed_intervals([again], 0)
        gaps = before + after
        timeouts = len(board.timeouts()) + len(again.timeouts())
        resets = len(board.rx("RESET_NOW")) + len(again.rx("RESET_NOW"))
        ok = gap is not None and gaps and max(gaps) <= MAX_FEED_GAP and timeouts == 0 \
            and resets == 0
        print("  unplug: %s" % ("ok" if ok else "FAILED"), flush=True)
        return ("unplug, replug 2 s later", "fed again, no reset",
                "%.2f" % statistics.median(gaps) if gaps else "-",
                "%.2f" % max(gaps) if gaps else "-", resets, timeouts,
                "ok" if ok else "FAILED",
                "fed again %.2f s after the last feed" % gap if gap else "never fed again")

    def board_variant(self, name, extra, frames):
        board = Board(self.env, 3, extra)
        run = Run(self.env, BOARD_TIMEOUT)
        wait_until(lambda: len(board.rx("FEED")) >= 25, 40)
        status = self.env.drive(run.dir, "text", "1009")
        log = run.log()
        run.stop()
        board.stop()
        shown = len(board.rx("DISPLAY")) > 0
        # Found by its first search and never taken for lost, however late it answers.
        probes = len(board.rx("PROBE"))
        lost = log.count("WatchDog link lost")
        self.row(name, "fed, no reset", [board], 0, False,
                 shown == frames and probes == 1 and lost == 0,
                 "%s; %s; %d probes; link lost %d times" % (
                     status, "display frames" if shown else "no display frames", probes, lost))

    def mute_board(self):
        """A board that stops answering for a while, its adapter still taking every byte: the
        link is lost about 5 s after the last echo and the board found again once it talks."""
        mute_after, mute_for = 20, 20
        board = Board(self.env, 3, ["--mute-after", str(mute_after), "--mute-for", str(mute_for)])
        run = Run(self.env, BOARD_TIMEOUT)

        def times(kind):
            return [t for t, k, rest in board.events() if k == kind]

        wait_until(lambda: times("unmute") and
                   len([t for t in board.rx("FEED") if t > times("unmute")[0]]) >= 10,
                   mute_after + mute_for + 40)
        log = run.log()
        run.stop()
        board.stop()
        muted, unmuted = (times("mute") or [None])[0], (times("unmute") or [None])[0]
        lost_at = [t for t in board.rx("PROBE") if muted and t > muted]
        found_at = [t for t in board.rx("FEED") if unmuted and t > unmuted]
        lost_after = lost_at[0] - muted if lost_at else None
        found_after = found_at[0] - unmuted if found_at else None
        lost = log.count("WatchDog link lost: COM3")
        linked = log.count("WatchDog linked! Ver:3.0384 COM3")
        # While mute the search's probes keep the board's countdown going instead of the feeds:
        # the gaps are taken over both.
        kept = sorted(board.rx("FEED") + board.rx("PROBE"))
        gaps = [b - a for a, b in zip(kept, kept[1:])]
        ok = lost_after is not None and lost_after <= ECHO_SILENCE_S + 3 and \
            found_after is not None and lost == 1 and linked == 2 and max(gaps) <= MAX_FEED_GAP
        self.rows.append((
            "board mute %d s" % mute_for, "link lost in ~5 s, found again, no reset",
            "%.2f" % statistics.median(gaps) if gaps else "-",
            "%.2f" % max(gaps) if gaps else "-", len(board.rx("RESET_NOW")),
            len(board.timeouts()), "ok" if ok and not board.timeouts() else "FAILED",
            "feed or probe gaps; lost %s s after going mute, fed %s s after talking again; "
            "%d lost, %d linked lines" % (
                "%.1f" % lost_after if lost_after is not None else "never",
                "%.1f" % found_after if found_after is not None else "never", lost, linked)))
        print("  mute board: %s" % self.rows[-1][6], flush=True)

    def window_goes(self):
        board = Board(self.env, 3)
        target = self.env.wine([self.env.target_exe, "Vigilor campaign target"], self.env.root,
                               wait=False)
        time.sleep(3)
        run = Run(self.env, BOARD_TIMEOUT + "AppName=Vigilor campaign target;")
        time.sleep(5)
        os.killpg(target.pid, signal.SIGTERM)
        target.wait()
        wait_until(lambda: board.rx("RESET_NOW"), FIRST_CHECK + 10)
        log = run.log()
        run.stop()
        board.stop()
        self.row("watched window goes away", "fed, reset requested", [board], 0, True,
                 "is not running!" in log, run=run)

    def picker_left_open(self):
        """"Add" clicked and the picker left open, then the watched window goes: the pause ends
        with the picker's limit and the window's absence is reported and reset."""
        board = Board(self.env, 3)
        target = self.env.wine([self.env.target_exe, "Vigilor campaign target"], self.env.root,
                               wait=False)
        # Wine may take many seconds to start a program on a loaded machine.
        self.env.drive(self.env.root, "window", "Vigilor campaign target")
        run = Run(self.env, BOARD_TIMEOUT + "AppName=Vigilor campaign target;")
        self.env.drive(run.dir, "click", ADD_BUTTON_ID)
        added = mono()
        time.sleep(2)
        os.killpg(target.pid, signal.SIGTERM)
        target.wait()
        wait_until(lambda: board.rx("RESET_NOW"), PICKER_LIMIT + FIRST_CHECK + 15)
        time.sleep(1)
        log = run.log()
        run.stop()
        board.stop()
        resets = board.rx("RESET_NOW")
        paused = "Program check paused: picking a program." in log
        resumed = "Program check resumed: no program taken in 60 s." in log
        self.row("picker left open, window goes", "fed, reset requested", [board], 0, True,
                 paused and resumed and "is not running!" in log,
                 "pause %s, end %s; first reset %s after Add" % (
                     "logged" if paused else "NOT logged", "logged" if resumed else "NOT logged",
                     "%.0f s" % (resets[0] - added) if resets else "never"), run)

    def hung_window(self, ticked, hang_for=0):
        """The watched window stops taking its messages 3 s after it opens (for hang_for s, or
        for good): with the box ticked it counts as gone after a minute, with it clear never."""
        board = Board(self.env, 3)
        target = self.env.wine([self.env.target_exe, "--hang", "3", str(hang_for),
                                "Vigilor campaign target"], self.env.root, wait=False)
        # Wine may take many seconds to start a program on a loaded machine; the hang starts 3 s
        # after the window opened.
        self.env.drive(self.env.root, "window", "Vigilor campaign target")
        hung_at = mono() + 3
        run = Run(self.env, BOARD_TIMEOUT + "AppName=Vigilor campaign target;"
                  "HungWindowMonitor=%d;" % (1 if ticked else 0))
        # Not responding 5 s after the hang, a minute of it, then up to one check period.
        wait_until(lambda: board.rx("RESET_NOW"), hung_at + 5 + HUNG_LIMIT + 20 + 8 - mono())
        time.sleep(1)
        log = run.log()
        run.stop()
        os.killpg(target.pid, signal.SIGKILL)
        target.wait()
        board.stop()
        resets = board.rx("RESET_NOW")
        want_reset = ticked and hang_for == 0
        seen = "is not responding." in log
        gone = "s: not running!" in log
        name = "window hung%s, box %s" % (" %d s" % hang_for if hang_for else "",
                                          "ticked" if ticked else "clear")
        self.row(name, "fed, reset requested" if want_reset else "fed, no reset", [board], 0,
                 want_reset, seen == ticked and gone == want_reset,
                 "%s; first reset %s after the hang" % (
                     "not responding logged" if seen else "no line",
                     "%.0f s" % (resets[0] - hung_at) if resets else "never"), run)

    def video_cards(self, ticked):
        """A display adapter added while Vigilor runs, as a remote-desktop session adds one."""
        board = Board(self.env, 3)
        run = Run(self.env, BOARD_TIMEOUT + "VideoCardMonitor=%d;" % (1 if ticked else 0))
        time.sleep(3)
        self.add_display_adapter(True)
        wait_until(lambda: board.rx("RESET_NOW"), FIRST_CHECK + 6)
        time.sleep(2)
        log = run.log()
        run.stop()
        self.add_display_adapter(False)
        board.stop()
        seen = "VideoCards Nquantity error!" in log
        self.row("video card added, box %s" % ("ticked" if ticked else "clear"),
                 "fed, reset requested" if ticked else "fed, no reset", [board], 0, ticked,
                 seen == ticked, "count error logged" if seen else "no count error", run)

    def add_display_adapter(self, add):
        key = "HKLM\\System\\CurrentControlSet\\Enum\\ROOT\\DISPLAY\\9999"
        if add:
            args = ["reg", "add", key, "/v", "ClassGUID", "/d",
                    "{4d36e968-e325-11ce-bfc1-08002be10318}", "/f"]
        else:
            args = ["reg", "delete", key, "/f"]
        self.env.wine(args, self.env.root)

    def second_instance(self):
        board = Board(self.env, 3)
        run = Run(self.env, BOARD_TIMEOUT)
        wait_until(lambda: len(board.rx("FEED")) >= 3, 20)
        files = {n: open(os.path.join(run.dir, n), "rb").read()
                 for n in ("config.inf", "RunLog.txt")}
        probes = len(board.rx("PROBE"))
        started = mono()
        second = self.env.wine([self.env.exe], run.dir, wait=False)
        try:
            second.wait(20)
            left = mono() - started
        except subprocess.TimeoutExpired:
            os.killpg(second.pid, signal.SIGKILL)
            left = None
        front = self.env.drive(run.dir, "foreground")
        time.sleep(3)
        same = all(open(os.path.join(run.dir, n), "rb").read() == files[n] for n in files)
        again = len(board.rx("PROBE")) - probes
        run.stop()
        board.stop()
        ok = left is not None and same and again == 0 and front == "1"
        self.row("second instance", "first in front, second leaves", [board], 0, False, ok,
                 "second left after %.1f s; files %s; %d probes; first in front: %s" %
                 (left or -1, "untouched" if same else "CHANGED", again, front))

    def session_end(self):
        board = Board(self.env, 3)
        run = Run(self.env, BOARD_TIMEOUT)
        wait_until(lambda: len(board.rx("FEED")) >= 3, 20)
        # What Windows does for an update's restart: asks every window whether the session may
        # end, tells it that it ends, then ends the programs.
        # Wine's own wineboot, not the recorder that stands in for it.
        subprocess.run(["wine", "wineboot.exe", "--end-session", "--force"], cwd=run.dir,
                       env=dict(self.env.environ, WINEDLLOVERRIDES="wineboot.exe=b"),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        held = board.rx_bytes("7F")
        wait_until(lambda: run.proc.poll() is not None, 10)
        log = run.log()
        run.stop()
        board.stop()
        ok = bool(held) and "set to 1270 s for the restart" in log
        self.row("Windows ends the session", "0x7F before the end", [board], 0, False, ok,
                 "board got 0x7F" if held else "no 0x7F")

    def scheduled_restart(self):
        """TimedRestartDays=1: a day of running time, all but its last minute or so sent to the
        dialog as ticks at once; the restart comes on the dialog's own timer."""
        board = Board(self.env, 3)
        if os.path.exists(self.env.restart_record):
            os.unlink(self.env.restart_record)
        asked = []
        run = Run(self.env, BOARD_TIMEOUT + "TimedRestartDays=1;")
        wait_until(lambda: len(board.rx("FEED")) >= 3, 20)
        started = mono()
        # The dialog's own timer goes on during the bursts: each is sized by the running time
        # the status text shows. A read that gets no text (vigilor_drive on a loaded machine)
        # is tried again, a few times.
        unread = 0
        while unread < STATUS_TRIES and not os.path.exists(self.env.restart_record):
            shown = re.search(r"(\d+) H (\d+) M (\d+) S",
                              self.env.drive(run.dir, "text", STATUS_TEXT_ID))
            if not shown:
                unread += 1
                time.sleep(1)
                continue
            unread = 0
            left = SECONDS_PER_DAY - RESTART_LEFT_S - (
                int(shown[1]) * 3600 + int(shown[2]) * 60 + int(shown[3]))
            if left <= 0:
                break
            self.env.drive(run.dir, "ticks", str(min(2 * left, TICK_BURST)))
        burst = mono() - started
        early = os.path.exists(self.env.restart_record)

        def restart_asked():
            if os.path.exists(self.env.restart_record) and not asked:
                asked.append(mono())
            return bool(asked)

        wait_until(restart_asked, RESTART_LEFT_S + 30)
        time.sleep(3)
        held = board.rx_bytes("7F")
        requests = open(self.env.restart_record).read().splitlines() if asked else []
        run.stop()
        board.stop()
        before = bool(held) and bool(asked) and held[0] < asked[0] and not early
        # The burst's feeds are not the board's pace: the gaps are taken from the timer's feeds.
        self.row("scheduled restart (1 day)", "0x7F, then restart asked", [board],
                 started + burst, False, before,
                 "day's ticks in %.0f s; 0x7F %.2f s before the first of %d requests (%s)" %
                 (burst, asked[0] - held[0], len(requests), requests[0].split("\\")[-1])
                 if before else "ticks in %.0f s; status text %s; restart during them %s; "
                 "0x7F %s, request %s" % (burst, "unreadable" if unread else "read", early,
                                          bool(held), bool(asked)))

    def config_sample(self, sample):
        """A hand-edited config.inf from the samples: with its window there (when it names one),
        two checks pass with feeds of the timeout it loads as, no reset and no restart."""
        board = Board(self.env, 3)
        if os.path.exists(self.env.restart_record):
            os.unlink(self.env.restart_record)
        target = None
        if sample["app"]:
            with open(os.path.join(self.env.root, "title.txt"), "wb") as f:
                f.write(sample["app"])
            target = self.env.wine([self.env.target_exe, "@title.txt"], self.env.root,
                                   wait=False)
            time.sleep(3)
        with open(os.path.join(SAMPLES, sample["file"]), "rb") as f:
            run = Run(self.env, f.read())
        # Checks run in seconds 19 and 39; a few feeds after the second one it has passed.
        wait_until(lambda: len(board.rx("FEED")) >= FIRST_CHECK + 20 + 3, 60)
        log = run.log()
        run.stop()
        if target:
            os.killpg(target.pid, signal.SIGTERM)
            target.wait()
        board.stop()
        want = "%02X" % feed_byte(sample["timeout"])
        feeds = [rest[0] for t, kind, rest in board.events() if kind == "rx" and "FEED" in rest]
        wrong = sorted(set(f for f in feeds if f != want))
        changes = log.count("] : config.inf: ")
        restarted = os.path.exists(self.env.restart_record)
        ok = feeds and not wrong and changes == sample["changes"] and not restarted and \
            "is not running!" not in log
        self.row("config.inf %s" % sample["file"], "fed, no reset", [board], 0, False, ok,
                 "feeds 0x%s (%d s)%s; %d change lines (%d expected)%s" %
                 (want, int(want, 16) * 10, " and 0x" + ",0x".join(wrong) if wrong else "",
                  changes, sample["changes"],
                  "; restart asked" if restarted else ""), run)

    def website_held(self, hold_every, seconds):
        """A site that holds one request in `hold_every` for 45 s and answers the others at
        once: every check asks it afresh, each held request counts one failure, no reset."""
        board = Board(self.env, 3)
        server = HeldHttpServer(hold_every, 45)
        run = Run(self.env, BOARD_TIMEOUT + "HttpName=127.0.0.1:%d;" % server.port)
        time.sleep(seconds)
        log = run.log()
        run.stop()
        server.stop()
        board.stop()
        times = [t - run.started for t, held in server.requests]
        held = sum(1 for t, h in server.requests if h)
        checks = (seconds - FIRST_CHECK) // 20 + 1
        failed = log.count("Internet checked error!")
        # A check runs in second 19 of every 20 (Wine may start the program a second or two
        # late); each check's request reaches the server within a few seconds of it.
        ok = len(times) >= checks - 1 and failed == held and "not checked" not in log
        name = ("held 45 s once, then quick answers" if hold_every > 100 else
                "one request in %d held 45 s, %d s" % (hold_every, seconds))
        self.row(name, "fed, no reset", [board], 0, False, ok,
                 "%d requests for %d checks (at %s s); %d held, %d failures counted" %
                 (len(times), checks, ",".join("%.0f" % t for t in times[:6]) +
                  (",..." if len(times) > 6 else ""), held, failed), run)

    def trust_certificate(self, cert):
        """Adds the certificate to the campaign prefix's trusted roots, as an administrator
        installs a company's own authority: Vigilor checks certificates as ever."""
        import hashlib
        import ssl
        with open(cert) as f:
            der = ssl.PEM_cert_to_DER_cert(f.read())
        blob = struct.pack("<III", 32, 1, len(der)) + der  # the certificate property, id 32
        reg = os.path.join(self.env.root, "trust.reg")
        with open(reg, "w") as f:
            f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates"
                    "\\Root\\Certificates\\%s]\n\"Blob\"=hex:%s\n" %
                    (hashlib.sha1(der).hexdigest().upper(), ",".join("%02x" % b for b in blob)))
        self.env.wine(["regedit", "/S", reg], self.env.root)

    def website_https(self, trusted):
        """https://localhost on a local TLS server: a certificate the machine trusts passes,
        one it does not is a failed check."""
        board = Board(self.env, 3)
        cert, key = make_certificate(self.env.root, "trusted" if trusted else "untrusted")
        if trusted:
            self.trust_certificate(cert)
        server = TlsHttpServer(cert, key)
        run = Run(self.env, BOARD_TIMEOUT + "HttpName=https://localhost:%d/;net_notlink_times=%d;"
                  % (server.port, 0 if trusted else 1))
        if trusted:
            wait_until(lambda: False, FIRST_CHECK + 20 + 5)
        else:
            wait_until(lambda: board.rx("RESET_NOW"), FIRST_CHECK + WEBSITE_LIMIT + 8)
            time.sleep(2)
        log = run.log()
        run.stop()
        server.stop()
        board.stop()
        failed = "Internet checked error!" in log
        ok = (server.gets >= 2 and not failed) if trusted else failed
        self.row("https, certificate %s" % ("trusted" if trusted else "not trusted"),
                 "fed, no reset" if trusted else "fed, reset requested", [board], 0, not trusted,
                 ok, "%d requests through TLS; %s" % (server.gets,
                                                       "check failed" if failed else
                                                       "checks passed"), run)

    def website_typed(self):
        """An ftp:// address typed and saved is refused with a line and no reset; an https://
        address typed then is checked as it is."""
        board = Board(self.env, 3)
        cert, key = make_certificate(self.env.root, "typed")
        self.trust_certificate(cert)
        server = TlsHttpServer(cert, key)
        run = Run(self.env, BOARD_TIMEOUT + "net_notlink_times=1;")
        self.env.drive(run.dir, "settext", "1025", "ftp://localhost:%d/" % server.port)
        self.env.drive(run.dir, "click", "1027")
        wait_until(lambda: False, FIRST_CHECK + 3 - (mono() - run.started))
        refused = run.log().count("refused: only http:// and https://")
        self.env.drive(run.dir, "settext", "1025", "https://localhost:%d/" % server.port)
        self.env.drive(run.dir, "click", "1027")
        wait_until(lambda: server.gets >= 2, 45)
        time.sleep(2)
        log = run.log()
        config = open(os.path.join(run.dir, "config.inf"), "rb").read().decode("latin-1")
        run.stop()
        server.stop()
        board.stop()
        ok = refused == 1 and server.gets >= 2 and "Internet checked error!" not in log and \
            "HttpName=https://localhost:%d/;" % server.port in config
        self.row("ftp:// then https:// typed", "fed, no reset", [board], 0, False, ok,
                 "ftp refused in %d line(s) before the first check; %d requests through TLS" %
                 (refused, server.gets), run)

    def big_run_log(self):
        """A 20 MB RunLog.txt: moved to RunLog.1.txt at the first line, the new one small."""
        board = Board(self.env, 3)
        run_dir = tempfile.mkdtemp(prefix="big-log.", dir=self.env.root)
        old = b"[ 2026-01-01 00:00:00 ] : an old line of an earlier run\r\r\n" * 400000
        old = old[:20 * 1024 * 1024]
        with open(os.path.join(run_dir, "RunLog.txt"), "wb") as f:
            f.write(old)
        run = Run(self.env, BOARD_TIMEOUT, folder=run_dir)
        wait_until(lambda: False, FIRST_CHECK + 20 + 3)
        status = self.env.drive(run.dir, "text", STATUS_TEXT_ID)
        log = run.log()
        run.stop()
        board.stop()
        moved = os.path.join(run_dir, "RunLog.1.txt")
        kept = os.path.exists(moved) and open(moved, "rb").read() == old
        ok = kept and "Start..." in log and len(log) < 64 * 1024 and \
            "cannot be written" not in status
        self.row("20 MB RunLog.txt", "fed, no reset", [board], 0, False, ok,
                 "old log %s RunLog.1.txt; RunLog.txt now %d bytes" %
                 ("kept whole as" if kept else "NOT in", len(log)), run)

    def huge_title(self):
        """AppName of 1 MB that no window has: a real failure, reset as ever, and each check
        adds one short line for it to the run log, not the megabyte."""
        board = Board(self.env, 3)
        run = Run(self.env, BOARD_TIMEOUT + "AppName=" + "T" * (1024 * 1024) + ";")
        wait_until(lambda: board.rx("RESET_NOW"), FIRST_CHECK + 10)
        time.sleep(2)
        log = run.log()
        run.stop()
        board.stop()
        missing = [line for line in log.split("\n") if "is not running!" in line]
        longest = max((len(line) for line in missing), default=0)
        ok = bool(missing) and longest < 1100 and len(log) < 64 * 1024
        self.row("1 MB program title, no such window", "fed, reset requested", [board], 0, True,
                 ok, "%d not-running line(s), the longest %d bytes; RunLog.txt %d bytes" %
                 (len(missing), longest, len(log)), run)

    # Maintenance and exits ------------------------------------------------------------

    def command(self, argv, cwd, seconds):
        """A Windows program run to its end (at most `seconds`): its exit status, None when it
        had to be killed."""
        p = self.env.wine(argv, cwd, wait=False)
        try:
            return p.wait(seconds)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            return None

    def maintenance_row(self, name, expected, board, ok, notes, since=0):
        """A row whose board must stay switched off: watched AFTER_DISABLE_S more (longer than
        its timeout), its last command DISABLE and no countdown run out."""
        time.sleep(AFTER_DISABLE_S)
        last = last_command(board)
        board.stop()
        self.row(name, expected, [board], since, False, ok and last == "DISABLE",
                 "%s; last command %s, watched %d s more" % (notes, last, AFTER_DISABLE_S))

    def disable_alone(self):
        """Vigilor closed with No (the board left counting its 10 s), then Vigilor.exe /disable
        alone in its folder: exit 0, the board switched off and the run log saying so."""
        board = Board(self.env, 3)
        run = Run(self.env, BOARD_TIMEOUT)
        wait_until(lambda: len(board.rx("FEED")) >= 5, 30)
        self.env.drive(run.dir, "sysclose")
        self.env.drive(run.dir, "answer", str(IDNO))
        ended = wait_until(lambda: run.proc.poll() is not None, 15)
        code = self.command([self.env.exe, "/disable"], run.dir, 60)
        off = board.rx("DISABLE")
        after = off[0] - board.rx("FEED")[-1] if off and board.rx("FEED") else None
        ok = ended and code == 0 and run.log().count(DISABLED_NOTICE) == 1
        self.maintenance_row("/disable alone, after a close with No", "board off, no reset",
                             board, ok, "exit %s; disabled %s after the last feed; notice %s" % (
                                 code, "%.1f s" % after if after is not None else "never",
                                 "logged" if DISABLED_NOTICE in run.log() else "NOT logged"))

    def disable_beside(self):
        """Vigilor.exe /disable beside a running Vigilor: the running one disables the board and
        ends, the second never probes the port it holds."""
        board = Board(self.env, 3)
        run = Run(self.env, BOARD_TIMEOUT)
        wait_until(lambda: len(board.rx("FEED")) >= 3, 20)
        probes = len(board.rx("PROBE"))
        started = mono()
        code = self.command([self.env.exe, "/disable"], run.dir, 60)
        took = mono() - started
        ended = wait_until(lambda: run.proc.poll() is not None, 10)
        again = len(board.rx("PROBE")) - probes
        notices = run.log().count(DISABLED_NOTICE)
        ok = code == 0 and ended and again == 0 and notices == 1
        self.maintenance_row("/disable beside a running Vigilor", "it ends, board off, no reset",
                             board, ok, "exit %s after %.1f s; running one %s; %d probes from "
                             "the second; %d notice(s)" % (code, took, "ended" if ended else
                                                          "STILL RUNS", again, notices))

    def close_question(self):
        """The close box asks: left open for 5 s (the feed goes on behind it), Enter takes
        Cancel and Vigilor goes on feeding; asked again, Yes ends it with the board off."""
        board = Board(self.env, 3)
        run = Run(self.env, BOARD_TIMEOUT)
        wait_until(lambda: len(board.rx("FEED")) >= 3, 20)
        self.env.drive(run.dir, "sysclose")
        time.sleep(5)
        pressed = int(self.env.drive(run.dir, "answer", "default") or 0)
        answered = mono()
        wait_until(lambda: False, 5)
        fed = len([t for t in board.rx("FEED") if t > answered])
        kept = run.proc.poll() is None
        self.env.drive(run.dir, "sysclose")
        yes = self.env.drive(run.dir, "answer", str(IDYES))
        ended = wait_until(lambda: run.proc.poll() is not None, 15)
        ok = pressed == IDCANCEL and kept and fed >= 3 and yes == "1" and ended and \
            DISABLED_NOTICE in run.log()
        self.maintenance_row("close box: Enter, then Yes", "Cancel goes on, Yes board off, "
                             "no reset", board, ok,
                             "Enter pressed %s; %d feeds in the 5 s after, %s; Yes %s" % (
                                 {IDCANCEL: "Cancel", IDYES: "YES", IDNO: "NO"}.get(
                                     pressed, "nothing"), fed, "running" if kept else "ENDED",
                                 "ended it" if ended else "DID NOT END it"))

    def reset_question(self):
        """"Reset now" asks: Enter takes No, no reset is sent and the feed goes on."""
        board = Board(self.env, 3)
        run = Run(self.env, BOARD_TIMEOUT)
        wait_until(lambda: len(board.rx("FEED")) >= 3, 20)
        self.env.drive(run.dir, "click", RESET_NOW_ID)
        pressed = int(self.env.drive(run.dir, "answer", "default") or 0)
        wait_until(lambda: False, AFTER_DISABLE_S)
        log = run.log()
        running = run.proc.poll() is None
        run.stop()
        board.stop()
        ok = pressed == IDNO and running and "Reset the system now!" not in log
        self.row('"Reset now", Enter', "No, fed, no reset", [board], 0, False, ok,
                 "Enter pressed %s; %s" % ({IDCANCEL: "CANCEL", IDYES: "YES", IDNO: "No"}.get(
                     pressed, "nothing"), "still feeding" if running else "ENDED"), run)

    def metrics_file(self):
        """MetricsFile= in config.inf: the file says feeding while the board is fed (and
        promtool takes it), /status says 0; after /disable it says disabled, /status 1."""
        board = Board(self.env, 3)
        folder = tempfile.mkdtemp(prefix="metrics.", dir=self.env.root)
        prom = os.path.join(folder, "vigilor.prom")
        run = Run(self.env, BOARD_TIMEOUT + "MetricsFile=Z:%s;" % prom.replace("/", "\\"),
                  folder=folder)

        def text():
            return open(prom).read() if os.path.exists(prom) else ""

        def state():
            found = re.search(r'^vigilor_state\{state="(\w+)"\} 1$', text(), re.M)
            return found.group(1) if found else None

        wait_until(lambda: state() == "feeding" and len(board.rx("FEED")) >= 3, 30)
        feeding = state()
        if shutil.which("promtool"):
            check = subprocess.run(["promtool", "check", "metrics"], input=text().encode(),
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            promtool = "promtool takes it" if check.returncode == 0 else \
                "promtool REFUSES it: " + check.stdout.decode(errors="replace").strip()
        else:
            check, promtool = None, "no promtool here"
        status_fed = self.command([self.env.exe, "/status"], run.dir, 30)
        code = self.command([self.env.exe, "/disable"], run.dir, 60)
        wait_until(lambda: state() == "disabled", 10)
        after = state()
        status_off = self.command([self.env.exe, "/status"], run.dir, 30)
        ok = feeding == "feeding" and (check is None or check.returncode == 0) and \
            status_fed == 0 and code == 0 and after == "disabled" and status_off == 1
        self.maintenance_row("metrics file, then /disable", "feeding, disabled, no reset", board,
                             ok, "state %s, %s, /status %s; after /disable state %s, /status %s"
                             % (feeding, promtool, status_fed, after, status_off))

    def installer(self):
        """The installer built by makensis, run silently in the campaign's prefix: an upgrade
        over a running Vigilor must keep the board's every unfed stretch below the timeout in
        force (0x7F over the upgrade), a silent uninstall must leave it off."""
        if not shutil.which("makensis"):
            self.rows.append(("installer", "-", "-", "-", "-", "-", "skipped", "no makensis"))
            return
        setup = os.path.join(self.env.root, "Vigilor-setup.exe")
        subprocess.run(["makensis", "-V2", "-DVIGILOR_EXE=" + self.env.exe, "-DOUTFILE=" + setup,
                        os.path.join(HERE, "..", "..", "packaging", "windows", "vigilor.nsi")],
                       check=True, stdout=subprocess.DEVNULL)
        drive_c = os.path.join(self.env.prefix, "drive_c")
        data = os.path.join(drive_c, "ProgramData", "Vigilor")
        program_dir = os.path.join(drive_c, "Program Files", "Vigilor")
        installed = self.command([setup, "/S"], self.env.root, INSTALL_LIMIT_S)
        board = Board(self.env, 3)
        with open(os.path.join(data, "config.inf"), "w") as f:
            f.write(BOARD_TIMEOUT)
        self.env.wine([PROGRAM], data, wait=False)
        wait_until(lambda: len(board.rx("FEED")) >= 5, 40)

        # The upgrade, until the new copy has fed the board five times with its own timeout.
        began = mono()
        upgraded = self.command([setup, "/S"], self.env.root, INSTALL_LIMIT_S)
        wait_until(lambda: len([t for t in board.rx_bytes("01") if t > began]) >= 5, 60)
        refed = [t for t in board.rx_bytes("01") if t > began]
        held = [t for t in board.rx_bytes("7F") if t > began]
        gaps = unfed_stretches(board, mono())
        longest = max(gaps, default=(0, 0))
        normal = max((g for g, timeout in gaps if timeout < 1270), default=0)
        run_log = os.path.join(data, "RunLog.txt")
        log = read_log(run_log)
        feeds = feed_intervals([board], 0)
        ok = installed == 0 and upgraded == 0 and bool(held) and len(refed) >= 5 and \
            all(g < timeout for g, timeout in gaps) and not board.timeouts() and \
            "Closed by the installer." in log
        self.rows.append((
            "silent upgrade over a running Vigilor", "0x7F over it, fed again, no reset",
            "%.2f" % statistics.median(feeds) if feeds else "-",
            "%.2f" % max(feeds) if feeds else "-", len(board.rx("RESET_NOW")),
            len(board.timeouts()), "ok" if ok and not board.rx("RESET_NOW") else "FAILED",
            "LONGEST UNFED GAP %.1f s (the board at %d s then); longest at the 10 s timeout "
            "%.2f s; install exit %s, upgrade exit %s; 0x7F %s; fed again %s after it began" % (
                longest[0], longest[1], normal, installed, upgraded,
                "sent" if held else "NOT sent",
                "%.1f s" % (refed[0] - began) if refed else "never")))
        print("  upgrade: %s (%s)" % (self.rows[-1][6], self.rows[-1][7]), flush=True)

        # The silent uninstall returns at once (it goes on from a copy of itself in %TEMP%).
        since = refed[0] if refed else mono()
        removed = self.command([UNINSTALLER, "/S"], self.env.root, INSTALL_LIMIT_S)
        wait_until(lambda: last_command(board) == "DISABLE" and not os.path.exists(program_dir),
                   INSTALL_LIMIT_S)
        log = read_log(run_log)
        gone = not os.path.exists(program_dir)
        ok = removed == 0 and gone and DISABLED_NOTICE in log
        self.maintenance_row("silent uninstall", "board off, no reset", board, ok,
                             "uninstall exit %s; program folder %s; notice %s" % (
                                 removed, "removed" if gone else "STILL THERE",
                                 "logged" if DISABLED_NOTICE in log else "NOT logged"), since)

    def print_table(self):
        head = ("scenario", "expected", "feed median s", "feed max s", "resets requested",
                "countdowns run out", "verdict", "notes")
        rows = [head] + [tuple(str(c) for c in r) for r in self.rows]
        widths = [max(len(r[i]) for r in rows) for i in range(len(head) - 1)]
        for i, r in enumerate(rows):
            print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " | " + r[-1] + " |")
            if i == 0:
                print("|" + "|".join("-" * (w + 2) for w in widths) + "|---|")
        healthy = [r for r in self.rows if "no reset" in r[1] or "leaves" in r[1]]
        failures = [r for r in self.rows if "reset requested" in r[1]]
        print("\nHealthy scenarios with a reset requested or a countdown run out: %d of %d" % (
            sum(1 for r in healthy if r[4] or r[5]), len(healthy)))
        print("Real failures reset: %d of %d" % (sum(1 for r in failures if r[4]), len(failures)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--board-sim", required=True)
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--exe", help="another Vigilor.exe, to compare")
    parser.add_argument("--short", action="store_true", help="the short form, for make check")
    parser.add_argument("--only", help="scenario names, comma-separated")
    parser.add_argument("--keep", action="store_true", help="keep the folders")
    args = parser.parse_args()
    args.board_sim = os.path.abspath(args.board_sim)
    args.windows_build = os.path.abspath(args.windows_build)
    args.exe = os.path.abspath(args.exe) if args.exe else None

    if not shutil.which("Xvfb") or not shutil.which("wine"):
        print("campaign: needs Xvfb and wine")
        return 77
    env = Env(args)
    campaign = Campaign(env, args.short)
    scenarios = {
        "healthy": campaign.healthy,
        "web-answers": lambda: campaign.website("answers"),
        "web-stops": lambda: campaign.website("stops"),
        "web-never-accepts": lambda: campaign.website("never accepts"),
        "web-never-answers": lambda: campaign.website("accepts, never answers"),
        "web-trickles": lambda: campaign.website("trickles"),
        "web-no-name": lambda: campaign.website("name does not resolve"),
        "web-held-once": lambda: campaign.website_held(1000, 70),
        "web-held-1-in-3": lambda: campaign.website_held(3, 60 if args.short else 300),
        "web-https": lambda: campaign.website_https(True),
        "web-https-untrusted": lambda: campaign.website_https(False),
        "web-typed": campaign.website_typed,
        "runlog-20mb": campaign.big_run_log,
        "huge-title": campaign.huge_title,
        "com15": campaign.com15,
        "silent-scan": campaign.silent_scan,
        "unplug": campaign.unplug,
        "late-5": lambda: campaign.board_variant("replies 5 ms late", ["--late", "5"], True),
        "late-20": lambda: campaign.board_variant("replies 20 ms late", ["--late", "20"], True),
        "late-50": lambda: campaign.board_variant("replies 50 ms late", ["--late", "50"], True),
        "late-500": lambda: campaign.board_variant("replies 500 ms late", ["--late", "500"],
                                                   True),
        "mute-board": campaign.mute_board,
        "version-0": lambda: campaign.board_variant("version 0000 board", ["--version", "0000"],
                                                    False),
        "level-8": lambda: campaign.board_variant("level 8 board", ["--version", "0383"], False),
        "window-goes": campaign.window_goes,
        "picker-open": campaign.picker_left_open,
        "hung-ticked": lambda: campaign.hung_window(True),
        "hung-clear": lambda: campaign.hung_window(False),
        "hung-30s-ticked": lambda: campaign.hung_window(True, 30),
        "cards-clear": lambda: campaign.video_cards(False),
        "cards-ticked": lambda: campaign.video_cards(True),
        "second-instance": campaign.second_instance,
        "session-end": campaign.session_end,
        "scheduled-restart": campaign.scheduled_restart,
        "disable-alone": campaign.disable_alone,
        "disable-beside": campaign.disable_beside,
        "close-question": campaign.close_question,
        "reset-question": campaign.reset_question,
        "metrics": campaign.metrics_file,
        "installer": campaign.installer,
    }
    for sample in sample_table():
        scenarios["config-" + sample["file"][:-len(".inf")]] = \
            lambda sample=sample: campaign.config_sample(sample)
    # The short form for make check: the faults of the issue that matter most, a few minutes.
    short = ["web-never-answers", "com15", "silent-scan", "cards-clear", "second-instance",
             "session-end"]
    names = args.only.split(",") if args.only else (short if args.short else list(scenarios))
    started = mono()
    try:
        env.start()
        print("Vigilor fault campaign: %s" % env.exe, flush=True)
        for name in names:
            try:
                scenarios[name]()
            except Exception as error:  # one scenario's fault must not hide the others
                campaign.rows.append((name, "-", "-", "-", "-", "-", "FAILED", repr(error)))
                print("  %s: FAILED (%r)" % (name, error), flush=True)
            for child in env.children:
                child.stop()
            env.children.clear()
    finally:
        env.stop()
    print()
    campaign.print_table()
    print("\n%d scenarios in %.0f s" % (len(campaign.rows), mono() - started))
    return 0 if all(r[6] in ("ok", "skipped") for r in campaign.rows) else 1


if __name__ == "__main__":
    sys.exit(main())
