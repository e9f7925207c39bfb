"""The archive's own description in a whole call: after the listing's total line of a real ZIP
that holds a FILE_ID.DIZ, unpacked by the archiver once for the whole of the archive's view
(reading and downloading it later run no archiver), and nothing more for archives without
one, whose listings stay byte for byte their golden listings."""

import os
import subprocess

import pytest

from conftest import SOURCE, Node, door_env, short_tempdir
from test_calls_end_clean_and_stay_apart import Receiver

ARCHIVERS = SOURCE / "archivers"
LISTINGS = SOURCE / "tests" / "fixtures" / "listings"
REAL = SOURCE / "tests" / "fixtures" / "real"
ASK_ARCHIVE = b"Enter filename to View, [Return] to quit? "
MENU = (b"\r\nEnter [filename] or [#] to read, [D]ownLoad, [M]ark, [L]ist, or [H]elp\r\n"
        b"[ # [filename] D M L H [Return] to Quit]? ")
ASK_DOWNLOAD = b"Enter file or # to DownLoad, [M]arked, [Return] to quit? "
PROTOCOL = b"Protocol [X]modem, [Y]modem, [Z]modem, [A]bort? "
DONE = b"\r\nFile transfer successfully completed!\r\n"
TOTAL = b"  3  File(s)       ZIP Total      300       223  26%\r\n"
# The fixture's twelve lines as the caller is shown them: colour codes, the bell, DEL and
# the title left out, the long line cut at 45 characters, the tab spread to column 8, the
# lines after the tenth and the blank ones at the end gone.
DESCRIPTION = (b"\r\n  Description (file_id.diz)\r\n"
               b"  Kestrova test archive\r\n"
               b"  Coloured words, the codes left out\r\n"
               b"  A line that runs on well past the forty-five\r\n"
               b"  Tab     then words\r\n"
               b"  Bell, DEL and a title\r\n"
               b"\r\n\r\n\r\n"
               b"  Line 9 of the description\r\n"
               b"  Line 10 is the last shown\r\n")


@pytest.fixture(scope="module")
def nested():
    """The archives of make_nested_archives.sh."""
    out = short_tempdir("kdz")
    subprocess.run(["sh", str(SOURCE / "tests/fixtures/make_nested_archives.sh"), str(out)], check=True)
    yield out
    subprocess.run(["rm", "-rf", str(out)])


@pytest.fixture
def node(door_home, nested):
    n = Node(door_home, [nested / "described.zip", REAL / "sample.lzh", REAL / "sample.7z"])
    # The ZIP archiver, counting its runs: the door looks in its current directory first.
    counter = n.put(f'#!/bin/sh\necho run >>"{n.root}/runs"\nexec "{ARCHIVERS}/pkunzip.exe" "$@"\n'.encode(),
                    "pkunzip.exe")
    counter.chmod(0o755)
    n.archiver_runs = lambda: (n.root / "runs").read_text().count("run") if (n.root / "runs").exists() else 0
    yield n
    n.remove()


def test_the_description_follows_the_total_and_is_unpacked_once(start_console, node, caller, tmp_path):
    door = start_console([node.home / "KESTROVA.EXE", *node.words("*", "com1")], node.dir,
                         door_env(caller, PATH=f"{ARCHIVERS}:{os.environ['PATH']}", TZ="UTC"))
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"described.zip\r")
    listing = caller.wait_for(MENU)
    assert listing.endswith(TOTAL + DESCRIPTION + MENU)
    assert node.work_files() == []
    assert node.archiver_runs() == 1

    caller.send(b"file_id.diz\r")
    shown = caller.wait_for(MENU)
    assert b"Line 11 is never shown\r\n" in shown
    assert node.archiver_runs() == 1
    caller.send(b"d\r")
    caller.wait_for(ASK_DOWNLOAD)
    caller.send(b"1\r")
    caller.wait_for(PROTOCOL)
    caller.send(b"z")
    caller.wait_for(b"using Zmodem\r\n")
    into = tmp_path / "in"
    into.mkdir()
    Receiver(caller, into).run()
    caller.wait_for(DONE)
    caller.wait_for(MENU)
    with subprocess.Popen(["unzip", "-p", str(node.dir / "described.zip"), "FILE_ID.DIZ"],
                          stdout=subprocess.PIPE) as unzip:
        assert [(p.name, p.read_bytes()) for p in into.iterdir()] == [("FILE_ID.DIZ", unzip.stdout.read())]
    assert node.archiver_runs() == 1

    # Archives without a description: their listings as they always were.
    for archive in ("sample.lzh", "sample.7z"):
        caller.send(b"\r")
        caller.wait_for(ASK_ARCHIVE)
        door.drain()
        caller.send(archive.encode() + b"\r")
        got = caller.wait_for(MENU)
        start = got.index(b"]\r\n\r\n") + 5
        assert got[start:] == (LISTINGS / f"{archive}.listing").read_bytes() + MENU, archive
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"\r")
    assert door.wait() == 0
    node.assert_whole()
    assert node.log().count(b"  * Displayed [") == 1 and node.log().count(b"  * Downloaded [") == 1
