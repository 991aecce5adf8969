#!/usr/bin/env python3
"""Start-up of the notifier: time from process start until the controller exists (the program
listens for a second start right after creating it), and the resident memory at that moment.

    python3 bench/startup.py [--runs N] [--program build/src/app/BrivantaOrder]

Each run gets fresh user folders; runs on the offscreen platform. Run by hand, not in CI.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import time


def one_run(program):
    root = tempfile.mkdtemp(prefix="bo-bench-")
    try:
        env = dict(os.environ)
        for name in ("config", "data", "runtime", "tmp"):
            os.makedirs(os.path.join(root, name))
        os.chmod(os.path.join(root, "runtime"), 0o700)
        env.update(XDG_CONFIG_HOME=root + "/config", XDG_DATA_HOME=root + "/data",
                   XDG_RUNTIME_DIR=root + "/runtime", TMPDIR=root + "/tmp",
                   QT_QPA_PLATFORM="offscreen", BRIVANTA_REPORT_HOST="127.0.0.1:9")
        ready = os.path.join(root, "runtime", "Tfm_orderFake-%d" % os.getuid())
        start = time.monotonic()
        proc = subprocess.Popen([program], env=env)
        while not os.path.exists(ready):
            if proc.poll() is not None:
                raise SystemExit("the notifier ended early")
            if time.monotonic() - start > 30:
                raise SystemExit("the notifier did not come up within 30 s")
            time.sleep(0.0005)
        elapsed = time.monotonic() - start
        with open("/proc/%d/status" % proc.pid) as f:
            rss_kb = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)
        return elapsed, rss_kb
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--program", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "src", "app", "BrivantaOrder"))
    args = ap.parse_args()
    one_run(args.program)  # warm the file cache
    times, rss = [], []
    for _ in range(args.runs):
        t, r = one_run(args.program)
        times.append(t * 1000)
        rss.append(r / 1024)
    times.sort()
    print("runs: %d" % args.runs)
    print("start to controller: median %.1f ms, min %.1f ms, max %.1f ms"
          % (statistics.median(times), times[0], times[-1]))
    print("resident memory then: median %.1f MiB" % statistics.median(rss))


if __name__ == "__main__":
    main()
