"""Whole calls on a public board: nothing of one call reaches the next, callers stay in the
file area, and every way a call ends is a clean end. The front end and the viewer run as a BBS
starts them, with the operator's console on one pty and the caller's line on another."""

import os
import pathlib
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
import zipfile

import pytest

from conftest import CallerLine, Node, SOURCE, door_env, short_tempdir

sys.path.insert(0, str(SOURCE / "tests" / "fixtures" / "synthetic"))
from make_archives import Member, zoo_archive  # noqa: E402  (no Debian tool writes ZOO)

ARCHIVERS = SOURCE / "archivers"
MAKE_REAL = SOURCE / "tests" / "fixtures" / "make_real_archives.sh"
ASK_ANSI = b"Would you like ANSI Color? "
ASK_ARCHIVE = b"Enter filename to View, [Return] to quit? "
MENU = (b"\r\nEnter [filename] or [#] to read, [D]ownLoad, [M]ark, [L]ist, or [H]elp\r\n"
        b"[ # [filename] D M L H [Return] to Quit]? ")
MENU_END = b"[ # [filename] D M L H [Return] to Quit]? "
MORE = b"More - [Y]es, [N]o, [C]ontinuous? "
PROTOCOL = b"Protocol [X]modem, [Y]modem, [Z]modem, [A]bort? "
ASK_DOWNLOAD = b"Enter file or # to DownLoad, [M]arked, [Return] to quit? "
DONE = b"\r\nFile transfer successfully completed!\r\n"
GOODBYE = b"\r\nThankyou for using Kestrova!\x1b[40;0m\r\n"
LOST = b"*** Loss of Carrier ***"
IDLE = b"\r\n\r\nKeyboard inactivity, returning to BBS\r\n"
README = (b"Kestrova reference archive.\r\nPlain text with CR LF line ends.\r\n"
          b"Second paragraph: 1989.\r\nEnd.\r\n")
INACTIVITY_LIMIT = 180


def callinfo(name="JANE DOE", minutes="60", record="57", files_today="3", kbytes_today="120",
             uploads="4", downloads="12", lines=36):
    values = [name, "2", "x", "10", minutes, "MONO", "x", record, "3", "14:05", "13:62", "x",
              files_today, "10", kbytes_today, "500", "x", "x", "NO", "Z", "09/26/89", "0", "0", "0",
              uploads, downloads, "8", "REMOTE", "COM0", "01/01/89"] + ["x"] * 6
    return "".join(v + "\r\n" for v in values[:lines]).encode()


@pytest.fixture(scope="module")
def real_archives():
    out = short_tempdir("ksr")
    subprocess.run(["sh", str(MAKE_REAL), str(out)], check=True, stdout=subprocess.DEVNULL)
    yield out
    shutil.rmtree(out, ignore_errors=True)


def calls_node(home, real):
    """A node with the reference archives, and beside it a place that a caller must never
    reach."""
    n = Node(home, [real / name for name in ("sample.zip", "sample.arc", "sample.lzh")])
    n.real = real
    n.outside = n.root / "outside"
    n.outside.mkdir()
    (n.outside / "secret.txt").write_bytes(b"not for callers\r\n")
    return n


@pytest.fixture
def node(door_home, real_archives):
    n = calls_node(door_home, real_archives)
    yield n
    n.remove()


def start_door(start_console, node, caller, *words, path_first=ARCHIVERS, **env):
    environment = door_env(caller, PATH=f"{path_first}:{os.environ['PATH']}", **env)
    return start_console([node.home / "KESTROVA.EXE", *words], node.dir, environment)


def tool(directory, name, body):
    path = directory / name
    path.write_text("#!/bin/sh\n" + body)
    path.chmod(0o755)
    return path


def transfer_program(node):
    """A transfer program for KESTRDSZ: the first transfer of a call succeeds at once, every
    later one runs until it is ended, noting its process number."""
    return tool(node.root, "send", f'[ -e "{node.root}/sent" ] || {{ : >"{node.root}/sent"; exit 0; }}\n'
                                   f'echo $$ >"{node.root}/running"\nexec sleep 600\n')


def download_by_zmodem(caller):
    """At the viewer's menu: download member 2 and choose Zmodem."""
    caller.send(b"d\r")
    caller.wait_for(ASK_DOWNLOAD)
    caller.send(b"2\r")
    caller.wait_for(PROTOCOL)
    caller.send(b"z")


def door_ended(door, timeout=20):
    return door.wait(timeout)


# ---------------------------------------------------------------- signals that end a call

def reach_archive_prompt(caller, node):
    caller.wait_for(ASK_ARCHIVE)


def reach_menu(caller, node):
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"sample.zip\r")
    caller.wait_for(MENU)


