#!/usr/bin/env python3
"""The demo of the whole product on this machine (scripts/run.sh starts it).

Starts the development ordering service with its order stream, a virtual receipt printer on a
pseudo-terminal and the notifier in a demo profile of its own under the build folder, so the
user's real settings and a real running copy are never touched. Receipts scroll in the
terminal and are kept under <demo folder>/receipts (text and picture). Ctrl+C ends all three.

Keys typed in the terminal change what the printer reports when asked for its status:
p paper end on/off, c cover open/closed, n paper near end on/off, o offline on/off. The
terminal is put in cbreak mode for them while the demo runs in its foreground and restored
on every way out; keys also come through a pipe on standard input, and anything else there
(no terminal, /dev/null, a file) is left alone.

Environment: BUILD_DIR (default build), BRIVANTA_DEMO_DIR (default <build>/demo),
BRIVANTA_DEMO_INTERVAL ("min max" seconds between orders, default "15 20").
"""
import fcntl
import json
import os
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import termios
import threading
import time
import tty

# The demo's own shop: every line of its receipts filled as a real shop's are, and no fixture
# orders of the tests waiting for it.
SHOP = "shop-demo"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Time allowed for each program to end after SIGTERM before it is killed.
STOP_SECONDS = 10
START_SECONDS = 30

out_lock = threading.Lock()

PRINTER_KEYS = "p paper end on/off, c cover open/closed, n paper near end on/off, o offline on/off"


class Flag:
    """Set by the signal handler. A plain attribute, not threading.Event: the handler runs
    between two steps of the main thread, which may hold the event's lock just then."""

    def __init__(self):
        self.on = False

    def set(self):
        self.on = True

    def is_set(self):
        return self.on

    def wait(self, seconds):
        end = time.monotonic() + seconds
        while not self.on and time.monotonic() < end:
            time.sleep(0.05)
        return self.on


# SIGINT, SIGTERM and SIGHUP end the demo.
stopping = Flag()


class Keys:
    """The printer's keys from standard input, one by one. A terminal is put in cbreak mode
    (no line editing, no echo; Ctrl+C still ends the demo) only while the demo is its
    foreground job, and its modes are put back when the demo ends or is suspended."""

    def __init__(self):
        self.fd = None
        self.saved = None
        self.cbreak = False
        try:
            fd = sys.stdin.fileno()
            mode = os.fstat(fd).st_mode
        except (OSError, ValueError):
            return
        if os.isatty(fd):
            try:
                self.saved = termios.tcgetattr(fd)
            except termios.error:
                return
            self.fd = fd
            signal.signal(signal.SIGTSTP, self._suspend)
            self._cbreak()
        elif stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode):
            self.fd = fd

    def describe(self):
        if self.saved is not None:
            return "demo: printer keys (type them here): " + PRINTER_KEYS
        if self.fd is not None:
            return "demo: printer keys (read from standard input): " + PRINTER_KEYS
        return ("demo: printer keys " + PRINTER_KEYS
                + " (not read: standard input is no terminal)")

    def _foreground(self):
        try:
            return os.tcgetpgrp(self.fd) == os.getpgrp()
        except OSError:
            return False

    def _cbreak(self):
        # A job in the background that changed the terminal would be stopped for it.
        if self._foreground():
            try:
                tty.setcbreak(self.fd, termios.TCSANOW)
                self.cbreak = True
            except termios.error:
                pass

    def restore(self):
        if not self.cbreak:
            return
        # Put back even from the background, where the terminal would stop the demo for it.
        previous = signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        try:
            termios.tcsetattr(self.fd, termios.TCSANOW, self.saved)
            self.cbreak = False
        except termios.error:
            pass
        finally:
            signal.signal(signal.SIGTTOU, previous)

    def _suspend(self, signum, frame):
        """Ctrl+Z: the shell gets its terminal back as it was, and cbreak again on fg."""
        self.restore()
        signal.signal(signal.SIGTSTP, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGTSTP)
        # Continued here.
        signal.signal(signal.SIGTSTP, self._suspend)
        self._cbreak()

    def wait(self, seconds):
        """Printer keys typed within seconds; returns at once when one comes, or stopping."""
        end = time.monotonic() + seconds
        while not stopping.is_set() and time.monotonic() < end:
            if self.fd is None:
                time.sleep(0.05)
                continue
            if not select.select([self.fd], [], [], 0.05)[0]:
                continue
            try:
                data = os.read(self.fd, 64)
            except OSError:
                data = b""
            if not data:
                # The end of the pipe: nothing more to read.
                self.fd = None
                continue
            keys = bytes(b for b in data if chr(b) in "pcnoPCNO")
            if keys:
                return keys
        return b""


def say(text):
    with out_lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


class DemoError(Exception):
    pass


class Stopped(Exception):
    pass


