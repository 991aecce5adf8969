#!/usr/bin/env python3
"""Peak resident memory of Relvane while it verifies the signed manifest, downloads, checks (MD5,
size, the signed SHA-512) and starts a large installer from the development service.

    python3 bench/relvane_rss.py [--mib 200] [--build build]

The installer is a shell script that ends at once, padded to the size asked for. Relvane runs
on the offscreen platform in fresh user folders, from a maker's folder of its own. Run by hand,
not in CI.
"""
import argparse
import os
import resource
import shutil
import subprocess
import tempfile
import time

from order_latency import Service


def make_installer(path, mib):
    block = bytes(range(256)) * 4096  # 1 MiB
    with open(path, "wb") as f:
        f.write(b"#!/bin/sh\nexit 0\n")
        for _ in range(mib):
            f.write(block)
    os.chmod(path, 0o700)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mib", type=int, default=200)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    args = ap.parse_args()
    root = tempfile.mkdtemp(prefix="bo-relvane-")
    service = None
    try:
        for name in ("config", "data", "runtime", "tmp", "maker/BrivantaOrder"):
            os.makedirs(os.path.join(root, name))
        os.chmod(os.path.join(root, "runtime"), 0o700)
        installer = os.path.join(root, "installer")
        make_installer(installer, args.mib)
        service = Service(args.build, os.path.join(root, "service"))
        service.command("installer " + installer)

        maker = os.path.join(root, "maker")
        relvane = os.path.join(maker, "Relvane")
        shutil.copy(os.path.join(args.build, "src", "updater", "Relvane"), relvane)
        notifier = os.path.join(maker, "BrivantaOrder", "BrivantaOrder")
        with open(notifier, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(notifier, 0o700)
        version = os.path.join(root, "config", "Velbrook", "BrivantaOrder")
        os.makedirs(version)
        with open(os.path.join(version, "version.ini"), "w") as f:
            f.write("[BrivantaOrder]\nVersion=1.0.0.1\n")

        env = dict(os.environ)
        env.update(service.env)
        env.update(XDG_CONFIG_HOME=root + "/config", XDG_DATA_HOME=root + "/data",
                   XDG_RUNTIME_DIR=root + "/runtime", TMPDIR=root + "/tmp",
                   QT_QPA_PLATFORM="offscreen", BRIVANTA_DEBUG="file")
        start = time.monotonic()
        subprocess.run([relvane, "BrivantaOrder", "BrivantaOrder"], env=env, timeout=900,
                       check=True)
        elapsed = time.monotonic() - start
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        with open(os.path.join(maker, "debug.txt"), encoding="utf-8", errors="replace") as f:
            trace = f.read()
        started = "FileDownLoad : installer started" in trace
        print("installer: %d MiB, signed" % args.mib)
        print("Relvane: %.1f s from start to end, installer %s" %
              (elapsed, "checked and started" if started else "NOT started"))
        print("Relvane peak resident memory: %.1f MiB" % (peak_kib / 1024))
        if not started:
            print(trace[-2000:])
    finally:
        if service is not None:
            service.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
