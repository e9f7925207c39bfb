"""Archives within archives in whole calls, on real archives made by zip, lha, 7z and tar: a
caller goes down a ZIP inside an LZH inside a ZIP to a 7-Zip three deep, lists, reads and
downloads there (received by lrzsz's rz), is refused the fifth level, and comes back up to the
outer archive with its marks kept; then opens a .tar.gz inside a 7-Zip. Nothing of an inner
archive outlives the caller's stay in it, a killed call's included."""

import os
import signal
import zipfile

import pytest

from conftest import SOURCE, CallerLine, door_env
from test_description import nested  # noqa: F401  (the fixture of the archives)
from test_arj_rar_7z_tar_calls import (ASK_ARCHIVE, DOWNLOAD_PROMPT, GOODBYE, MARK_PROMPT, MENU, door32_node,
                                       door_ends, open_archive, pump_console, start_call, transfer)

ARCHIVERS = SOURCE / "archivers"
BOX = "nest.zip > inner.lzh > deep.zip > box.7z"   # as the log and the status line name it
TOO_DEEP = b"Archives within archives are opened 4 deep at most!"


@pytest.fixture
def node(door_home, nested):
    n = door32_node(door_home)
    n.put(nested / "nest.zip")
    n.put(nested / "described.zip")
    yield n
    n.remove()


def command(caller, text):
    """A command at the menu, and what it brought up to the next menu."""
    caller.send(text + b"\r")
    return caller.wait_for(MENU)


def mark(caller, member):
    caller.send(b"m\r")
    caller.wait_for(MARK_PROMPT)
    return command(caller, member)


def test_down_three_deep_and_back_up_with_the_outer_marks_kept(start_console, node, caller, tmp_path):
    door = start_call(start_console, node, caller)
    caller.wait_for(ASK_ARCHIVE)
    open_archive(caller, "nest.zip")
    mark(caller, b"readme.txt")

    got = command(caller, b"inner.lzh")
    assert b"Extracting [Inner.lzh] ...\r\n\r\nPerforming Zembrak on [Nest.zip > Inner.lzh]\r\n\r\n" in got
    assert b"  2  Deep.zip  " in got and b"Description" not in got   # its DIZ lies in a folder
    assert node.work_files() == ["KESTRTMP.2"]
    got = command(caller, b"deep.zip")
    assert b"Performing Zembrak on [Nest.zip > Inner.lzh > Deep.zip]\r\n\r\n" in got
    got = command(caller, b"box.7z")
    assert b"Performing Zembrak on [Nest.zip > Inner.lzh > Deep.zip > Box.7z]\r\n\r\n" in got
    assert got.endswith(b"  3  File(s)       7-Zip Total      193       193   0%\r\n\r\n"
                        b"  Description (desc.sdi)\r\n  A box of pages, tarred and zipped.\r\n" + MENU)
    pump_console(door)
    assert door.row(25).startswith(f"File-{BOX}  TmpDir-"), door.row(25)
    assert "7-Zip" in door.row(24)
    assert node.work_files() == ["KESTRTMP.2", "KESTRTMP.3", "KESTRTMP.4"]

    # Three deep: read, download, a marked download of its own members.
    assert command(caller, b"box.txt").startswith(b"box.txt\r\nExtracting [Box.txt] ...\r\n\r\nInside the box.\r\n")
    caller.send(b"d\r")
    caller.wait_for(DOWNLOAD_PROMPT)
    caller.send(b"box.txt\r")
    assert transfer(caller, tmp_path / "one").read_bytes() == b"Inside the box.\r\n"
    mark(caller, b"1")
    mark(caller, b"desc.sdi")
    caller.send(b"d\r")
    caller.wait_for(DOWNLOAD_PROMPT)
    caller.send(b"m\r")
    got = transfer(caller, tmp_path / "marked")
    assert got.name == "KESTRTMP.zip"
    with zipfile.ZipFile(got) as z:
        assert {i.filename.upper(): z.read(i) for i in z.infolist()} == {
            "BOX.TXT": b"Inside the box.\r\n", "DESC.SDI": b"A box of pages, tarred and zipped.\r\n"}

    # The fifth level is refused, and nothing of it is left.
    got = command(caller, b"pages.tar.gz")
    assert got.startswith(b"pages.tar.gz\r\nExtracting [Pages.tar.gz] ...\r\n" + TOO_DEEP + MENU), got
    assert node.work_files() == ["KESTRTMP.2", "KESTRTMP.3", "KESTRTMP.4"]
    assert sorted(os.listdir(node.work / "KESTRTMP.4" / "work")) == []

    # Up, one level at a time, each level's directory going with it.
    for left in (["KESTRTMP.2", "KESTRTMP.3"], ["KESTRTMP.2"], []):
        assert command(caller, b"") == b"\r\n" + MENU
        assert node.work_files() == left
    pump_console(door)
    assert door.row(25).startswith("File-nest.zip  TmpDir-"), door.row(25)
    assert "Pkunzip" in door.row(24)
    listed = command(caller, b"l")
    assert b"[readme.txt  ]          20  Marked" in listed and listed.count(b"Marked") == 2   # heading and one

    # A .tar.gz inside a 7-Zip, unpacked in process at both levels.
    command(caller, b"box.7z")
    got = command(caller, b"pages.tar.gz")
    assert b"Performing Zembrak on [Nest.zip > Box.7z > Pages.tar.gz]\r\n\r\n" in got
    assert command(caller, b"2").startswith(b"2\r\nExtracting [Page2.txt] ...\r\n\r\nPage two.\r\n")
    command(caller, b"")
    command(caller, b"")
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"\r")
    caller.wait_for(GOODBYE)
    assert door_ends(door) == 0

    log = node.log().decode()
    assert (f" Performed Zembrak on [{BOX}]\r\n"
            f"  * Displayed [{BOX} > box.txt]\r\n"
            f"  * Downloaded [{BOX} > box.txt]\r\n"
            "  * Created archive with contents:\r\n"
            f"    - {BOX} > box.txt\r\n"
            f"    - {BOX} > desc.sdi\r\n"
            f"  * Downloaded [{BOX} > KESTRTMP.zip]\r\n") in log
    assert " Performed Zembrak on [nest.zip > box.7z > pages.tar.gz]\r\n  * Displayed [nest.zip > box.7z > " \
           "pages.tar.gz > page2.txt]\r\n" in log
    # The two downloads count as any others do.
    assert node.usage_records()[0][:3] == (42, 2, 0)
    node.assert_whole()