def reach_more_prompt(caller, node):
    reach_menu(caller, node)
    caller.send(b"3\r")                       # LOREM.TXT, 300 lines
    caller.wait_for(MORE)


def reach_transfer(caller, node):
    reach_menu(caller, node)
    download_by_zmodem(caller)
    deadline = time.monotonic() + 20
    while not (node.root / "running").exists():
        assert time.monotonic() < deadline, "the transfer program never started"
        time.sleep(0.05)


PLACES = {"archive prompt": reach_archive_prompt, "menu": reach_menu, "More prompt": reach_more_prompt,
          "transfer": reach_transfer}
SIGNAL_CASES = [(sig, place) for sig in ("SIGTERM", "SIGHUP") for place in PLACES] + [("SIGQUIT", "menu")]


@pytest.mark.parametrize("sig,place", SIGNAL_CASES, ids=[f"{s}-{p}" for s, p in SIGNAL_CASES])
def test_a_signal_ends_the_call_as_a_lost_carrier(start_console, node, caller, sig, place):
    (node.dir / "CALLINFO.BBS").write_bytes(callinfo())
    send = transfer_program(node)
    door = start_door(start_console, node, caller, "*", "com1", "-a0", "-w", "-l", "-u", f"-p{node.work}",
                      KESTRDSZ=str(send))
    caller.wait_for(ASK_ANSI)
    caller.send(b"n")
    # One download first, so that the end of the call owes a usage record.
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"sample.zip\r")
    caller.wait_for(MENU)
    download_by_zmodem(caller)
    caller.wait_for(DONE)
    caller.wait_for(MENU)
    caller.send(b"\r")
    PLACES[place](caller, node)
    os.kill(door.child.pid, getattr(signal, sig))
    assert door_ended(door) == 2
    assert LOST in door.output
    assert not (node.dir / "KESTROVA.DAT").exists()
    assert node.work_files() == []
    data, records = node.usage_bytes(), node.usage_records()
    assert len(data) == 12 and records[0][:2] == (57, 1)
    log = node.log()
    assert log.endswith(b"\r\n") and b"Downloaded [" in log
    if place == "transfer":
        running = int((node.root / "running").read_text())
        time.sleep(0.5)
        with pytest.raises(ProcessLookupError):
            os.kill(running, 0)


def test_a_broken_pipe_does_not_end_the_door(start_console, node, caller):
    # Started with SIGPIPE's default action, as a BBS starts it (this test's interpreter
    # ignores SIGPIPE, and its children would inherit that).
    env = door_env(caller, PATH=f"{ARCHIVERS}:{os.environ['PATH']}")
    door = start_console(["env", "--default-signal=PIPE", node.home / "KESTROVA.EXE", "sample.zip", "com1",
                          "-a0", f"-p{node.work}"], node.dir, env)
    caller.wait_for(MENU)
    os.kill(door.child.pid, signal.SIGPIPE)
    caller.send(b"l\r")
    caller.wait_for(MENU)
    caller.send(b"\r")
    assert door_ended(door) == 0


# ---------------------------------------------------------------- nothing of one call in the next

def test_the_next_caller_after_a_killed_call_starts_afresh(start_console, node, caller):
    (node.dir / "CALLINFO.BBS").write_bytes(callinfo(name="JANE DOE", files_today="3", kbytes_today="120"))
    first = start_door(start_console, node, caller, "*", "com1", "-a0", "-w", "-l", f"-p{node.work}")
    caller.wait_for(ASK_ANSI)
    caller.send(b"n")
    reach_menu(caller, node)
    first.child.kill(signal.SIGKILL)           # nothing can clean up after this
    first.wait()
    assert (node.dir / "KESTROVA.DAT").exists()

    second_line = CallerLine()
    try:
        (node.dir / "CALLINFO.BBS").write_bytes(callinfo(name="MARY ROE", files_today="7", kbytes_today="345",
                                                         minutes="20"))
        second = start_door(start_console, node, second_line, "*", "com1", "-a0", "-w", "-l", f"-p{node.work}")
        second_line.wait_for(ASK_ANSI)          # a fresh start: the caller is asked again
        second_line.send(b"n")
        second_line.wait_for(ASK_ARCHIVE)
        assert not (node.dir / "KESTROVA.DAT").exists()
        second_line.send(b"sample.zip\r")
        second_line.wait_for(MENU)
        second_line.send(b"s\r")
        stats = second_line.wait_for(MENU)
        assert b"Daily DownLoads :        7  DownLoad KB:      345" in stats
        second_line.send(b"\r")
        second_line.wait_for(ASK_ARCHIVE)
        second_line.send(b"\r")
        assert door_ended(second) == 0
    finally:
        second_line.close()
    assert "User-Mary Roe" in second.row(25)
    log = node.log().split(b"\r\n")
    fresh = [line for line in log if line.endswith(b"Fresh start: removed the KESTROVA.DAT of an ended call")]
    assert len(fresh) == 1 and b"Mary Roe" in fresh[0]
    views = [line for line in log if b"Performed Zembrak" in line]
    assert [b"Jane Doe" in v for v in views] == [True, False] and b"Mary Roe" in views[1]


