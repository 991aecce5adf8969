#!/usr/bin/env python3
"""The Windows notifier as a shop runs it, under Wine (WINEPREFIX, DISPLAY set by
scripts/windows.sh): a stored sign-in, the native development service on 127.0.0.1, and COM1
mapped to a pseudo-terminal that this script reads as the printer.

Checks that an order prints its two copies on COM1 byte for byte as the Linux build lays the
receipt out (the native brivanta-receipt), that a hostile order token stays inside its GraphQL
string, and that after the run no file holds the access code in the clear, setting.ini holds
the codes sealed with DPAPI, and no key file exists.

    python3 scripts/wine_e2e.py --dist build-windows/dist --peers build --work build-windows/e2e
"""
import argparse
import getpass
import json
import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import termios
import time
import tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tools", "devservice", "fixtures")
SHOP = "shop-1001"
TOKEN = "5d3e9c17-a2b4-4f08-8e61-0c7b93f2d4a5"
ACCESS_CODE = "fake-auth-1001"
SMS_CODE = "1234"
# Closes the string and the query and asks for another shop, were it pasted into the query.
HOSTILE = 'tok" }) { shop(shopId: "shop-1002") { id } } #'

failures = []


def check(ok, what):
    print("wine_e2e: %s: %s" % ("ok" if ok else "FAILED", what), flush=True)
    if not ok:
        failures.append(what)


