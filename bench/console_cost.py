#!/usr/bin/python3
"""Processor time of pz80-run's full-screen console against --raw.

pz80-run runs on a pseudo-terminal whose output is read and thrown away; the
figure is the runner's own user + system time (from wait4), each case run
ROUNDS times. Cases: the p-System idling at its Command: prompt for IDLE
seconds, and console_draw.com printing 20,000 lines as fast as it can.

  bench/console_cost.py BUILD_DIR [TESTDATA_DIR]
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1]
TESTDATA = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "..", "shared",
                                                                 "testdata")
RUN = os.path.join(BUILD, "pz80-run")
ROUNDS = 3
IDLE = 10.0


def run(args, keys=b"", idle=None, until=None):
    master, slave = os.openpty()
    proc = subprocess.Popen([RUN] + args, stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    seen = b""
    started = time.time()

    def drain(seconds):
        nonlocal seen
        ready, _, _ = select.select([master], [], [], seconds)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:
                return False
            seen = (seen + data)[-4096:]
            return bool(data)
        return True

    if until is not None:
        while until not in seen and time.time() - started < 60:
            drain(0.05)
    if keys:
        os.write(master, keys)
    if idle is not None:
        end = time.time() + idle
        while time.time() < end:
            drain(0.05)
        os.write(master, b"\x1c")
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            break
        drain(0.05)
    os.close(master)
    return usage.ru_utime + usage.ru_stime, time.time() - started


def main():
    folder = tempfile.mkdtemp()
    try:
        for name in ("ucsd-i5-1.dsk", "ucsd-i5-2.dsk"):
            shutil.copy(os.path.join(TESTDATA, "psystem", name), folder)
        psystem = ["--terminal", "vt100", "--drive", "A=" + os.path.join(folder, "ucsd-i5-1.dsk"),
                   "--drive", "B=" + os.path.join(folder, "ucsd-i5-2.dsk"), os.path.join(BUILD, "PASCAL.COM")]
        draw = [os.path.join(BUILD, "console_draw.com")]
        print("| case | mode | cpu s (user+sys), each round | wall s |")
        print("|---|---|---|---|")
        for what, args, keys, idle, until in [
            ("p-System idle %.0f s at Command:" % IDLE, psystem, b"", IDLE, b"Command"),
            ("20,000 lines printed", draw, b"f", None, b"KEY?"),
        ]:
            for mode in ("console", "--raw"):
                extra = ["--raw"] if mode == "--raw" else []
                figures = [run(extra + args, keys, idle, until) for _ in range(ROUNDS)]
                cpu = ", ".join("%.2f" % f[0] for f in figures)
                wall = ", ".join("%.1f" % f[1] for f in figures)
                print("| %s | %s | %s | %s |" % (what, mode, cpu, wall))
    finally:
        shutil.rmtree(folder)


main()
