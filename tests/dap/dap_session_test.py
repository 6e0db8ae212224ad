"""pz80-run --dap driven by a Debug Adapter Protocol client through whole
sessions on dap_hello.com, which the build assembles from
tests/debug/fixtures/dap_hello.asm with its list and label files."""
import base64
import json
import os
import re
import shutil
import socket
import stat
import tempfile
import time
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dap_client import DapClient  # noqa: E402

RUN = os.environ["PZ80_RUN"]
BUILT = os.environ["PZ80_FIXTURE_DIR"]
SOURCES = os.environ["PZ80_FIXTURE_SOURCES"]
PROGRAM = os.path.join(BUILT, "dap_hello.com")
MAIN = os.path.join(SOURCES, "dap_hello.asm")
SUB = os.path.join(SOURCES, "dap_sub.inc")


def variables(client, reference):
    body = client.request("variables", {"variablesReference": reference})["body"]
    return {v["name"]: v["value"] for v in body["variables"]}


def top_frame(client):
    return client.request("stackTrace", {"threadId": 1})["body"]["stackFrames"][0]


def read(client, reference, count):
    body = client.request("readMemory", {"memoryReference": reference, "count": count})["body"]
    return base64.b64decode(body["data"])


class Session:
    """Starts a session up to the configurationDone request."""

    def __init__(self, launch=None):
        self.client = DapClient([RUN, "--dap"])
        self.capabilities = self.client.request("initialize", {"adapterID": "pz80", "linesStartAt1": True})["body"]
        arguments = {"program": PROGRAM}
        arguments.update(launch or {})
        self.client.request("launch", arguments)
        self.client.event("initialized")

    def configure(self):
        mark = len(self.client.events)
        self.client.request("configurationDone")
        return mark


