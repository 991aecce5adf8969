#!/usr/bin/env python3
"""The first start over a large print journal of an earlier version: peak resident memory of the
notifier (VmHWM) while it imports the journal into the order ledger, the time until the journal
is renamed `printed.log.imported`, and the error-log lines the import wrote.

    python3 bench/ledger_import.py [--mb 50] [--program build/src/app/BrivantaOrder]

The journal mixes valid records of the last days, damaged lines and runs of NUL bytes, and a
last part without any line end, to the given size. Fresh user folders, the offscreen platform;
the notifier is ended once the import is done. Run by hand, not in CI.
"""
import argparse
import datetime
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time


def journal(size):
    rng = random.Random(7)
    now = datetime.datetime.now(datetime.timezone.utc)
    out = bytearray()
    n = 0
    while len(out) < size * 0.9:
        kind = rng.random()
        if kind < 0.8:
            at = (now - datetime.timedelta(minutes=rng.randrange(6 * 24 * 60))).strftime(
                "%Y-%m-%dT%H:%M:%SZ")
            out += b"1\tbench-%08d\tORDER\torder\t1\t%s\n" % (n, at.encode())
            n += 1
        elif kind < 0.9:
            out += b"x\tdamaged\t%d\n" % n
        else:
            out += b"\0" * rng.randrange(10, 4000) + b"\n"
    out += b"\0" * (size - len(out))
    return bytes(out), n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=int, default=50)
    ap.add_argument("--program", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "src", "app", "BrivantaOrder"))
    args = ap.parse_args()
    root = tempfile.mkdtemp(prefix="bo-bench-import-")
    try:
        env = dict(os.environ)
        for name in ("config", "data", "runtime", "tmp"):
            os.makedirs(os.path.join(root, name))
        os.chmod(os.path.join(root, "runtime"), 0o700)
        data = os.path.join(root, "config", "Velbrook", "BrivantaOrder")
        os.makedirs(data)
        content, records = journal(args.mb * 1024 * 1024)
        with open(os.path.join(data, "printed.log"), "wb") as f:
            f.write(content)
        env.update(XDG_CONFIG_HOME=root + "/config", XDG_DATA_HOME=root + "/data",
                   XDG_RUNTIME_DIR=root + "/runtime", TMPDIR=root + "/tmp",
                   QT_QPA_PLATFORM="offscreen", BRIVANTA_REPORT_HOST="127.0.0.1:9")
        done = os.path.join(data, "printed.log.imported")
        start = time.monotonic()
        proc = subprocess.Popen([args.program], env=env)
        peak = 0
        while not os.path.exists(done):
            if proc.poll() is not None:
                raise SystemExit("the notifier ended early")
            if time.monotonic() - start > 300:
                raise SystemExit("no import within 300 s")
            time.sleep(0.01)
        elapsed = time.monotonic() - start
        with open("/proc/%d/status" % proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    peak = int(line.split()[1])
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)
        log = ""
        for name in os.listdir(os.path.join(data, "log")):
            if name.endswith(".log"):
                with open(os.path.join(data, "log", name), encoding="utf-8",
                          errors="replace") as f:
                    log += f.read()
        ledger_lines = [l for l in log.splitlines() if "Ledger : " in l]
        print("journal: %d MiB, %d valid records" % (args.mb, records))
        print("start to imported: %.1f s" % elapsed)
        print("peak resident memory (VmHWM): %.1f MiB" % (peak / 1024))
        print("error-log lines of the ledger: %d" % len(ledger_lines))
        for line in ledger_lines:
            print("  " + line[:160])
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
