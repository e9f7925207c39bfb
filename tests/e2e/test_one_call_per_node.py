"""One call per node: a call holds its current and work directories from its start to its
end, across the hand-overs between the front end and the viewer. A second call started where
a live call works is refused at once and touches nothing of the first, whose download still
arrives; calls in directories of their own run side by side; a call that was killed holds
nothing. Real archivers pack the marked members, and lrzsz's rz receives them."""

import os
import signal
import threading
import time
import zipfile

import pytest

from conftest import SOURCE, CallerLine, Node, door_env, run_plain
from test_member_actions import Line, keep_reading, receive

ARCHIVERS = SOURCE / "archivers"
REAL = SOURCE / "tests" / "fixtures" / "real"
MENU = (b"\r\nEnter [filename] or [#] to read, [D]ownLoad, [M]ark, [L]ist, or [H]elp\r\n"
        b"[ # [filename] D M L H [Return] to Quit]? ")
ASK_ARCHIVE = b"Enter filename to View, [Return] to quit? "
ASK_MARK = b"Enter file or # to Mark, [C]lear, [Return] to quit? "
ASK_DOWNLOAD = b"Enter file or # to DownLoad, [M]arked, [Return] to quit? "
PROTOCOL = b"Protocol [X]modem, [Y]modem, [Z]modem, [A]bort? "
DONE = b"\r\nFile transfer successfully completed!\r\n"
REFUSED = b"\r\nThis node is in use by another call, returning to BBS\r\n"


@pytest.fixture
def nodes(door_home):
    """Two nodes of one board: one home, a directory and a work directory each."""
    made = [Node(door_home, [REAL / "sample.zip"]) for _ in range(2)]
    yield made
    for n in made:
        n.remove()


def start(start_console, home, cwd, work, line, **env):
    """A plain-text call with the activity log, in cwd and working in work; its console is
    read all along (the archivers write on it)."""
    environment = door_env(line, PATH=f"{ARCHIVERS}:{os.environ['PATH']}", **env)
    door = start_console([home / "KESTROVA.EXE", "sample.zip", "com1", "-a0", "-l", f"-p{work}"], cwd, environment)
    door.drain_thread = threading.Thread(target=keep_reading, args=(door,), daemon=True)
    door.drain_thread.start()
    return door


def ended(door, timeout=30):
    door.drain_thread.join(timeout)
    assert not door.drain_thread.is_alive(), door.output[-400:]
    door.child.wait()
    door.child.close()
    return door.child.exitstatus


def to_protocol_prompt(caller):
    """At the menu: mark two members and ask for them; the door packs them into its
    temporary archive and asks for the protocol."""
    for member in (b"readme.doc", b"nums.txt"):
        caller.send(b"m\r")
        caller.wait_for(ASK_MARK)
        caller.send(member + b"\r")
        caller.wait_for(MENU)
    caller.send(b"d\r")
    caller.wait_for(ASK_DOWNLOAD)
    caller.send(b"m\r")
    caller.wait_for(PROTOCOL)


def snapshot(*dirs):
    """Every file under dirs, with its bytes."""
    return {path: path.read_bytes() for d in dirs for path in sorted(d.rglob("*")) if path.is_file()}


# Where the second call runs, given the first's node (a) and its own (b), and whether it
# is refused: (its current directory, its work directory) for the first working in
# (a.dir, first_work(a)).
PLACES = [
    ("one-work-directory", lambda a: a.work, lambda a, b: (b.dir, a.work), True),
    ("one-current-directory", lambda a: a.work, lambda a, b: (a.dir, b.work), True),
    ("work-in-the-current-directory", lambda a: a.dir, lambda a, b: (b.dir, a.dir), True),
    ("directories-of-its-own", lambda a: a.work, lambda a, b: (b.dir, b.work), False),
    ("first-works-in-the-home", lambda a: a.home, lambda a, b: (b.dir, b.work), False),
]


