"""A WildCat board hands its caller to the door: the board's files, PELLQUIN.EXE, then
KESTROVA.EXE -w on the caller's line, which enforces that caller's limits."""

import os
import struct
import subprocess

from conftest import BUILD, SOURCE, door_env, short_tempdir

MAKE_FILES = BUILD / "tests" / "fixtures" / "wildcat" / "make_wildcat_files"
MENU_END = b" to Quit\x1b[32;1m]\x1b[33;1m? "   # the end of the menu prompt in ANSI colour

# Fields of a USERFILE.DAT record: the name's length byte at 4, downloads ever at 232,
# files downloaded today at 238.
NAME_AT, DOWNLOADS_AT, FILES_TODAY_AT = 4, 232, 238


def spoil_limits(user_file, name, downloads, files_today):
    data = bytearray(user_file.read_bytes())
    start = data.index(bytes([len(name)]) + name) - NAME_AT
    struct.pack_into("<h", data, start + DOWNLOADS_AT, downloads)
    struct.pack_into("<i", data, start + FILES_TODAY_AT, files_today)
    user_file.write_bytes(bytes(data))


def test_wildcat_caller_through_the_converter_and_the_door(door_home, start_console, caller):
    node = short_tempdir("kwc")
    subprocess.run([str(MAKE_FILES), "remote", str(node)], check=True)
    # Sam Caller, 12 uploads: 400 downloads make a ratio of 30, 21 files today pass his 20.
    spoil_limits(node / "USERFILE.DAT", b"Sam Caller", 400, 21)
    done = subprocess.run([str(door_home / "PELLQUIN.EXE")], cwd=node, capture_output=True, timeout=30)
    assert done.returncode == 0, done.stdout
    assert (node / "callinfo.bbs").exists()
    subprocess.run(["sh", str(SOURCE / "tests/fixtures/make_real_archives.sh"), str(node / "ref")],
                   check=True, stdout=subprocess.DEVNULL)
    (node / "sample.zip").write_bytes((node / "ref" / "sample.zip").read_bytes())
    (node / "tmp").mkdir()

    env = door_env(caller, PATH=f"{SOURCE / 'archivers'}:{os.environ['PATH']}")
    door = start_console([door_home / "KESTROVA.EXE", "sample.zip", "com1", "-w", f"-p{node}/tmp"], node, env)
    caller.wait_for(MENU_END)          # COLOR on line 6: ANSI without asking
    caller.send(b"s\r")
    stats = caller.wait_for(MENU_END)
    assert b"Daily DownLoads :       21  DownLoad KB:      150" in stats
    assert b"Total DownLoads :      400  Dnld Ratio :       20" in stats
    caller.send(b"d\r")
    refused = caller.wait_for(MENU_END)
    assert refused.startswith(b"\x1b[32;1md\r\n\x1b[31;1mSorry, your upload/download ratio exceeds 1:20\r\n"
                              b"Sorry, you have exceeded your daily download limit\r\n")
    assert b"DownLoad, [M]arked" not in refused
    caller.send(b"\r")
    assert door.wait() == 0
    assert b"Reading CALLINFO.BBS" in door.output
    # The caller's name on the operator's status line ends at column 78.
    assert door.row(25).endswith("User-Sam Caller") and len(door.row(25)) == 78
    assert not (node / "callinfo.bbs").exists()    # the door deletes it at its end
    subprocess.run(["rm", "-rf", str(node)])