def test_left_overs_of_a_killed_call_are_cleared_at_the_next_start(start_console, node, caller):
    # What a killed call leaves: an adapter's private directory, the temporary archive, a
    # temporary record of a writer that is gone, the batch transfer's failure mark, and links
    # of the door's names pointing outside.
    adapter_dir = node.work / ".kestrova.Ab12Cd"
    adapter_dir.mkdir()
    (adapter_dir / "README.DOC").write_bytes(b"half extracted")
    (adapter_dir / "out").symlink_to(node.outside)
    (node.work / "KESTRTMP.zip").symlink_to(node.outside / "secret.txt")
    (node.dir / "KESTRTMP.ZIP").write_bytes(b"the last caller's marked members")
    gone = subprocess.Popen(["true"])
    gone.wait()
    (node.dir / f"KESTROVA.DAT.kestrova-{gone.pid}.tmp").write_bytes(b"\0" * 100)
    (node.dir / "KESTRDSZ.ERR").write_bytes(b"")
    (node.work / ".kestrova.Link99").symlink_to(node.outside)
    (node.work / "keep.me").write_bytes(b"the sysop's own file")

    door = start_door(start_console, node, caller, "sample.zip", "com1", "-a0", f"-p{node.work}")
    caller.wait_for(MENU)
    assert node.work_files() == ["keep.me"]
    assert sorted(p.name for p in node.dir.iterdir()) == ["KESTROVA.DAT", "sample.arc", "sample.lzh",
                                                           "sample.zip"]   # the record of this call
    caller.send(b"\r")
    assert door_ended(door) == 0
    assert sorted(p.name for p in node.outside.iterdir()) == ["secret.txt"]
    assert (node.outside / "secret.txt").read_bytes() == b"not for callers\r\n"


@pytest.mark.parametrize("left_over", ["file", "link"])
def test_a_left_over_member_file_is_replaced(start_console, node, caller, left_over):
    target = node.work / "readme.doc"
    if left_over == "file":
        target.write_bytes(b"the last caller's copy\r\n")
    else:
        target.symlink_to(node.outside / "secret.txt")
    door = start_door(start_console, node, caller, "sample.zip", "com1", "-a0", f"-p{node.work}")
    caller.wait_for(MENU)
    caller.send(b"1\r")
    shown = caller.wait_for(MENU)
    assert README in shown
    assert str(node.work).encode() not in shown
    caller.send(b"\r")
    assert door_ended(door) == 0
    assert node.work_files() == []
    assert (node.outside / "secret.txt").read_bytes() == b"not for callers\r\n"


def test_a_zoo_member_named_like_the_doors_files_lands_in_the_work_directory(start_console, node, caller):
    (node.dir / "KESTROVA.HLP").write_bytes(b"The sysop's help\r\n")
    (node.dir / "trap.zoo").write_bytes(zoo_archive([Member("KESTROVA.HLP", b"A member's text\r\n")]))
    door = start_door(start_console, node, caller, "trap.zoo", "com1", "-a0", f"-p{node.work}")
    caller.wait_for(MENU)
    caller.send(b"kestrova.hlp\r")
    assert b"A member's text\r\n" in caller.wait_for(MENU)
    caller.send(b"h\r")
    assert b"The sysop's help\r\n" in caller.wait_for(MENU)
    caller.send(b"\r")
    assert door_ended(door) == 0
    assert (node.dir / "KESTROVA.HLP").read_bytes() == b"The sysop's help\r\n"
    assert node.work_files() == []


def test_the_member_asked_for_is_the_member_delivered(start_console, node, caller):
    with zipfile.ZipFile(node.dir / "dash.zip", "w") as z:
        z.writestr("?x.txt", "the question mark's text\r\n")
        z.writestr("-x.txt", "the dash's text\r\n")
    door = start_door(start_console, node, caller, "dash.zip", "com1", "-a0", f"-p{node.work}")
    caller.wait_for(MENU)
    caller.send(b"2\r")
    shown = caller.wait_for(MENU)
    assert b"the dash's text\r\n" in shown and b"question mark" not in shown
    caller.send(b"\r")
    assert door_ended(door) == 0


# ---------------------------------------------------------------- numbers and settings

def config_record(temp_dir=b"", time_limit=45, extractor=4):
    record = bytearray(108)
    record[0:6] = bytes([1, 0, 0, 1, extractor, 0])     # port 1, plain text, downloads
    record[16:16 + len(temp_dir)] = temp_dir
    record[100:102] = struct.pack("<h", time_limit)
    return bytes(record)


