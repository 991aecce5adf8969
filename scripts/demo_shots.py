#!/usr/bin/env python3
"""Screenshots of the running demo (scripts/screenshots.sh calls it).

Starts a private Xvfb (1024 x 768) with a plain desktop background, runs the demo
(scripts/demo.py) on it with a quick order stream, waits until the widget counts waiting
orders and takes the whole screen (demo-widget.png); then clicks the widget's gear as a user
does and takes the screen with the settings window open (demo-settings.png). The demo runs in a
folder of its own under TMPDIR, so a demo the user runs is not touched.

usage: demo_shots.py <output folder>   (BUILD_DIR as for the demo)
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIDGET = (130, 152)
SETTINGS = (769, 574)
GEAR = (109, 132)
# Receipts printed before the first picture, so the count shows more than one order.
ORDERS = 3


class ShotError(Exception):
    pass


def wait_for(what, test, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = test()
        if value:
            return value
        time.sleep(0.3)
    raise ShotError("timed out waiting for " + what)


class Display:
    """A private Xvfb; its number is chosen by Xvfb itself (-displayfd)."""

    def __init__(self, folder):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-noreset", "-nolisten",
             "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.stop()
            raise ShotError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # A calm desktop behind the windows.
        background = os.path.join(folder, "desktop.png")
        subprocess.run(["convert", "-size", "1024x768", "gradient:#7A8C9C-#44525F", background],
                       check=True)
        subprocess.run(["display", "-window", "root", background], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                              timeout=30).stdout

    def windows(self, size):
        """The notifier's visible windows of that size."""
        found = []
        for w in self.run("xdotool", "search", "--onlyvisible", "--class",
                          "BrivantaOrder").split():
            m = re.search(r"WIDTH=(\d+)\nHEIGHT=(\d+)",
                          self.run("xdotool", "getwindowgeometry", "--shell", w))
            if m and (int(m.group(1)), int(m.group(2))) == size:
                found.append(w)
        return found

    def shoot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True,
                       timeout=60)
        print("demo_shots: " + path, file=sys.stderr)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def receipts(folder):
    path = os.path.join(folder, "receipts")
    return len([n for n in os.listdir(path) if n.endswith(".bin")]) if os.path.isdir(path) else 0


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    for tool in ("Xvfb", "xdotool", "import", "convert", "display"):
        if not shutil.which(tool):
            print("demo_shots: %s is not installed (sh scripts/setup.sh)" % tool, file=sys.stderr)
            return 1
    folder = tempfile.mkdtemp(prefix="bo-demo-shots.")
    display = None
    demo = None
    try:
        display = Display(folder)
        env = dict(display.env, BRIVANTA_DEMO_DIR=os.path.join(folder, "demo"),
                   BRIVANTA_DEMO_INTERVAL="1 2")
        env.pop("QT_QPA_PLATFORM", None)
        demo = subprocess.Popen([sys.executable, os.path.join(ROOT, "scripts", "demo.py")],
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        demo_dir = env["BRIVANTA_DEMO_DIR"]

        def alive(test):
            def check():
                if demo.poll() is not None:
                    raise ShotError("the demo ended early (exit status %s)" % demo.returncode)
                return test()
            return check

        wait_for("the widget", alive(lambda: display.windows(WIDGET)), 90)
        wait_for("%d receipts" % ORDERS, alive(lambda: receipts(demo_dir) >= ORDERS), 90)
        # The count follows the receipt's event; give it a moment to paint.
        time.sleep(1.5)
        display.shoot(os.path.join(out, "demo-widget.png"))

        widget = display.windows(WIDGET)[0]
        display.run("xdotool", "mousemove", "--window", widget, str(GEAR[0]), str(GEAR[1]),
                    "click", "1")
        wait_for("the settings window", alive(lambda: display.windows(SETTINGS)), 30)
        time.sleep(1.5)
        display.shoot(os.path.join(out, "demo-settings.png"))
        return 0
    except (ShotError, OSError, subprocess.SubprocessError) as e:
        print("demo_shots: " + str(e), file=sys.stderr)
        return 1
    finally:
        if demo and demo.poll() is None:
            # The demo ends its programs in order on SIGINT, as on Ctrl+C.
            demo.send_signal(signal.SIGINT)
            try:
                demo.wait(60)
            except subprocess.TimeoutExpired:
                os.killpg(demo.pid, signal.SIGKILL)
                demo.wait()
        if display:
            display.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
