"""Whole calls, as a BBS starts the door: the front end and the viewer handing over to each
other by exec, with the operator's console on one pty and the caller's line on another."""

import os
import pathlib
import shutil
import subprocess
import time

import pytest

from conftest import SOURCE, Node, door_env, short_tempdir

ARCHIVERS = SOURCE / "archivers"
# What the door lists for the reference archives, captured once and read against the layout.
LISTINGS = SOURCE / "tests" / "fixtures" / "listings"
REAL = SOURCE / "tests" / "fixtures" / "real"
MORE = b"More - [Y]es, [N]o, [C]ontinuous? "
BANNER = b"Kestrova v3.4  Look inside archives before you download them\r\n"
ASK_ARCHIVE = b"Enter filename to View, [Return] to quit? "
MENU = (b"\r\nEnter [filename] or [#] to read, [D]ownLoad, [M]ark, [L]ist, or [H]elp\r\n"
        b"[ # [filename] D M L H [Return] to Quit]? ")
GOODBYE = b"\r\nThankyou for using Kestrova!\x1b[40;0m\r\n"


@pytest.fixture(scope="module")
def real_archives():
    out = short_tempdir("kra")
    subprocess.run(["sh", str(SOURCE / "tests/fixtures/make_real_archives.sh"), str(out)], check=True,
                   stdout=subprocess.DEVNULL)
    yield out
    subprocess.run(["rm", "-rf", str(out)])


@pytest.fixture
def node(door_home, real_archives):
    """A node with the reference archives, which a file area beside it holds too."""
    archives = [real_archives / name for name in ("sample.zip", "sample.arc", "sample.lzh")]
    n = Node(door_home, archives)
    n.files = n.root / "files"
    n.files.mkdir()
    for source in archives:
        shutil.copy(source, n.files)
    yield n
    n.remove()


def start_door(start_console, node, caller, *words, path_first=ARCHIVERS):
    env = door_env(caller, PATH=f"{path_first}:{os.environ['PATH']}")
    return start_console([node.home / "KESTROVA.EXE", *words], node.dir, env)


def test_one_archive_in_plain_text(start_console, node, caller):
    node.put(REAL / "sample.zip")             # the archive its golden listing was made from
    door = start_door(start_console, node, caller, "sample.zip", "com1", "-a0", f"-p{node.work}")
    caller.wait_for(MENU)
    caller.send(b"\r")
    assert door.wait() == 0
    expected = (BANNER + b"\r\nPerforming Zembrak on [Sample.zip]\r\n\r\n"
                + (LISTINGS / "sample.zip.listing").read_bytes() + MENU + b"\r\n" + GOODBYE)
    assert caller.drain() == expected
    assert not (node.dir / "KESTROVA.DAT").exists()
    # The operator's status lines, drawn by the front end and filled in by the viewer,
    # stay in place across both hand-overs.
    assert door.row(24) == "Kestrova 3.4  Port-Com1  Mode-Remote  Video-Mono  Extractor-     Pkunzip  45"
    assert door.row(25) == f"File-sample.zip  TmpDir-{node.work}/"


def test_ansi_question_and_welcome_screens(start_console, node, caller):
    (node.dir / "KESTROVA.SCR").write_bytes(b"\x1b[35mANSI welcome\r\n")
    (node.dir / "KESTROVA.BBS").write_bytes(b"Plain welcome\r\n")
    # A caller who says yes is asked the terminal's size and character set first.
    probe = b"\r\x1b[s\xe2\x8c\x82\x1b[6n\x1b[999;999H\x1b[6n\x1b[u\x1b[K"
    for answer, welcome, colour in ((b"Y", b"ANSI welcome", probe + b"\x1b[33;1m"), (b"n", b"Plain welcome", b"")):
        begin = len(caller.received)
        door = start_door(start_console, node, caller, "*", "com1")
        caller.wait_for(b"Would you like ANSI Color? ")
        caller.send(answer)
        caller.wait_for(b"to quit? ")
        caller.send(b"\r")
        assert door.wait() == 0
        caller.wait_for(GOODBYE)
        got = caller.received[begin:]
        assert got.startswith(BANNER + b"Would you like ANSI Color? " + answer + b"\r\n" + colour)
        assert welcome in got
        assert (b"Plain welcome" in got) == (answer == b"n")
        assert got.endswith(GOODBYE if answer == b"n" else b"\x1b[37;1m" + GOODBYE)
        assert (b"\x1b[" in got[len(BANNER):-len(GOODBYE)]) == (answer == b"Y")


DOUBLES = SOURCE / "tests" / "e2e" / "doubles"