# id, files (home or node, name, bytes), words after the archive and port, then what the
# console shows and the exit code at start, or the minutes the status line shows once running.
SETTINGS = [
    ("callinfo-70000-minutes", [("node", "CALLINFO.BBS", callinfo(minutes="70000"))], ["-w"], None, None, "32767"),
    ("option-t40000", [], ["-t40000"], None, None, "32767"),
    ("callinfo-short", [("node", "CALLINFO.BBS", callinfo(minutes="20", lines=5))], ["-w"], None, None, "19"),
    ("callinfo-empty", [("node", "CALLINFO.BBS", b"")], ["-w"], None, None, "-1"),
    ("cnf-cr-alone", [("home", "kestrova.cnf", b"#timelimit\r30\r#log\r")], ["-c"], None, None, "30"),
    ("cfg-empty", [("home", "KESTROVA.CFG", b"")], [],
     b"KESTROVA.CFG (empty): the defaults are used", None, "45"),
    ("cfg-binary", [("home", "KESTROVA.CFG", bytes((i * 37 + 11) % 256 for i in range(108)))], [],
     b"KESTROVA.CFG (not a settings file): the defaults are used", None, "45"),
    ("cfg-path-not-text", [("home", "KESTROVA.CFG", config_record(b"/tmp/\x1b[2J\x01", time_limit=9))], [],
     b"KESTROVA.CFG (not a settings file): the defaults are used", None, "45"),
    ("option-p-missing", [], ["-p{root}/nowhere"], b"Cannot access {root}/nowhere\r", 1, None),
    ("cnf-temporary-missing", [("home", "kestrova.cnf", b"#temporary\r\n{root}/nowhere\r\n")], ["-c"],
     b"Cannot access {root}/nowhere\r", 1, None),
    ("cnf-temporary-too-long", [("home", "kestrova.cnf", b"#temporary\r\n/" + b"d" * 90 + b"\r\n")], ["-c"],
     b"Cannot access /" + b"d" * 90 + b"\r", 1, None),
    ("cfg-temp-dir-missing", [("home", "KESTROVA.CFG", lambda root: config_record(root + b"/nowhere/"))], [],
     b"Cannot access {root}/nowhere/\r", 1, None),
]


@pytest.mark.parametrize("files,words,console,exit_code,minutes", [c[1:] for c in SETTINGS],
                         ids=[c[0] for c in SETTINGS])
def test_numbers_and_settings_that_cannot_be_right(start_console, node, caller, files, words, console, exit_code,
                                                   minutes):
    root = str(node.root).encode()
    for place, name, data in files:
        data = data(root) if callable(data) else data.replace(b"{root}", root)   # a record keeps its 108 bytes
        (node.home if place == "home" else node.dir).joinpath(name).write_bytes(data)
    words = [w.replace("{root}", str(node.root)) for w in words]
    door = start_door(start_console, node, caller, "sample.zip", "com1", "-a0", *words)
    if exit_code is not None:
        assert door_ended(door) == exit_code
        assert console.replace(b"{root}", root) in door.output
        assert not caller.drain()                      # refused before the line was opened
        return
    if console is not None:
        door.expect(console)
    if "-w" in words:                                  # MONO on line 6, or no line 6: asked
        caller.wait_for(ASK_ANSI)
        caller.send(b"n")
    caller.wait_for(MENU)
    caller.send(b"\r")
    door_ended(door)
    assert door.row(24).endswith("  " + minutes), door.row(24)


def call_with_a_log_at_the_file_size_limit(start_console, node, caller):
    """A call whose log already fills the file-size limit all but 20 bytes, so that the view
    line does not fit; the door, once ended, and the log."""
    log = node.home / "KESTROVA.LOG"
    log.write_bytes(b"x" * 4076 + b"\r\n")
    limit = 4096
    wrapper = tool(node.root, "limited", f"exec {sys.executable} -c 'import os, resource, signal, sys; "
                   f"signal.signal(signal.SIGXFSZ, signal.SIG_IGN); "
                   f"resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, {limit})); "
                   f"os.execv(sys.argv[1], sys.argv[1:])' \"$@\"\n")
    env = door_env(caller, PATH=f"{ARCHIVERS}:{os.environ['PATH']}")
    door = start_console([wrapper, node.home / "KESTROVA.EXE", "sample.zip", "com1", "-a0", "-l"], node.dir, env)
    caller.wait_for(MENU)
    caller.send(b"\r")
    assert door_ended(door) == 0
    return door, log


def test_a_record_the_disk_cannot_take_whole_is_not_torn(start_console, node, caller):
    _, log = call_with_a_log_at_the_file_size_limit(start_console, node, caller)
    assert log.read_bytes() == b"x" * 4076 + b"\r\n"


