#!/usr/bin/env python3
"""Every program answers --help (and -h) and --version on standard output and ends with 0, and an
unknown option with its usage and 2, without starting, waking or installing anything: no file
appears under a scratch home and its XDG folders, and no process is left.

Usage: test_program_options.py BUILD_DIR (run by ctest under tests/run-isolated.sh)."""
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import demo  # noqa: E402  (the demo's process search and stop)

PROGRAMS = {
    "BrivantaOrder": "src/app/BrivantaOrder",
    "Relvane": "src/updater/Relvane",
    "BrivantaOrderSetup": "BrivantaOrderSetup",
    "brivanta-receipt": "tools/receipt/brivanta-receipt",
    "devservice": "tools/devservice/devservice",
    "vprinter": "tools/vprinter/vprinter",
    "Ostrelux": "tools/ostrelux/Ostrelux",
}


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(\S+ VERSION (\S+)", f.read()).group(1)


def files_under(folder):
    found = []
    for base, dirs, files in os.walk(folder):
        found += [os.path.join(base, n) for n in dirs + files]
    return sorted(found)


def main():
    build = os.path.abspath(sys.argv[1])
    version = project_version()
    failures = []
    # (arguments, exit status, what standard output holds, what standard error holds)
    cases = [
        (["--help"], 0, "usage: {name}", ""),
        (["-h"], 0, "usage: {name}", ""),
        (["--version"], 0, "{name} " + version, ""),
        (["--help", "--version"], 0, "usage: {name}", ""),
        (["--no-such-option"], 2, "", "usage: {name}"),
        (["--no-such-option", "--help"], 2, "", "usage: {name}"),
    ]
    for name, path in PROGRAMS.items():
        program = os.path.join(build, path)
        if not os.access(program, os.X_OK):
            failures.append("%s: not built (%s)" % (name, program))
            continue
        for args, status, out_has, err_has in cases:
            scratch = tempfile.mkdtemp(prefix="bo-options-")
            env = dict(os.environ, HOME=os.path.join(scratch, "home"),
                       XDG_CONFIG_HOME=os.path.join(scratch, "config"),
                       XDG_DATA_HOME=os.path.join(scratch, "data"),
                       XDG_RUNTIME_DIR=os.path.join(scratch, "runtime"),
                       TMPDIR=os.path.join(scratch, "tmp"))
            for d in ("home", "config", "data", "runtime", "tmp"):
                os.mkdir(os.path.join(scratch, d), 0o700)
            before = files_under(scratch)
            what = "%s %s" % (name, " ".join(args))
            try:
                p = subprocess.run([program] + args, env=env, capture_output=True, timeout=30,
                                   stdin=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                failures.append("%s: did not end within 30 s" % what)
                continue
            out = p.stdout.decode("utf-8", "replace")
            err = p.stderr.decode("utf-8", "replace")
            if p.returncode != status:
                failures.append("%s: exit status %d, not %d (%s)" % (what, p.returncode, status,
                                                                      err.strip()[:200]))
            if out_has and out_has.format(name=name) not in out:
                failures.append("%s: standard output lacks '%s': %r" % (what, out_has.format(
                    name=name), out[:200]))
            if err_has and err_has.format(name=name) not in err:
                failures.append("%s: standard error lacks '%s': %r" % (what, err_has.format(
                    name=name), err[:200]))
            if status != 0 and out:
                failures.append("%s: wrote to standard output: %r" % (what, out[:200]))
            time.sleep(0.2)
            left = demo.profile_processes(env["XDG_RUNTIME_DIR"])
            if left:
                failures.append("%s: processes left: %s" % (what, " ".join(map(str, left))))
                demo.stop_pids(left)
            after = files_under(scratch)
            if after != before:
                failures.append("%s: wrote %s" % (what, sorted(set(after) - set(before))))
            subprocess.run(["rm", "-rf", scratch])
    if failures:
        print("FAILED:\n  " + "\n  ".join(failures))
        return 1
    print("%d programs answer --help, --version and an unknown option" % len(PROGRAMS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
