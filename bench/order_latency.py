#!/usr/bin/env python3
"""Order latency and idle cost of the signed-in notifier, against the development service.

    python3 bench/order_latency.py [--build build] [--events 200] [--idle 60]
                                   [--peer devservice|aiohttp|both]
                                   [--printer silent|status|both]

1. Idle: the notifier signs in by itself (AutoLogin), shows the waiting-orders widget (on the
   offscreen platform; the bench waits for the count the widget asks for as it shows) and then
   does nothing for --idle seconds;
   CPU time (utime + stime of /proc/<pid>/stat) and resident memory (VmRSS, VmHWM of
   /proc/<pid>/status) over that time.
2. Latency: --events order events, one at a time (each after the previous one is printed and
   its 100 ms pause after the copy is over), PrintCnt 0, a serial printer on a pseudo-terminal.
   Measured from the moment the service answers the admin command `push` (the frame is written
   by then) to the last receipt byte read on the printer's master side; also from just before
   the command is sent. Every receipt is checked byte for byte against brivanta-receipt.
3. Floor, in the same run, alternating with the events: the same three HTTPS exchanges (the two
   counters and the order query, the program's own request bodies) on one kept-alive TLS
   connection to the same service (which keeps connections alive, as real servers do), plus writing
   the same receipt bytes into a second pseudo-terminal and reading them back. Python's client
   adds a little of its own. For reference also the same with a new TLS connection for each
   exchange.

--peer aiohttp (or both, the default, one after the other) puts an HTTPS peer that the project
does not write in front: bench/aiohttp_peer.py (python3-aiohttp) with the service's certificate.
It answers the GraphQL requests of the measured events from answers captured from the service
before the run, and passes the order socket (and anything it has no answer for) on to the
service, since the notifier reaches both at one host. The floor then runs against that peer too;
the notifier's figure includes the peer's socket relay, which the floor does not.

--printer status puts a printer that answers the real-time status requests (DLE EOT n) on the
pseudo-terminal: a process of its own reads the line, answers every request "ready" at once
(its answer time, from reading the request to having written the answer, is reported) and
passes the other bytes on with the time it read them, so the last byte's time is the time it
reached the printer. The default, silent, is a printer that never answers, as on a one-way
cable; both runs the two one after the other, for the figures with and without status answers.

Run by hand, not in CI; it needs the build's BrivantaOrder, devservice and brivanta-receipt.
"""
import argparse
import http.client
import json
import math
import os
import select
import shutil
import signal
import socket
import ssl
import statistics
import struct
import subprocess
import tempfile
import time
import tty

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
SHOP = "shop-1001"
FIXTURE_TOKEN = "5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5"
PREFIX = "lat-"
PEER_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3"


def fake_code():
    # The fixture shop's access code (a fake one); read from the fixtures, never printed.
    with open(os.path.join(ROOT, "tools/devservice/fixtures/shops.json"), encoding="utf-8") as f:
        return next(s["authCode"] for s in json.load(f)["shops"] if s["id"] == SHOP)


def fake_sms_code():
    # The owner's SMS code of the fixture shop, for the sign-in window's automatic sign-in.
    with open(os.path.join(ROOT, "tools/devservice/fixtures/shops.json"), encoding="utf-8") as f:
        return next(s["smsCode"] for s in json.load(f)["shops"] if s["id"] == SHOP)


def end_by_stdin(proc):
    """Both helpers end at the end of their input; one that hangs is killed."""
    proc.stdin.close()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()


