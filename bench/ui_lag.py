#!/usr/bin/env python3
"""The longest UI stall of the signed-in notifier while its printer misbehaves.

    python3 bench/ui_lag.py [--build build] [--case NAME ...] [--duration 600] [--observe 20]
                            [--orders 3] [--threshold 10] [--records 10000]

Each case runs the notifier of the build against the development service (offscreen, its own
profile, automatic sign-in), lets --orders order events arrive 2 s apart, watches for
--observe seconds after the last one, then ends what was wrong (the printer answers again, the
spooler closes its connections, the line flows again), waits for the held receipts and ends the
notifier with SIGTERM. The stalls are the program's own: its stall probe writes
"UiStall : <ms> ms in <event> to <receiver>" into the trace (BRIVANTA_DEBUG=file, here with its
limit lowered to --threshold ms through BRIVANTA_STALL_MS), read from debug.txt as it grows. A
stall still under way when the fault was ended is marked so: it would have lasted longer. The
trace window, which BRIVANTA_DEBUG=file opens as well, paints every new line: its paints show
among the stalls (10-30 ms), and the sign-in's own stalls are reported apart from those after
the first order.

Cases (goal: at most 50 ms each):
  spooler-unreachable  the printer is a spooler queue, CUPS_SERVER a closed loopback port;
  spooler-hung         CUPS_SERVER a server that accepts connections and never answers;
  device-blocked       a device-file printer (a link to a pseudo-terminal) whose output is
                       suspended (tcflow TCOOFF) after the sign-in, so every write() blocks;
  paper-out            a serial printer (pseudo-terminal) that answers paper end for --duration
                       seconds (default 10 minutes), the orders arriving meanwhile, then ready;
  slow-status          a serial printer that answers each status request after 250 ms;
  ledger-10000         orders.db holding --records printed orders of the last days before the
                       start, a serial printer that answers ready at once.

Run by hand, not in CI; it needs the build's BrivantaOrder and devservice.
"""
import argparse
import json
import os
import re
import select
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from order_latency import FIXTURE_TOKEN, SHOP, Service, make_profile  # noqa: E402

CASES = ("spooler-unreachable", "spooler-hung", "device-blocked", "paper-out", "slow-status",
         "ledger-10000")
PREFIX = "lag-"
ORDER_GAP_S = 2
STALL = re.compile(r"^\d\d:\d\d:\d\d UiStall : (\d+) ms in (.*)$")
READY, PAPER_END = (0x12, 0x12, 0x12), (0x1A, 0x32, 0x72)


class PtyPrinter:
    """A serial receipt printer on a pseudo-terminal: answers each status request (DLE EOT n)
    after `delay` seconds from its present state, and swallows what it is sent."""

    def __init__(self, delay=0.0, paper_end=False):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.delay = delay
        self.answers = PAPER_END if paper_end else READY
        self.received = 0
        self.stop_r, self.stop_w = os.pipe()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        held = b""
        while True:
            ready, _, _ = select.select([self.master, self.stop_r], [], [])
            if self.stop_r in ready:
                return
            try:
                data = held + os.read(self.master, 65536)
            except OSError:
                return
            held = b""
            i = 0
            while i < len(data):
                j = data.find(b"\x10\x04", i)
                if j < 0:
                    self.received += len(data) - i
                    break
                self.received += j - i
                if j + 2 >= len(data):
                    held = data[j:]
                    break
                n = data[j + 2]
                if n in (1, 2, 4):
                    if self.delay:
                        time.sleep(self.delay)
                    os.write(self.master, bytes([self.answers[(1, 2, 4).index(n)]]))
                i = j + 3

    def release(self):
        self.answers = READY

    def close(self):
        os.write(self.stop_w, b"x")
        self.thread.join(5)
        for fd in (self.master, self.slave, self.stop_r, self.stop_w):
            os.close(fd)


class BlockedDevice:
    """A device file whose writes block: a link to a pseudo-terminal (a character device that
    never answers status requests) whose output is suspended once the notifier has signed in.
    Once released the line flows and what was written is read away."""

    def __init__(self, folder):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.path.join(folder, "lp-blocked")
        os.symlink(os.ttyname(self.slave), self.path)
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.drain, daemon=True)
        self.thread.start()

    def drain(self):
        while not self.stop.is_set():
            if select.select([self.master], [], [], 0.1)[0]:
                try:
                    os.read(self.master, 65536)
                except OSError:
                    return

    def engage(self):
        termios.tcflow(self.slave, termios.TCOOFF)

    def release(self):
        termios.tcflow(self.slave, termios.TCOON)

    def close(self):
        self.stop.set()
        self.thread.join(5)
        os.close(self.master)
        os.close(self.slave)