def test_a_killed_call_leaves_its_inner_archives_for_the_next_start_to_clear(start_console, node, caller):
    first = start_call(start_console, node, caller)
    caller.wait_for(ASK_ARCHIVE)
    open_archive(caller, "nest.zip")
    command(caller, b"inner.lzh")
    command(caller, b"deep.zip")
    first.child.kill(signal.SIGKILL)   # nothing can clean up after this
    first.child.wait()
    assert node.work_files() == ["KESTRTMP.2", "KESTRTMP.3"]
    (node.dir / "KESTROVA.DAT").unlink()

    second_line = CallerLine()
    try:
        second = start_call(start_console, node, second_line)
        second_line.wait_for(ASK_ARCHIVE)
        assert node.work_files() == []
        second_line.send(b"\r")
        second_line.wait_for(GOODBYE)
        assert door_ends(second) == 0
    finally:
        second_line.close()
    node.assert_whole()


def test_turned_off_the_door_is_as_it_was(start_console, node, caller):
    env = door_env(caller, PATH=f"{ARCHIVERS}:{os.environ['PATH']}", KESTROVA_WITHOUT="nested description")
    door = start_console([node.home / "KESTROVA.EXE", *node.words("*", "com1")], node.dir, env)
    caller.wait_for(ASK_ARCHIVE)
    assert open_archive(caller, "described.zip").endswith(
        b"  3  File(s)       ZIP Total      300       223  26%\r\n" + MENU)
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    open_archive(caller, "nest.zip")
    assert command(caller, b"inner.lzh") == b"inner.lzh\r\nThat is not an ASCII file!" + MENU
    assert command(caller, b"box.7z").startswith(b"box.7z\r\nExtracting [Box.7z] ...\r\nThat is not an ASCII file!")
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"\r")
    assert door.wait() == 0
    node.assert_whole()
