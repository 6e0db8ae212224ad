#!/usr/bin/python3
"""pz80-run's full-screen console as its user sees it.

pz80-run runs on a pseudo-terminal; what it writes there is read by a terminal
emulator (pyte), and the screen that emulator shows is compared with the
machine's own screen: the rows pz80-run prints with --screen after a --script
run of the same session (stdout a pipe). After each way out the terminal must
be as the user had it: the normal screen, echo and line input.
"""

import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

import pyte

RUN = os.environ["PZ80_RUN_PATH"]
PASCAL_COM = os.environ["PZ80_PASCAL_COM"]
DRAW = os.environ["PZ80_CONSOLE_DRAW"]
PSYSTEM = os.path.join(os.environ.get("PZ80_TESTDATA_DIR", ""), "psystem")

CTRL_QUIT = b"\x1c"   # Ctrl-\ ends the runner
CTRL_BREAK = b"\x1d"  # Ctrl-] opens the monitor
UP, LEFT = b"\x1b[A", b"\x1b[D"
ENTER_ALT, LEAVE_ALT = b"\x1b[?1049h", b"\x1b[?1049l"


class Terminal:
    """pz80-run on a pseudo-terminal of the given size, read by pyte."""

    def __init__(self, args, columns=80, rows=24):
        self.master, self.slave = os.openpty()
        self.resize(columns, rows, signal_it=False)
        self.settings = termios.tcgetattr(self.slave)
        self.raw = b""
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.proc = subprocess.Popen([RUN] + args, stdin=self.slave, stdout=self.slave, stderr=self.slave,
                                     start_new_session=True)

    def resize(self, columns, rows, signal_it=True):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        if signal_it:
            self.screen.resize(rows, columns)
            self.proc.send_signal(signal.SIGWINCH)

    def pump(self, seconds):
        """Reads what comes for up to the seconds; False once nothing more can come."""
        ready, _, _ = select.select([self.master], [], [], seconds)
        if not ready:
            return True
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        if not data:
            return False
        self.raw += data
        self.stream.feed(data)
        return True

    def wait(self, condition, seconds=60):
        end = time.time() + seconds
        while not condition():
            if time.time() > end or not self.pump(0.05) and not condition():
                return False
        return True

    def wait_text(self, text, seconds=60):
        return self.wait(lambda: any(text in row for row in self.screen.display), seconds)

    def wait_raw(self, text, start=0, seconds=60):
        return self.wait(lambda: text in self.raw[start:], seconds)

    def type(self, keys):
        os.write(self.master, keys)

    def settle(self, seconds=0.3):
        """Reads until the output has been quiet for the seconds."""
        while True:
            before = len(self.raw)
            self.pump(seconds)
            if len(self.raw) == before:
                return

    def finish(self, seconds=60):
        end = time.time() + seconds
        while self.proc.poll() is None and time.time() < end:
            self.pump(0.05)
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        while self.pump(0.05) and select.select([self.master], [], [], 0)[0]:
            pass
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)

    def rows(self):
        return [row.rstrip() for row in self.screen.display]


def machine_screen(args, script=None, keys=b""):
    """The machine's own screen: --screen of a run with stdout a pipe."""
    command = [RUN, "--screen"] + args
    if script is not None:
        command[1:1] = ["--script", script]
    done = subprocess.run(command, input=keys, capture_output=True, timeout=120)
    rows = done.stdout.decode("latin-1").split("\n")
    # The rows are the last lines of the output (one more: the end).
    return [row.rstrip() for row in rows[-25:-1]]