class Child:
    """One program of the demo, in a process group of its own so that ending it ends
    everything it started, and so that Ctrl+C reaches only this script, which ends the
    programs in order."""

    def __init__(self, name, argv, env, stdout=subprocess.PIPE, stdin=None):
        self.name = name
        self.proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=stdout,
                                     stderr=subprocess.STDOUT if stdout == subprocess.PIPE
                                     else stdout,
                                     start_new_session=True)
        self.lines = []
        self.cond = threading.Condition()
        self.echo = None
        if stdout == subprocess.PIPE:
            threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.cond:
                self.lines.append(line)
                self.cond.notify_all()
            if self.echo:
                self.echo(line)
        with self.cond:
            self.cond.notify_all()

    def wait_line(self, prefix, seconds):
        """The first output line beginning with prefix."""
        deadline = time.monotonic() + seconds
        with self.cond:
            while True:
                if stopping.is_set():
                    raise Stopped()
                for line in self.lines:
                    if line.startswith(prefix):
                        return line
                if self.proc.poll() is not None:
                    raise DemoError("%s ended early: %s" % (self.name, " | ".join(self.lines[-5:])))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise DemoError("%s did not say '%s' within %d s" % (self.name, prefix, seconds))
                self.cond.wait(min(left, 0.5))

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        """SIGTERM to the whole group, a wait, then SIGKILL for whatever is left."""
        pgid = self.proc.pid
        try:
            os.killpg(pgid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.proc.wait(STOP_SECONDS)
        except subprocess.TimeoutExpired:
            say("demo: %s did not end within %d s: killing it" % (self.name, STOP_SECONDS))
        # Anything the program started and left in its group goes too.
        try:
            os.killpg(pgid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        if self.proc.stdin:
            self.proc.stdin.close()


def profile_processes(runtime):
    """Our processes running with this runtime folder."""
    needle = ("\0XDG_RUNTIME_DIR=" + runtime + "\0").encode()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if needle in b"\0" + f.read() + b"\0":
                    found.append(int(pid))
        except OSError:
            continue
    return found


def stop_pids(pids):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except OSError:
                pass
        end = time.monotonic() + STOP_SECONDS
        while pids and time.monotonic() < end:
            pids = [p for p in pids if os.path.exists("/proc/%d" % p) and not zombie(p)]
            time.sleep(0.1)
        if not pids:
            return
        say("demo: %s did not end within %d s: killing" % (pids, STOP_SECONDS))


def zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def admin(port, line):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(line.encode() + b"\n")
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
    return answer.decode("utf-8", "replace").strip()


def private_dir(path):
    os.makedirs(path, exist_ok=True)
    os.chmod(path, 0o700)


def fixture_account():
    with open(os.path.join(ROOT, "tools/devservice/fixtures/shops.json"), encoding="utf-8") as f:
        for shop in json.load(f)["shops"]:
            if shop["id"] == SHOP:
                return shop
    raise DemoError("fixture shop %s is missing" % SHOP)


def write_settings(profile, shop, printer):
    """setting.ini of the demo profile: the fixture shop signing in by itself through the
    sign-in window, the virtual printer as serial printer. The program seals the codes at
    its start."""
    data = os.path.join(profile, "config", "Velbrook", "BrivantaOrder")
    os.makedirs(data, exist_ok=True)
    ini = "\n".join([
        "[SET]",
        "AutoLogin=1",
        "LoginPhone=" + shop["phone"],
        "LoginSmsPw=" + shop["smsCode"],
        "ShopId=" + shop["id"],
        "AuthCode=" + shop["authCode"],
        "isAdmin=1",
        "IconTop=1",
        "PrinterName=" + printer,
        "PrintCnt=0",
        "PrintType=0",
        "PrintTime=0",
        "PrintOrigin=0",
        "Sound_Repeat=0",
        "SoundFile_D=1",
        "SoundFile_T=2",
        "SoundFile_S=3",
        "[ComPort]",
        "Port=" + printer,
        "BaudRate=9600",
        "StopBits=1",
        "DataBits=8",
        "Parity=None",
        "FlowControl=None",
        "",
    ])
    path = os.path.join(data, "setting.ini")
    fd = os.open(path + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(ini)
    os.replace(path + ".new", path)
    return data


def copy_sounds(build, data):
    folder = os.path.join(build, "src", "app")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".wav"):
            shutil.copyfile(os.path.join(folder, name), os.path.join(data, name))


def interval():
    words = os.environ.get("BRIVANTA_DEMO_INTERVAL", "15 20").split()
    try:
        lo, hi = float(words[0]), float(words[-1])
    except (ValueError, IndexError):
        raise DemoError("BRIVANTA_DEMO_INTERVAL must be 'min max' in seconds")
    if not 0.1 <= lo <= hi:
        raise DemoError("BRIVANTA_DEMO_INTERVAL must be 'min max' with 0.1 <= min <= max")
    return words[0], words[-1]


def binary(build, path):
    p = os.path.join(build, path)
    if not os.access(p, os.X_OK):
        raise DemoError("not built: %s (run scripts/build.sh)" % p)
    return p


def show_stream(line):
    prefix = "devservice stream "
    if line.startswith(prefix):
        say("service: " + line[len(prefix):])


def has_display():
    return any(os.environ.get(v) for v in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"))


def run(keys):
    build = os.path.abspath(os.environ.get("BUILD_DIR") or os.path.join(ROOT, "build"))
    demo = os.path.abspath(os.environ.get("BRIVANTA_DEMO_DIR") or os.path.join(build, "demo"))
    lo, hi = interval()
    shop = fixture_account()
    devservice = binary(build, "tools/devservice/devservice")
    vprinter = binary(build, "tools/vprinter/vprinter")
    notifier = binary(build, "src/app/BrivantaOrder")

    private_dir(demo)
    # One demo per folder: a second would take over the first one's profile and printer.
    lock = open(os.path.join(demo, "demo.lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        raise DemoError("another demo runs from %s; end it first" % demo)
    profile = os.path.join(demo, "profile")
    for d in ("config", "data", "runtime", "tmp"):
        private_dir(os.path.join(profile, d))
    receipts = os.path.join(demo, "receipts")
    base_env = dict(os.environ, TMPDIR=os.path.join(profile, "tmp"))
    for name in [k for k in base_env if k.startswith("BRIVANTA_")]:
        del base_env[name]

    children = []
    try:
        service = Child("devservice", [devservice, "--stdin", "--dir",
                                       os.path.join(demo, "service")], base_env,
                        stdin=subprocess.PIPE)
        children.append(service)
        service.wait_line("devservice ready", START_SECONDS)
        env_lines = [l.split(" ", 2)[2] for l in service.lines if l.startswith("devservice env ")]
        port = int(service.wait_line("devservice admin ", 1).rsplit(":", 1)[1])
        service.echo = show_stream

        printer = Child("vprinter", [vprinter, "--stdin", "--dir", receipts], base_env,
                        stdin=subprocess.PIPE)
        children.append(printer)
        device = printer.wait_line("vprinter device ", START_SECONDS).split(" ", 2)[2]
        printer.wait_line("vprinter ready", START_SECONDS)
        printer.echo = say

        data = write_settings(profile, shop, device)
        copy_sounds(build, data)

        env = dict(base_env,
                   XDG_CONFIG_HOME=os.path.join(profile, "config"),
                   XDG_DATA_HOME=os.path.join(profile, "data"),
                   XDG_RUNTIME_DIR=os.path.join(profile, "runtime"))
        for line in env_lines:
            key, _, value = line.partition("=")
            env[key] = value
        if not has_display():
            say("demo: no display session found: the notifier runs on the offscreen platform "
                "(no windows are shown); the receipts still scroll here")
            env["QT_QPA_PLATFORM"] = "offscreen"
        log_path = os.path.join(demo, "notifier.log")
        with open(log_path, "ab") as log:
            app = Child("notifier", [notifier], env, stdout=log, stdin=subprocess.DEVNULL)
        children.append(app)
        say("demo: service on %s, printer on %s, notifier profile %s (its output: %s)"
            % (env.get("BRIVANTA_WEB_HOST", "?"), device, profile, log_path))
        say("demo: pids service %d printer %d notifier %d"
            % (service.proc.pid, printer.proc.pid, app.proc.pid))
        say("demo: the notifier signs in by itself; after a sign-out use phone %s and code %s"
            % (shop["phone"], shop["smsCode"]))
        say(keys.describe())

        deadline = time.monotonic() + START_SECONDS
        while not stopping.is_set():
            if not app.running():
                raise DemoError("the notifier ended; see " + log_path)
            if admin(port, "sockets " + SHOP).split()[1:2] != ["0"]:
                break
            if time.monotonic() > deadline:
                raise DemoError("the notifier did not sign in within %d s; see %s"
                                % (START_SECONDS, log_path))
            stopping.wait(0.3)
        if stopping.is_set():
            return 0
        answer = admin(port, "stream on %s %s %s" % (SHOP, lo, hi))
        if not answer.startswith("ok"):
            raise DemoError("stream: " + answer)
        say("demo: signed in as %s; a new order every %s to %s s; receipts in %s; "
            "Ctrl+C ends the demo" % (SHOP, lo, hi, receipts))

        while True:
            typed = keys.wait(0.5)
            if stopping.is_set():
                break
            if typed and printer.running():
                try:
                    printer.proc.stdin.write(typed)
                    printer.proc.stdin.flush()
                except OSError:
                    pass
            if not app.running() and app.proc.returncode == 0:
                say("demo: the notifier was closed; ending the demo")
                return 0
            for c in children:
                if not c.running():
                    raise DemoError("%s ended by itself (exit status %s)"
                                    % (c.name, c.proc.returncode))
        return 0
    finally:
        # The notifier first, so it closes its socket and its port while both still answer.
        for c in reversed(children):
            c.stop()
        # A copy the notifier started of itself (a wake-up hand-over) lives outside its group;
        # it is known by the demo profile in its environment.
        stop_pids(profile_processes(os.path.join(profile, "runtime")))
        if children:
            say("demo: ended; the service, the printer and the notifier are stopped")


def main():
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, lambda signum, frame: stopping.set())
    keys = Keys()
    try:
        return run(keys)
    except Stopped:
        return 0
    except (DemoError, OSError) as e:
        say("demo: " + str(e))
        return 1
    finally:
        keys.restore()


if __name__ == "__main__":
    sys.exit(main())