def test_a_record_the_disk_cannot_take_whole_is_reported(start_console, node, caller):
    door, _ = call_with_a_log_at_the_file_size_limit(start_console, node, caller)
    assert b"KESTROVA.LOG" in door.output


# ---------------------------------------------------------------- callers stay in the file area

TYPED = ["/etc/x.zip", "{root}/x.zip", "../x.zip", "..\\X.ZIP", "C:X.ZIP", "sub/../x.zip", ".."]


@pytest.mark.parametrize("search", [False, True], ids=["plain", "directory-search"])
def test_a_typed_name_with_a_directory_part_gets_the_missing_files_answer(start_console, node, caller, search):
    # Real archives at every place those names could reach.
    for place in (node.root / "x.zip", node.dir / "c:x.zip", node.dir / "sub" / "x.zip"):
        place.parent.mkdir(exist_ok=True)
        shutil.copy(node.real / "sample.zip", place)
    words = ["*", "com1", "-a0", f"-p{node.work}"]
    if search:
        (node.home / "kestrova.cnf").write_bytes(f"#paths\r\n{node.dir}/sub/\r\n{node.dir}\r\n".encode())
        words.append("-c")
    door = start_door(start_console, node, caller, *words)
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"nosuch.zip\r")
    missing = caller.wait_for(ASK_ARCHIVE)
    assert b"That file is not available!" in missing
    for typed in TYPED:
        typed = typed.replace("{root}", str(node.root))
        caller.send(typed.encode() + b"\r")
        answer = caller.wait_for(ASK_ARCHIVE)
        shown = typed.replace("\\", "/").rsplit("/", 1)[-1].lower()
        shown = shown[0].upper() + shown[1:] + ("" if "." in shown else ".zip")
        expected = missing.replace(b"nosuch.zip", typed.encode()).replace(b"Nosuch.zip", shown.encode())
        assert answer == expected, typed
    caller.send(b"\r")
    assert door_ended(door) == 0
    assert b"Performed Zembrak" not in node.log()


# ---------------------------------------------------------------- waits that end

