#!/usr/bin/env python3
"""The demo as the run command starts it, without a display or a terminal, twice in a row in the
same demo folder (the journal of the first run kept): each run prints within 60 s at least two
decoded receipts in the terminal and keeps them as .bin, .txt and .png, a printer key given on its
standard input reaches the printer, and after SIGINT it ends with status 0 and leaves no process
behind. In the second run the printer runs out of paper (key p) after the first receipt: the
orders that follow are held, nothing reaches the stopped printer, and after p again the held
orders print in order, each once. The receipts read as real ones (no "null"), and the notifier's log holds none of the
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
# Out of paper until two orders came (the test's order intervals are at most 1 s each).
HOLD_DEADLINE = 10
RELEASE_DEADLINE = 20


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


def order_number(receipts, number):
    """The order number on a kept receipt (its .txt), or None."""
    try:
        with open(os.path.join(receipts, number + ".txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("[주문번호] "):
                    return line.split()[1]
    except OSError:
        pass
    return None


class Terminal:
    """The demo's terminal lines as they come, read on a thread of their own."""

    def __init__(self, proc):
        self.proc = proc
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            with self.lock:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def copy(self):
        with self.lock:
            return list(self.lines)

    def wait(self, start, found, seconds):
        """The index of the first line from start on for which found is true, or None."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.proc.poll() is None:
            lines = self.copy()
            for i in range(start, len(lines)):
                if found(lines[i]):
                    return i
            time.sleep(0.1)
        return None

    def key(self, key):
        self.proc.stdin.write(key)
        self.proc.stdin.flush()


def receipt_numbers(lines):
    return [l.split()[2] for l in lines if l.startswith("vprinter receipt ")]


def paper_out(line, prefix):
    """A printer line beginning with prefix that names paper end among the printer's states."""
    if not line.startswith(prefix):
        return False
    return "paper end" in line[len(prefix):].split(" (keys:")[0].split(", ")


def paper_back(line):
    return line.startswith("vprinter now ") and not paper_out(line, "vprinter now ")


def new_order(line):
    return line.startswith("service: new ") and " order no " in line


def hold_and_release(term, receipts):
    """Paper end after the first receipt: the next orders are held, then printed once each, in
    order, once the paper is back. Its failures."""
    first = term.wait(0, lambda l: l.startswith("vprinter receipt "), RECEIPT_DEADLINE)
    if first is None:
        return ["no receipt within %d s" % RECEIPT_DEADLINE]
    term.key(b"p")
    out = term.wait(first, lambda l: paper_out(l, "vprinter now "), 10)
    if out is None:
        return ["the key p did not reach the printer"]
    # The notifier asks before its next receipt and hears of the paper end.
    asked = term.wait(out, lambda l: paper_out(l, "vprinter status asked: "), 10)
    if asked is None:
        return ["the notifier did not ask the printer's status after the paper ran out"]
    # Two orders come while the paper is out; should they not, the check of the held
    # orders below says so.
    came = term.wait(out, new_order, HOLD_DEADLINE)
    if came is not None:
        term.wait(came + 1, new_order, HOLD_DEADLINE)
    term.key(b"p")
    back = term.wait(out, paper_back, 10)
    if back is None:
        return ["the second key p did not reach the printer"]
    lines = term.copy()
    failures = []
    if receipt_numbers(lines[out:back]):
        failures.append("receipts printed while the printer was out of paper: %s"
                        % receipt_numbers(lines[out:back]))
    held = [l.split(" no ")[1].split()[0] for l in lines[out:back] if new_order(l)]
    if len(held) < 2:
        failures.append("only %d orders came while the paper was out" % len(held))
    # Every held order prints once the paper is back, before any later one.
    printed = []
    deadline = time.monotonic() + RELEASE_DEADLINE
    while time.monotonic() < deadline:
        printed = [order_number(receipts, n) for n in receipt_numbers(term.copy()[back:])]
        if len(printed) >= len(held):
            break
        time.sleep(0.2)
    if printed[:len(held)] != held:
        failures.append("held orders %s printed as %s after the paper came back"
                        % (held, printed))
    elif not failures:
        print("orders %s held while the paper was out, then printed in order"
              % ", ".join(held))
    return failures


def one_run(build, demo, hold):
    """One demo run until two receipts, then SIGINT: its failures and its terminal lines. With
    hold, the paper runs out after the first receipt and comes back."""
    env = dict(os.environ, BUILD_DIR=build, BRIVANTA_DEMO_DIR=demo,
               BRIVANTA_DEMO_INTERVAL="0.5 1", PYTHONUNBUFFERED="1")
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    # A pipe, never the terminal ctest may have been started from.
    proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "scripts", "demo.py")], env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    # Paper near its end: the printer says so and goes on printing.
    term = Terminal(proc)
    term.key(b"n")

    failures = []
    receipts = os.path.join(demo, "receipts")
    before = kept_names(receipts)
    if hold:
        failures += hold_and_release(term, receipts)
    # The receipts' own time starts once the paper is back.
    deadline = time.monotonic() + RECEIPT_DEADLINE
    shown = []
    while time.monotonic() < deadline and proc.poll() is None:
        shown = [l for l in term.copy() if l.startswith("vprinter receipt ")]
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
    term.reader.join(5)
    lines = term.copy()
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
    if "vprinter NOT PRINTED" in text:
        failures.append("a receipt was sent to the stopped printer")
    # No order printed twice in this run (the service's numbers start anew in every run).
    orders = [order_number(receipts, l.split()[2]) for l in shown]
    twice = sorted({o for o in orders if o is not None and orders.count(o) > 1})
    if twice:
        failures.append("orders printed twice: %s" % twice)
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
        failures += ["run %d: %s" % (run, f) for f in one_run(build, demo, hold=run == 2)]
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