@pytest.mark.parametrize("first_work,second_places,refused", [p[1:] for p in PLACES], ids=[p[0] for p in PLACES])
def test_a_second_call_where_a_call_works(start_console, nodes, caller, tmp_path, first_work, second_places,
                                          refused):
    a, b = nodes
    a_work = first_work(a)
    first = start(start_console, a.home, a.dir, a_work, caller)
    caller.wait_for(MENU)
    to_protocol_prompt(caller)
    marked = a_work / "KESTRTMP.zip"
    marked_bytes = marked.read_bytes()
    before = snapshot(a.dir, a_work) if refused else None
    log_before, usage_before = a.log(), a.usage_bytes()

    b_dir, b_work = second_places(a, b)
    second_line = CallerLine()
    try:
        second = start(start_console, b.home, b_dir, b_work, second_line)
        if refused:
            began = time.monotonic()
            assert ended(second) == 1
            assert time.monotonic() - began < 5
            assert second_line.drain() == REFUSED
            assert b"Node in use: another call holds " in second.output
            # Nothing of the first call's was touched, and the second wrote nothing either.
            assert snapshot(a.dir, a_work) == before
            assert (a.log(), a.usage_bytes()) == (log_before, usage_before)
            assert b.work_files() == []
        else:
            second_line.wait_for(MENU)
            second_line.send(b"\r")
            assert ended(second) == 0
            assert marked.read_bytes() == marked_bytes
    finally:
        second_line.close()

    # The first call's download arrives whole.
    line = Line(caller)
    line.pos = len(caller.received)
    caller.send(b"z")
    assert receive(line, "Z", tmp_path / "got") == 0
    caller.wait_for(DONE)
    caller.wait_for(MENU)
    with zipfile.ZipFile(tmp_path / "got" / "KESTRTMP.zip") as z:
        got = {info.filename.upper(): z.read(info) for info in z.infolist()}
    assert got == {name: (REAL / "members" / name).read_bytes() for name in ("README.DOC", "NUMS.TXT")}
    caller.send(b"\r")
    assert ended(first) == 0


def test_a_killed_call_holds_nothing(start_console, nodes, caller):
    """The first call is killed while its transfer program runs, and a program that program
    started outlives both; the next call on the node starts, and clears what the first left."""
    a = nodes[0]
    send = a.root / "send"
    send.write_text(f"#!/bin/sh\n( exec setsid sleep 600 ) </dev/null >/dev/null 2>&1 &\necho $! >{a.root}/escaped\n"
                    f"echo $$ >{a.root}/running\nexec sleep 600\n")
    send.chmod(0o755)
    first = start(start_console, a.home, a.dir, a.work, caller, KESTRDSZ=str(send))
    caller.wait_for(MENU)
    caller.send(b"d\r")
    caller.wait_for(ASK_DOWNLOAD)
    caller.send(b"2\r")
    caller.wait_for(PROTOCOL)
    caller.send(b"z")
    deadline = time.monotonic() + 20
    while not (a.root / "running").exists() or not (a.root / "escaped").exists():
        assert time.monotonic() < deadline, "the transfer program never started"
        time.sleep(0.05)
    pids = [int((a.root / name).read_text()) for name in ("running", "escaped")]
    try:
        first.child.kill(signal.SIGKILL)
        ended(first)
        assert (a.dir / "KESTROVA.DAT").exists()

        second_line = CallerLine()
        try:
            second = start(start_console, a.home, a.dir, a.work, second_line)
            second_line.wait_for(MENU)
            second_line.send(b"\r")
            assert ended(second) == 0
        finally:
            second_line.close()
        assert not (a.dir / "KESTROVA.DAT").exists()
        assert b"Fresh start: removed the KESTROVA.DAT of an ended call" in a.log()
    finally:
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def test_the_viewer_started_by_hand_where_a_call_works(start_console, nodes, caller):
    a = nodes[0]
    door = start(start_console, a.home, a.dir, a.work, caller)
    caller.wait_for(MENU)
    record = (a.dir / "KESTROVA.DAT").read_bytes()
    by_hand = run_plain([a.home / "VIEW.OVL", "sample.zip"], a.dir)
    assert by_hand.returncode == 1
    assert b"Node in use: another call holds " in by_hand.stdout + by_hand.stderr
    assert (a.dir / "KESTROVA.DAT").read_bytes() == record
    caller.send(b"l\r")
    caller.wait_for(MENU)
    caller.send(b"\r")
    assert ended(door) == 0
    a.assert_whole()


def test_the_node_stays_held_after_the_viewer_hands_back(start_console, nodes, caller):
    a = nodes[0]
    environment = door_env(caller, PATH=f"{ARCHIVERS}:{os.environ['PATH']}")
    door = start_console([a.home / "KESTROVA.EXE", "*", "com1", "-a0", f"-p{a.work}"], a.dir, environment)
    for _ in range(2):                          # two archives: two hand-overs each way
        caller.wait_for(ASK_ARCHIVE)
        caller.send(b"sample.zip\r")
        caller.wait_for(MENU)
        caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    second_line = CallerLine()
    try:
        second = start_console([a.home / "KESTROVA.EXE", "*", "com1", "-a0", f"-p{a.work}"], a.dir,
                               door_env(second_line))
        assert second.wait() == 1
        assert second_line.drain() == REFUSED
    finally:
        second_line.close()
    caller.send(b"\r")
    assert door.wait() == 0