@pytest.fixture(scope="module")
def idle_calls(door_home_module, real_archives):
    """Two callers who stop answering, one at a More prompt and one in a Ctrl-S pause, started
    at once so that one wait of the inactivity limit serves both."""
    results, threads, nodes = {}, [], []

    def call(where):
        node = calls_node(door_home_module, real_archives)
        nodes.append(node)
        line = CallerLine()
        env = door_env(line, PATH=f"{ARCHIVERS}:{os.environ['PATH']}")
        door = subprocess.Popen([str(node.home / "KESTROVA.EXE"), "sample.zip", "com1", "-a0", f"-p{node.work}"],
                                cwd=node.dir, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            line.wait_for(MENU)
            if where == "More prompt":
                line.send(b"3\r")
                line.wait_for(MORE)
            else:
                # Ctrl-S typed ahead: the listing's first look at the keys pauses it.
                line.send(b"l\r\x13")
                line.wait_for(b"   1  [readme.doc  ]")
                time.sleep(1)
                line.drain()
                if MENU_END in line.received[line.received.rindex(b"l\r\n"):]:
                    raise RuntimeError("the listing did not pause")
            began = time.monotonic()
            try:
                code = door.wait(INACTIVITY_LIMIT + 40)
            except subprocess.TimeoutExpired:
                door.kill()
                code = None
            line.drain()
            results[where] = (code, time.monotonic() - began, line.received, node)
        finally:
            line.close()

    for where in ("More prompt", "Ctrl-S pause"):
        threads.append(threading.Thread(target=call, args=(where,)))
        threads[-1].start()
    for t in threads:
        t.join()
    yield results
    for node in nodes:
        node.remove()


@pytest.fixture(scope="module")
def door_home_module():
    from conftest import HOME, PROGRAMS
    home = short_tempdir("ksh")
    for name in PROGRAMS:
        if (HOME / name).exists():
            shutil.copy2(HOME / name, home / name)
    yield home
    shutil.rmtree(home, ignore_errors=True)


@pytest.mark.slow
@pytest.mark.parametrize("where", ["More prompt", "Ctrl-S pause"])
def test_an_idle_caller_is_ended_after_the_inactivity_limit(idle_calls, where):
    code, waited, received, node = idle_calls[where]
    assert code == 3
    assert INACTIVITY_LIMIT - 5 <= waited <= INACTIVITY_LIMIT + 20
    assert received.endswith(IDLE) or IDLE in received[-200:]
    assert node.work_files() == []


@pytest.mark.slow
def test_a_transfer_is_ended_when_the_calls_time_is_up(start_console, node, caller):
    send = tool(node.root, "send", f'echo $$ >"{node.root}/running"\nexec sleep 600\n')
    door = start_door(start_console, node, caller, "sample.zip", "com1", "-a0", "-t1", f"-p{node.work}",
                      KESTRDSZ=str(send))
    caller.wait_for(MENU)
    download_by_zmodem(caller)
    assert door_ended(door, timeout=150) == 0
    assert b"Time limit exceeded!" in caller.drain()
    running = int((node.root / "running").read_text())
    with pytest.raises(ProcessLookupError):
        os.kill(running, 0)
    assert node.work_files() == []


# ---------------------------------------------------------------- keys during a long text

LONG_TEXT = b"".join(b"%06d the quick brown fox jumps over the lazy dog\r\n" % i for i in range(40000))


def read_both(caller, door, marker=None, seconds=60):
    """Read the caller's line and the operator's console side by side (a console left unread
    holds the door up) until marker has come after what was seen before, or for the seconds
    given when there is no marker."""
    start = getattr(caller, "_seen", 0)
    deadline = time.monotonic() + seconds
    while marker is None or marker not in caller.received[start:]:
        if time.monotonic() > deadline:
            assert marker is None, f"caller never received {marker!r}; got {caller.received[-300:]!r}"
            return
        caller._pump(0.01)
        door.drain(0)
    caller._seen = caller.received.index(marker, start) + len(marker)


@pytest.mark.parametrize("key", ["Ctrl-K", "Ctrl-X", "space", "Ctrl-S"])
def test_a_key_typed_during_a_long_text_acts_at_once(start_console, node, caller, key):
    with zipfile.ZipFile(node.dir / "long.zip", "w") as z:
        z.writestr("LONG.TXT", LONG_TEXT)
    door = start_door(start_console, node, caller, "long.zip", "com1", "-a0", f"-p{node.work}")
    read_both(caller, door, MENU_END)
    caller.send(b"1\r")
    read_both(caller, door, MORE)
    caller.send(b"c")
    read_both(caller, door, b"000100 the quick")   # the text is on its way
    if key == "Ctrl-S":
        caller.send(b"\x13")
        read_both(caller, door, seconds=0.5)
        paused_at = len(caller.received)
        read_both(caller, door, seconds=0.5)
        assert len(caller.received) == paused_at   # nothing comes while paused
        caller.send(b"x")                          # the next key goes on, and is taken
        read_both(caller, door, b" the quick")
    caller.send({"Ctrl-K": b"\x0b", "Ctrl-X": b"\x18", "space": b" ", "Ctrl-S": b"\x0b"}[key])
    sent_at = len(caller.received)
    read_both(caller, door, MENU_END)
    # Only what was already on its way to the caller comes after the key, not the rest of
    # the 2 MB.
    assert len(caller.received) - sent_at < 256 * 1024
    assert b"039999 the quick" not in caller.received
    caller.send(b"\r")
    assert door_ended(door) == 0


# ---------------------------------------------------------------- after a transfer

class Receiver:
    """lrzsz's rz on the caller's side, relayed to the line through pipes as a terminal
    program on the caller's machine would run it, left to end by itself."""

    def __init__(self, caller, into):
        self.caller = caller
        self.proc = subprocess.Popen(["rz", "-q"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, cwd=into)
        self.back = threading.Thread(target=self._to_line, daemon=True)
        self.back.start()

    def _to_line(self):
        while data := os.read(self.proc.stdout.fileno(), 65536):
            os.write(self.caller.master, data)

    def run(self, timeout=60):
        """rz's exit status; self.ended is when it exited."""
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < deadline:
            if select.select([self.caller.master], [], [], 0.05)[0]:
                data = os.read(self.caller.master, 65536)
                self.caller.received += data
                try:
                    self.proc.stdin.write(data)
                    self.proc.stdin.flush()
                except BrokenPipeError:
                    pass
        self.ended = time.monotonic()
        if self.proc.poll() is None:
            self.proc.kill()
        self.back.join(5)
        return self.proc.wait()


# The next prompt after a whole Zmodem close comes at once (within 50 ms; the benchmark has
# the figure): this bound only tells it from the half second of quiet waited for otherwise.
PROMPT_AFTER_CLOSE = 0.4


def zmodem_round(caller, door, into):
    """Download member 2 by Zmodem to rz; how long after rz's exit the menu came, and the
    call's bytes from the transfer's end on, once the line has been quiet a while."""
    download_by_zmodem(caller)
    caller.wait_for(b"using Zmodem\r\n")
    receiver = Receiver(caller, into)
    assert receiver.run() == 0
    caller.wait_for(MENU)
    prompt_after = time.monotonic() - receiver.ended
    time.sleep(0.7)
    caller.drain()
    door.drain()
    return prompt_after, caller.received[caller.received.rindex(DONE):]


def test_after_a_zmodem_transfer_the_prompt_comes_at_once_and_the_tail_is_no_command(start_console, node, caller,
                                                                                     tmp_path):
    door = start_door(start_console, node, caller, "sample.zip", "com1", "-a0", f"-p{node.work}")
    caller.wait_for(MENU)
    for n in range(20):
        into = tmp_path / f"in{n}"
        into.mkdir()
        prompt_after, tail = zmodem_round(caller, door, into)
        assert (into / "NUMS.TXT").read_bytes() == (node.real / "members" / "NUMS.TXT").read_bytes()
        assert prompt_after < PROMPT_AFTER_CLOSE, (n, prompt_after)
        # Nothing but the menu: no stray byte was taken as a command.
        assert tail.count(MENU) == 1 and tail.endswith(MENU), (n, tail[-300:])
    caller.send(b"\r")
    assert door_ended(door) == 0


# lrzsz's sz behind a filter that repeats its ZFIN header after a moment, holds its "OO"
# back a while, or both: a sender as a slow or repeating one behaves. The caller's rz
# answers a repeated ZFIN with another of its own.
LATE_SENDER = """#!/usr/bin/python3
import os, select, subprocess, sys, time
AGAIN, LATE = {again}, {late}
ZFIN = b"**\\x18B08"
line = os.open(os.environ["KESTROVA_COM1"], os.O_RDWR | os.O_NOCTTY)
sz = subprocess.Popen(["sz", "-q", "--", sys.argv[4]], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
fin = False
while True:
    ready = select.select([sz.stdout, line], [], [])[0]
    if sz.stdout in ready:
        data = os.read(sz.stdout.fileno(), 65536)
        if not data:
            break
        if fin and data.startswith(b"O"):
            time.sleep(LATE)
        os.write(line, data)
        if ZFIN in data and not fin:
            fin = True
            if AGAIN:
                time.sleep(AGAIN)
                os.write(line, data[data.index(ZFIN):])
    if line in ready:
        data = os.read(line, 65536)
        try:
            sz.stdin.write(data)
            sz.stdin.flush()
        except BrokenPipeError:
            pass
sys.exit(sz.wait())
"""
LATE_CASES = {"ZFIN twice": (0.05, 0), "OO late": (0, 0.3), "ZFIN twice, OO late": (0.05, 0.3)}


@pytest.mark.parametrize("case", LATE_CASES)
def test_a_late_closing_exchange_never_becomes_a_command(start_console, node, caller, tmp_path, case):
    again, late = LATE_CASES[case]
    send = tool(node.root, "send", "")
    send.write_text(LATE_SENDER.format(again=again, late=late))
    door = start_door(start_console, node, caller, "sample.zip", "com1", "-a0", f"-p{node.work}",
                      KESTRDSZ=str(send))
    caller.wait_for(MENU)
    for n in range(2):
        into = tmp_path / f"in{n}"
        into.mkdir()
        prompt_after, tail = zmodem_round(caller, door, into)
        assert (into / "NUMS.TXT").read_bytes() == (node.real / "members" / "NUMS.TXT").read_bytes()
        assert prompt_after < PROMPT_AFTER_CLOSE, (n, prompt_after)
        assert tail.count(MENU) == 1 and tail.endswith(MENU), (n, tail[-300:])
    # The receiver's answer to a repeated ZFIN may come even after the prompt: it holds a
    # 'd' and a CR, a download command at the menu, and is thrown away all the same.
    caller.send(b"**\x18B0800000000022d\r\x8a")
    time.sleep(0.7)
    caller.drain()
    tail = caller.received[caller.received.rindex(DONE):]
    assert tail.count(MENU) == 1 and tail.endswith(MENU), tail[-300:]
    caller.send(b"\r")
    assert door_ended(door) == 0


def test_what_the_callers_side_sends_after_the_transfer_is_thrown_away(start_console, node, caller):
    """Our transfer program sends its last header and ends, a close the relay does not see
    whole; the caller's program answers late, in three pieces 0.3 s apart, longer in all
    than the half second of quiet. The answer holds a 'd' and a CR, a download command at
    the menu: it is thrown away, and the menu comes once the line has been quiet."""
    zfin = b"**\x18B0800000000022d\r\x8a"
    send = tool(node.root, "send", 'printf \'**\\030B0800000000022d\\r\\212\' >"$KESTROVA_COM1"\n')
    door = start_door(start_console, node, caller, "sample.zip", "com1", "-a0", f"-p{node.work}",
                      KESTRDSZ=str(send))
    caller.wait_for(MENU)
    download_by_zmodem(caller)
    caller.wait_for(zfin)
    for piece in (zfin[:6], zfin[6:14], zfin[14:]):
        time.sleep(0.3)
        caller.send(piece)
    caller.wait_for(MENU)
    time.sleep(0.7)
    caller.drain()
    tail = caller.received[caller.received.rindex(DONE):]
    assert tail.count(MENU) == 1 and tail.endswith(MENU), tail[-300:]
    caller.send(b"\r")
    assert door_ended(door) == 0


def test_a_callers_side_that_never_goes_quiet_gets_the_prompt_after_three_seconds(start_console, node, caller):
    """The caller's side keeps sending (XON, which no prompt takes) for six seconds after a
    transfer that did not close whole: the wait for quiet gives up after three."""
    send = tool(node.root, "send", 'printf \'**\\030B0800000000022d\\r\\212\' >"$KESTROVA_COM1"\n')
    door = start_door(start_console, node, caller, "sample.zip", "com1", "-a0", f"-p{node.work}",
                      KESTRDSZ=str(send))
    caller.wait_for(MENU)
    download_by_zmodem(caller)
    caller.wait_for(b"**\x18B08")
    ended = time.monotonic()
    start = len(caller.received)
    prompt_at = None
    while time.monotonic() - ended < 6:
        caller.send(b"\x11")
        caller._pump(0.2)
        if prompt_at is None and MENU in caller.received[start:]:
            prompt_at = time.monotonic() - ended
    assert prompt_at is not None and 2.5 < prompt_at < 4, prompt_at
    caller.send(b"\r")
    assert door_ended(door) == 0


# ---------------------------------------------------------------- plainly wrong results

def test_a_2026_date_shows_two_digits(start_console, node, caller):
    with zipfile.ZipFile(node.dir / "new.zip", "w") as z:
        z.writestr(zipfile.ZipInfo("NEW.TXT", (2026, 12, 22, 10, 30, 0)), "new\r\n")
    door = start_door(start_console, node, caller, "new.zip", "com1", "-a0", "-l", f"-p{node.work}")
    listing = caller.wait_for(MENU)
    caller.send(b"\r")
    assert door_ended(door) == 0
    assert b"12/22/26  10:30  " in listing and b"/126" not in listing
    year = time.localtime().tm_year % 100
    assert f"/{year:02d} ".encode() in node.log() and b"/1" + str(year).encode() not in node.log()


def test_an_arc_archive_is_read_with_the_zip_default(start_console, node, caller):
    door = start_door(start_console, node, caller, "*", "com1", "-a0", f"-p{node.work}")
    for name in (b"sample.zip", b"sample.arc"):
        caller.wait_for(ASK_ARCHIVE)
        caller.send(name + b"\r")
        listing = caller.wait_for(MENU)
        assert b"That is not an Archive!" not in listing and b"readme.doc" in listing.lower()
        caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"\r")
    assert door_ended(door) == 0


def test_del_edits_a_name_like_backspace(start_console, node, caller):
    door = start_door(start_console, node, caller, "*", "com1", "-a0", f"-p{node.work}")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"sample.zipx\x7f\r")
    answer = caller.wait_for(MENU, timeout=10)
    assert b"Performing Zembrak on [Sample.zip]" in answer
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"\r")
    assert door_ended(door) == 0


