"""What a caller is told of the members of odd archives, in whole calls: encrypted ZIP
members marked and refused with one message (a marked download names the one it leaves out),
a damaged archive's members listed before the damage and read, with one thing said of the
damage and no server path; the 256th member; the percentage of a 45 MB member; UTF-8 member
names in code page 437 (and in UTF-8 again to a -k1 caller); an ARJ member in a folder found
by its name alone."""

import os
import shutil
import sys
import threading
import zipfile

import pytest

from conftest import SOURCE, door_env
from test_arj_rar_7z_tar_calls import (ARCHIVERS, ASK_ARCHIVE, DOWNLOAD_PROMPT, GOODBYE, MARK_PROMPT, MENU,
                                       MEMBERS, NOT_AN_ARCHIVE, PROTOCOL_PROMPT, REAL, door_ends, keep_reading,
                                       make_tool_archive, node, open_archive)  # noqa: F401

MORE = b"More - [Y]es, [N]o, [C]ontinuous? "
ENCRYPTED = b"This member is encrypted"


def synthetic():
    """The fixture writer of the readers' tests, for its ZIP and LZH building blocks."""
    folder = str(SOURCE / "tests" / "fixtures" / "synthetic")
    if folder not in sys.path:
        sys.path.insert(0, folder)
    import make_archives
    return make_archives


@pytest.fixture
def archives(node):
    """The odd archives, made by the real tools where they can make them."""
    d = node.dir
    work = d / "src"
    work.mkdir()
    (work / "open.txt").write_bytes(b"Anyone may read this.\r\n")
    (work / "secret.txt").write_bytes(b"Only with the password.\r\n")
    (work / "docs").mkdir()
    (work / "docs" / "GUIDE.TXT").write_bytes(b"Read the guide.\r\n")
    make_tool_archive(["zip", "-q", "../locked.zip", "open.txt"], work)
    make_tool_archive(["zip", "-q", "-P", "door", "../locked.zip", "secret.txt"], work)
    make_tool_archive(["arj", "a", "-+", "-i", "-y", "-a1", "-r", "../dirs.arj", "docs"], work)
    shutil.rmtree(work)
    whole = (REAL / "sample.tar.gz").read_bytes()
    (d / "cut.tgz").write_bytes(whole[:len(whole) * 7 // 10])
    (d / "tiny.tgz").write_bytes(whole[:40])   # not even the first header
    zipped = (REAL / "sample.zip").read_bytes()
    # Cut inside the first member's data: no central directory, and no whole member.
    (d / "cut.zip").write_bytes(zipped[:zipped.index(b"PK\x03\x04", 4) - 40])
    with zipfile.ZipFile(d / "utf8.zip", "w") as z:
        z.writestr("café.txt", "Bonjour.\r\n")
    m = synthetic()
    (d / "m256.lzh").write_bytes(m.lzh_archive([m.lzh_level0(x) for x in m.numbered(256, "F%03d.TXT")]))
    stored = m.Member("STORED.ISO", b"", size=45000000)
    (d / "big.zip").write_bytes(m.zip_local(stored, header_packed=45000000))


def start(node, start_console, caller, *options):
    env = door_env(caller, PATH=f"{ARCHIVERS}:{os.environ['PATH']}")
    door = start_console([node.home / "KESTROVA.EXE", "*", "com1", "-a0", "-l", "-u", f"-f{node.root / 'drop'}",
                          f"-p{node.work}", *options], node.dir, env)
    door.drain_thread = threading.Thread(target=keep_reading, args=(door,), daemon=True)
    door.drain_thread.start()
    caller.wait_for(ASK_ARCHIVE)
    return door


def leave(caller, door):
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"\r")
    caller.wait_for(GOODBYE)
    assert door_ends(door) == 0


def listing_with_more(caller, name):
    """The listing of an archive whose members run past the first page, C at the prompt."""
    caller.send(name.encode() + b"\r")
    shown = caller.wait_for(MORE)
    caller.send(b"c")
    return shown + caller.wait_for(MENU)


def test_odd_archives_in_one_call(start_console, node, caller, archives):
    door = start(node, start_console, caller)

    # The encrypted member is marked, refused, and named when a marked download leaves it out.
    listing = open_archive(caller, "locked.zip")
    assert b"  1  open.txt    " in listing and b"  2* secret.txt  " in listing, listing
    caller.send(b"2\r")
    assert caller.wait_for(MENU) == b"2\r\n" + ENCRYPTED + b"\r\n" + MENU
    for number in (b"1", b"2"):
        caller.send(b"m\r")
        caller.wait_for(MARK_PROMPT)
        caller.send(number + b"\r")
        caller.wait_for(MENU)
    caller.send(b"d\r")
    caller.wait_for(DOWNLOAD_PROMPT)
    caller.send(b"m\r")
    shown = caller.wait_for(PROTOCOL_PROMPT)
    assert b"Left out [secret.txt]: " + ENCRYPTED + b"\r\n" in shown, shown
    caller.send(b"a")
    caller.wait_for(MENU)
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)

    # A tar.gz cut short: what came before the cut, then one word of the damage; its members
    # are read.
    listing = open_archive(caller, "cut.tgz")
    assert b"  1  readme.doc  " in listing and b"\r\nInvalid archive!\r\n" in listing, listing
    assert NOT_AN_ARCHIVE not in listing
    caller.send(b"1\r")
    assert (MEMBERS / "README.DOC").read_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n") in caller.wait_for(MENU)
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"tiny.tgz\r")
    shown = caller.wait_for(ASK_ARCHIVE)
    assert shown.endswith(b"\r\nInvalid archive!\r\n" + ASK_ARCHIVE), shown

    # A ZIP without its central directory lists from its local headers; a member that the cut
    # runs through is named as the caller knows it, never by the server's path.
    open_archive(caller, "cut.zip")
    caller.send(b"1\r")
    shown = caller.wait_for(MENU)
    assert b"Cannot access readme.doc" in shown and str(node.work).encode() not in shown, shown
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)

    # The 256th member.
    listing = listing_with_more(caller, "m256.lzh")
    assert b"\r\nOnly the first 255 members are listed\r\n" in listing, listing[-400:]
    assert b"255  File(s)       LZH Total " in listing, listing[-400:]
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)

    # 45 MB stored: nothing saved.
    listing = open_archive(caller, "big.zip")
    assert b"  1  stored.iso    Stored    45000000  45000000   0%  " in listing, listing
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)

    # A UTF-8 name in code page 437, read by its number through unzip.
    listing = open_archive(caller, "utf8.zip")
    assert b"  1  caf\x82.txt    " in listing, listing
    caller.send(b"1\r")
    assert b"Bonjour.\r\n" in caller.wait_for(MENU)
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)

    # An ARJ member in a folder, found by its name alone.
    listing = open_archive(caller, "dirs.arj")
    assert b"  1  Docs/guide.\xaf  " in listing, listing   # cut to fit 80 columns
    caller.send(b"guide.txt\r")
    assert b"Read the guide.\r\n" in caller.wait_for(MENU)
    leave(caller, door)
    node.own.update(("locked.zip", "dirs.arj", "cut.tgz", "tiny.tgz", "cut.zip", "utf8.zip", "m256.lzh", "big.zip"))
    node.assert_whole()


def test_a_utf8_caller_sees_the_name_in_utf8(start_console, node, caller, archives):
    door = start(node, start_console, caller, "-k1")
    listing = open_archive(caller, "utf8.zip")
    assert "  1  café.txt    ".encode() in listing, listing
    leave(caller, door)