class HungSpooler:
    """A print server that accepts every connection and never answers; released, it closes
    them all and stops listening (the client's calls then fail at once)."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.address = "127.0.0.1:%d" % self.listener.getsockname()[1]
        self.held = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()

    def accept(self):
        while not self.stop.is_set():
            if select.select([self.listener], [], [], 0.05)[0]:
                self.held.append(self.listener.accept()[0])

    def release(self):
        self.stop.set()
        self.thread.join(5)
        self.listener.close()
        for c in self.held:
            c.close()

    def close(self):
        if not self.stop.is_set():
            self.release()


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def fill_ledger(path, records):
    """records orders printed over the last six days, in the program's own schema."""
    db = sqlite3.connect(path)
    db.executescript(
        "CREATE TABLE orders(key TEXT PRIMARY KEY, token TEXT, status TEXT, type TEXT, "
        "state INTEGER NOT NULL, reason TEXT, copies INTEGER, done INTEGER, queue TEXT, "
        "job INTEGER, event TEXT, created INTEGER NOT NULL, updated INTEGER NOT NULL);"
        "CREATE INDEX orders_state ON orders(state);"
        "CREATE INDEX orders_updated ON orders(updated);"
        "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);")
    now = int(time.time() * 1000)
    span = 6 * 24 * 3600 * 1000
    rows = []
    for n in range(records):
        token = "old-%05d" % n
        at = now - span + span * n // records
        event = json.dumps({"token": token, "status": "ORDER", "type": "order",
                            "order_type": "DELIVERY", "ledger": token + "\nORDER"},
                           separators=(",", ":"))
        # State 4: printed, its one copy out.
        rows.append((token + "\nORDER", token, "ORDER", "order", 4, None, 1, 1, "", 0, event,
                     at, at + 1500))
    db.executemany("INSERT INTO orders VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)", rows)
    db.commit()
    db.close()


def notifier_program(build, folder):
    """The build's notifier and its sound module linked into the case's folder, so its
    debug.txt is written there."""
    program = os.path.join(folder, "bin", "BrivantaOrder")
    os.makedirs(os.path.dirname(program))
    for name in ("BrivantaOrder", "brivanta-sound.so"):
        source = os.path.join(build, "src/app", name)
        target = os.path.join(os.path.dirname(program), name)
        try:
            os.link(source, target)
        except OSError:
            shutil.copy2(source, target)
    return program