def test_asking_mode_list_statistics_help_read_and_mark(start_console, node, caller):
    (node.dir / "KESTROVA.HLP").write_bytes(b"Help text line\r\n")
    door = start_door(start_console, node, caller, "*", "com1", "-a0", f"-p{node.work}")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"sample\r")                 # the viewer adds .zip
    caller.wait_for(MENU)
    steps = [
        (b"l\r", b"  5  [empty.txt   ]           0\r\n", MENU),
        (b"s\r", b"Dnld Ratio :        0 (unlimited)", MENU),
        (b"h\r", b"Help text line\r\n", MENU),
        (b"1\r", b"Second paragraph: 1989.\r\n", MENU),   # README.DOC through the real pkunzip adapter
        (b"m\r", b"Enter file or # to Mark, [C]lear, [Return] to quit? ", None),
        (b"2\r", b"Marked [nums.txt]\r\n", MENU),
        (b"l\r", b"  2  [nums.txt    ]        8893  Marked\r\n", MENU),
        (b"m\r", b"[C]lear, [Return] to quit? ", None),
        (b"config.sys\r", MENU, None),       # any answer starting with C clears the marks
        (b"l\r", b"  2  [nums.txt    ]        8893\r\n", MENU),
    ]
    for keys, shows, then in steps:
        caller.send(keys)
        caller.wait_for(shows)
        if then:
            caller.wait_for(then)
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"\r")
    assert door.wait() == 0
    assert caller.drain().endswith(ASK_ARCHIVE + b"\r\n" + GOODBYE)
    assert list(node.work.iterdir()) == []
    assert not (node.dir / "KESTROVA.DAT").exists()


def test_short_list_bytes(start_console, node, caller):
    door = start_door(start_console, node, caller, "sample.zip", "com1", "-a0", f"-p{node.work}")
    caller.wait_for(MENU)
    caller.send(b"l\r")
    rule = b"\xc4" * 4 + b"  " + b"\xc4" * 14 + b"  " + b"\xc4" * 10 + b"  " + b"\xc4" * 6 + b"\r\n"
    assert caller.wait_for(MENU) == (
        b"l\r\n\r\n #    File Name       UnARC Size  Marked\r\n" + rule
        + b"   1  [readme.doc  ]          94\r\n   2  [nums.txt    ]        8893\r\n"
        + b"   3  [lorem.txt   ]        9300\r\n   4  [data.bin    ]        1024\r\n"
        + b"   5  [empty.txt   ]           0\r\n" + MENU)
    caller.send(b"\r")
    assert door.wait() == 0


def test_time_limit(start_console, node, caller):
    door = start_door(start_console, node, caller, "sample.zip", "com1", "-a0", "-t1", f"-p{node.work}")
    caller.wait_for(MENU)
    caller.send(b"s\r")
    # One minute left: said, and the command is still carried out.
    assert caller.wait_for(b"User Statistics:\r\n") == b"s\r\n1 minute remaining!\r\nUser Statistics:\r\n"
    caller.wait_for(MENU)
    caller.send(b"\r")
    assert door.wait() == 0
    caller.wait_for(GOODBYE)

    door = start_door(start_console, node, caller, "*", "com1", "-a0", "-t0", f"-p{node.work}")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"sample.zip\r")
    caller.wait_for(MENU)
    caller.send(b"l\r")
    # No time left: the command is dropped and, in asking mode too, the door ends.
    assert caller.wait_for(GOODBYE) == b"l\r\nTime limit exceeded!\r\n" + GOODBYE
    assert door.wait() == 0


def callinfo(**fields):
    lines = ["JANE DOE", "2", "x", "10", "60", "MONO", "x", "57", "3", "14:05", "13:62", "x",
             "3", "10", "120", "500", "x", "x", "NO", "Z", "09/26/89", "0", "0", "0",
             "4", "12", "8", "REMOTE", "COM0", "01/01/89"] + ["x"] * 6
    for index, value in fields.items():
        lines[int(index[1:]) - 1] = value
    return ("\r\n".join(lines) + "\r\n").encode()


def test_download_refusals_with_caller_data(start_console, node, caller):
    cases = [
        ({}, []),
        ({"l26": "100", "l25": "4"}, [b"Sorry, your upload/download ratio exceeds 1:20\r\n"]),
        ({"l13": "11"}, [b"Sorry, you have exceeded your daily download limit\r\n"]),
        ({"l13": "10", "l15": "501"}, [b"Sorry, you have exceeded your download KByte limit\r\n"]),
        ({"l26": "-5", "l25": "-1", "l13": "11", "l15": "501"},
         [b"Sorry, you have exceeded your daily download limit\r\n",
          b"Sorry, you have exceeded your download KByte limit\r\n"]),
    ]
    for fields, refusals in cases:
        (node.dir / "CALLINFO.BBS").write_bytes(callinfo(**fields))
        door = start_door(start_console, node, caller, "sample.zip", "com1", "-w", "-a0", f"-p{node.work}")
        caller.wait_for(b"Would you like ANSI Color? ")   # MONO on line 6: the caller is asked
        caller.send(b"n")
        caller.wait_for(MENU)
        caller.send(b"d\r")
        if refusals:
            assert caller.wait_for(MENU) == b"d\r\n" + b"".join(refusals) + MENU, fields
        else:
            caller.wait_for(b"Enter file or # to DownLoad, [M]arked, [Return] to quit? ")
            caller.send(b"\r")
            caller.wait_for(MENU)
        caller.send(b"\r")
        caller.wait_for(GOODBYE)
        assert door.wait() == 0
        assert not (node.dir / "CALLINFO.BBS").exists()   # a one-archive visit deletes it


