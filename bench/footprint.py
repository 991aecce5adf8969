#!/usr/bin/env python3
"""The notifier's footprint beside a minimal Qt program of its kind, in one run, on a private
Xvfb display.

    python3 bench/footprint.py [--build build] [--runs 7] [--pairs 3] [--idle 15] [--smaps]

1. Start-up: exec -> the first top-level window mapped (MapNotify on the root window, seen by
   bench/footprint/mapwatch.cpp), for the notifier with a fresh profile (its sign-in window)
   and for bench/footprint/minimal.cpp (a Korean label in NanumGothic), alternating, --runs
   each after one warm-up run each; medians.
2. Idle RSS: the notifier signed in by itself against the development service (the ledger and
   the printer thread in place, a serial printer on a pseudo-terminal), then --idle seconds of
   nothing; the minimal program with one TLS connection open to the same service, trusting
   what the notifier trusts with the service's extra root (the system's roots and that one),
   the same --idle seconds after its window is mapped. VmRSS of each, --pairs alternating pairs;
   medians. --smaps adds the largest resident mappings of the last pair side by side.

Run by hand, not in CI; it needs the build's BrivantaOrder, devservice, footprint_minimal and
footprint_mapwatch.
"""
import argparse
import collections
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from order_latency import SHOP, Pty, Service, make_profile  # noqa: E402


# Where the runtime folders go: memory where the machine has it (set by main).
RUNTIME_PARENT = None