class WholeSessionTest(unittest.TestCase):
    def test_breakpoint_steps_data_breakpoint_memory_and_the_end(self):
        s = Session()
        c = s.client
        self.assertTrue(s.capabilities["supportsStepBack"])
        self.assertTrue(s.capabilities["supportsDataBreakpoints"])
        console = c.output("console")
        self.assertIn("source lines from " + os.path.join(BUILT, "dap_hello.lst"), console)

        # A breakpoint on a line with code, and one on a comment that moves
        # to the next line with code.
        bps = c.request("setBreakpoints", {"source": {"path": MAIN},
                                           "breakpoints": [{"line": 10}, {"line": 17}]})["body"]["breakpoints"]
        self.assertEqual([(b["verified"], b["line"]) for b in bps], [(True, 10), (True, 18)])
        self.assertEqual(bps[0]["instructionReference"], "0x010E")
        # Only the first one is wanted for the run.
        bps = c.request("setBreakpoints", {"source": {"path": MAIN},
                                           "breakpoints": [{"line": 10}]})["body"]["breakpoints"]
        first_id = bps[0]["id"]

        stop = c.stopped(s.configure())["body"]
        self.assertEqual(stop["reason"], "breakpoint")
        self.assertEqual(stop["hitBreakpointIds"], [first_id])
        frame = top_frame(c)
        self.assertEqual((frame["source"]["path"], frame["line"]), (MAIN, 10))
        self.assertEqual(frame["name"], "start+14")
        # The greeting was printed by then, as an output event.
        self.assertEqual(c.output(), "Hello from pz80\r\n")

        scopes = [sc["name"] for sc in c.request("scopes", {"frameId": 0})["body"]["scopes"]]
        self.assertEqual(scopes, ["Registers", "Flags", "Alternate registers", "Memory at symbols"])
        at_call = variables(c, 1)
        self.assertEqual((at_call["PC"], at_call["A"], at_call["SP"], at_call["DE"]),
                         ("$010E", "$03", "$0164", "$012B"))
        self.assertEqual(variables(c, 4)["counter"], "$0143: $03 (word $0003)")
        flags = variables(c, 2)
        self.assertEqual(set(flags), {"S", "Z", "H", "P/V", "N", "C"})
        f = int(at_call["AF"][3:], 16)
        self.assertEqual([flags[n] for n in ("S", "Z", "H", "P/V", "N", "C")],
                         [str(f >> bit & 1) for bit in (7, 6, 4, 2, 1, 0)])
        self.assertEqual(set(variables(c, 3)), {"AF'", "BC'", "DE'", "HL'"})

        # Step over the CALL by line: the next line, the routine run.
        mark = len(c.events)
        c.request("next", {"threadId": 1})
        self.assertEqual(c.stopped(mark)["body"]["reason"], "step")
        frame = top_frame(c)
        self.assertEqual((frame["source"]["path"], frame["line"]), (MAIN, 11))
        self.assertEqual(variables(c, 1)["HL"], "$0143")
        self.assertEqual(read(c, "counter", 1), b"\x06")

        # Step back: the line before, with the registers and memory as they were.
        mark = len(c.events)
        c.request("stepBack", {"threadId": 1})
        self.assertEqual(c.stopped(mark)["body"]["reason"], "step")
        frame = top_frame(c)
        self.assertEqual((frame["source"]["path"], frame["line"]), (MAIN, 10))
        self.assertEqual(variables(c, 1), at_call)
        self.assertEqual(read(c, "0x0143", 1), b"\x03")

        # A data breakpoint on the counter stops after the write, in the routine.
        info = c.request("dataBreakpointInfo", {"name": "counter", "variablesReference": 4})["body"]
        self.assertEqual(info["dataId"], "0143")
        refused = c.request("dataBreakpointInfo", {"name": "HL", "variablesReference": 1})["body"]
        self.assertIsNone(refused["dataId"])
        watch = c.request("setDataBreakpoints", {"breakpoints": [{"dataId": "0143", "accessType": "write"}]})
        watch_id = watch["body"]["breakpoints"][0]["id"]
        mark = len(c.events)
        c.request("continue", {"threadId": 1})
        stop = c.stopped(mark)["body"]
        self.assertEqual((stop["reason"], stop["hitBreakpointIds"]), ("data breakpoint", [watch_id]))
        frames = c.request("stackTrace", {"threadId": 1})["body"]["stackFrames"]
        self.assertEqual([(f["source"]["path"], f["line"]) for f in frames[:2]], [(SUB, 6), (MAIN, 10)])
        self.assertEqual(read(c, "counter", 1), b"\x06")

        # Memory, the disassembly, expressions and registers by hand.
        self.assertEqual(read(c, "0x0124", 7), bytes([0x21, 0x43, 0x01, 0x7E, 0x87, 0x77, 0xC9]))
        lines = c.request("disassemble", {"memoryReference": "0x0124", "instructionCount": 3})["body"]["instructions"]
        self.assertEqual([(i["address"], i["instructionBytes"]) for i in lines],
                         [("0x0124", "21 43 01"), ("0x0127", "7E"), ("0x0128", "87")])
        self.assertRegex(lines[0]["instruction"], r"^LD\s+HL,counter$")
        self.assertEqual((lines[0]["symbol"], lines[0]["line"], lines[0]["location"]["path"]), ("double", 2, SUB))
        back = c.request("disassemble", {"memoryReference": "0x0127", "instructionOffset": -1,
                                         "instructionCount": 1})["body"]["instructions"]
        self.assertEqual(back[0]["address"], "0x0124")
        edge = c.request("disassemble", {"memoryReference": "0xFFFF", "instructionOffset": 0,
                                         "instructionCount": 3})["body"]["instructions"]
        self.assertEqual([i["address"] for i in edge], ["0xFFFF", "0x10000", "0x10001"])
        self.assertEqual([i.get("presentationHint") for i in edge], [None, "invalid", "invalid"])
        self.assertEqual(c.request("evaluate", {"expression": "A+1", "context": "watch"})["body"]["result"], "$07 (7)")
        self.assertEqual(c.request("evaluate", {"expression": "(counter)==6"})["body"]["result"], "$01 (1)")
        # A memory read refers to the memory it read, not to its value.
        sp = int(variables(c, 1)["SP"][1:], 16)
        for expression, result, reference in [("(counter)", "$06 (6)", "0x0143"),
                                              ("b(counter+1)", "$00 (0)", "0x0144"),
                                              ("w(SP)", "$0111 (273)", "0x%04X" % sp),
                                              ("counter", "$0143 (323)", "0x0143")]:
            body = c.request("evaluate", {"expression": expression, "context": "watch"})["body"]
            self.assertEqual((body["result"], body["memoryReference"]), (result, reference), expression)
        self.assertEqual(c.request("setVariable", {"variablesReference": 1, "name": "B",
                                                   "value": "$2A"})["body"]["value"], "$2A")
        self.assertEqual(variables(c, 1)["BC"], "$2A09")
        c.request("setVariable", {"variablesReference": 2, "name": "C", "value": "1"})
        self.assertEqual(int(variables(c, 1)["AF"][1:], 16) & 1, 1)
        c.request("setVariable", {"variablesReference": 3, "name": "HL'", "value": "$1234"})
        self.assertEqual(variables(c, 3)["HL'"], "$1234")
        written = c.request("writeMemory", {"memoryReference": "bye",
                                            "data": base64.b64encode(b"BYE").decode()})["body"]
        self.assertEqual(written["bytesWritten"], 3)

        # Everything off: the program runs to its end.
        c.request("setDataBreakpoints", {"breakpoints": []})
        c.request("setBreakpoints", {"source": {"path": MAIN}, "breakpoints": []})
        mark = len(c.events)
        c.request("continue", {"threadId": 1})
        self.assertEqual(c.event("exited", mark)["body"]["exitCode"], 0)
        c.event("terminated", mark)
        self.assertEqual(c.output(), "Hello from pz80\r\nBYE\r\n")
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)

    def test_conditions_hit_counts_logpoints_and_instruction_breakpoints(self):
        s = Session({"stopOnEntry": True})
        c = s.client
        mark = s.configure()
        stop = c.stopped(mark)["body"]
        self.assertEqual(stop["reason"], "entry")
        self.assertEqual(top_frame(c)["line"], 5)
        # The loop line runs with B = 3, 2, 1: log every pass, stop at B = 1.
        bps = c.request("setBreakpoints", {"source": {"path": MAIN}, "breakpoints": [
            {"line": 12, "logMessage": "pass B={B:d}"},
            {"line": 13, "condition": "B==0"},
        ]})["body"]["breakpoints"]
        self.assertTrue(all(b["verified"] for b in bps))
        bad = c.request("setBreakpoints", {"source": {"path": SUB}, "breakpoints": [
            {"line": 3, "condition": "A=="},
            {"line": 4, "hitCondition": "often"},
            {"line": 99},
        ]})["body"]["breakpoints"]
        self.assertEqual([b["verified"] for b in bad], [False, False, False])
        self.assertTrue(all(b.get("message") for b in bad))
        # The second time print is entered.
        instr = c.request("setInstructionBreakpoints", {"breakpoints": [
            {"instructionReference": "0x011E", "hitCondition": "2"}]})["body"]["breakpoints"]
        self.assertEqual((instr[0]["verified"], instr[0]["line"]), (True, 18))

        mark = len(c.events)
        c.request("continue", {"threadId": 1})
        stop = c.stopped(mark)["body"]
        self.assertEqual(stop["reason"], "breakpoint")
        self.assertEqual(top_frame(c)["line"], 13)
        self.assertEqual(re.findall(r"pass B=\d+", c.output("console")), ["pass B=3", "pass B=2", "pass B=1"])
        mark = len(c.events)
        c.request("continue", {"threadId": 1})
        stop = c.stopped(mark)["body"]
        self.assertEqual((stop["reason"], top_frame(c)["line"]), ("instruction breakpoint", 18))
        self.assertEqual(variables(c, 1)["DE"], "$013D", "the second call prints the farewell")
        # Step out of print returns to the line after the call.
        mark = len(c.events)
        c.request("stepOut", {"threadId": 1})
        c.stopped(mark)
        self.assertEqual(top_frame(c)["line"], 15)
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)

    def test_step_in_by_line_and_by_instruction_and_reverse_continue(self):
        s = Session({"stopOnEntry": True, "history": 1000})
        c = s.client
        c.stopped(s.configure())
        # Lines 5, 6, 7 (call print), then into print at line 18.
        for line in (6, 7, 18, 19):
            mark = len(c.events)
            c.request("stepIn", {"threadId": 1})
            c.stopped(mark)
            self.assertEqual(top_frame(c)["line"], line)
        mark = len(c.events)
        c.request("stepBack", {"threadId": 1, "granularity": "instruction"})
        c.stopped(mark)
        self.assertEqual(top_frame(c)["instructionPointerReference"], "0x011E")
        c.request("setInstructionBreakpoints", {"breakpoints": [{"instructionReference": "0x0103"}]})
        mark = len(c.events)
        c.request("reverseContinue", {"threadId": 1})
        c.stopped(mark)
        self.assertEqual(top_frame(c)["instructionPointerReference"], "0x0103")
        self.assertEqual(variables(c, 1)["SP"], "$0164")
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)