class ConsoleTest(unittest.TestCase):
    def start(self, args, columns=80, rows=24):
        terminal = Terminal(args, columns, rows)
        self.addCleanup(terminal.close)
        return terminal

    def assertRestored(self, terminal, what):
        """The normal screen with its cursor, and the settings the terminal had."""
        last_enter = terminal.raw.rfind(ENTER_ALT)
        last_leave = terminal.raw.rfind(LEAVE_ALT)
        self.assertGreaterEqual(last_enter, 0, what + ": the console was on")
        self.assertGreater(last_leave, last_enter, what + ": back on the normal screen")
        self.assertGreater(terminal.raw.rfind(b"\x1b[?25h"), terminal.raw.rfind(b"\x1b[?25l"), what + ": cursor shown")
        now = termios.tcgetattr(terminal.slave)
        self.assertEqual(now, terminal.settings, what + ": the terminal's settings as they were")
        self.assertTrue(now[3] & termios.ECHO and now[3] & termios.ICANON, what)

    def assertSameScreen(self, host, machine, what):
        self.assertEqual(len(machine), 24, what + ": the machine's screen was read")
        self.assertEqual(host[:24], machine, what)


class CpmProgramTest(ConsoleTest):
    def test_cursor_addressed_screen_as_the_machine_has_it(self):
        terminal = self.start([DRAW])
        self.assertTrue(terminal.wait_text("BOTTOM"), terminal.raw)
        terminal.type(b"x")
        self.assertTrue(terminal.wait(lambda: terminal.screen.display[19][39:41] == "78"), terminal.rows())
        terminal.settle()
        host = terminal.rows()
        self.assertEqual(host[0], "TOP LEFT")
        self.assertEqual(host[11], " " * 30 + "MIDDLE")
        self.assertEqual(host[23], " " * 70 + "BOTTOM")
        # The cursor where the program left it: after "KEY?".
        self.assertEqual((terminal.screen.cursor.y, terminal.screen.cursor.x), (2, 6))
        self.assertSameScreen(host, machine_screen(["--lines", "24", DRAW], keys=b"xq"), "draw.com")
        # Only what changed was sent for the key: far less than a screen.
        self.assertNotIn(b"\x1b[2J", terminal.raw[terminal.raw.rfind(b"BOTTOM"):])

        terminal.type(b"q")
        self.assertEqual(terminal.finish(), 0)
        self.assertRestored(terminal, "warm boot")
        # The screen's text stays on the user's screen, then the message.
        after = terminal.raw[terminal.raw.rfind(LEAVE_ALT):]
        self.assertIn(b"TOP LEFT\r\n", after)
        self.assertLess(after.find(b"BOTTOM"), after.find(b"CP/M Warm re-boot detected"))

    def test_cursor_keys_as_chosen(self):
        """What the program gets for the Up key, by --keys and PZ80_KEYS."""
        cases = [
            ("the default", [], None, "05"),
            ("--keys adm3a", ["--keys", "adm3a"], None, "0B"),
            ("PZ80_KEYS=vt52: ESC A", [], "vt52", "41"),
            ("--keys over PZ80_KEYS", ["--keys", "wordstar"], "vt52", "05"),
            ("--keys none: nothing, the next key comes", ["--keys", "none"], None, "7A"),
        ]
        for what, args, variable, code in cases:
            with self.subTest(what):
                if variable is None:
                    os.environ.pop("PZ80_KEYS", None)
                else:
                    os.environ["PZ80_KEYS"] = variable
                try:
                    terminal = self.start(args + [DRAW])
                finally:
                    os.environ.pop("PZ80_KEYS", None)
                self.assertTrue(terminal.wait_text("KEY?"), what)
                terminal.type(UP)
                if code == "7A":
                    terminal.settle()
                    self.assertEqual(terminal.screen.display[19][39:41], "  ", "no key reached the program")
                    terminal.type(b"z")
                self.assertTrue(terminal.wait(lambda: terminal.screen.display[19][39:41] == code),
                                (what, terminal.rows()[19]))
                terminal.type(b"q")
                self.assertEqual(terminal.finish(), 0, what)

    def test_every_way_out_restores_the_terminal(self):
        ways = [
            ("warm boot", lambda t: t.type(b"q"), 0),
            ("a function the machine does not have", lambda t: t.type(b"e"), 1),
            ("Ctrl-\\", lambda t: t.type(CTRL_QUIT), 7),
            ("SIGTERM", lambda t: t.proc.send_signal(signal.SIGTERM), -signal.SIGTERM),
            ("SIGHUP", lambda t: t.proc.send_signal(signal.SIGHUP), -signal.SIGHUP),
            ("quit in the monitor", lambda t: (t.type(CTRL_BREAK), t.wait_raw(b"(pz80) "), t.type(b"q\r")), 8),
        ]
        for what, action, code in ways:
            with self.subTest(what):
                terminal = self.start([DRAW])
                self.assertTrue(terminal.wait_text("KEY?"), what)
                action(terminal)
                self.assertEqual(terminal.finish(), code, what)
                self.assertRestored(terminal, what)

    def test_small_terminal_shows_a_note_and_a_resize_draws_again(self):
        terminal = self.start(["--lines", "24", DRAW], columns=60, rows=20)
        self.assertTrue(terminal.wait_text("pz80-run: terminal 60x20, screen 80x24: part of it is shown"), terminal.rows())
        self.assertTrue(terminal.wait_text("KEY?"), terminal.rows())
        self.assertEqual(terminal.rows()[2], "  KEY?")
        self.assertEqual(terminal.rows()[11], " " * 30 + "MIDDLE")
        terminal.resize(100, 30)
        self.assertTrue(terminal.wait_text("BOTTOM"), terminal.rows())
        terminal.settle()
        host = terminal.rows()
        self.assertFalse(any("part of it is shown" in row for row in host), host)
        self.assertSameScreen(host, machine_screen(["--lines", "24", DRAW], keys=b"q"), "after the resize")
        terminal.type(b"q")
        self.assertEqual(terminal.finish(), 0)
        self.assertRestored(terminal, "after a resize")

    def test_raw_writes_the_output_as_it_comes(self):
        terminal = self.start(["--raw", DRAW])
        self.assertTrue(terminal.wait_raw(b"KEY?"), terminal.raw)
        self.assertIn(b"\x1bY  TOP LEFT", terminal.raw)
        self.assertNotIn(ENTER_ALT, terminal.raw)
        terminal.type(b"q")
        self.assertEqual(terminal.finish(), 0)
        self.assertEqual(termios.tcgetattr(terminal.slave), terminal.settings)


