#!/usr/bin/python3
"""Real time against processor time: how long a polling delay loop takes, and
what waiting costs, for one or more pz80-run executables alternated in each
round (an older build's beside this one's, say).

pz80-run runs on a pseudo-terminal (its full-screen console, as a person
runs it) whose output is read and thrown away; the figures are its wall time
and its own user + system processor time (from wait4). Cases:

  delay N      POLLDLY.COM with N steps of 905 T-states, a delay loop that
               polls the console between its steps (2,210 steps: 0.5 s on a
               4 MHz Z80), run to its end
  signon       POLLDLY.COM as it is (22,100 steps, 5.0 s at 4 MHz, the
               length of WordStar 3.0's sign-on) under CP/M 2.2 booted by
               CPM.COM, typed at A>: the time from its sign-on line to "done"
  A>           CP/M 2.2 booted by CPM.COM, IDLE seconds at A> (boot included)
  Command:     the p-System, IDLE seconds at Command: (boot included)
  poll         a program polling CONST in a tight loop, IDLE seconds

  bench/realtime_cost.py BUILD_DIR [OTHER_PZ80_RUN ...] [--rounds N]
      [--idle SECONDS] [--cases delay,signon,A>,Command:,poll] [--clock C]

BUILD_DIR holds pz80-run, POLLDLY.COM, CPM.COM and PASCAL.COM; the test data
is ../shared/testdata beside the source folder (or $PZ80_TESTDATA).
"""

import argparse
import os
import select
import shutil
import struct
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTDATA = os.environ.get("PZ80_TESTDATA", os.path.join(HERE, "..", "..", "shared", "testdata"))


def run(argv, until=None, keys=b"", idle=None, start_mark=None, end_mark=None, limit=600):
    """Runs argv on a pty. Waits for `until` in the output, types `keys`,
    then idles `idle` seconds and ends the runner with Ctrl-\\, or waits for it
    to end. Returns (cpu seconds, wall seconds, seconds from start_mark to
    end_mark or None)."""
    master, slave = os.openpty()
    started = time.time()
    proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    seen = b""
    marks = {}
    ended = []  # (status, usage) once the runner has ended

    def alive():
        if not ended:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid == proc.pid:
                ended.append(usage)
        return not ended

    def drain(seconds):
        nonlocal seen
        ready, _, _ = select.select([master], [], [], seconds)
        if not ready:
            return
        try:
            data = os.read(master, 65536)
        except OSError:
            return
        seen = (seen + data)[-65536:]
        now = time.time()
        for name, mark in (("start", start_mark), ("end", end_mark)):
            if mark is not None and name not in marks and mark in seen:
                marks[name] = now

    if until is not None:
        while until not in seen and alive() and time.time() - started < limit:
            drain(0.01)
    if keys:
        os.write(master, keys)
    if idle is not None:
        end = time.time() + idle
        while time.time() < end:
            drain(0.05)
        os.write(master, b"\x1c")
    elif end_mark is not None:
        while "end" not in marks and alive() and time.time() - started < limit:
            drain(0.01)
        if alive():
            os.write(master, b"\x1c")
    while alive():
        drain(0.02)
    usage = ended[0]
    wall = time.time() - started
    os.close(master)
    span = marks["end"] - marks["start"] if "start" in marks and "end" in marks else None
    return usage.ru_utime + usage.ru_stime, wall, span


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("others", nargs="*")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--idle", type=float, default=10.0)
    parser.add_argument("--steps", type=int, default=2210)
    parser.add_argument("--cases", default="delay,signon,A>,Command:,poll")
    parser.add_argument("--clock", default=None, help="--clock for every runner that takes it")
    args = parser.parse_args()
    runners = [os.path.join(args.build, "pz80-run")] + args.others
    cases = args.cases.split(",")
    folder = tempfile.mkdtemp()
    try:
        polldly = os.path.join(args.build, "POLLDLY.COM")
        delay = os.path.join(folder, "DELAY.COM")
        program = bytearray(open(polldly, "rb").read())
        program[3:5] = struct.pack("<H", args.steps)
        open(delay, "wb").write(program)
        poll = os.path.join(folder, "POLL.COM")
        # 0100 LD HL,FF06h / CALL FF06h (CONST) / OR A / JR Z,0100h / JP 0000h
        open(poll, "wb").write(bytes([0x21, 0x06, 0xFF, 0xCD, 0x06, 0xFF, 0xB7, 0x28, 0xF7, 0xC3, 0x00, 0x00]))
        cpm = os.path.join(folder, "cpm.dsk")
        shutil.copy(os.path.join(TESTDATA, "cpm", "cpm22-1.dsk"), cpm)
        subprocess.run(["cpmcp", "-f", "ibm-3740", cpm, polldly, "0:POLLDLY.COM"], check=True)
        for name in ("ucsd-i5-1.dsk", "ucsd-i5-2.dsk"):
            shutil.copy(os.path.join(TESTDATA, "psystem", name), folder)
        psystem = ["--terminal", "vt100", "--drive", "A=" + os.path.join(folder, "ucsd-i5-1.dsk"),
                   "--drive", "B=" + os.path.join(folder, "ucsd-i5-2.dsk"), os.path.join(args.build, "PASCAL.COM")]
        cpmboot = ["--drive", "A=" + cpm, os.path.join(args.build, "CPM.COM")]
        print("| round | case | runner | cpu s (user+sys) | wall s | s from sign-on to done |")
        print("|---|---|---|---|---|---|")
        for r in range(1, args.rounds + 1):
            for case in cases:
                for runner in runners:
                    extra = ["--clock", args.clock] if args.clock else []
                    if case == "delay":
                        cpu, wall, span = run([runner] + extra + [delay], end_mark=b"done", start_mark=b"POLLDLY")
                    elif case == "signon":
                        cpu, wall, span = run([runner] + extra + cpmboot, until=b"A>", keys=b"POLLDLY\r",
                                              start_mark=b"POLLDLY:", end_mark=b"done")
                    elif case == "A>":
                        cpu, wall, span = run([runner] + extra + cpmboot, until=b"A>", idle=args.idle)
                    elif case == "Command:":
                        cpu, wall, span = run([runner] + extra + psystem, until=b"Command", idle=args.idle)
                    elif case == "poll":
                        cpu, wall, span = run([runner] + extra + [poll], idle=args.idle)
                    else:
                        raise SystemExit("unknown case " + case)
                    spans = "%.2f" % span if span is not None else ""
                    print("| %d | %s | %s | %.3f | %.2f | %s |" % (r, case, runner, cpu, wall, spans), flush=True)
    finally:
        shutil.rmtree(folder)


main()