def test_download_through_the_transfer_program(start_console, node, caller):
    log = node.dir / "calls.log"
    door = start_console([node.home / "KESTROVA.EXE", "sample.zip", "com2", "-a0", f"-p{node.work}"],
                         node.dir, door_env(caller, PATH=f"{DOUBLES}:{os.environ['PATH']}",
                                            KESTROVA_DOUBLE_LOG=str(log)))
    caller.wait_for(MENU)
    caller.send(b"d\r")
    caller.wait_for(b"quit? ")
    caller.send(b"2\r")
    caller.wait_for(b"[A]bort? ")
    caller.send(b"z")
    caller.wait_for(b"File transfer successfully completed!\r\n")
    caller.wait_for(MENU)
    caller.send(b"\r")
    assert door.wait() == 0
    assert f"== dsz.com\nport\n2\nsz\n{node.work}/NUMS.TXT\n--\n" in log.read_text()   # as the archiver made it
    assert list(node.work.iterdir()) == []


def test_directory_search(start_console, node, caller):
    (node.home / "kestrova.cnf").write_bytes(f"#log\r\n#paths\r\n{node.dir}/nowhere\r\n{node.files}\r\n".encode())
    (node.dir / "sample.zip").unlink()
    door = start_door(start_console, node, caller, "*", "com1", "-a0", "-c", f"-p{node.work}")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"sample\r")
    caller.wait_for(b"Scanning directories ...\r\nPerforming Zembrak on [Sample.zip]")
    caller.wait_for(MENU)
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"missing\r")
    assert caller.wait_for(ASK_ARCHIVE) == (
        b"missing\r\nScanning directories ...\r\nPerforming Zembrak on [Missing.zip]\r\n\r\n"
        b"That file is not available!\r\n" + ASK_ARCHIVE)
    caller.send(b"\r")
    assert door.wait() == 0
    log = (node.home / "KESTROVA.LOG").read_bytes()
    assert f" Performed Zembrak on [{node.files}/sample.zip]\r\n".lower().encode() in log.lower()
    assert log.count(b"Performed Zembrak") == 1


def test_a_left_over_record_is_not_resumed(start_console, node, caller):
    # A first run leaves its record behind when the viewer cannot start the front end again.
    door = start_door(start_console, node, caller, "*", "com1", "-a0", f"-p{node.work}")
    caller.wait_for(ASK_ARCHIVE)
    (node.home / "KESTROVA.EXE").rename(node.home / "KESTROVA.OLD")
    caller.send(b"sample.zip\r")
    caller.wait_for(MENU)
    caller.send(b"\r")
    assert door.wait() == 255
    assert (node.dir / "KESTROVA.DAT").exists()
    (node.home / "KESTROVA.OLD").rename(node.home / "KESTROVA.EXE")

    # Only the viewer hands a session back: the next start is a fresh one with its own words,
    # one archive in local mode, and the left-over record is gone.
    door = start_door(start_console, node, caller, "other.zip", "local", "-a0", "-t99")
    door.expect(b"That file is not available!")
    assert door.wait() == 0
    assert not (node.dir / "KESTROVA.DAT").exists()


def test_carrier_loss_ends_the_door_with_code_2(start_console, node, caller):
    for words, answers, prompt in (
        (["*", "com1"], [], b"Would you like ANSI Color? "),
        (["*", "com1", "-a0"], [], ASK_ARCHIVE),
        (["*", "com1", "-a0", f"-p{node.work}"], [(ASK_ARCHIVE, b"sample.zip\r")], MENU),
    ):
        line = type(caller)()
        door = start_door(start_console, node, line, *words)
        for wait, answer in answers:
            line.wait_for(wait)
            line.send(answer)
        line.wait_for(prompt)
        line.hang_up()
        assert door.wait() == 2, prompt
        assert b"*** Loss of Carrier ***" in door.output
        # The session is over: no record is left for the next caller's door to resume.
        assert not (node.dir / "KESTROVA.DAT").exists()
        line.close()


def test_no_carrier_at_the_start(start_console, node):
    # A line that cannot be reached has no carrier. (A hung-up pty's number may be given to
    # the next pty at once, so a missing device stands for it here.)
    env = door_env(None, KESTROVA_COM1=str(node.dir / "no-such-line"))
    door = start_console([node.home / "KESTROVA.EXE", "*", "com1"], node.dir, env)
    assert door.wait() == 2
    assert b"No Carrier" in door.output
    assert b"Kestrova v3.4" not in door.output


def test_viewer_started_by_hand(node):
    viewer = node.home / "VIEW.OVL"
    for argv, output in (([viewer], b""), ([viewer, "a", "b"], b""),
                         ([viewer, "sample.zip"], b"Cannot access KESTROVA.DAT\r\n")):
        done = subprocess.run([str(a) for a in argv], cwd=node.dir, env=door_env(), capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=20)
        assert (done.returncode, done.stdout) == (1, output), argv
    assert not (node.dir / "KESTROVA.DAT").exists()