class ProfileTest(unittest.TestCase):
    """The launch's "profile" and "coverage": the files are written when the
    program ends, or when the client ends the session first."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pz80-dap-profile-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def launch_shape(self, **more):
        c = DapClient([RUN, "--dap"])
        c.request("initialize", {"adapterID": "pz80", "linesStartAt1": True})
        arguments = {"program": os.path.join(BUILT, "profile_shape.com"),
                     "profile": os.path.join(self.dir, "shape.callgrind"),
                     "coverage": os.path.join(self.dir, "shape.info")}
        arguments.update(more)
        arguments = {k: v for k, v in arguments.items() if v is not None}
        c.request("launch", arguments)
        c.event("initialized")
        return c

    def test_the_program_run_to_its_end_writes_both_files(self):
        c = self.launch_shape()
        mark = len(c.events)
        c.request("configurationDone")
        self.assertEqual(c.event("exited", mark)["body"]["exitCode"], 0)
        with open(os.path.join(self.dir, "shape.callgrind")) as f:
            callgrind = f.read()
        # The fixture's exact totals: 112 instructions, 1074 T-states.
        self.assertIn("\nsummary: 112 1074\n", callgrind)
        self.assertIn("\nfn=addb\n", callgrind)
        with open(os.path.join(self.dir, "shape.info")) as f:
            self.assertIn("\nLF:27\nLH:25\n", f.read())
        self.assertIn("profile (callgrind format) written to", c.output("console"))
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)

    def test_a_session_ended_at_a_pause_writes_what_ran(self):
        c = self.launch_shape(stopOnEntry=True, profile=None)
        mark = len(c.events)
        c.request("configurationDone")
        c.stopped(mark)
        c.request("setInstructionBreakpoints", {"breakpoints": [{"instructionReference": "popper"}]})
        mark = len(c.events)
        c.request("continue", {"threadId": 1})
        c.stopped(mark)
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "shape.callgrind")))
        with open(os.path.join(self.dir, "shape.info")) as f:
            trace = f.read()
        # The loop ran; the routine popper was not reached yet.
        self.assertIn("\nDA:14,10\n", trace)
        self.assertIn("\nDA:35,0\n", trace)

    def test_what_the_names_lead_to_is_written_and_stays_what_it_was(self):
        # The profile through a link (the link stays), the coverage into a
        # pipe (it stays a pipe, its reader gets the tracefile).
        target = os.path.join(self.dir, "target.callgrind")
        link = os.path.join(self.dir, "shape.callgrind")
        os.symlink("target.callgrind", link)
        fifo = os.path.join(self.dir, "shape.info")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        keep = os.open(fifo, os.O_WRONLY)
        c = self.launch_shape()
        mark = len(c.events)
        c.request("configurationDone")
        self.assertEqual(c.event("exited", mark)["body"]["exitCode"], 0)
        os.close(keep)
        got = b""
        while True:
            try:
                chunk = os.read(reader, 65536)
            except BlockingIOError:
                continue
            if not chunk:
                break
            got += chunk
        os.close(reader)
        self.assertTrue(os.path.islink(link))
        with open(target) as f:
            self.assertIn("\nsummary: 112 1074\n", f.read())
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertIn(b"\nLF:27\nLH:25\n", got)
        self.assertEqual(sorted(os.listdir(self.dir)), ["shape.callgrind", "shape.info", "target.callgrind"])
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)

    def test_a_file_that_cannot_be_written_is_said(self):
        c = self.launch_shape(profile=os.path.join(self.dir, "no-such-folder", "p.callgrind"), coverage=None)
        mark = len(c.events)
        c.request("configurationDone")
        c.event("exited", mark)
        self.assertIn("cannot write", c.output("stderr"))
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)


class BadInputTest(unittest.TestCase):
    def test_faults_get_error_responses_and_the_server_goes_on(self):
        c = DapClient([RUN, "--dap"])
        c.send_body(b"{this is not json")
        c.pump(lambda: c.stray[0] if c.stray else None, "an answer to malformed JSON")
        self.assertFalse(c.stray[0]["success"])
        self.assertIn("malformed", c.stray[0]["message"])
        c.send_raw(b"Content-Type: text/plain\r\n\r\n")
        c.pump(lambda: c.stray[1] if len(c.stray) > 1 else None, "an answer to a header without length")
        self.assertIn("Content-Length", c.stray[1]["message"])
        c.send_body(b"[1, 2, 3]")
        c.pump(lambda: c.stray[2] if len(c.stray) > 2 else None, "an answer to a JSON array")
        self.assertIn("not a request", c.stray[2]["message"])

        cases = [
            ("flyToTheMoon", {}, "unknown request: flyToTheMoon"),
            ("stepIn", {"threadId": 1}, "no program launched yet"),
            ("setBreakpoints", {"source": {"path": MAIN}, "breakpoints": [{"line": 3}]}, "no program launched yet"),
            ("launch", {}, "launch wants \"program\""),
            ("launch", {"dirs": {}}, "launch wants \"program\""),
            ("launch", {"program": "/nonexistent/x.com"}, "/nonexistent/x.com"),
            ("launch", {"program": PROGRAM, "terminal": "teletype"}, "unknown terminal"),
            ("launch", {"program": PROGRAM, "loadAddress": "zz!"}, "loadAddress"),
            ("launch", {"program": PROGRAM, "history": "lots"}, "bad arguments"),
            ("launch", {"program": PROGRAM, "listFile": "/nonexistent/x.lst"}, "cannot read /nonexistent/x.lst"),
            ("launch", {"program": PROGRAM, "listFile": os.path.join(BUILT, "dap_hello.pasmo.lst"),
                        "loadAddress": "0200"}, "the source it was assembled from is needed"),
            ("launch", {"program": PROGRAM, "drives": {"Q": "x.dsk"}}, "a drive is A, B, C or D"),
            ("launch", {"program": PROGRAM, "dirs": {"Q": "."}}, "dirs: a drive is A to P: Q"),
            ("launch", {"program": PROGRAM, "dirs": {"B": ":ro"}}, "dirs: a folder is PATH or PATH:ro"),
            ("launch", {"program": PROGRAM, "dirs": {"B": "/nonexistent/folder"}},
             "cannot use folder /nonexistent/folder"),
            ("launch", {"program": PROGRAM, "dirs": {"B": PROGRAM}}, "cannot use folder " + PROGRAM + ": not a folder"),
            ("launch", {"program": PROGRAM, "dirs": {"B": 5}}, "bad arguments: dirs.B: a text is wanted, not 5"),
            ("launch", {"program": PROGRAM, "args": ["X", 5]}, "bad arguments: args: a text or a list of texts"),
            ("launch", {"program": PROGRAM, "args": "a\rb"}, "args: a word holds a character CP/M's command line"),
        ]
        for command, arguments, message in cases:
            response = c.request(command, arguments, expect_success=False)
            self.assertIn(message, response["message"], command)
        # A list file of another program is refused by its bytes.
        response = c.request("launch", {"program": PROGRAM, "loadAddress": "0200",
                                        "listFile": os.path.join(BUILT, "dap_hello.lst")}, expect_success=False)
        self.assertIn("does not match the program in memory", response["message"])

        c.request("launch", {"program": PROGRAM, "stopOnEntry": True})
        mark = len(c.events)
        c.request("configurationDone")
        c.stopped(mark)
        cases = [
            ("launch", {"program": PROGRAM}, "launched already"),
            ("readMemory", {"memoryReference": "0x0100", "count": "many"}, "bad arguments"),
            ("readMemory", {"memoryReference": "nowhere+", "count": 1}, "memoryReference"),
            ("evaluate", {"expression": "A +* 2"}, "position"),
            ("setVariable", {"variablesReference": 1, "name": "Q", "value": "1"}, "no such variable"),
            ("setVariable", {"variablesReference": 4, "name": "counter", "value": "1"}, "only registers"),
            ("variables", {"variablesReference": 77}, "no variables"),
            ("setDataBreakpoints", {"breakpoints": "all"}, "bad arguments"),
            ("writeMemory", {"memoryReference": "0xFFFE", "data": base64.b64encode(b"abc").decode()}, "past $FFFF"),
            ("disassemble", {"memoryReference": "0x0100"}, "bad arguments"),
            ("stackTrace", "not an object", "\"arguments\" is not an object"),
        ]
        for command, arguments, message in cases:
            response = c.request(command, arguments, expect_success=False)
            self.assertIn(message, response["message"], command)
        bad_watch = c.request("setDataBreakpoints", {"breakpoints": [{"dataId": "GHIJ"}]})["body"]["breakpoints"]
        self.assertFalse(bad_watch[0]["verified"])
        # Still serving: the registers are there, and the end is orderly.
        self.assertEqual(variables(c, 1)["PC"], "$0100")
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)

    def test_without_a_symbol_file_the_list_files_labels_name_addresses(self):
        s = Session({"stopOnEntry": True, "symbols": []})
        c = s.client
        c.stopped(s.configure())
        c.request("setInstructionBreakpoints", {"breakpoints": [{"instructionReference": "double"}]})
        mark = len(c.events)
        c.request("continue", {"threadId": 1})
        c.stopped(mark)
        frames = c.request("stackTrace", {"threadId": 1})["body"]["stackFrames"]
        self.assertEqual([f["name"] for f in frames], ["double", "start+14 (returns to $0111)"])
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)

    def test_the_launch_names_the_clock(self):
        # As --clock takes it: "max" (the default), or MHz as a text or a number.
        for clock, note in ((None, None), ("max", None), (8, "8"), (2.5, "2.5"), ("3.579", "3.579")):
            s = Session({"stopOnEntry": True} if clock is None else {"stopOnEntry": True, "clock": clock})
            c = s.client
            c.stopped(s.configure())
            shown = c.output("console")
            if note is None:
                self.assertNotIn("clock", shown)
            else:
                self.assertIn("the machine keeps a clock of %s MHz in real time" % note, shown)
            c.request("disconnect", {})
            self.assertEqual(c.close(), 0)

    def test_step_back_without_history_is_refused(self):
        for history in (0, 1000):
            s = Session({"stopOnEntry": True, "history": history})
            c = s.client
            c.stopped(s.configure())
            response = c.request("stepBack", {"threadId": 1}, expect_success=False)
            self.assertIn("no history" if history == 0 else "at the start of the history", response["message"])
            response = c.request("reverseContinue", {"threadId": 1}, expect_success=False)
            self.assertFalse(response["success"])
            self.assertEqual(top_frame(c)["line"], 5)
            c.request("disconnect", {})
            self.assertEqual(c.close(), 0)

    def test_the_end_of_the_clients_input_ends_the_server(self):
        c = DapClient([RUN, "--dap"])
        c.request("initialize", {"adapterID": "pz80"})
        self.assertEqual(c.close(), 0)

    def test_keys_from_the_debug_console_and_a_pause_in_a_key_wait(self):
        c = DapClient([RUN, "--dap"])
        c.request("initialize", {"adapterID": "pz80"})
        c.request("launch", {"program": os.path.join(BUILT, "dap_echo.com")})
        self.assertIn("no list file found", c.output("console"))
        mark = len(c.events)
        c.request("configurationDone")
        # The program waits for a key: a pause stops it there.
        c.request("pause", {"threadId": 1})
        self.assertEqual(c.stopped(mark)["body"]["reason"], "pause")
        pc = int(top_frame(c)["instructionPointerReference"], 16)
        self.assertTrue(pc == 0x0005 or pc >= 0xF000 or 0x0100 <= pc < 0x0112, hex(pc))
        mark = len(c.events)
        c.request("continue", {"threadId": 1})
        self.assertEqual(c.request("evaluate", {"expression": "> dir", "context": "repl"})["body"]["result"], "")
        self.assertEqual(c.event("exited", mark)["body"]["exitCode"], 0)
        self.assertTrue(c.output().startswith("dir"), c.output())
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)


class FolderDriveTest(unittest.TestCase):
    """A CP/M program run as a command on host folders from the client: dirs
    and args in the launch request."""

    def test_dirs_and_no_program_give_cpm_prompt(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        with open(os.path.join(folder, "hello.txt"), "wb") as f:
            f.write(b"Hi there\r\n\x1a")
        c = DapClient([RUN, "--dap"])
        c.request("initialize", {"adapterID": "pz80"})
        c.request("launch", {"dirs": {"A": folder}})
        mark = len(c.events)
        c.request("configurationDone")
        c.request("evaluate", {"expression": "> type hello.txt", "context": "repl"})
        c.request("evaluate", {"expression": "> exit", "context": "repl"})
        self.assertEqual(c.event("exited", mark)["body"]["exitCode"], 0)
        self.assertIn("\r\nA>type hello.txt\r\r\nHi there\r\n\r\nA>exit\r", c.output())
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)

    def test_args_and_dirs_reach_the_program(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        other = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, other)
        with open(os.path.join(other, "data.txt"), "wb") as f:
            f.write(b"Zebra")
        # Opens FCB 1's file, reads a record, prints its first byte; JP 0000h.
        program = os.path.join(folder, "read.com")
        with open(program, "wb") as f:
            f.write(bytes([0x11, 0x5C, 0x00, 0x0E, 15, 0xCD, 0x05, 0x00,
                           0x11, 0x5C, 0x00, 0x0E, 20, 0xCD, 0x05, 0x00,
                           0x3A, 0x80, 0x00, 0x5F, 0x0E, 0x02, 0xCD, 0x05, 0x00,
                           0xC3, 0x00, 0x00]))
        s = Session({"program": program, "dirs": {"b": other + ":ro"}, "args": "b:data.txt", "stopOnEntry": True})
        c = s.client
        mark = s.configure()
        c.stopped(mark)
        # The tail and FCB 1 as CP/M's command processor makes them.
        self.assertEqual(read(c, "0x0080", 12), b"\x0b B:DATA.TXT")
        self.assertEqual(read(c, "0x005C", 12), b"\x02DATA    TXT")
        mark = len(c.events)
        c.request("continue", {"threadId": 1})
        self.assertEqual(c.event("exited", mark)["body"]["exitCode"], 0)
        self.assertEqual(c.output(), "Z")
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)

    def test_the_programs_own_folder_is_a_when_none_is_named(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        with open(os.path.join(folder, "data.txt"), "wb") as f:
            f.write(b"Apple")
        program = os.path.join(folder, "read.com")
        with open(program, "wb") as f:
            f.write(bytes([0x11, 0x5C, 0x00, 0x0E, 15, 0xCD, 0x05, 0x00,
                           0x11, 0x5C, 0x00, 0x0E, 20, 0xCD, 0x05, 0x00,
                           0x3A, 0x80, 0x00, 0x5F, 0x0E, 0x02, 0xCD, 0x05, 0x00,
                           0xC3, 0x00, 0x00]))
        s = Session({"program": program, "args": ["data.txt"]})
        c = s.client
        mark = s.configure()
        self.assertEqual(c.event("exited", mark)["body"]["exitCode"], 0)
        self.assertEqual(c.output(), "A")
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)


class UntrustedClientTest(unittest.TestCase):
    """Whatever a client sends, every request gets exactly one response, a
    fault gets an error response, and the session goes on."""

    def test_a_bad_frame_costs_only_itself(self):
        c = DapClient([RUN, "--dap"])
        lost = json.dumps({"seq": 900, "type": "request", "command": "threads"}).encode()
        cases = [
            ("no Content-Length", b"Content-Type: application/json\r\n\r\n" + lost, "without a Content-Length"),
            ("a length that is no number", b"Content-Length: +2\r\n\r\n" + lost, "not a number: +2"),
            ("a length shorter than the body", b"Content-Length: 5\r\n\r\n" + lost, "parse error"),
            ("a header line that is none", b"Content-Length: 10\r\nnonsense\r\n\r\n" + lost, "not \"Name: value\""),
            ("stray bytes", b"garbage\r\n", "9 bytes outside a message skipped"),
        ]
        for what, frame, error in cases:
            before = len(c.stray)
            c.send_raw(frame)
            # The next request is served.
            self.assertEqual(c.request("threads")["body"]["threads"][0]["name"], "Z80", what)
            faults = c.stray[before:]
            self.assertTrue(faults, what)
            self.assertTrue(all(not f["success"] and f["message"].startswith("malformed message: ") for f in faults),
                            (what, faults))
            self.assertIn(error, faults[0]["message"], what)
        self.assertNotIn(900, c.responses, "a bad frame's body was taken for a request")
        # Header lines that end in LF alone are read as well.
        body = json.dumps({"seq": c.seq, "type": "request", "command": "threads"}).encode()
        seq = c.seq
        c.seq += 1
        c.send_raw(b"Content-Length: %d\n\n" % len(body) + body)
        self.assertTrue(c.pump(lambda: c.responses.get(seq), "the answer to LF headers")["success"])
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)
        self.assertEqual(c.duplicates(), [])

    def test_every_request_gets_one_response_and_the_session_goes_on(self):
        c = DapClient([RUN, "--dap"])
        c.request("initialize", {"adapterID": "pz80"})
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        fifo = os.path.join(folder, "list.fifo")
        os.mkfifo(fifo)
        big = os.path.join(folder, "big.lbl")
        with open(big, "wb") as f:
            f.truncate(17 * 1024 * 1024)

        def launch(**arguments):
            return {"type": "request", "command": "launch", "arguments": dict({"program": PROGRAM}, **arguments)}

        not_regular = ": not a regular file (a device, FIFO or socket is not read)"
        before_launch = [
            ('{"seq":SEQ,"type":5,"command":"threads"}', "not a request"),
            ('{"seq":SEQ,"type":"request","command":7}', "not a request"),
            ('{"seq":SEQ,"type":"request","command":"threads","arguments":[]}', '"arguments" is not an object'),
            (launch(stopOnEntry="yes"), 'bad arguments: stopOnEntry: true or false is wanted, not "yes"'),
            (launch(history=1e300), "bad arguments: history: an integer from 0 to 10000000 is wanted, not 1e+300"),
            (launch(history=2**63 - 1), "bad arguments: history: an integer from 0 to 10000000 is wanted"),
            (launch(history=-1), "bad arguments: history: an integer from 0 to 10000000 is wanted, not -1"),
            (launch(history=2**64 + 5), "bad arguments: history: an integer from 0 to 10000000 is wanted"),
            (launch(program=["a.com"]), "bad arguments: program: a text is wanted"),
            (launch(drives={"A": 5}), "bad arguments: drives.A: a text is wanted, not 5"),
            (launch(symbols=["x.lbl", 5]), "bad arguments: symbols: a text or a list of texts is wanted"),
            (launch(clock="fast"), 'bad arguments: clock: not a clock ("max", or MHz from 0.1 to 1000 with at most 3 '
                                   'decimals): "fast"'),
            (launch(clock=3.5795), "bad arguments: clock: not a clock"),
            (launch(clock=0), "bad arguments: clock: not a clock"),
            (launch(clock=1e300), "bad arguments: clock: not a clock"),
            (launch(clock=True), "bad arguments: clock: not a clock"),
            (launch(clock=[4]), "bad arguments: clock: not a clock"),
            (launch(symbols="/dev/zero"), "cannot open symbol file /dev/zero" + not_regular),
            (launch(symbols=big), "cannot open symbol file " + big + ": larger than 16 MB, the most a text file may hold"),
            (launch(listFile=fifo), "cannot read " + fifo + not_regular),
            (launch(listFile="/dev/zero"), "cannot read /dev/zero" + not_regular),
            # A drive named twice, in either case: refused as the command line refuses it.
            (launch(dirs={"b": folder, "B": folder + ":ro"}), "dirs: drive B named twice: "),
            (launch(dirs={"p": folder, "P": folder}), "dirs: drive P named twice: " + folder),
            (launch(drives={"a": "one.dsk", "A": "two.dsk"}), "drives: drive A named twice: "),
            # An output with no name, or one file for both.
            (launch(profile=""), 'profile: a file name is wanted, not ""'),
            (launch(coverage=""), 'coverage: a file name is wanted, not ""'),
            (launch(profile=os.path.join(folder, "p"), coverage=os.path.join(folder, ".", "p")),
             "profile and coverage name one file (each wants its own): "),
        ]
        for message, error in before_launch:
            response = c.exchange(message)
            self.assertFalse(response["success"], message)
            self.assertIn(error, response["message"], message)
        # Nested too deep to be read: refused before it is parsed, so without its seq.
        deep = "[" * 150000 + "]" * 150000
        for message in ('{"seq":1,"type":"request","command":"threads","arguments":{"x":%s}}' % deep,
                        '{"seq":1,"type":"request","command":"threads","extra":%s}' % deep):
            before = len(c.stray)
            c.send_body(message.encode())
            self.assertEqual(c.request("threads")["body"]["threads"][0]["id"], 1)
            self.assertIn("nested deeper than 64 levels", c.stray[before]["message"])

        # The refused launches left nothing launched: this one is taken, and
        # stops at the entry.
        c.request("launch", {"program": PROGRAM, "stopOnEntry": True})
        mark = len(c.events)
        c.request("configurationDone")
        self.assertEqual(c.stopped(mark)["body"]["reason"], "entry")

        # Paused inside the run now: every fault is answered here, once.
        numbers = [1e300, 2**63 - 1, -(2**63), 2**64, -1, 0.5]
        ranged = [
            ("readMemory", {"memoryReference": "0x0100"}, "count", 0, 2**32),
            ("readMemory", {"memoryReference": "0x0100", "count": 1}, "offset", -(2**32), 2**32),
            ("disassemble", {"memoryReference": "0x0100"}, "instructionCount", 0, 65536),
            ("disassemble", {"memoryReference": "0x0100", "instructionCount": 1}, "instructionOffset", -(2**32), 2**32),
            ("stackTrace", {"threadId": 1}, "startFrame", 0, 2**31 - 1),
            ("stackTrace", {"threadId": 1}, "levels", 0, 2**31 - 1),
            ("dataBreakpointInfo", {"name": "counter"}, "bytes", 0, 65536),
            ("variables", {}, "variablesReference", 0, 2**31 - 1),
            ("readMemory", {"count": 1}, "memoryReference", 0, 65535),
        ]
        for command, arguments, name, least, most in ranged:
            for value in numbers:
                if isinstance(value, int) and least <= value <= most:
                    continue
                response = c.request(command, dict(arguments, **{name: value}), expect_success=False)
                self.assertIn("bad arguments: %s: an integer from %d to %d is wanted, not " % (name, least, most),
                              response["message"], (command, name, value))
        refused = [
            ('{"seq":SEQ,"type":5,"command":"threads"}', "not a request"),
            ({"type": "request", "command": "evaluate", "arguments": {"expression": 5}},
             "bad arguments: expression: a text is wanted, not 5"),
            ({"type": "request", "command": "setVariable", "arguments": {"variablesReference": 1, "name": "B", "value": 7}},
             "bad arguments: value: a text is wanted"),
            ({"type": "request", "command": "writeMemory",
              "arguments": {"memoryReference": "0x0100", "data": "AA==", "allowPartial": "yes"}},
             "bad arguments: allowPartial: true or false is wanted"),
            ({"type": "request", "command": "setDataBreakpoints", "arguments": {"breakpoints": [5]}},
             "bad arguments: breakpoints[0]: an object is wanted, not 5"),
            ({"type": "request", "command": "setBreakpoints", "arguments": {"source": "dap_hello.asm"}},
             "bad arguments: source: an object is wanted"),
            ({"type": "request", "command": "disassemble",
              "arguments": {"memoryReference": "0x0100", "instructionCount": 1, "resolveSymbols": "no"}},
             "bad arguments: resolveSymbols: true or false is wanted"),
            # Steps that cannot be taken are answered once, and nothing runs.
            ({"type": "request", "command": "next", "arguments": {"threadId": 1, "granularity": 5}},
             "bad arguments: granularity: a text is wanted, not 5"),
            ({"type": "request", "command": "stepIn", "arguments": {"threadId": 1, "granularity": "sideways"}},
             'bad arguments: granularity: statement, line or instruction is wanted, not "sideways"'),
            ({"type": "request", "command": "launch", "arguments": {"program": PROGRAM}}, "launched already"),
        ]
        for message, error in refused:
            response = c.exchange(message)
            self.assertFalse(response["success"], message)
            self.assertIn(error, response["message"], message)
        self.assertEqual(top_frame(c)["instructionPointerReference"], "0x0100")

        # Breakpoints that cannot be set are answered unverified, one by one.
        bps = c.request("setBreakpoints", {"source": {"path": MAIN}, "breakpoints": [
            {"line": 1e300}, {"line": 2**63 - 1}, {"line": 0}, {"line": 10, "condition": 5}, {"line": 10}]})
        bps = bps["body"]["breakpoints"]
        self.assertEqual([b["verified"] for b in bps], [False, False, False, False, True])
        for i, b in enumerate(bps[:3]):
            self.assertIn("bad arguments: breakpoints[%d].line: an integer from 1 to 2147483647" % i, b["message"])
        self.assertIn("breakpoints[3].condition: a text is wanted", bps[3]["message"])
        instr = c.request("setInstructionBreakpoints", {"breakpoints": [
            {"instructionReference": "0x0100", "offset": 1e300}, {"instructionReference": "0xFFFF", "offset": 1},
            {"instructionReference": 7.5}]})["body"]["breakpoints"]
        self.assertEqual([b["verified"] for b in instr], [False, False, False])
        self.assertIn("breakpoints[0].offset: an integer from -65535 to 65535", instr[0]["message"])
        self.assertIn("not an address: 65536", instr[1]["message"])
        c.request("setInstructionBreakpoints", {"breakpoints": []})

        # Far before memory: answered at once, as no instructions, or refused.
        for reference in ("0x0100", "0xFFFF"):
            far = c.request("disassemble", {"memoryReference": reference, "instructionOffset": -(2**32),
                                            "instructionCount": 3})["body"]["instructions"]
            self.assertEqual([i.get("presentationHint") for i in far], ["invalid"] * 3)
            self.assertTrue(all(i["address"].startswith("-0xFFFF") for i in far), far)
        # Past the 256 nearest instructions the starts are those of a decoding
        # from 0000: 44 more back from where those end, in page zero's NOPs.
        def back_from_0200(offset):
            return c.request("disassemble", {"memoryReference": "0x0200", "instructionOffset": offset,
                                             "instructionCount": 2})["body"]["instructions"][0]["address"]
        self.assertEqual(back_from_0200(-256), "0x00E5")
        self.assertEqual(back_from_0200(-300), "0x00B9")
        response = c.request("disassemble", {"memoryReference": "0x0100", "instructionOffset": -(2**62),
                                             "instructionCount": 3}, expect_success=False)
        self.assertIn("instructionOffset: an integer from", response["message"])
        near = c.request("disassemble", {"memoryReference": "0x0002", "instructionOffset": -4,
                                         "instructionCount": 5})["body"]["instructions"]
        self.assertEqual([i.get("presentationHint") for i in near], ["invalid"] * 2 + [None] * 3)

        # The run goes on as it was, to the end, and the configurationDone of
        # the run was answered once.
        mark = len(c.events)
        c.request("continue", {"threadId": 1})
        c.stopped(mark)
        self.assertEqual(top_frame(c)["line"], 10)
        c.request("setBreakpoints", {"source": {"path": MAIN}, "breakpoints": []})
        mark = len(c.events)
        c.request("continue", {"threadId": 1})
        self.assertEqual(c.event("exited", mark)["body"]["exitCode"], 0)
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)
        self.assertEqual(c.duplicates(), [])


class TcpTest(unittest.TestCase):
    def test_a_client_on_the_loopback_port(self):
        proc = subprocess.Popen([RUN, "--dap-port", "0"], stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            line = proc.stderr.readline().decode()
            port = int(re.search(r"127\.0\.0\.1:(\d+)", line).group(1))
            with socket.create_connection(("127.0.0.1", port), timeout=20) as sock:
                body = json.dumps({"seq": 1, "type": "request", "command": "initialize",
                                   "arguments": {"adapterID": "pz80"}}).encode()
                sock.sendall(b"Content-Length: %d\r\n\r\n" % len(body) + body)
                data = b""
                while b"supportsStepBack" not in data:
                    chunk = sock.recv(65536)
                    self.assertTrue(chunk, "the server closed the connection")
                    data += chunk
                body = json.dumps({"seq": 2, "type": "request", "command": "disconnect"}).encode()
                sock.sendall(b"Content-Length: %d\r\n\r\n" % len(body) + body)
            self.assertEqual(proc.wait(timeout=20), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.stderr.close()


class TcpKeyboardTest(unittest.TestCase):
    def type_a_line(self, delay):
        def connect(proc):
            line = proc.stderr.readline().decode()
            port = int(re.search(r"127\.0\.0\.1:(\d+)", line).group(1))
            return socket.create_connection(("127.0.0.1", port), timeout=20)

        c = DapClient([RUN, "--dap-port", "0"], connect=connect)
        c.request("initialize", {"adapterID": "pz80"})
        c.request("launch", {"program": os.path.join(BUILT, "dap_echo.com")})
        mark = len(c.events)
        c.request("configurationDone")
        time.sleep(delay)
        # A line typed at pz80-run's own input: Enter gives CR, which ends the program.
        c.proc.stdin.write(b"hi\n")
        c.proc.stdin.flush()
        self.assertEqual(c.event("exited", mark)["body"]["exitCode"], 0)
        self.assertEqual(c.output(), "hi")
        c.request("disconnect", {})
        self.assertEqual(c.close(), 0)

    def test_the_terminal_pz80_run_was_started_in_types_into_the_program(self):
        self.type_a_line(0)

    def test_keys_typed_while_the_program_waits_for_one_reach_it(self):
        # The program is in its key wait by then: the keys arrive while the
        # adapter waits for the client or the keyboard.
        self.type_a_line(0.5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
