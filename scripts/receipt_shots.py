#!/usr/bin/env python3
"""Pictures of the fixture receipts as the virtual printer prints them.

    python3 scripts/receipt_shots.py OUT [--all]

Makes the receipt bytes of the fixture orders with brivanta-receipt, sends them to a running
vprinter over its pseudo-terminal, as the notifier would, and copies the pictures it keeps.
Without --all only docs' picture is made: OUT/receipt.png, the receipt of tests/data/receipt
(a delivery with a coupon, the shop's message and the origin). With --all OUT receives one
receipt-<name>.png for every fixture order of tests/data/receipt and of the development
service, and the test receipt.

Environment: BUILD_DIR (default build).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WAIT_SECONDS = 20


def receipts(build, folder, everything):
    """(name, bytes) of each fixture receipt."""
    tool = os.path.join(build, "tools/receipt/brivanta-receipt")
    data = os.path.join(ROOT, "tests/data/receipt")
    made = [("receipt", subprocess.run(
        [tool, os.path.join(data, "order-node.json"), os.path.join(data, "shop.json")],
        check=True, capture_output=True).stdout)]
    if not everything:
        return made
    made.append(("test", subprocess.run([tool, "--test", os.path.join(data, "shop.json")],
                                        check=True, capture_output=True).stdout))
    fixtures = os.path.join(ROOT, "tools/devservice/fixtures")
    with open(os.path.join(fixtures, "shops.json"), encoding="utf-8") as f:
        shops = {s["id"]: s["shop"] for s in json.load(f)["shops"]}
    with open(os.path.join(fixtures, "orders.json"), encoding="utf-8") as f:
        orders = json.load(f)["orders"]
    for entry in orders:
        shop = shops.get(entry.get("shopId"))
        if shop is None:
            continue
        node = entry["node"]
        order_file = os.path.join(folder, "order.json")
        shop_file = os.path.join(folder, "shop.json")
        with open(order_file, "w", encoding="utf-8") as f:
            json.dump(node, f, ensure_ascii=False)
        with open(shop_file, "w", encoding="utf-8") as f:
            json.dump(dict(shop, useOrigin=True), f, ensure_ascii=False)
        name = "%s-%s" % (node.get("orderType", "order").lower(), node["token"])
        run = subprocess.run([tool, order_file, shop_file], capture_output=True)
        if run.returncode != 0:
            # Fixtures of broken answers have no receipt.
            print("receipt_shots: no receipt for %s: %s"
                  % (name, run.stderr.decode("utf-8", "replace").strip()))
            continue
        made.append((name, run.stdout))
    return made


def read_line(proc, prefix):
    """The first line of the printer's output that begins with prefix."""
    end = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < end:
        line = proc.stdout.readline()
        if not line:
            break
        if line.startswith(prefix):
            return line.rstrip("\n")
    raise SystemExit("vprinter did not say '%s'" % prefix)


def main():
    args = [a for a in sys.argv[1:] if a != "--all"]
    if len(args) != 1:
        raise SystemExit(__doc__)
    out = os.path.abspath(args[0])
    everything = "--all" in sys.argv[1:]
    build = os.path.abspath(os.environ.get("BUILD_DIR") or os.path.join(ROOT, "build"))
    os.makedirs(out, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="bo-receipts-")
    printer = None
    try:
        made = receipts(build, folder, everything)
        kept = os.path.join(folder, "receipts")
        runtime = os.path.join(folder, "runtime")
        os.mkdir(runtime, 0o700)
        printer = subprocess.Popen(
            [os.path.join(build, "tools/vprinter/vprinter"), "--stdin", "--dir", kept],
            env=dict(os.environ, XDG_RUNTIME_DIR=runtime), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, text=True, encoding="utf-8")
        device = read_line(printer, "vprinter device ").split(" ", 2)[2]
        read_line(printer, "vprinter ready")
        line = os.open(device, os.O_WRONLY | os.O_NOCTTY)
        try:
            for name, data in made:
                os.write(line, data)
                number = read_line(printer, "vprinter receipt ").split()[2]
                target = os.path.join(out, name + ".png" if name == "receipt"
                                      else "receipt-%s.png" % name)
                shutil.copyfile(os.path.join(kept, number + ".png"), target)
                print("receipt_shots: %s" % target)
        finally:
            os.close(line)
    finally:
        if printer:
            printer.stdin.close()
            try:
                printer.wait(10)
            except subprocess.TimeoutExpired:
                printer.kill()
                printer.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
