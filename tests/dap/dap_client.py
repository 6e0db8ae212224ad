"""A small Debug Adapter Protocol client for the tests: starts pz80-run --dap,
sends requests, and keeps the events and responses that come back."""
import json
import os
import select
import subprocess
import time


class DapError(Exception):
    pass


class DapClient:
    def __init__(self, command, timeout=20.0, connect=None):
        """connect: given, the adapter is reached over TCP: a function of the
        process (its stdin, stdout and stderr pipes) that returns the socket."""
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.sock = connect(self.proc) if connect else None
        self.timeout = timeout
        self.seq = 1
        self.buffer = b""
        self.events = []      # every event, in order
        self.responses = {}   # request_seq -> response
        self.stray = []       # responses to no request of ours (request_seq 0)

    # ---- the wire ----
    def send_raw(self, data):
        if self.sock:
            self.sock.sendall(data)
            return
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send_body(self, body):
        self.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def _read_message(self, deadline):
        while True:
            end = self.buffer.find(b"\r\n\r\n")
            if end >= 0:
                header = self.buffer[:end].decode("ascii")
                length = int(header.split(":")[1])
                if len(self.buffer) >= end + 4 + length:
                    body = self.buffer[end + 4:end + 4 + length]
                    self.buffer = self.buffer[end + 4 + length:]
                    return json.loads(body)
            left = deadline - time.monotonic()
            if left <= 0:
                raise DapError("no message from the adapter in time")
            source = self.sock.fileno() if self.sock else self.proc.stdout.fileno()
            ready, _, _ = select.select([source], [], [], left)
            if not ready:
                continue
            chunk = os.read(source, 65536)
            if not chunk:
                raise DapError("the adapter closed its output")
            self.buffer += chunk

    def pump(self, until, what):
        deadline = time.monotonic() + self.timeout
        while True:
            found = until()
            if found is not None:
                return found
            message = self._read_message(deadline)
            if message["type"] == "event":
                self.events.append(message)
            elif message["type"] == "response":
                if message["request_seq"] in self.responses or message["request_seq"] == 0:
                    self.stray.append(message)
                else:
                    self.responses[message["request_seq"]] = message
            if time.monotonic() > deadline:
                raise DapError("waiting for " + what)

    # ---- requests ----
    def request(self, command, arguments=None, expect_success=True):
        seq = self.seq
        self.seq += 1
        message = {"seq": seq, "type": "request", "command": command}
        if arguments is not None:
            message["arguments"] = arguments
        self.send_body(json.dumps(message).encode())
        response = self.pump(lambda: self.responses.get(seq), "the response to " + command)
        if expect_success is not None and response["success"] != expect_success:
            raise DapError("%s: %s" % (command, response))
        return response

    def exchange(self, message):
        """Sends a message as given (a dict, or the JSON text itself) under a
        seq of its own and returns the response to that seq."""
        seq = self.seq
        self.seq += 1
        if isinstance(message, dict):
            message = json.dumps(dict(message, seq=seq))
        else:
            message = message.replace("SEQ", str(seq))
        self.send_body(message.encode())
        return self.pump(lambda: self.responses.get(seq), "the response to " + message[:60])

    def duplicates(self):
        """Responses to requests that had been answered already."""
        return [m for m in self.stray if m["request_seq"] != 0]

    def event(self, name, after=0, predicate=lambda e: True):
        """The first event of that name at or after index `after` of self.events."""
        def find():
            for e in self.events[after:]:
                if e["event"] == name and predicate(e):
                    return e
            return None
        return self.pump(find, "the event " + name)

    def stopped(self, after):
        return self.event("stopped", after)

    def output(self, category="stdout"):
        return "".join(e["body"]["output"] for e in self.events
                       if e["event"] == "output" and e["body"].get("category") == category)

    def close(self):
        if self.sock:
            self.sock.close()
            self.sock = None
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            return self.proc.wait(timeout=self.timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.proc.stdout.close()
            self.proc.stderr.close()

    def __del__(self):
        if self.proc.poll() is None:
            self.close()