class Service:
    def __init__(self, program, folder):
        self.proc = subprocess.Popen([program, "--stdin", "--dir", folder], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.info = {}
        for line in self.proc.stdout:
            words = line.split()
            if len(words) >= 2 and words[1] == "ready":
                break
            if len(words) >= 3:
                self.info.setdefault(words[1], " ".join(words[2:]))
        host, port = self.info["admin"].split(":")
        self.admin = socket.create_connection((host, int(port)), timeout=20)
        self.reader = self.admin.makefile("r")

    def command(self, text):
        self.admin.sendall((text + "\n").encode())
        return self.reader.readline().strip()

    def requests(self):
        answer = self.command("requests")
        return json.loads(answer[3:]) if answer.startswith("ok ") else []

    def stop(self):
        self.admin.close()
        self.proc.stdin.close()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def fixture(name, listname, key, value):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
        for entry in json.load(f)[listname]:
            inner = entry.get("node") or entry.get("shop") or {}
            if entry.get(key) == value or inner.get(key) == value:
                return inner
    raise SystemExit("wine_e2e: no fixture %s %s" % (key, value))


def linux_receipt(peers, work):
    """The receipt of the fixture order as the Linux build lays it out."""
    order = fixture("orders.json", "orders", "token", TOKEN)
    shop = dict(fixture("shops.json", "shops", "id", SHOP), useOrigin=False)
    with open(os.path.join(work, "order.json"), "w", encoding="utf-8") as f:
        json.dump(order, f)
    with open(os.path.join(work, "shop.json"), "w", encoding="utf-8") as f:
        json.dump(shop, f)
    tool = os.path.join(peers, "tools", "receipt", "brivanta-receipt")
    return subprocess.run([tool, os.path.join(work, "order.json"), os.path.join(work, "shop.json")],
                          check=True, capture_output=True, timeout=30).stdout


def read_printer(fd, want, seconds):
    """What arrives on the printer's end until want bytes came and it is quiet, or time ends."""
    data = b""
    end = time.monotonic() + seconds
    quiet_until = None
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            data += chunk
            if len(data) >= want:
                quiet_until = time.monotonic() + 3
        elif quiet_until and time.monotonic() > quiet_until:
            break
    return data


def strip_status_requests(data):
    """The printer's own questions (DLE EOT n) are not receipt bytes."""
    for n in b"\x01\x02\x03\x04":
        data = data.replace(b"\x10\x04" + bytes([n]), b"")
    return data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dist", required=True)
    ap.add_argument("--peers", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--end-session", help="end-session.exe, which ends the Windows session")
    args = ap.parse_args()
    prefix = os.environ["WINEPREFIX"]
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    started = time.monotonic()

    expected = linux_receipt(args.peers, work)
    check(len(expected) > 0, "the Linux build lays out the fixture order's receipt")

    # The printer: COM1 is the pseudo-terminal's other end; Wine reads its ports at start.
    master, slave = pty.openpty()
    tty.setraw(master)
    attrs = termios.tcgetattr(slave)
    tty.setraw(slave)
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    # A prefix made moments ago may still be finishing its first start: the write is tried again.
    # Wine's services keep what they inherit open: their output goes to files, never pipes.
    reg_log = os.path.join(work, "reg.log")
    for attempt in range(5):
        with open(reg_log, "wb") as out:
            added = subprocess.run(["wine", "reg", "add", r"HKLM\Software\Wine\Ports", "/v",
                                    "COM1", "/d", os.ttyname(slave), "/f"], stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=out, timeout=60)
        if added.returncode == 0:
            break
        with open(reg_log, encoding="utf-8", errors="replace") as f:
            print("wine_e2e: reg add: %s" % f.read().strip(), flush=True)
        time.sleep(2)
    check(added.returncode == 0, "COM1 is mapped to the printer's pseudo-terminal %s" % os.ttyname(slave))
    subprocess.run(["wineserver", "-k"], check=False)
    subprocess.run(["wineserver", "-p"], check=False, stdout=subprocess.DEVNULL)
    subprocess.run(["wineboot"], check=False, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)

    service = Service(os.path.join(args.peers, "tools", "devservice", "devservice"),
                      os.path.join(work, "service"))
    # Out of the start's catch-up: the order arrives by its event.
    service.command("setstatus %s COMPLETE" % TOKEN)
    user = getpass.getuser()
    data = os.path.join(prefix, "drive_c", "users", user, "AppData", "Roaming", "Velbrook",
                        "BrivantaOrder")
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(data)
    # A lock left by a copy that Wine's server ended names a process number Wine hands out again.
    temp = os.path.join(prefix, "drive_c", "users", user, "Temp")
    for name in ("Mutex_BrivantaOrder.lock",):
        if os.path.exists(os.path.join(temp, name)):
            os.remove(os.path.join(temp, name))
    ini = os.path.join(data, "setting.ini")
    # The credentials as an older file holds them: plain values; the sign-in window signs in by
    # itself with the stored phone and code. PrintCnt=1 prints two copies.
    with open(ini, "w", encoding="utf-8") as f:
        f.write("[SET]\r\nAutoLogin=1\r\nisAdmin=1\r\nLoginPhone=010-1234-5678\r\n"
                "LoginSmsPw=%s\r\nShopId=%s\r\nAuthCode=%s\r\nPrinterName=COM1\r\nPrintCnt=1\r\n"
                "PrintType=0\r\nPrintTime=0\r\n[ComPort]\r\nPort=COM1\r\nBaudRate=115200\r\n"
                "StopBits=1\r\nDataBits=8\r\nParity=None\r\nFlowControl=None\r\n"
                % (SMS_CODE, SHOP, ACCESS_CODE))

    env = dict(os.environ)
    for name, host in (("WEB", "web"), ("ORDER", "order"), ("UPDATE", "update"), ("REPORT", "report")):
        env["BRIVANTA_%s_HOST" % name] = service.info[host]
    # A rooted path names the same file on the current drive, Z:, where Wine maps "/".
    env["BRIVANTA_EXTRA_CA"] = service.info["ca"]
    env["BRIVANTA_DEBUG"] = "file"
    log = open(os.path.join(work, "notifier.log"), "wb")
    notifier = subprocess.Popen(["wine", os.path.join(args.dist, "BrivantaOrder", "BrivantaOrder.exe")],
                                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    try:
        connected = False
        end = time.monotonic() + 90
        while time.monotonic() < end and notifier.poll() is None:
            answer = service.command("sockets " + SHOP)
            if answer.startswith("ok ") and answer.split()[1] != "0":
                connected = True
                break
            time.sleep(0.5)
        check(connected, "the notifier signs in by itself and opens the order socket (%.0f s)"
              % (time.monotonic() - started))
        if connected:
            # The start's catch-up has nothing to print; the printer is only asked its status.
            before = strip_status_requests(read_printer(master, 1 << 30, 5))
            check(before == b"", "nothing is printed before the order comes (%d bytes)" % len(before))
            service.command("setstatus %s ORDER" % TOKEN)
            event = json.dumps({"type": "order", "token": TOKEN, "status": "ORDER",
                                "order_type": "DELIVERY"}, separators=(",", ":"))
            check(service.command("push %s %s" % (SHOP, event)) == "ok 1", "the order event reaches it")
            printed = strip_status_requests(read_printer(master, 2 * len(expected), 60))
            with open(os.path.join(work, "com1.bin"), "wb") as f:
                f.write(printed)
            check(printed == expected * 2,
                  "COM1 got two copies byte for byte as the Linux build lays them out "
                  "(%d bytes, %d expected)" % (len(printed), 2 * len(expected)))

            hostile = json.dumps({"type": "order", "token": HOSTILE, "status": "ORDER",
                                "order_type": "DELIVERY"}, separators=(",", ":"))
            service.command("push %s %s" % (SHOP, hostile))
            asked = []
            end = time.monotonic() + 30
            while time.monotonic() < end and not asked:
                asked = [r for r in service.requests() if r.get("op") == "order"
                         and r.get("args", {}).get("token") == HOSTILE]
                time.sleep(0.5)
            others = [r for r in service.requests() if r.get("op") == "shop"
                      and r.get("args", {}).get("shopId") != SHOP]
            check(bool(asked) and not others,
                  "the hostile token arrives as the order query's token string, and nothing else is asked")
        if args.end_session and notifier.poll() is None:
            # The session ends: the same clean end as SIGTERM on Linux, by itself.
            with open(os.path.join(work, "end-session.log"), "wb") as out:
                sent = subprocess.run(["wine", args.end_session], stdin=subprocess.DEVNULL,
                                      stdout=out, stderr=subprocess.STDOUT, timeout=60)
            with open(os.path.join(work, "end-session.log"), encoding="utf-8", errors="replace") as f:
                said = f.read().strip()
            try:
                ended = notifier.wait(30)
            except subprocess.TimeoutExpired:
                ended = None
            check(sent.returncode == 0 and ended == 0,
                  "the session end ends the notifier cleanly (%s, exit %s)"
                  % (said, ended))
            check(not os.path.exists(os.path.join(temp, "Mutex_BrivantaOrder.lock")),
                  "its single-instance lock is released")
    finally:
        if notifier.poll() is None:
            notifier.terminate()
        try:
            notifier.wait(15)
        except subprocess.TimeoutExpired:
            notifier.kill()
        subprocess.run(["wineserver", "-k"], check=False)
        subprocess.run(["wineserver", "-p"], check=False)
        log.close()
        service.stop()

    with open(ini, encoding="utf-8-sig") as f:
        lines = dict(l.strip().split("=", 1) for l in f if "=" in l)
    for key in ("AuthCode", "LoginSmsPw"):
        check(lines.get(key, "").startswith("dpapi:"), "setting.ini holds %s sealed with DPAPI" % key)
    clear = []
    for folder, _, files in os.walk(data):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                if ACCESS_CODE.encode() in f.read():
                    clear.append(name)
    check(not clear, "no file of the data folder holds the access code in the clear %s" % clear)
    keys = [os.path.join(d, n) for d, _, files in os.walk(os.path.join(prefix, "drive_c", "users"))
            for n in files if n.endswith(".key")]
    check(not keys, "no key file of the program's own %s" % keys)
    print("wine_e2e: %d failed, %.0f s" % (len(failures), time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