class Display:
    """A private Xvfb and a watcher of its top-level maps."""

    def __init__(self, build):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "1024x768x24", "-nolisten", "tcp"], pass_fds=(write,),
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()
        env = dict(os.environ, DISPLAY=self.name)
        self.watch = subprocess.Popen([os.path.join(build, "bench/footprint_mapwatch")], env=env,
                                      stdout=subprocess.PIPE, text=True)
        if self.watch.stdout.readline().strip() != "ready":
            raise SystemExit("mapwatch did not start")

    def drain(self):
        while select.select([self.watch.stdout], [], [], 0)[0]:
            self.watch.stdout.readline()

    def next_map(self, proc, timeout=30):
        """The monotonic time of the next top-level map."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if select.select([self.watch.stdout], [], [], 0.2)[0]:
                words = self.watch.stdout.readline().split()
                if words[:1] == ["map"]:
                    return float(words[1])
            if proc.poll() is not None:
                raise SystemExit("the program ended before it showed a window")
        raise SystemExit("no window within %d s" % timeout)

    def close(self):
        self.watch.kill()
        self.xvfb.terminate()
        self.xvfb.wait()


def user_env(root, display):
    for d in ("config", "data", "tmp"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    # The runtime folder in memory, as a session's /run/user/<uid> is.
    runtime = os.path.join(root, "runtime")
    if not os.path.isdir(runtime):
        os.symlink(tempfile.mkdtemp(dir=RUNTIME_PARENT), runtime)
    os.chmod(runtime, 0o700)
    env = dict(os.environ)
    for name in ("BRIVANTA_DEBUG", "BRIVANTA_TIME_SCALE", "QT_QPA_PLATFORM", "CUPS_SERVER"):
        env.pop(name, None)
    env.update(DISPLAY=display.name, XDG_CONFIG_HOME=root + "/config",
               XDG_DATA_HOME=root + "/data", XDG_RUNTIME_DIR=root + "/runtime",
               TMPDIR=root + "/tmp")
    return env


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def smaps(pid):
    """Resident KB per mapped file (anonymous mappings under their bracketed names)."""
    out, name = collections.Counter(), None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            words = line.split()
            if words and "-" in words[0] and not words[0].endswith(":"):
                name = os.path.basename(words[5]) if len(words) > 5 else "[anon]"
            elif words[:1] == ["Rss:"]:
                out[name] += int(words[1])
    return out


def start_up(args, display, service, work, which, n):
    root = os.path.join(work, "%s-start-%d" % (which, n))
    env = user_env(root, display)
    if which == "notifier":
        env.update(service.env)
        command = [os.path.join(args.build, "src/app/BrivantaOrder")]
    else:
        command = [os.path.join(args.build, "bench/footprint_minimal")]
    display.drain()
    started = time.monotonic()
    proc = subprocess.Popen(command, env=env, stderr=subprocess.DEVNULL)
    mapped = display.next_map(proc)
    stop(proc)
    return (mapped - started) * 1000


def idle(args, display, service, work, which, n):
    root = os.path.join(work, "%s-idle-%d" % (which, n))
    env = user_env(root, display)
    printer = None
    if which == "notifier":
        printer = Pty()
        shutil.rmtree(root)
        make_profile(root, printer.path)
        env.update(service.env)
        proc = subprocess.Popen([os.path.join(args.build, "src/app/BrivantaOrder")], env=env,
                                stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while service.command("sockets " + SHOP).split()[0] != "1":
            if proc.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("the notifier did not sign in")
            time.sleep(0.05)
    else:
        display.drain()
        proc = subprocess.Popen([os.path.join(args.build, "bench/footprint_minimal"),
                                 service.info["web"], service.info["ca"]], env=env,
                                stderr=subprocess.DEVNULL)
        display.next_map(proc)
    time.sleep(args.idle)
    kb, maps = rss_kb(proc.pid), smaps(proc.pid) if args.smaps else None
    stop(proc)
    if printer:
        printer.close()
    return kb, maps


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--pairs", type=int, default=3)
    ap.add_argument("--idle", type=float, default=15)
    ap.add_argument("--smaps", action="store_true")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="bo-footprint-")
    global RUNTIME_PARENT
    RUNTIME_PARENT = tempfile.mkdtemp(prefix="bo-footprint-run-",
                                      dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    display = Display(args.build)
    os.makedirs(os.path.join(work, "service"))
    service = Service(args.build, os.path.join(work, "service"))
    try:
        times = {"notifier": [], "minimal": []}
        for which in times:
            start_up(args, display, service, work, which, -1)  # warm the file cache
        for n in range(args.runs):
            for which in times:
                times[which].append(start_up(args, display, service, work, which, n))
        rss, maps = {"notifier": [], "minimal": []}, {}
        for n in range(args.pairs):
            for which in rss:
                kb, maps[which] = idle(args, display, service, work, which, n)
                rss[which].append(kb)
    finally:
        service.stop()
        display.close()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(RUNTIME_PARENT, ignore_errors=True)

    t_n, t_m = statistics.median(times["notifier"]), statistics.median(times["minimal"])
    r_n, r_m = statistics.median(rss["notifier"]) / 1024, statistics.median(rss["minimal"]) / 1024
    print("exec -> first window mapped, median of %d (ms):" % args.runs)
    print("  notifier %7.1f   %s" % (t_n, " ".join("%.1f" % t for t in times["notifier"])))
    print("  minimal  %7.1f   %s" % (t_m, " ".join("%.1f" % t for t in times["minimal"])))
    print("  ratio    %7.2f   (goal <= 2.00)" % (t_n / t_m))
    print("idle RSS, median of %d, %.0f s idle (MiB):" % (args.pairs, args.idle))
    print("  notifier %7.1f   %s" % (r_n, " ".join("%.1f" % (k / 1024) for k in rss["notifier"])))
    print("  minimal  %7.1f   %s" % (r_m, " ".join("%.1f" % (k / 1024) for k in rss["minimal"])))
    print("  over     %+7.1f   (goal <= +15.0)" % (r_n - r_m))
    if args.smaps:
        print("resident per mapping, last pair (KiB): notifier minimal")
        names = (maps["notifier"] + maps["minimal"]).most_common()
        for name, _ in names:
            a, b = maps["notifier"][name], maps["minimal"][name]
            if max(a, b) >= 100:
                print("  %7d %7d  %s" % (a, b, name))


if __name__ == "__main__":
    main()
