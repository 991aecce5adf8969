#!/usr/bin/env python3
"""The demo's printer keys in a terminal (a pseudo-terminal here): the terminal is in cbreak
mode while the demo reads keys, only printer keys are passed on, and the terminal's modes come
back when the demo ends with an error and when Ctrl+Z suspends it (and cbreak again when the
shell's fg continues it).

Usage: test_demo_keys.py (run by ctest)."""
import os
import pty
import select
import signal
import sys
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEADLINE = 10

# Run on the terminal: reads keys until it has two, saying what it got.
READER = """
import sys
sys.path.insert(0, %r)
import demo
keys = demo.Keys()
print("ready", flush=True)
got = b""
while len(got) < 2:
    got += keys.wait(0.2)
print("got", got.decode(), flush=True)
keys.restore()
print("done", flush=True)
""" % os.path.join(ROOT, "scripts")

# A shell's job control on the terminal: the key reader runs as the foreground job; when it
# stops, the shell takes the terminal back and says so, and "fg" continues the job.
SHELL = """
import os, signal, sys, time
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    while os.tcgetpgrp(0) != os.getpgrp():
        time.sleep(0.01)
    os.execv(sys.executable, [sys.executable, "-c", %r])
os.setpgid(pid, pid)
os.tcsetpgrp(0, pid)
while True:
    _, status = os.waitpid(pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        break
    os.tcsetpgrp(0, os.getpgrp())
    print("stopped", flush=True)
    sys.stdin.readline()
    os.tcsetpgrp(0, pid)
    os.killpg(pid, signal.SIGCONT)
""" % READER


def spawn(argv, env=None):
    """The program on a new terminal: its pid, the master side, and the terminal's local modes
    as they were before the program could change them (it starts only once they are read)."""
    go_read, go_write = os.pipe()
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.close(go_write)
            os.read(go_read, 1)
            os.close(go_read)
            os.execve(argv[0], argv, env or dict(os.environ))
        finally:
            os._exit(127)
    os.close(go_read)
    modes = termios.tcgetattr(fd)[3]
    os.close(go_write)
    return pid, fd, modes


class Terminal:
    def __init__(self, argv, env=None):
        self.pid, self.fd, self.first_lflag = spawn(argv, env)
        self.out = b""

    def wait_for(self, text):
        end = time.monotonic() + DEADLINE
        while text.encode() not in self.out and time.monotonic() < end:
            if select.select([self.fd], [], [], 0.1)[0]:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                self.out += chunk
        return text.encode() in self.out

    def finish(self):
        """Waits for the program to end; one left waiting is killed (False)."""
        end = time.monotonic() + DEADLINE
        ended = False
        while not ended and time.monotonic() < end:
            ended = os.waitpid(self.pid, os.WNOHANG)[0] != 0
            if not ended:
                time.sleep(0.05)
        if not ended:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        return ended

    def close(self):
        # Hangs up whatever the program left on the terminal.
        os.close(self.fd)

    def lflag(self):
        return termios.tcgetattr(self.fd)[3]

    def cbreak(self):
        return not self.lflag() & (termios.ICANON | termios.ECHO)


def main():
    failures = []
    # A terminal left waiting must fail the test, not hang it.
    signal.signal(signal.SIGALRM, lambda *a: sys.exit("FAILED: no end within 60 s"))
    signal.alarm(60)

    # Keys while reading; the modes as they were after.
    t = Terminal([sys.executable, "-c", SHELL])
    before = t.first_lflag
    if not t.wait_for("ready"):
        failures.append("the key reader did not start: %r" % t.out)
    elif not t.cbreak():
        failures.append("no cbreak mode while keys are read")
    # Ctrl+Z: the shell gets its modes back; fg: cbreak again.
    os.write(t.fd, b"\x1a")
    if not t.wait_for("stopped"):
        failures.append("Ctrl+Z did not stop the demo: %r" % t.out)
    elif t.lflag() != before:
        failures.append("the terminal's modes were not put back when the demo was suspended")
    os.write(t.fd, b"fg\n")
    end = time.monotonic() + DEADLINE
    while not t.cbreak() and time.monotonic() < end:
        time.sleep(0.05)
    if not t.cbreak():
        failures.append("no cbreak mode after the demo went on")
    os.write(t.fd, b"x\nqpzc")
    if not t.wait_for("got pc"):
        failures.append("printer keys not read one by one: %r" % t.out)
    if not t.wait_for("done") or t.lflag() != before:
        failures.append("the terminal's modes were not put back at the end")
    if not t.finish():
        failures.append("the key reader did not end")
    t.close()

    # The demo ending on an error (nothing built in this folder) puts the modes back too.
    env = dict(os.environ, BUILD_DIR=os.path.join(os.environ.get("TMPDIR", "/tmp"), "none"),
               BRIVANTA_DEMO_DIR=os.path.join(os.environ.get("TMPDIR", "/tmp"), "demo"))
    t = Terminal([sys.executable, os.path.join(ROOT, "scripts", "demo.py")], env)
    before = t.first_lflag
    t.wait_for("not built")
    if b"not built" not in t.out:
        failures.append("the demo did not say what is missing: %r" % t.out)
    if not t.finish():
        failures.append("the demo did not end after its error")
    if t.lflag() != before:
        failures.append("the terminal's modes were not put back after an error")
    t.close()

    if failures:
        print("FAILED:\n  " + "\n  ".join(failures))
        return 1
    print("the demo's printer keys behave in a terminal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
