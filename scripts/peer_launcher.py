#!/usr/bin/env python3
"""Starts the Windows tests' peers (the development service) natively, for tests that run
under Wine: each connection on 127.0.0.1:PORT sends one JSON line {"program", "arguments"},
and gets the program's standard output; "close" ends the program's input, "kill" ends the
program, and the last line is "peer-launcher exit <status>". A dropped connection ends the
program. Windows paths in the arguments (Z:\\x, C:\\x) become the Unix paths Wine maps them to;
the programs run in a folder whose links "C:" and "Z:" lead where Wine's drives do, so paths a
test sends later (over a peer's admin port) reach the same files.

    python3 scripts/peer_launcher.py PORT ALLOWED_FOLDER DRIVES_FOLDER
"""
import json
import os
import re
import socket
import subprocess
import sys
import threading

DRIVE = re.compile(r"^([A-Za-z]):[\\/]")


def unix_path(arg):
    m = DRIVE.match(arg)
    if not m:
        return arg
    rest = arg[3:].replace("\\", "/")
    drive = m.group(1).lower()
    if drive == "z":
        return "/" + rest
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    return os.path.join(prefix, "dosdevices", drive + ":", rest)


def serve(conn, allowed):
    reader = conn.makefile("rb")
    try:
        command = json.loads(reader.readline())
        program = os.path.realpath(command["program"])
        if not program.startswith(allowed + os.sep):
            conn.sendall(b"peer-launcher refused\npeer-launcher exit 127\n")
            return
        args = [unix_path(a) for a in command.get("arguments", [])]
        proc = subprocess.Popen([program] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                cwd=DRIVES)
    except (ValueError, KeyError, OSError) as e:
        conn.sendall(("peer-launcher error %s\npeer-launcher exit 127\n" % e).encode())
        return

    def relay_output():
        for line in proc.stdout:
            try:
                conn.sendall(line)
            except OSError:
                break
        proc.wait()
        try:
            conn.sendall(b"peer-launcher exit %d\n" % proc.returncode)
        except OSError:
            pass

    out = threading.Thread(target=relay_output, daemon=True)
    out.start()
    for line in reader:
        word = line.strip()
        if word == b"close":
            proc.stdin.close()
        elif word == b"kill":
            proc.kill()
    # The test went away: its service goes too.
    if proc.poll() is None:
        proc.kill()
    out.join(5)
    conn.close()


def link_drives(folder):
    os.makedirs(folder, exist_ok=True)
    dosdevices = os.path.join(os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine")), "dosdevices")
    for name in os.listdir(dosdevices):
        if len(name) != 2 or name[1] != ":":
            continue
        for spelled in (name.upper(), name.lower()):
            link = os.path.join(folder, spelled)
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(os.path.realpath(os.path.join(dosdevices, name)), link)


DRIVES = None


def main():
    global DRIVES
    port = int(sys.argv[1])
    allowed = os.path.realpath(sys.argv[2])
    DRIVES = os.path.realpath(sys.argv[3])
    link_drives(DRIVES)
    server = socket.create_server(("127.0.0.1", port))
    print("peer-launcher ready %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, allowed), daemon=True).start()


if __name__ == "__main__":
    main()