@pytest.fixture
def short_top():
    top = short_tempdir("kd")     # the demo's paths must fit the record's 80 characters
    yield top
    shutil.rmtree(top, ignore_errors=True)


def test_a_local_download_in_the_demo_lands_in_downloads(start_console, short_top):
    # The demo as `make demo` runs it, laid out in a copy of the tree.
    from conftest import BUILD
    top = short_top
    for part in ("scripts", "archivers", "tests/fixtures"):
        shutil.copytree(SOURCE / part, top / part, symlinks=True,
                        ignore=shutil.ignore_patterns("__pycache__"))
    (top / "build").mkdir()
    shutil.copytree(BUILD / "home", top / "build" / "home")
    env = door_env(None)
    door = start_console(["sh", top / "scripts" / "demo.sh"], top, env)
    door.expect(b"Would you like ANSI Color? ")
    door.send("n")
    door.expect(ASK_ARCHIVE)
    door.send("demo.zip\r")
    door.expect(MENU_END)
    door.send("d\r")
    door.expect(ASK_DOWNLOAD)
    door.send("2\r")
    try:
        door.expect(b"downloads", timeout=5)
    except AssertionError:
        assert PROTOCOL in door.output          # asked which protocol: any will do locally
        door.send("z")
        door.expect(b"downloads")
    door.expect(MENU_END)
    door.send("\r")
    door.expect(ASK_ARCHIVE)
    door.send("\r")
    assert door.wait() == 0
    got = top / "demo" / "node" / "downloads"
    assert [p.name.lower() for p in got.iterdir()] == ["nums.txt"]
    assert next(got.iterdir()).read_bytes() == (SOURCE / "tests/fixtures/real/members/NUMS.TXT").read_bytes()
