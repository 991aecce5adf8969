#!/usr/bin/env python3
"""The notifier's start against a heavy or locked order ledger: the first receipt and the UI.

    python3 bench/ledger_start.py [--build build] [--program-dir DIR] [--case NAME ...]
                                  [--records 1000000] [--threshold 10]

Each case makes a signed-in profile (offscreen, automatic sign-in, a serial printer on a
pseudo-terminal that answers ready), starts the notifier, and as soon as its order socket is
open sends one order event; the first receipt's time is from the socket seen open to its last
byte (the printer quiet for 100 ms after it). The UI thread's stalls come from the program's own
stall probe (BRIVANTA_DEBUG=file, limit --threshold ms through BRIVANTA_STALL_MS) in debug.txt.

Cases:
  old-records  orders.db holds --records printed orders of eight days ago, in the schema of the
               earlier versions (no space given back); also its size before, and once it is
               under a tenth of that (checked every 0.5 s for up to 120 s) the size and when;
  locked       another process holds BEGIN EXCLUSIVE on orders.db from before the start for
               10 s; an order every second meanwhile.

--program-dir runs another build's BrivantaOrder (and brivanta-sound.so) from that folder, for
the figures before a change; the development service is always --build's.
Run by hand, not in CI.
"""
import argparse
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time

from order_latency import FIXTURE_TOKEN, SHOP, Service, make_profile
from ui_lag import PtyPrinter, StallWatch

CASES = ("old-records", "locked")
PREFIX = "start-"


def fill_old(path, records):
    """records printed orders of eight days ago, as an earlier version left them."""
    db = sqlite3.connect(path)
    db.executescript(
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE orders(key TEXT PRIMARY KEY, token TEXT, status TEXT, type TEXT, "
        "state INTEGER NOT NULL, reason TEXT, copies INTEGER, done INTEGER, queue TEXT, "
        "job INTEGER, event TEXT, created INTEGER NOT NULL, updated INTEGER NOT NULL);"
        "CREATE INDEX orders_state ON orders(state);"
        "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);")
    at = int(time.time() * 1000) - 8 * 24 * 3600 * 1000

    def rows():
        for n in range(records):
            token = "old-%08d-a2b4-4f08-8e61-0c7b93f2d4a5" % n
            event = json.dumps({"token": token, "status": "ORDER", "order_type": "DELIVERY"},
                               separators=(",", ":"))
            yield (token + "\nORDER", token, "ORDER", "order", 4, "", 1, 1, "", 0, event,
                   at + n, at + n)
    db.executemany("INSERT INTO orders VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)", rows())
    db.commit()
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()


def program_in(source, folder):
    """The notifier linked into the case's folder, so its debug.txt is written there."""
    target = os.path.join(folder, "bin")
    os.makedirs(target)
    for name in ("BrivantaOrder", "brivanta-sound.so"):
        shutil.copy2(os.path.join(source, name), os.path.join(target, name))
    return os.path.join(target, "BrivantaOrder")


def push(service, n):
    service.command("push %s %s" % (SHOP, json.dumps(
        {"token": PREFIX + str(n), "status": "ORDER", "type": "order",
         "order_type": "DELIVERY"}, separators=(",", ":"))))


def run_case(name, args):
    build = os.path.abspath(args.build)
    folder = tempfile.mkdtemp(prefix="bo-ledgerstart-")
    service = Service(build, os.path.join(folder, "service"))
    printer = PtyPrinter()
    proc = holder = None
    try:
        orders = 10 if name == "locked" else 1
        service.command("copyorders %s %s %d" % (FIXTURE_TOKEN, PREFIX, orders))
        root = os.path.join(folder, "user")
        data = make_profile(root, printer.path)
        db = os.path.join(data, "orders.db")
        if name == "old-records":
            fill_old(db, args.records)
        else:
            fill_old(db, 0)
            holder = sqlite3.connect(db, isolation_level=None)
            holder.execute("BEGIN EXCLUSIVE")
            held = time.monotonic()
        before = os.path.getsize(db)
        program = program_in(args.program_dir or os.path.join(build, "src/app"), folder)
        watch = StallWatch(os.path.join(os.path.dirname(program), "debug.txt"))
        env = dict(os.environ)
        for var in ("BRIVANTA_TIME_SCALE", "CUPS_SERVER"):
            env.pop(var, None)
        env.update(XDG_CONFIG_HOME=root + "/config", XDG_DATA_HOME=root + "/data",
                   XDG_RUNTIME_DIR=root + "/runtime", TMPDIR=root + "/tmp",
                   QT_QPA_PLATFORM="offscreen", BRIVANTA_DEBUG="file",
                   BRIVANTA_STALL_MS=str(args.threshold), **service.env)
        started = time.monotonic()
        proc = subprocess.Popen([program], env=env, stderr=subprocess.DEVNULL)
        while service.command("sockets " + SHOP).split()[0] != "1":
            if proc.poll() is not None or time.monotonic() - started > 60:
                raise SystemExit("the notifier did not sign in")
            time.sleep(0.002)
        opened = time.monotonic()
        push(service, 1)
        last, seen = None, 0
        while time.monotonic() - opened < 30:
            if printer.received != seen:
                seen, last = printer.received, time.monotonic()
            elif last and time.monotonic() - last > 0.1:
                break
            time.sleep(0.001)
        first = (last - opened) * 1000 if last else None
        for n in range(2, orders + 1):
            watch.wait(1)
            push(service, n)
        if holder:
            watch.wait(max(0.0, 10 - (time.monotonic() - held)))
            holder.execute("ROLLBACK")
            holder.close()
            holder = None
        line = "%-12s first receipt %s after the socket opened" % (
            name, "%.0f ms" % first if first is not None else "never")
        if name == "old-records":
            # The old records' space back: the file under a tenth of its size.
            size = before
            while size > before / 10 and time.monotonic() - started < 120:
                watch.wait(0.5)
                size = os.path.getsize(db)
            line += "; orders.db %.1f MB before, %.2f MB %.1f s after the start" % (
                before / 1e6, size / 1e6, time.monotonic() - started)
        watch.wait(3)
        stalls = watch.stalls
        line += "; longest UI stall %s, %d over %d ms" % (
            "%d ms in %s" % max(stalls)[:2] if stalls else "under %d ms" % args.threshold,
            len(stalls), args.threshold)
        print(line, flush=True)
        proc.send_signal(signal.SIGTERM)
        proc.wait(60)
    finally:
        if holder:
            holder.close()
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        printer.close()
        service.stop()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    ap.add_argument("--program-dir", help="the notifier to run, from another build")
    ap.add_argument("--case", action="append", choices=CASES)
    ap.add_argument("--records", type=int, default=1000000)
    ap.add_argument("--threshold", type=int, default=10)
    args = ap.parse_args()
    for name in args.case or CASES:
        run_case(name, args)


if __name__ == "__main__":
    main()
