"""pz80-run --dap on a C program: tests/debug/fixtures/c/cfix.c and
cfix_two.c, compiled by sdcc --debug at build time with examples/c's runtime
into cfix.com, its cfix.cdb beside it (and sdas's cfix.sym and cfix.lst)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dap_client import DapClient  # noqa: E402

RUN = os.environ["PZ80_RUN"]
BUILT = os.environ.get("PZ80_C_FIXTURE_DIR", "")
SOURCES = os.path.join(os.environ["PZ80_FIXTURE_SOURCES"], "c")
PROGRAM = os.path.join(BUILT, "cfix.com")
CFIX = os.path.join(SOURCES, "cfix.c")
TWO = os.path.join(SOURCES, "cfix_two.c")


def line_of(path, mark):
    with open(path) as f:
        for n, text in enumerate(f, 1):
            if "/* %s */" % mark in text:
                return n
    raise AssertionError("no mark " + mark)


LOOP = line_of(CFIX, "@loop")
ADD = line_of(CFIX, "@add")
CALL = line_of(CFIX, "@call")
END = line_of(CFIX, "@end")


def frames(c):
    return c.request("stackTrace", {"threadId": 1})["body"]["stackFrames"]


def scope(c, frame_id, name):
    for s in c.request("scopes", {"frameId": frame_id})["body"]["scopes"]:
        if s["name"] == name:
            return s["variablesReference"]
    raise AssertionError("no scope " + name)


def variables(c, reference):
    return {v["name"]: v for v in c.request("variables", {"variablesReference": reference})["body"]["variables"]}


def values(c, reference):
    return {name: v["value"] for name, v in variables(c, reference).items()}


def evaluate(c, expression, frame_id=None):
    arguments = {"expression": expression, "context": "watch"}
    if frame_id is not None:
        arguments["frameId"] = frame_id
    return c.request("evaluate", arguments)["body"]


def launch(extra=None):
    c = DapClient([RUN, "--dap"])
    c.request("initialize", {"adapterID": "pz80", "linesStartAt1": True})
    arguments = {"program": PROGRAM, "sourceDirs": [SOURCES], "history": 200000}
    arguments.update(extra or {})
    c.request("launch", arguments)
    c.event("initialized")
    return c


def go(c, command, arguments=None):
    mark = len(c.events)
    c.request(command, dict({"threadId": 1}, **(arguments or {})))
    return c.stopped(mark)["body"]


@unittest.skipUnless(BUILT, "sdcc was not found when the build was configured")
class CSessionTest(unittest.TestCase):
    def test_loop_locals_steps_into_and_out_step_back_and_values(self):
        c = launch()
        console = c.output("console")
        self.assertIn("C lines from " + os.path.join(BUILT, "cfix.cdb"), console)
        # sdas's symbol listing beside the program is passed over, not taken for a symbol file.
        self.assertIn(os.path.join(BUILT, "cfix.sym") + ": SDCC's assembler's or linker's file, not read", console)

        bps = c.request("setBreakpoints", {"source": {"path": CFIX},
                                           "breakpoints": [{"line": LOOP}]})["body"]["breakpoints"]
        self.assertEqual([(b["verified"], b["line"]) for b in bps], [(True, LOOP)])
        mark = len(c.events)
        c.request("configurationDone")
        stop = c.stopped(mark)["body"]

        # Three passes of the loop: the locals by their C types each time.
        # total adds the k = i * 2 + table[i] of the passes before.
        seen = []
        for i in range(3):
            if i > 0:
                stop = go(c, "continue")
            self.assertEqual(stop["reason"], "breakpoint")
            fs = frames(c)
            self.assertEqual([(f["name"], f["line"]) for f in fs[:2]], [("sum", LOOP), ("main", CALL)])
            self.assertEqual(fs[0]["source"]["path"], os.path.realpath(CFIX))
            local = variables(c, scope(c, fs[0]["id"], "Locals"))
            seen.append({name: (v["value"], v.get("type")) for name, v in local.items()
                         if name in ("total", "i", "n")})
            # k is in DE, where SDCC finishes it only within the next line's
            # code: what DE holds is shown, marked as possibly not k's.
            self.assertTrue(local["k"]["value"].endswith(" [DE, may be stale]"), local["k"])
            self.assertEqual(local["p"]["type"], "struct point *")
            self.assertGreater(local["p"]["variablesReference"], 0)
        self.assertEqual(seen, [
            {"n": ("3", "int"), "total": (str(total), "int"), "i": ("%d [BC, may be stale]" % i, "int")}
            for i, total in enumerate([0, 10, 32])])

        # The pointer opens into the struct, the struct into its members.
        fs = frames(c)
        local = variables(c, scope(c, fs[0]["id"], "Locals"))
        pointee = variables(c, local["p"]["variablesReference"])
        self.assertEqual(list(pointee), ["*p"])
        members = values(c, pointee["*p"]["variablesReference"])
        self.assertEqual(members, {"x": "5", "y": "7", "tag": "113 'q'"})
        # Globals by type.
        globals_ = values(c, scope(c, fs[0]["id"], "Globals"))
        self.assertEqual((globals_["big"], globals_["ratio"], globals_["table"]), ("100000", "1.5", "{10, 20, 30}"))
        self.assertEqual(globals_["buf"], '"ab"')

        # evaluate with C names, in the frame asked for.
        self.assertEqual(evaluate(c, "p.x", fs[1]["id"])["result"], "5")
        self.assertEqual(evaluate(c, "p->y", fs[0]["id"])["result"], "7")
        self.assertEqual(evaluate(c, "buf[1]")["result"], "98 'b'")
        self.assertEqual(evaluate(c, "total * 2 + n")["result"], "67")
        star = evaluate(c, "*p")
        self.assertEqual(star["type"], "struct point")
        self.assertGreater(star["variablesReference"], 0)
        # The debugger's own expressions still work.
        self.assertEqual(evaluate(c, "B")["result"], "$00 (0)")

        # Step into the call on the line: add, called by sum.
        stop = go(c, "stepIn")
        fs = frames(c)
        self.assertEqual([(f["name"], f["line"]) for f in fs[:3]], [("add", ADD), ("sum", LOOP), ("main", CALL)])
        self.assertEqual(values(c, scope(c, fs[0]["id"], "Locals"))["b"], "34 [DE, may be stale]")
        # And out again, into sum's line.
        go(c, "stepOut")
        fs = frames(c)
        self.assertEqual((fs[0]["name"], fs[0]["line"]), ("sum", LOOP))
        # Over the rest of the line: total has the sum.
        go(c, "next")
        fs = frames(c)
        self.assertNotEqual(fs[0]["line"], LOOP)
        self.assertEqual(values(c, scope(c, fs[0]["id"], "Locals"))["total"], "66")
        # Step back over the line and its call: total as it was before it.
        go(c, "stepBack")
        fs = frames(c)
        self.assertEqual((fs[0]["name"], fs[0]["line"]), ("sum", LOOP))
        self.assertEqual(values(c, scope(c, fs[0]["id"], "Locals"))["total"], "32")

        # setVariable on a stack local: the program goes on with it.
        locals_ref = scope(c, fs[0]["id"], "Locals")
        body = c.request("setVariable", {"variablesReference": locals_ref, "name": "total", "value": "100"})["body"]
        self.assertEqual(body["value"], "100")
        self.assertEqual(values(c, locals_ref)["total"], "100")
        refused = c.request("setVariable", {"variablesReference": locals_ref, "name": "total", "value": "70000"},
                            expect_success=False)
        self.assertIn("does not fit int", refused["message"])
        c.request("setBreakpoints", {"source": {"path": CFIX}, "breakpoints": [{"line": END}]})
        stop = go(c, "continue")
        self.assertEqual(frames(c)[0]["line"], END)
        # sum = 100 + 34 + p->x 5 = 139; counter = 139 + twice(139).
        self.assertEqual(evaluate(c, "counter")["result"], "417")
        c.request("disconnect")
        c.close()

    def test_a_conditional_breakpoint_on_a_c_expression_and_the_second_module(self):
        c = launch()
        bps = c.request("setBreakpoints", {"source": {"path": CFIX}, "breakpoints": [
            {"line": LOOP, "condition": "i == 2 && p->x == 5"}]})["body"]["breakpoints"]
        self.assertTrue(bps[0]["verified"], bps)
        bad = c.request("setBreakpoints", {"source": {"path": CFIX}, "breakpoints": [
            {"line": LOOP, "condition": "total * 2 == 4"}]})["body"]["breakpoints"]
        self.assertFalse(bad[0]["verified"])
        self.assertIn("no operator *", bad[0]["message"])
        bps = c.request("setBreakpoints", {"source": {"path": CFIX}, "breakpoints": [
            {"line": LOOP, "condition": "i == 2 && p->x == 5"}]})["body"]["breakpoints"]
        # A logpoint with C names in its message, on the line after the loop's.
        c.request("setBreakpoints", {"source": {"path": CFIX}, "breakpoints": [
            {"line": LOOP, "condition": "i == 2 && p->x == 5"},
            {"line": LOOP + 3, "logMessage": "inner={inner:d} total={total:d}"}]})
        seen_line = line_of(TWO, "@seen")
        c.request("setBreakpoints", {"source": {"path": TWO}, "breakpoints": [{"line": seen_line}]})
        mark = len(c.events)
        c.request("configurationDone")
        stop = c.stopped(mark)["body"]
        self.assertEqual(stop["reason"], "breakpoint")
        fs = frames(c)
        self.assertEqual(values(c, scope(c, fs[0]["id"], "Locals"))["total"], "32")
        stop = go(c, "continue")
        fs = frames(c)
        self.assertEqual([(f["name"], f["line"]) for f in fs[:2]], [("twice", seen_line), ("main", CALL + 1)])
        logged = [line for line in c.output("console").splitlines() if line.startswith("inner=")]
        self.assertEqual(logged, ["inner=97 total=10", "inner=98 total=32", "inner=99 total=66"])
        self.assertEqual(fs[0]["source"]["path"], os.path.realpath(TWO))
        self.assertEqual(values(c, scope(c, fs[0]["id"], "Locals"))["v"], "71 [HL, may be stale]")
        # Reverse continue goes back to the breakpoint in the loop.
        mark = len(c.events)
        c.request("reverseContinue", {"threadId": 1})
        c.stopped(mark)
        fs = frames(c)
        self.assertEqual((fs[0]["name"], fs[0]["line"]), ("sum", LOOP))
        c.request("disconnect")
        c.close()

    def test_deep_c_expressions_are_refused_and_the_session_goes_on(self):
        c = launch()
        c.request("setBreakpoints", {"source": {"path": CFIX}, "breakpoints": [{"line": LOOP}]})
        mark = len(c.events)
        c.request("configurationDone")
        c.stopped(mark)
        deep = ["(" * 20000 + "i" + ")" * 20000, "*" * 20000 + "p", "-" * 20000 + "i",
                "table[" * 20000 + "0" + "]" * 20000, "i" + " + i" * 20000]
        for text in deep:
            for context in ("watch", "hover", "repl"):
                response = c.request("evaluate", {"expression": text, "context": context,
                                                  "frameId": frames(c)[0]["id"]}, expect_success=False)
                self.assertTrue("nested too deeply" in response["message"]
                                or "too many operators" in response["message"], response["message"][:200])
            bps = c.request("setBreakpoints", {"source": {"path": CFIX}, "breakpoints": [
                {"line": LOOP, "condition": text}, {"line": LOOP + 3, "logMessage": "v={" + text + "}"}]})
            self.assertFalse(bps["body"]["breakpoints"][0]["verified"])
        # Still there, and as it was.
        self.assertEqual(evaluate(c, "total")["result"], "0")
        self.assertEqual(evaluate(c, "p->y")["result"], "7")
        c.request("disconnect")
        self.assertEqual(c.close(), 0)

    def test_a_c_function_spelt_as_a_number_is_the_function(self):
        # add is a function of cfix.c, and also 0ADDh: the name wins.
        c = launch()
        bps = c.request("setInstructionBreakpoints", {"breakpoints": [{"instructionReference": "add"}]})
        self.assertTrue(bps["body"]["breakpoints"][0]["verified"], bps)
        mark = len(c.events)
        c.request("configurationDone")
        c.stopped(mark)
        self.assertEqual(frames(c)[0]["name"], "add")
        # The number is written with its mark.
        number = c.request("readMemory", {"memoryReference": "$add", "count": 1})["body"]
        self.assertEqual(number["address"].lower(), "0x0add")
        c.request("disconnect")
        self.assertEqual(c.close(), 0)


if __name__ == "__main__":
    unittest.main()
