"""A caller who stops reading, on every kind of line: the door is sending a 5 MB text in
continuous output and nothing is read on the caller's side, so the door's writes find no
room. The call still ends as a lost carrier (exit code 2, nothing left behind) at once when
the BBS ends it with a signal, and at the call's time limit."""

import os
import signal
import subprocess
import time

import pytest

from conftest import Node, short_tempdir
from test_host_lines import MENU, MORE, archives, call, node  # noqa: F401 (fixtures)

KINDS = ("telnet", "fd", "stdio", "com1")
LINE = b"%07d the quick brown fox jumps over the lazy dog, and the door keeps on sending\n"


@pytest.fixture(scope="module")
def big_archive():
    out = short_tempdir("kbig")
    text = b"".join(LINE % n for n in range(5 * 1024 * 1024 // len(LINE % 0) + 1))
    (out / "BIG.TXT").write_bytes(text)
    subprocess.run(["zip", "-q", "-X", "-j", str(out / "big.zip"), str(out / "BIG.TXT")], check=True)
    yield out / "big.zip"
    subprocess.run(["rm", "-rf", str(out)])


def start_stalled(call, node, big_archive, kind, *more):
    """A call on a line of this kind that asks for the big text, continuous, and then reads
    nothing more; returns the door and the moment the text began."""
    if "big.zip" not in node.own:
        node.put(big_archive)
    door, caller = call(kind, node.words("big.zip", "PORT", *more), small_buffers=True, on=node)
    caller.wait_for(MENU)
    begun = time.monotonic()
    caller.type(b"1\r")
    caller.wait_for(MORE)
    caller.type(b"c")
    return door, begun


@pytest.mark.parametrize("kind", KINDS)
def test_a_signal_ends_a_call_whose_caller_stopped_reading(call, node, big_archive, kind):
    door, _ = start_stalled(call, node, big_archive, kind)
    time.sleep(1.5)                  # the door's writes have long found no room
    os.kill(door.pid, signal.SIGTERM)
    sent = time.monotonic()
    assert door.wait(timeout=10) == 2
    assert time.monotonic() - sent < 2
    node.assert_whole()


def test_the_time_limit_ends_calls_whose_callers_stopped_reading(call, node, big_archive):
    """-t1 on every kind of line at once, so that the minute is waited for once: each call on
    a node of its own, as a node holds one call."""
    nodes = {kind: node if kind == KINDS[0] else Node(node.home) for kind in KINDS}
    try:
        doors = [(kind, *start_stalled(call, nodes[kind], big_archive, kind, "-t1")) for kind in KINDS]
        for kind, door, begun in doors:
            assert door.wait(timeout=100) == 2, kind
            took = time.monotonic() - begun
            assert 58 <= took <= 70, (kind, took)
        for each in nodes.values():
            each.assert_whole()
    finally:
        for each in nodes.values():
            if each is not node:
                each.remove()