def start_notifier(program, service, root, printer, extra_env, threshold, ledger_records):
    data = make_profile(root, printer)
    if ledger_records:
        fill_ledger(os.path.join(data, "orders.db"), ledger_records)
    env = dict(os.environ)
    for name in ("BRIVANTA_TIME_SCALE", "CUPS_SERVER"):
        env.pop(name, None)
    env.update(XDG_CONFIG_HOME=root + "/config", XDG_DATA_HOME=root + "/data",
               XDG_RUNTIME_DIR=root + "/runtime", TMPDIR=root + "/tmp",
               QT_QPA_PLATFORM="offscreen", BRIVANTA_DEBUG="file",
               BRIVANTA_STALL_MS=str(threshold), **service.env)
    env.update(extra_env)
    proc = subprocess.Popen([program], env=env, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while service.command("sockets " + SHOP).split()[0] != "1":
        if proc.poll() is not None or time.monotonic() > deadline:
            raise SystemExit("the notifier did not sign in")
        time.sleep(0.05)
    return proc


class StallWatch:
    """The probe's lines in debug.txt, each with the moment the bench first saw it (the
    stall's end, within the read interval)."""

    def __init__(self, path):
        self.path = path
        self.stalls = []  # (ms, what, seen at)
        self.seen = 0

    def read(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return
        now = time.monotonic()
        new = [m for m in map(STALL.match, lines) if m]
        for m in new[self.seen:]:
            self.stalls.append((int(m.group(1)), m.group(2), now))
        self.seen = max(self.seen, len(new))

    def wait(self, seconds, until=None):
        end = time.monotonic() + seconds
        while time.monotonic() < end and not (until and until()):
            self.read()
            time.sleep(0.1)
        self.read()


def push_order(service, n):
    service.command("push %s %s" % (SHOP, json.dumps(
        {"token": PREFIX + str(n), "status": "ORDER", "type": "order",
         "order_type": "DELIVERY"}, separators=(",", ":"))))


def run_case(name, args):
    build = os.path.abspath(args.build)
    folder = tempfile.mkdtemp(prefix="bo-uilag-")
    service = Service(build, os.path.join(folder, "service"))
    fault = proc = None
    extra_env = {}
    try:
        service.command("copyorders %s %s %d" % (FIXTURE_TOKEN, PREFIX, args.orders))
        if name == "spooler-unreachable":
            printer, extra_env = "Receipt", {"CUPS_SERVER": "127.0.0.1:%d" % closed_port()}
        elif name == "spooler-hung":
            fault = HungSpooler()
            printer, extra_env = "Receipt", {"CUPS_SERVER": fault.address}
        elif name == "device-blocked":
            fault = BlockedDevice(folder)
            printer = fault.path
        else:
            fault = PtyPrinter(delay=0.25 if name == "slow-status" else 0.0,
                               paper_end=name == "paper-out")
            printer = fault.path
        program = notifier_program(build, folder)
        watch = StallWatch(os.path.join(os.path.dirname(program), "debug.txt"))
        proc = start_notifier(program, service, os.path.join(folder, "user"), printer,
                              extra_env, args.threshold,
                              args.records if name == "ledger-10000" else 0)
        watch.wait(2)
        if hasattr(fault, "engage"):
            fault.engage()
        first = time.monotonic()
        for n in range(1, args.orders + 1):
            push_order(service, n)
            watch.wait(ORDER_GAP_S)
        if name == "paper-out":
            watch.wait(max(0.0, args.duration - (time.monotonic() - first)))
        else:
            watch.wait(args.observe)
        released = time.monotonic()
        if fault and hasattr(fault, "release"):
            fault.release()
        # Held receipts print, a stall the fault caused ends.
        watch.wait(10)
        proc.send_signal(signal.SIGTERM)
        watch.wait(args.grace, until=lambda: proc.poll() is not None)
        ended = proc.poll() is not None
        if not ended:
            proc.kill()
            proc.wait()
        return report(name, watch.stalls, first, released, ended, args.threshold)
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        if fault:
            fault.close()
        service.stop()
        if args.keep:
            print("  kept: " + folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


def describe(stall, released):
    ms, what, seen = stall
    cut = seen - ms / 1000 < released < seen
    return "%d ms in %s%s" % (ms, what, " (still under way when the fault was ended)"
                              if cut else "")


def report(name, stalls, first, released, ended, threshold):
    """One line: the longest stall of the run, and apart from it the longest from the first
    order on (the sign-in's own stalls come before)."""
    if not stalls:
        line = "%-20s longest stall under %d ms (no stall noted)" % (name, threshold)
    else:
        line = "%-20s longest stall %s" % (name, describe(max(stalls), released))
        later = [s for s in stalls if s[2] >= first]
        line += "; from the first order on: %s" % (
            describe(max(later), released) if later else "none over %d ms" % threshold)
        line += "; %d stall(s) over %d ms, %d over 50 ms" % (
            len(stalls), threshold, sum(1 for s in stalls if s[0] > 50))
    if not ended:
        line += "; the notifier did not end on SIGTERM"
    print(line, flush=True)
    return line


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    ap.add_argument("--case", action="append", choices=CASES,
                    help="run only this case (repeatable); all by default")
    ap.add_argument("--duration", type=float, default=600,
                    help="seconds the printer is out of paper (paper-out)")
    ap.add_argument("--observe", type=float, default=20,
                    help="seconds watched after the last order before the fault ends")
    ap.add_argument("--orders", type=int, default=3)
    ap.add_argument("--threshold", type=int, default=10,
                    help="the probe's limit for the run (BRIVANTA_STALL_MS), ms")
    ap.add_argument("--records", type=int, default=10000, help="orders in the ledger case")
    ap.add_argument("--keep", action="store_true",
                    help="keep each case's folder (profile, debug.txt) and name it")
    ap.add_argument("--grace", type=float, default=200,
                    help="seconds the notifier gets to end after SIGTERM")
    args = ap.parse_args()
    for name in args.case or CASES:
        run_case(name, args)


if __name__ == "__main__":
    main()
