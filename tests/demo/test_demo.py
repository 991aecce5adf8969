#!/usr/bin/env python3
"""The demo as the run command starts it, without a display or a terminal, twice in a row in the
same demo folder (the journal of the first run kept): each run prints within 60 s at least two
decoded receipts in the terminal and keeps them as .bin, .txt and .png, a printer key given on its
standard input reaches the printer, and after SIGINT it ends with status 0 and leaves no process
behind. The receipts read as real ones (no "null"), and the notifier's log holds none of the
messages it once repeated.

Usage: test_demo.py BUILD_DIR (run by ctest under tests/run-isolated.sh)."""
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RECEIPT_DEADLINE = 60
END_DEADLINE = 40


def processes_using(folder):
    """Our own processes whose command line or environment names the folder."""
    found = []
    me = os.getpid()
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == me:
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmdline = f.read()
            with open("/proc/%s/environ" % pid, "rb") as f:
                environ = f.read()
        except OSError:
            continue
        if folder.encode() in cmdline or folder.encode() in environ:
            found.append("%s %s" % (pid, cmdline.replace(b"\0", b" ").decode("utf-8", "replace")))
    return found


def decoded_text(receipt):
    """The receipt's printable text: CP949 decoded, ESC/POS sequences left out (enough for
    the lines the test looks for)."""
    out = bytearray()
    i = 0
    while i < len(receipt):
        b = receipt[i]
        if b in (0x1B, 0x1D):
            cmd = receipt[i + 1:i + 2]
            if cmd == b"D":
                i = receipt.index(b"\0", i) + 1
            elif cmd in (b"@", b"i"):
                i += 2
            else:
                i += 3
            continue
        if b >= 0x20 or b == 0x0A:
            out.append(b)
        i += 1
    return out.decode("cp949")


# Lines the notifier's log once repeated: a connect to an object not made yet, the tray host's
# and the platform's complaints.
NOISE = ("invalid nullptr parameter", "systemTrayWindowChanged", "does not support raise()")


def stream_delivery_kept(receipts, known):
    """A delivery order of the stream (its fixture's address) is among the receipts kept since
    the run began (those not in known)."""
    try:
        names = [f for f in os.listdir(receipts) if f.endswith(".txt") and f not in known]
    except OSError:
        return False
    for name in names:
        try:
            with open(os.path.join(receipts, name), encoding="utf-8") as f:
                if "[배달주소] 서울특별시 강남구 테스트로 12 3층 디자인실" in f.read():
                    return True
        except OSError:
            pass
    return False


def kept_names(receipts):
    try:
        return set(os.listdir(receipts))
    except OSError:
        return set()


def one_run(build, demo):
    """One demo run until two receipts, then SIGINT: its failures and its terminal lines."""
    env = dict(os.environ, BUILD_DIR=build, BRIVANTA_DEMO_DIR=demo,
               BRIVANTA_DEMO_INTERVAL="0.5 1", PYTHONUNBUFFERED="1")
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    # A pipe, never the terminal ctest may have been started from.
    proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "scripts", "demo.py")], env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    # Paper near its end: the printer says so and goes on printing.
    proc.stdin.write(b"n")
    proc.stdin.flush()
    lines = []
    lock = threading.Lock()

    def read():
        for raw in proc.stdout:
            with lock:
                lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()

    failures = []
    receipts = os.path.join(demo, "receipts")
    before = kept_names(receipts)
    deadline = time.monotonic() + RECEIPT_DEADLINE
    shown = []
    while time.monotonic() < deadline and proc.poll() is None:
        with lock:
            shown = [l for l in lines if l.startswith("vprinter receipt ")]
        if len(shown) >= 2 and stream_delivery_kept(receipts, before):
            break
        time.sleep(0.2)
    if len(shown) < 2:
        failures.append("fewer than two receipts within %d s" % RECEIPT_DEADLINE)
    if not stream_delivery_kept(receipts, before):
        failures.append("no delivery order of the stream printed within %d s" % RECEIPT_DEADLINE)

    proc.send_signal(signal.SIGINT)
    try:
        rc = proc.wait(END_DEADLINE)
    except subprocess.TimeoutExpired:
        rc = None
        failures.append("the demo did not end within %d s of SIGINT" % END_DEADLINE)
        proc.kill()
        proc.wait()
    reader.join(5)
    if rc not in (0, None):
        failures.append("the demo ended with status %s" % rc)
    left = processes_using(demo)
    if left:
        failures.append("processes left behind: %s" % "; ".join(left))
        for entry in left:
            try:
                os.kill(int(entry.split()[0]), signal.SIGKILL)
            except OSError:
                pass

    text = "\n".join(lines)
    if "offscreen" not in text:
        failures.append("the demo did not say that it runs offscreen")
    if "demo: ended" not in text:
        failures.append("the demo did not say that it ended")
    if "demo: printer keys (read from standard input): p paper end" not in text:
        failures.append("the demo did not name the printer keys")
    if "vprinter now paper near end" not in text:
        failures.append("the key n did not reach the printer")
    # The receipts shown before SIGINT (one cut short by the end may follow them).
    numbers = [l.split()[2] for l in shown]
    for n in numbers:
        base = os.path.join(receipts, n)
        try:
            with open(base + ".bin", "rb") as f:
                raw = f.read()
            with open(base + ".txt", encoding="utf-8") as f:
                kept = f.read()
        except OSError as e:
            failures.append("receipt %s not kept whole: %s" % (n, e))
            continue
        try:
            with open(base + ".png", "rb") as f:
                if f.read(8) != b"\x89PNG\r\n\x1a\n":
                    failures.append("receipt %s's picture is no PNG" % n)
        except OSError as e:
            failures.append("receipt %s has no picture: %s" % (n, e))
        if not raw.endswith(b"\x1bi"):
            failures.append("receipt %s does not end with its cut" % n)
        decoded = decoded_text(raw)
        for needle in ("[주문번호]", "[상호] 브리반타 치킨 역삼점"):
            if needle not in decoded or needle not in kept:
                failures.append("receipt %s lacks %s" % (n, needle))
        if "null" in decoded:
            failures.append("receipt %s shows \"null\"" % n)
        # The terminal shows the same text as the file.
        kept_lines = kept.splitlines()
        if len(kept_lines) < 2 or ("  " + kept_lines[1]) not in lines:
            failures.append("receipt %s's text is not in the terminal" % n)

    if failures:
        # The line naming the fixture's sign-in code stays out of the test's output.
        print("\n".join(l for l in lines[-80:] if "after a sign-out" not in l))
    else:
        print("demo printed %d receipts and ended cleanly" % len(shown))
    return failures


def main():
    build = os.path.abspath(sys.argv[1])
    demo = tempfile.mkdtemp(prefix="bo-demo-")
    failures = []
    # The second run keeps the first one's profile, journal and receipts, as a user's does.
    for run in (1, 2):
        failures += ["run %d: %s" % (run, f) for f in one_run(build, demo)]
    try:
        with open(os.path.join(demo, "notifier.log"), encoding="utf-8", errors="replace") as f:
            log = f.read()
    except OSError as e:
        log = ""
        failures.append("no notifier log: %s" % e)
    for noise in NOISE:
        if noise in log:
            failures.append("the notifier's log says \"%s\"" % noise)
    if failures:
        # Only the lines at fault: the log is the notifier's own and stays out of the output.
        print("\n".join(l for l in log.splitlines() if any(n in l for n in NOISE)))
        print("FAILED:\n  " + "\n  ".join(failures))
        return 1
    subprocess.run(["rm", "-rf", demo])
    return 0


if __name__ == "__main__":
    sys.exit(main())
