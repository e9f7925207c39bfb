"""Whole calls, as a BBS starts the door: the front end and the viewer handing over to each
other by exec, with the operator's console on one pty and the caller's line on another."""

import os
import pathlib
import struct
import subprocess
import time
import zipfile

import pytest

from conftest import SOURCE, door_env, short_tempdir

ARCHIVERS = SOURCE / "archivers"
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


def zip_listing(path):
    """The plain-text listing of a ZIP file, worked out from the file with Python's zipfile."""
    methods = {0: "Stored", 8: "Deflated"}
    out = [b"  #  FileName      Stowage   UnZIP Sz  ZIP Size  Pct  Date      Time   CRC \r\n",
           b"  ".join(b"\xcd" * n for n in (3, 12, 8, 8, 8, 3, 8, 5, 4)) + b"\r\n"]
    total, total_packed = 0, 0
    infos = zipfile.ZipFile(path).infolist()
    for n, info in enumerate(infos, 1):
        size, packed = info.file_size, info.compress_size
        pct = 0 if size == 0 else (100 - packed * 100 // size + 128) % 256 - 128
        y, mo, d, h, mi, s = info.date_time
        crc = f"{info.CRC >> 16:04X}{info.CRC & 0xFFFF:04X}" if info.CRC >> 16 else f"{info.CRC:04X}"
        out.append((f"{n:3d}  {info.filename.lower():<12s}  {methods[info.compress_type]:<8s}  {size:8d}  "
                    f"{packed:8d}  {pct:2d}%  {mo:02d}/{d:02d}/{y - 1900:02d}  {h:02d}:{mi:02d}:{s:02d}  {crc}\r\n").encode())
        total += size
        total_packed += packed
    pct = 0 if total == 0 else (100 - total_packed * 100 // total + 128) % 256 - 128
    out.append(b"\xc4" * 3 + b"  " + b"\xc4" * 12 + b" " * 12 + b"\xc4" * 8 + b"  " + b"\xc4" * 8 + b"  "
               + b"\xc4" * 3 + b"\r\n")
    out.append(f"{len(infos):3d}  File(s)       ZIP Total {total:8d}  {total_packed:8d}  {pct:2d}%\r\n".encode())
    return b"".join(out)


class Node:
    """A node's directory and the door's home directory, with the archives in a file area."""

    def __init__(self, door_home, real_archives):
        self.home = door_home
        self.dir = short_tempdir("kn")
        self.files = self.dir / "files"
        self.files.mkdir()
        for name in ("sample.zip", "sample.arc", "sample.lzh"):
            (self.files / name).write_bytes((real_archives / name).read_bytes())
            (self.dir / name).write_bytes((real_archives / name).read_bytes())
        self.temp = self.dir / "tmp"
        self.temp.mkdir()

    def cnf(self, text):
        (self.home / "kestrova.cnf").write_bytes(text.replace("\n", "\r\n").encode())

    def usage_records(self):
        path = self.home / "KESTROVA.USR"
        data = path.read_bytes() if path.exists() else b""
        return [struct.unpack("<hhii", data[i:i + 12]) for i in range(0, len(data), 12)]


@pytest.fixture
def node(door_home, real_archives):
    n = Node(door_home, real_archives)
    yield n
    subprocess.run(["rm", "-rf", str(n.dir)])


def start_door(start_console, node, caller, *words, path_first=ARCHIVERS):
    env = door_env(caller, PATH=f"{path_first}:{os.environ['PATH']}")
    return start_console([node.home / "KESTROVA.EXE", *words], node.dir, env)


def test_one_archive_in_plain_text(start_console, node, caller):
    door = start_door(start_console, node, caller, "sample.zip", "com1", "-a0", f"-p{node.temp}")
    caller.expect(MENU)
    caller.send(b"\r")
    assert door.wait() == 0
    expected = (BANNER + b"\r\nPerforming Zembrak on [Sample.zip]\r\n\r\n" + zip_listing(node.dir / "sample.zip")
                + MENU + b"\r\n" + GOODBYE)
    assert caller.drain() == expected
    assert not (node.dir / "KESTROVA.DAT").exists()


def test_ansi_question_and_welcome_screens(start_console, node, caller):
    (node.dir / "KESTROVA.SCR").write_bytes(b"\x1b[35mANSI welcome\r\n")
    (node.dir / "KESTROVA.BBS").write_bytes(b"Plain welcome\r\n")
    for answer, welcome, colour in ((b"Y", b"ANSI welcome", b"\x1b[33;1m"), (b"n", b"Plain welcome", b"")):
        caller.received = b""
        door = start_door(start_console, node, caller, "*", "com1")
        caller.expect(b"Would you like ANSI Color? ")
        caller.send(answer)
        caller.expect(b"to quit? ")
        caller.send(b"\r")
        assert door.wait() == 0
        got = caller.drain()
        assert got.startswith(BANNER + b"Would you like ANSI Color? " + answer + b"\r\n" + colour)
        assert welcome in got
        assert (b"Plain welcome" in got) == (answer == b"n")
        assert got.endswith(GOODBYE if answer == b"n" else b"\x1b[37;1m" + GOODBYE)
        assert (b"\x1b[" in got[len(BANNER):-len(GOODBYE)]) == (answer == b"Y")