@unittest.skipUnless(os.path.exists(os.path.join(PSYSTEM, "ucsd-i5-1.dsk")), "no p-System images")
class PSystemTest(ConsoleTest):
    def setUp(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        for name in ("ucsd-i5-1.dsk", "ucsd-i5-2.dsk"):
            shutil.copy(os.path.join(PSYSTEM, name), folder)
        self.folder = folder
        self.args = ["--terminal", "vt100", "--drive", "A=" + os.path.join(folder, "ucsd-i5-1.dsk"),
                     "--drive", "B=" + os.path.join(folder, "ucsd-i5-2.dsk"), PASCAL_COM]

    def script(self, text):
        path = os.path.join(self.folder, "session.txt")
        with open(path, "w") as f:
            f.write(text)
        return path

    def fresh_copies(self):
        for name in ("ucsd-i5-1.dsk", "ucsd-i5-2.dsk"):
            shutil.copy(os.path.join(PSYSTEM, name), self.folder)

    def test_command_prompt_on_its_row(self):
        terminal = self.start(self.args)
        self.assertTrue(terminal.wait(lambda: terminal.screen.display[0].startswith("Command:")), terminal.rows())
        terminal.settle()
        host = terminal.rows()
        self.assertEqual(host[1], "Welcome  PASCAL8,  to")
        self.assertTrue(host[3].startswith("Current date is"), host)
        self.assertEqual(terminal.screen.cursor.y, 0)
        terminal.type(CTRL_QUIT)
        self.assertEqual(terminal.finish(), 7)
        self.assertRestored(terminal, "Ctrl-\\ at the p-System")
        self.fresh_copies()
        machine = machine_screen(["--lines", "24"] + self.args, self.script("expect Command:\n"))
        self.assertSameScreen(host, machine, "the p-System's first screen")

    def test_editor_after_cursor_keys(self):
        terminal = self.start(self.args)
        self.assertTrue(terminal.wait_text("Command:"), terminal.rows())
        terminal.type(b"E")
        self.assertTrue(terminal.wait_text("File?"), terminal.rows())
        terminal.type(b"\r")
        self.assertTrue(terminal.wait_text(">Edit:"), terminal.rows())
        terminal.type(b"IHELLO\rWORLD\x1a")
        self.assertTrue(terminal.wait(lambda: terminal.screen.display[2].startswith("WORLD")), terminal.rows())
        terminal.settle()
        # Up, then left twice (the host's cursor keys, as WordStar's Ctrl-E and
        # Ctrl-S), and an X inserted there.
        for key in (UP, LEFT, LEFT):
            terminal.type(key)
            terminal.settle(0.2)
        self.assertEqual((terminal.screen.cursor.y, terminal.screen.cursor.x), (1, 3))
        terminal.type(b"IX\x1a")
        self.assertTrue(terminal.wait(lambda: terminal.screen.display[1].startswith("HELXLO")), terminal.rows())
        terminal.settle()
        host = terminal.rows()
        self.assertEqual(host[2], "WORLD")
        terminal.type(CTRL_QUIT)
        self.assertEqual(terminal.finish(), 7)
        self.assertRestored(terminal, "Ctrl-\\ in the Editor")

        self.fresh_copies()
        machine = machine_screen(["--lines", "24"] + self.args, self.script(
            "expect Command:\nsend E\nexpect File?\nsend \\r\nexpect >Edit:\n"
            "send IHELLO\\rWORLD^Z\nexpect >Edit:\nsend ^E^S^SIX^Z\nexpect >Edit:\n"))
        self.assertSameScreen(host, machine, "the Editor's screen")

    def test_the_monitor_owns_the_keyboard(self):
        terminal = self.start(self.args)
        self.assertTrue(terminal.wait_text("Command:"), terminal.rows())
        terminal.settle()
        mark = len(terminal.raw)
        terminal.type(CTRL_BREAK)
        self.assertTrue(terminal.wait_raw(b"(pz80) ", mark), terminal.raw[mark:])
        self.assertIn(LEAVE_ALT, terminal.raw[mark:], "the monitor is on the normal screen")
        # Keys for the monitor that would be p-System commands (X(ecute, F(iler).
        terminal.type(b"x 0100 4\r")
        self.assertTrue(terminal.wait_raw(b"0100 ", mark), terminal.raw[mark:])
        # A step at the program's wait for a key says so.
        terminal.type(b"s\r")
        self.assertTrue(terminal.wait_raw(b"the program waits for a key: type it, or c to go on", mark),
                        terminal.raw[mark:])
        self.assertTrue(terminal.wait(lambda: terminal.raw.count(b"(pz80) ", mark) >= 3), terminal.raw[mark:])
        terminal.type(b"f\r")  # an unknown command, not the Filer
        self.assertTrue(terminal.wait(lambda: terminal.raw.count(b"(pz80) ", mark) >= 4), terminal.raw[mark:])
        resumed = len(terminal.raw)
        terminal.type(b"c\r")
        self.assertTrue(terminal.wait_raw(ENTER_ALT, resumed), terminal.raw[resumed:])
        self.assertTrue(terminal.wait(lambda: terminal.screen.display[0].startswith("Command:")), terminal.rows())
        terminal.settle()
        host = terminal.rows()
        self.assertFalse(any("Execute" in row or "Filer" in row for row in host), host)
        # The program has the keys again.
        terminal.type(b"F")
        self.assertTrue(terminal.wait_text("Filer:"), terminal.rows())
        terminal.type(CTRL_QUIT)
        self.assertEqual(terminal.finish(), 7)
        self.assertRestored(terminal, "Ctrl-\\ after the monitor")


if __name__ == "__main__":
    unittest.main(verbosity=2)