class Service:
    def __init__(self, build, folder):
        self.proc = subprocess.Popen(
            [os.path.join(build, "tools/devservice/devservice"), "--stdin", "--dir", folder],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.info = {}
        # The "env" lines: the variables that point a program at this service.
        self.env = {}
        for line in self.proc.stdout:
            w = line.split()
            if w[1:2] == ["ready"]:
                break
            if w[1:2] == ["error"]:
                raise SystemExit("devservice: " + line)
            if w[1:2] == ["env"] and len(w) >= 3:
                name, value = w[2].split("=", 1)
                self.env[name] = value
            elif len(w) >= 3:
                self.info[w[1]] = " ".join(w[2:])
        host, port = self.info["admin"].split(":")
        self.admin = socket.create_connection((host, int(port)))
        self.admin.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.pending = b""

    def send(self, line):
        self.admin.sendall(line.encode() + b"\n")

    def answer_ready(self):
        """Reads what is there; the answer line once complete, else None."""
        chunk = self.admin.recv(1 << 20)
        if not chunk:
            raise SystemExit("devservice closed the admin connection")
        self.pending += chunk
        if b"\n" not in self.pending:
            return None
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def command(self, line):
        self.send(line)
        while True:
            select.select([self.admin], [], [])
            answer = self.answer_ready()
            if answer is not None:
                if not answer.startswith("ok"):
                    raise SystemExit("devservice: %s: %s" % (line.split()[0], answer))
                return answer[3:]

    def stop(self):
        end_by_stdin(self.proc)


def drain(fd):
    """Everything a non-blocking fd holds now, up to its end."""
    out = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except BlockingIOError:
            return out
        if not chunk:
            return out
        out += chunk


class Pty:
    """A printer that never answers."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.path = os.ttyname(self.slave)

    def fileno(self):
        return self.master

    def read_available(self):
        return drain(self.master)

    def read_time(self, now):
        """When the bytes just read reached the printer."""
        return now

    def close(self):
        os.close(self.master)
        os.close(self.slave)


STATUS_READY = 0x12
# One message from the answering process: kind, a time in seconds, a count or length.
MESSAGE = struct.Struct("<cdI")


def answer_status(master, out):
    """The answering process: requests answered at once, other bytes passed on to out as
    (b"D", the time they were read, length) + bytes, each answer as (b"S", seconds spent
    between reading the requests and writing the answers, number of answers)."""
    held = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            return
        if not chunk:
            return
        read_at = time.monotonic()
        data, held = held + chunk, b""
        printed, answers = bytearray(), 0
        i = 0
        while i < len(data):
            j = data.find(b"\x10", i)
            if j < 0:
                printed += data[i:]
                break
            printed += data[i:j]
            if j + 1 >= len(data) or (data[j + 1] == 4 and j + 2 >= len(data)):
                held = data[j:]
                break
            if data[j + 1] == 4 and 1 <= data[j + 2] <= 4:
                answers += 1
                i = j + 3
            else:
                printed.append(0x10)
                i = j + 1
        if answers:
            os.write(master, bytes([STATUS_READY]) * answers)
            os.write(out, MESSAGE.pack(b"S", time.monotonic() - read_at, answers))
        if printed:
            os.write(out, MESSAGE.pack(b"D", read_at, len(printed)) + bytes(printed))


class StatusPty(Pty):
    """A printer that answers the status requests "ready" within microseconds (see
    answer_status), whatever the bench is doing."""

    def __init__(self):
        super().__init__()
        # The answering process waits on the line.
        os.set_blocking(self.master, True)
        r, w = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            code = 0
            try:
                # Only the line and the pipe: a copy of the service's input or the admin
                # socket held here would keep them open after the bench closes them.
                for fd in [int(f) for f in os.listdir("/proc/self/fd")]:
                    if fd > 2 and fd not in (self.master, w):
                        try:
                            os.close(fd)
                        except OSError:
                            pass
                answer_status(self.master, w)
            except BaseException:
                code = 1
            os._exit(code)
        os.close(w)
        self.pipe = r
        os.set_blocking(self.pipe, False)
        self.buffer = b""
        self.last_read = None
        self.answer_times = []

    def fileno(self):
        return self.pipe

    def read_available(self):
        self.buffer += drain(self.pipe)
        out = b""
        while len(self.buffer) >= MESSAGE.size:
            kind, value, count = MESSAGE.unpack_from(self.buffer)
            size = MESSAGE.size + (count if kind == b"D" else 0)
            if len(self.buffer) < size:
                break
            if kind == b"D":
                out += self.buffer[MESSAGE.size:size]
                self.last_read = value
            else:
                self.answer_times += [value] * count
            self.buffer = self.buffer[size:]
        return out

    def read_time(self, now):
        return self.last_read

    def close(self):
        os.close(self.master)
        os.close(self.slave)
        os.close(self.pipe)
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)


def receipt_template(build, folder):
    with open(os.path.join(ROOT, "tools/devservice/fixtures/orders.json"), encoding="utf-8") as f:
        node = next(o["node"] for o in json.load(f)["orders"] if o["node"]["token"] == FIXTURE_TOKEN)
    with open(os.path.join(ROOT, "tools/devservice/fixtures/shops.json"), encoding="utf-8") as f:
        shop = dict(next(s["shop"] for s in json.load(f)["shops"] if s["id"] == SHOP))
    shop["useOrigin"] = False
    order_file, shop_file = os.path.join(folder, "order.json"), os.path.join(folder, "shop.json")
    with open(order_file, "w", encoding="utf-8") as f:
        json.dump(node, f, ensure_ascii=False)
    with open(shop_file, "w", encoding="utf-8") as f:
        json.dump(shop, f, ensure_ascii=False)
    receipt = subprocess.run([os.path.join(build, "tools/receipt/brivanta-receipt"), order_file,
                              shop_file], check=True, capture_output=True).stdout
    assert receipt.count(b"0007") == 1
    return receipt


class Peer:
    """bench/aiohttp_peer.py in front of the service."""

    def __init__(self, service):
        folder = os.path.dirname(service.info["ca"])
        self.proc = subprocess.Popen(
            # Debian's python3-aiohttp belongs to the system's interpreter.
            [PEER_PYTHON, os.path.join(ROOT, "bench/aiohttp_peer.py"),
             "--cert", os.path.join(folder, "server.pem"),
             "--key", os.path.join(folder, "server.key"), "--ca", service.info["ca"],
             "--upstream", service.info["order"]],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        if line[:1] != ["ready"]:
            raise SystemExit("aiohttp peer did not start (is python3-aiohttp installed?)")
        self.host = line[1]

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().split()

    def stop(self):
        end_by_stdin(self.proc)


def make_profile(root, printer):
    """The folders of a signed-in shop under root, printing on the serial port printer; the
    notifier's data folder."""
    for d in ("config", "data", "runtime", "tmp"):
        os.makedirs(os.path.join(root, d))
    os.chmod(os.path.join(root, "runtime"), 0o700)
    data = os.path.join(root, "config/Velbrook/BrivantaOrder")
    os.makedirs(data)
    with open(os.path.join(data, "setting.ini"), "w") as f:
        f.write("[SET]\nAutoLogin=1\nLoginPhone=010-1234-5678\nLoginSmsPw=%s\nShopId=%s\n"
                "AuthCode=%s\nPrinterName=%s\nPrintCnt=0\n"
                "PrintType=0\nPrintTime=0\n[ComPort]\nPort=%s\nBaudRate=115200\nStopBits=1\n"
                "DataBits=8\nParity=None\nFlowControl=None\n"
                % (fake_sms_code(), SHOP, fake_code(), printer, printer))
    return data


def start_notifier(build, service, printer, root, order_host=None):
    make_profile(root, printer)
    env = dict(os.environ)
    for name in ("BRIVANTA_DEBUG", "BRIVANTA_TIME_SCALE"):
        env.pop(name, None)
    env.update(XDG_CONFIG_HOME=root + "/config", XDG_DATA_HOME=root + "/data",
               XDG_RUNTIME_DIR=root + "/runtime", TMPDIR=root + "/tmp",
               QT_QPA_PLATFORM="offscreen",
               BRIVANTA_WEB_HOST=service.info["web"],
               BRIVANTA_ORDER_HOST=order_host or service.info["order"],
               BRIVANTA_UPDATE_HOST=service.info["update"],
               BRIVANTA_REPORT_HOST=service.info["report"], BRIVANTA_EXTRA_CA=service.info["ca"])
    proc = subprocess.Popen([os.path.join(build, "src/app/BrivantaOrder")], env=env,
                            stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while service.command("sockets " + SHOP).split()[0] != "1":
        if proc.poll() is not None or time.monotonic() > deadline:
            raise SystemExit("the notifier did not sign in")
        time.sleep(0.05)
    return proc


def proc_sample(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    mem = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                mem[key] = int(value.split()[0])
    return ticks / os.sysconf("SC_CLK_TCK"), mem


def event(token):
    return json.dumps({"token": token, "status": "ORDER", "type": "", "order_type": "DELIVERY"},
                      separators=(",", ":"))


def one_event(service, printer, n, expected):
    """Pushes the event of order n; (ms from the answer, ms from the send) to the last byte."""
    got = b""
    answered = last = None
    sent = time.monotonic()
    service.send("push %s %s" % (SHOP, event(PREFIX + str(n))))
    deadline = sent + 30
    while answered is None or len(got) < len(expected):
        ready, _, _ = select.select([service.admin, printer], [], [], 1.0)
        now = time.monotonic()
        if now > deadline:
            raise SystemExit("order %d: no receipt within 30 s (%d bytes)" % (n, len(got)))
        if service.admin in ready:
            answer = service.answer_ready()
            if answer is not None:
                if answer != "ok 1":
                    raise SystemExit("push: " + answer)
                answered = now
        if printer in ready:
            # The notifier's status requests (DLE EOT n) are answered by a printer, not printed.
            got += printer.read_available()
            for request in (1, 2, 4):
                got = got.replace(bytes((0x10, 0x04, request)), b"")
            if len(got) >= len(expected):
                last = printer.read_time(now)
    if got != expected:
        raise SystemExit("order %d: the receipt differs from brivanta-receipt's" % n)
    return (last - answered) * 1000, (last - sent) * 1000


def one_floor(conn, path, bodies, pty, receipt, fresh=None):
    """The floor; with fresh (a function giving a new connection) one connection per exchange."""
    start = time.monotonic()
    for body in bodies:
        if fresh:
            conn = fresh()
        conn.request("POST", path, body=body, headers={"Content-Type": "application/json"})
        response = conn.getresponse()
        answer = response.read()
        if response.status != 200 or b"errors" in answer:
            raise SystemExit("floor exchange failed: %d" % response.status)
        if fresh:
            conn.close()
    os.write(pty.slave, receipt)
    got = b""
    while len(got) < len(receipt):
        select.select([pty.master], [], [])
        got += pty.read_available()
    return (time.monotonic() - start) * 1000


def pct(values, p):
    s = sorted(values)
    return s[max(0, math.ceil(p / 100 * len(s)) - 1)]


def post_answers(service, path, bodies):
    """The service's answer to each body, on one connection."""
    host, port = service.info["order"].split(":")
    context = ssl.create_default_context(cafile=service.info["ca"])
    conn = http.client.HTTPSConnection(host, int(port), context=context)
    answers = {}
    for body in bodies:
        conn.request("POST", path, body=body, headers={"Content-Type": "application/json"})
        response = conn.getresponse()
        answer = response.read()
        if response.status != 200 or b"errors" in answer:
            raise SystemExit("capturing the answers failed: %d" % response.status)
        answers[body] = answer.decode("utf-8")
    conn.close()
    return answers


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--events", type=int, default=200)
    ap.add_argument("--warmup", type=int, default=10)
    ap.add_argument("--idle", type=float, default=60)
    ap.add_argument("--peer", choices=("devservice", "aiohttp", "both"), default="both")
    ap.add_argument("--printer", choices=("silent", "status", "both"), default="silent",
                    help="a printer that never answers status requests, one that answers them "
                         "at once, or both one after the other")
    args = ap.parse_args()
    peers = ["devservice", "aiohttp"] if args.peer == "both" else [args.peer]
    printers = ["silent", "status"] if args.printer == "both" else [args.printer]
    n = 0
    for peer in peers:
        for printer in printers:
            print("== HTTPS peer: %s; printer: %s" % (
                "the development service" if peer == "devservice" else
                "aiohttp (bench/aiohttp_peer.py)",
                "answers status requests" if printer == "status" else "never answers"))
            # The idle figures do not depend on the peer: measured once.
            run(args, peer, printer == "status", idle=n == 0)
            n += 1


def run(args, peer_name, status, idle):
    build = os.path.abspath(args.build)

    folder = tempfile.mkdtemp(prefix="bo-latency-")
    service = Service(build, os.path.join(folder, "service"))
    printer, floor_pty = StatusPty() if status else Pty(), Pty()
    proc = peer = None
    try:
        template = receipt_template(build, folder)
        total = args.warmup + args.events
        service.command("copyorders %s %s %d" % (FIXTURE_TOKEN, PREFIX, total))
        peer = Peer(service) if peer_name == "aiohttp" else None
        proc = start_notifier(build, service, printer.path, os.path.join(folder, "user"),
                              peer.host if peer else None)

        # 1. Idle, signed in, with the waiting-orders widget shown: it asks the service for its
        # count when it shows.
        deadline = time.monotonic() + 10
        while not any(r["op"] == "count" for r in json.loads(service.command("requests"))):
            if time.monotonic() > deadline:
                raise SystemExit("the waiting-orders widget did not show")
            time.sleep(0.05)
        time.sleep(2)
        if idle:
            cpu0, mem0 = proc_sample(proc.pid)
            t0 = time.monotonic()
            time.sleep(args.idle)
            cpu1, mem1 = proc_sample(proc.pid)
            idle_s = time.monotonic() - t0
            tick_ms = 1000 / os.sysconf("SC_CLK_TCK")
            print("idle %.0f s signed in: CPU %.2f s user+system (%.3f %% of one core; clock "
                  "tick %.0f ms); VmRSS %.1f MiB -> %.1f MiB (%d bytes), VmHWM %.1f MiB"
                  % (idle_s, cpu1 - cpu0, 100 * (cpu1 - cpu0) / idle_s, tick_ms,
                     mem0["VmRSS"] / 1024, mem1["VmRSS"] / 1024, mem1["VmRSS"] * 1024,
                     mem1["VmHWM"] / 1024))

        # The program's own request bodies, from the warm-up events.
        service.command("clear")
        for n in range(1, args.warmup + 1):
            one_event(service, printer, n, template.replace(b"0007", b"%04d" % n))
            time.sleep(0.15)
        records = json.loads(service.command("requests"))
        bodies = {}
        for r in records:
            if r["op"] == "count":
                bodies[r["args"]["status"]] = r["body"]
            elif r["op"] == "order" and r["args"]["token"] == PREFIX + "1":
                bodies["order"] = r["body"]
        counts = [bodies["ORDER,PAY,WORKING"], bodies["ORDER,PAY"]]
        path = "/gql?id=%s&auth_code=%s" % (SHOP, fake_code())

        def order_body(n):
            return bodies["order"].replace('\\"%s1\\"' % PREFIX, '\\"%s%d\\"' % (PREFIX, n))

        if peer:
            # The peer answers the measured events' requests by itself from here on.
            answers = post_answers(service, path, counts + [
                order_body(n) for n in [1] + list(range(args.warmup + 1, total + 1))])
            with open(os.path.join(folder, "answers.json"), "w", encoding="utf-8") as f:
                json.dump(answers, f)
            peer.command("load " + os.path.join(folder, "answers.json"))

        host, port = (peer.host if peer else service.info["order"]).split(":")
        context = ssl.create_default_context(cafile=service.info["ca"])
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        conn = http.client.HTTPSConnection(host, int(port), context=context)
        # The service keeps connections alive, the floor's and the notifier's alike.
        one_floor(conn, path, counts + [bodies["order"]], floor_pty, template)
        floor_socket = conn.sock
        if floor_socket is None:
            raise SystemExit("the service closed the floor connection")

        # 2. and 3., alternating.
        def fresh():
            return http.client.HTTPSConnection(host, int(port), context=context)

        from_answer, from_send, floor, fresh_floor = [], [], [], []
        if status:
            printer.read_available()
            printer.answer_times = []
        for n in range(args.warmup + 1, total + 1):
            expected = template.replace(b"0007", b"%04d" % n)
            a, s = one_event(service, printer, n, expected)
            from_answer.append(a)
            from_send.append(s)
            time.sleep(0.15)
            floor.append(one_floor(conn, path, counts + [order_body(n)], floor_pty, expected))
            fresh_floor.append(
                one_floor(None, path, counts + [order_body(n)], floor_pty, expected, fresh))
        kept_alive = conn.sock is floor_socket
        cpu2, mem2 = proc_sample(proc.pid)
        if peer:
            canned, passed = peer.command("stats")[1:3]
            print("aiohttp peer: %s requests answered by itself, %s passed on to the service "
                  "since the answers were loaded" % (canned, passed))

        print("events: %d (after %d warm-up), PrintCnt 0, receipt %d bytes, all identical to "
              "brivanta-receipt" % (args.events, args.warmup, len(template)))
        print("event -> last receipt byte, from the push answer: median %.2f ms, p99 %.2f ms, "
              "max %.2f ms" % (statistics.median(from_answer), pct(from_answer, 99),
                               max(from_answer)))
        print("event -> last receipt byte, from sending push:   median %.2f ms, p99 %.2f ms"
              % (statistics.median(from_send), pct(from_send, 99)))
        print("floor (3 HTTPS exchanges on one kept-alive connection%s + pty write): "
              "median %.2f ms, p99 %.2f ms"
              % ("" if kept_alive else " [reconnected!]", statistics.median(floor),
                 pct(floor, 99)))
        print("reference, a new TLS connection per exchange: "
              "median %.2f ms, p99 %.2f ms" % (statistics.median(fresh_floor),
                                               pct(fresh_floor, 99)))
        print("after the events: VmRSS %.1f MiB, VmHWM %.1f MiB"
              % (mem2["VmRSS"] / 1024, mem2["VmHWM"] / 1024))
        if status:
            printer.read_available()
            answers = printer.answer_times
            if answers:
                print("status requests answered during the events: %d (%.1f per event); "
                      "answer time median %.0f us, max %.0f us"
                      % (len(answers), len(answers) / args.events,
                         statistics.median(answers) * 1e6, max(answers) * 1e6))
            else:
                print("status requests answered during the events: none (the notifier did "
                      "not ask)")
    finally:
        if proc and proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
        if peer:
            peer.stop()
        service.stop()
        for p in (printer, floor_pty):
            p.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
