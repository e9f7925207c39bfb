"""The telnet bridge of docs/sysop.md as a sysop sets it up: the documented node script and
socat command, taken from the guide as they stand there (only the sysop's own paths and the
port are put in), and callers who connect to it over TCP with socat."""

import os
import pathlib
import shutil
import socket
import subprocess
import threading
import time

import pytest

from conftest import HOME, SOURCE, short_tempdir

GUIDE = SOURCE / "docs" / "sysop.md"
ASK_ANSI = b"Would you like ANSI Color? "
ASK_ARCHIVE = b"Enter filename to View, [Return] to quit? "
MENU_END = b"[ # [filename] D M L H [Return] to Quit]? "
GOODBYE = b"\r\nThankyou for using Kestrova!\x1b[40;0m\r\n"
# The sysop's own places in the guide's text, and the listening port.
SITE = {"home": "/opt/kestrova", "node": "/srv/bbs/node1", "log": "/var/log/kestrova", "port": "2323"}


def guide_block(marker):
    """The indented code block right after the line <!-- marker --> of the guide."""
    lines = GUIDE.read_text().splitlines()
    at = lines.index(f"<!-- {marker} -->")
    block = []
    for line in lines[at + 1:]:
        if not line.startswith("    "):
            break
        block.append(line[4:])
    assert block, f"no code block after the {marker} marker"
    return "\n".join(block) + "\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Bridge:
    """The node script and the socat bridge of the guide, running on places of the test's own."""

    def __init__(self, root):
        self.home, self.node, self.logs = root / "home", root / "node", root / "log"
        for d in (self.home, self.home / "bin", self.node, self.logs):
            d.mkdir()
        for name in ("KESTROVA.EXE", "VIEW.OVL"):
            shutil.copy2(HOME / name, self.home / name)
        for adapter in (SOURCE / "archivers").iterdir():
            (self.home / "bin" / adapter.name).symlink_to(adapter)
        shutil.copy(SOURCE / "tests" / "fixtures" / "real" / "sample.zip", self.node / "sample.zip")
        self.port = free_port()
        places = {"home": str(self.home), "node": str(self.node), "log": str(self.logs),
                  "port": str(self.port)}
        script, command = guide_block("node-script"), guide_block("bridge-command")
        for key, documented in SITE.items():
            assert documented in script + command, f"the guide no longer uses {documented}"
            script, command = script.replace(documented, places[key]), command.replace(documented, places[key])
        (self.home / "node.sh").write_text(script)
        (self.home / "node.sh").chmod(0o755)
        self.log = self.logs / "node1.log"
        argv = command.split()
        assert argv[0] == "socat" and len(argv) == 3, command
        self.socat = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not self._listening():
            assert self.socat.poll() is None, self.socat.stderr.read()
            assert time.monotonic() < deadline, "socat does not listen"
            time.sleep(0.05)

    def _listening(self):
        # Read from the kernel's table: a probe connection would be a caller of its own. The
        # bridge listens on the loopback address, 127.0.0.1, alone.
        wanted = f"0100007F:{self.port:04X} "
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            try:
                rows = pathlib.Path(table).read_text().splitlines()[1:]
            except OSError:
                continue
            if any(wanted in row.split(None, 3)[1] + " " and row.split()[3] == "0A" for row in rows):
                return True
        return False

    def doors(self):
        """Door programs still running for this node: the front end, or the viewer it became."""
        found = []
        for program in ("KESTROVA.EXE", "VIEW.OVL"):
            out = subprocess.run(["pgrep", "-f", str(self.home / program)], capture_output=True)
            found += out.stdout.split()
        return found

    def stop(self):
        self.socat.terminate()
        self.socat.wait(timeout=10)


class SocatCaller:
    """A caller connecting with socat, byte for byte, as a raw telnet client does."""

    def __init__(self, port):
        self.process = subprocess.Popen(["socat", "-", f"TCP:127.0.0.1:{port}"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.received = b""
        self.seen = 0
        self.closed = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while data := os.read(self.process.stdout.fileno(), 4096):
            self.received += data
        self.closed.set()

    def wait_for(self, data, timeout=15):
        """Wait until data arrives after what the previous wait found."""
        deadline = time.monotonic() + timeout
        while (at := self.received.find(data, self.seen)) < 0:
            if self.closed.is_set() or time.monotonic() > deadline:
                raise AssertionError(f"caller never received {data!r}; got {self.received[self.seen:]!r}")
            time.sleep(0.02)
        self.seen = at + len(data)

    def send(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def hang_up(self):
        self.process.kill()
        self.process.wait(timeout=10)

    def end(self, timeout=15):
        assert self.closed.wait(timeout), "the connection stayed open"
        self.process.wait(timeout=timeout)


@pytest.fixture
def bridge():
    root = short_tempdir("kg")
    b = Bridge(root)
    yield b
    b.stop()
    shutil.rmtree(root, ignore_errors=True)


def test_a_caller_gets_through_the_documented_bridge(bridge):
    # One after the other, as callers of one node would: each gets the door and a whole call.
    for _ in range(3):
        caller = SocatCaller(bridge.port)
        caller.wait_for(ASK_ANSI)
        caller.send(b"n")
        caller.wait_for(ASK_ARCHIVE)
        caller.send(b"sample.zip\r")
        caller.wait_for(MENU_END)
        caller.send(b"1\r")                              # README.DOC through the real adapter
        caller.wait_for(b"Second paragraph: 1989.\r\n")
        caller.wait_for(MENU_END)
        caller.send(b"\r")
        caller.wait_for(ASK_ARCHIVE)
        caller.send(b"\r")
        caller.wait_for(GOODBYE)
        caller.end()
        assert caller.received.count(ASK_ARCHIVE) == 2
        assert not (bridge.node / "KESTROVA.DAT").exists()
    # Nothing of the caller's screen went to the log (only messages for the operator do).
    assert b"Thankyou for using Kestrova!" not in bridge.log.read_bytes()
    assert sorted(p.name for p in bridge.node.iterdir()) == ["sample.zip"]


def test_a_caller_who_hangs_up_ends_the_door_as_a_lost_carrier(bridge):
    caller = SocatCaller(bridge.port)
    caller.wait_for(ASK_ANSI)
    caller.send(b"n")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"sample.zip\r")
    caller.wait_for(MENU_END)
    caller.hang_up()
    deadline = time.monotonic() + 15
    while bridge.doors() and time.monotonic() < deadline:
        time.sleep(0.1)
    assert not bridge.doors()
    assert b"*** Loss of Carrier ***" in bridge.log.read_bytes()
    assert sorted(p.name for p in bridge.node.iterdir()) == ["sample.zip"]
