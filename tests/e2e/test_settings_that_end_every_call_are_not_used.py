"""A KESTROVA.CFG whose settings would end every call at the caller's first key (all zero,
as a crash often leaves it, or a time limit of no minutes) is taken for no file: the
operator's console says so, and the call goes on with the built-in defaults."""

import os
import struct

import pytest

from conftest import SOURCE, Node, door_env

ARCHIVERS = SOURCE / "archivers"
MENU = (b"\r\nEnter [filename] or [#] to read, [D]ownLoad, [M]ark, [L]ist, or [H]elp\r\n"
        b"[ # [filename] D M L H [Return] to Quit]? ")


def settings(work, minutes):
    """A record as setup writes it: port 1, plain text, downloads, ZIP, the work directory."""
    record = bytearray(108)
    record[0:6] = bytes([1, 0, 0, 1, 4, 0])
    path = f"{work}/".encode()
    record[16:16 + len(path)] = path
    record[100:102] = struct.pack("<h", minutes)
    return bytes(record)


CASES = [
    ("all-zero", lambda work: bytes(108), b"(all zero)"),
    ("no-minutes", lambda work: settings(work, 0), b"(no minutes in the time limit)"),
]


@pytest.fixture
def node(door_home):
    n = Node(door_home, [SOURCE / "tests" / "fixtures" / "real" / "sample.zip"])
    yield n
    n.remove()


@pytest.mark.parametrize("record,note", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_the_call_goes_on_with_the_defaults(start_console, node, caller, record, note):
    (node.home / "KESTROVA.CFG").write_bytes(record(node.work))
    env = door_env(caller, PATH=f"{ARCHIVERS}:{os.environ['PATH']}")
    door = start_console([node.home / "KESTROVA.EXE", "sample.zip", "com1", "-a0"], node.dir, env)
    door.expect(b"KESTROVA.CFG " + note + b": the defaults are used")
    caller.wait_for(MENU)
    caller.send(b"s\r")
    assert b"User Statistics:" in caller.wait_for(MENU)
    caller.send(b"\r")
    assert door.wait() == 0
    assert b"Time limit exceeded" not in caller.received
    assert door.row(24).endswith("  45"), door.row(24)
