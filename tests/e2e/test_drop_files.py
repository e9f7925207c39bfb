"""Calls started as the BBS packages start the door: -f on each kind of drop file gives the
caller's name, time and limits, which the door shows, enforces and writes down; -k1 gives a
UTF-8 caller the door's characters in UTF-8."""

import os
import re
import subprocess
import time

import pyte
import pytest

from conftest import SOURCE, door_env, short_tempdir
from test_whole_door import BANNER, node, real_archives  # noqa: F401  (fixtures)

ARCHIVERS = SOURCE / "archivers"
DOUBLES = SOURCE / "tests" / "e2e" / "doubles"
ESCAPES = re.compile(rb"\x1b\[[0-9;]*[A-Za-z]")
MENU_END = b"[Return] to Quit]? "
DOWNLOAD_PROMPT = b"Enter file or # to DownLoad, [M]arked, [Return] to quit? "
PROTOCOL_PROMPT = b"Protocol [X]modem, [Y]modem, [Z]modem, [A]bort? "


def plain(data):
    return ESCAPES.sub(b"", data)


class Caller:
    """What the caller reads, with the colour sequences taken out, as a person reads it."""

    def __init__(self, line):
        self.line = line
        self.seen = 0

    def wait_for(self, text, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            got = plain(self.line.received)
            at = got.find(text, self.seen)
            if at >= 0:
                part = got[self.seen:at + len(text)]
                self.seen = at + len(text)
                return part
            if time.monotonic() > deadline:
                raise AssertionError(f"caller never read {text!r}; got {got[self.seen:]!r}")
            self.line._pump(0.2)

    def send(self, data):
        self.line.send(data)


def tool_dir():
    """The real unzip adapter beside the recording transfer program: members have their real
    sizes, so the transfer estimate is the real one, and nothing needs a modem."""
    d = short_tempdir("kt")
    for name, src in (("pkunzip.exe", ARCHIVERS), ("adapter-lib.sh", ARCHIVERS),
                      ("dsz.com", DOUBLES), ("double-lib.sh", DOUBLES)):
        os.symlink(src / name, d / name)
    return d


def lines(*values, eol="\r\n"):
    return (eol.join(values) + eol).encode()


# Each kind as a host writes it: the caller on a 300 bps line with 2 minutes left, so a
# member of 8893 bytes (5 minutes) is refused and one of 1024 bytes (35 seconds) is sent.
DOOR32 = lines("2", "7", "300", "Synchronet BBS for Linux  Version 3.22a", "42", "JOE CALLER", "Joe", "50",
               "2", "1", "1", eol="\n")
DOOR_SYS = lines("COM1:", "300", "8", "1", "300", "Y", "Y", "Y", "Y", "Mo Mystic", "City", "", "", "pw", "20", "3",
                 "09/26/89", "120", "30", "GR", "24", "N", "", "", "", "17", "", "1", "2", "10", "99999",
                 "12345", "", "", "Sysop", "mo", "none", "Y", "N", "Y", "7", "0", "00/00/00", "14:05", "14:05",
                 "4", "4", eol="\n")
DORINFO = lines("MY BBS", "SYSOP", "", "COM1", "300 BAUD,N,8,1", "0", "ANN", "LEE", "SPRINGFIELD, IL", "0", "50",
                "2", eol="\n")
CALLINFO = lines("JANE DOE", "1", "x", "10", "3", "COLOR", "x", "57", "3", "14:05", "13:62", "x",
                 "4", "4", "0", "500", "x", "x", "NO", "Z", "09/26/89", "0", "0", "0", "4", "12", "8",
                 "REMOTE", "COM0", "01/01/89")

KINDS = {
    # file name as the host spells it, bytes, name taken, ANSI, usage record key, file limit
    "door32": ("door32.sys", DOOR32, "Joe Caller", True, 42, False),
    "door_sys": ("DOOR.SYS", DOOR_SYS, "Mo Mystic", True, 17, True),
    "dorinfo": ("Dorinfo1.Def", DORINFO, "Ann Lee", False, 0, False),
    "callinfo": ("callinfo.bbs", CALLINFO, "Jane Doe", True, 57, True),
}


@pytest.mark.parametrize("kind", KINDS)
def test_a_call_takes_the_callers_name_time_and_limits(start_console, node, caller, kind):
    file_name, content, name, ansi, record, file_limit = KINDS[kind]
    drop = node.dir / "node1"
    drop.mkdir()
    (drop / file_name).write_bytes(content)
    (drop / "chain.txt").write_bytes(b"not read\r\n")
    tools = tool_dir()
    env = door_env(caller, PATH=f"{tools}:{os.environ['PATH']}", KESTROVA_DOUBLE_LOG=str(node.dir / "calls.log"))
    door = start_console([node.home / "KESTROVA.EXE", "sample.zip", "com1", f"-f{drop}", "-t45", "-u", "-l",
                          f"-p{node.work}"], node.dir, env)
    c = Caller(caller)
    c.wait_for(MENU_END)
    assert (b"Would you like ANSI Color?" in caller.received) is False
    assert (b"\x1b[" in caller.received) == ansi
    door.expect(name.encode())
    assert door.row(25).endswith(f"User-{name}")

    c.send(b"d\r")
    c.wait_for(DOWNLOAD_PROMPT)
    c.send(b"2\r")
    assert b"Transfer Time: 05:10 seconds" in c.wait_for(b"Insufficient time remaining to download nums.txt")
    c.wait_for(MENU_END)
    c.send(b"d\r")
    c.wait_for(DOWNLOAD_PROMPT)
    c.send(b"4\r")
    assert b"Transfer Time: 00:35 seconds" in c.wait_for(PROTOCOL_PROMPT)
    c.send(b"z")
    c.wait_for(b"File transfer successfully completed!")
    c.wait_for(MENU_END)
    c.send(b"d\r")
    if file_limit:     # 4 of 4 files before this call, 5 now
        c.wait_for(b"Sorry, you have exceeded your daily download limit")
    else:
        c.wait_for(DOWNLOAD_PROMPT)
        c.send(b"\r")
    c.wait_for(MENU_END)
    c.send(b"\r")
    assert door.wait() == 0
    assert door.row(24).split()[-1] == "2"          # the minutes left, from the drop file

    log = (node.home / "KESTROVA.LOG").read_bytes()
    assert f" {name} Performed Zembrak on [sample.zip]\r\n".encode() in log
    assert f"  * Downloaded [{node.work}/data.bin]\r\n".encode() in log
    usage = node.usage_records()
    assert [u[:3] for u in usage] == ([(record, 1, 1)] if record else [])
    assert (drop / file_name).exists()                 # the host's file stays where it lies
    assert b"Reading " + str(drop / file_name).encode() in door.output


def test_placeholders_for_no_limit_never_refuse(start_console, node, caller):
    # ENiGMA's constants: 999999 K and 9999 files a day, 15360 seconds; more K today than any limit.
    drop = node.dir / "DOOR.SYS"
    drop.write_bytes(lines("COM1:", "57600", "8", "1", "57600", "Y", "Y", "Y", "Y", "Eve Enigma", "x", "", "",
                           "NOPE", "30", "5", "09/26/89", "15360", "256", "GR", "25", "N", "", "", "", "3", "Z",
                           "0", "0", "50000", "999999", "", "", "", "Sysop", "eve", "00:05", "Y", "N", "Y", "7",
                           "0", "07/07/90", "14:05", "14:05", "9999", "0"))
    door = start_console([node.home / "KESTROVA.EXE", "sample.zip", "com1", f"-f{drop}", "-t30", f"-p{node.work}"],
                         node.dir, door_env(caller, PATH=f"{tool_dir()}:{os.environ['PATH']}",
                                            KESTROVA_DOUBLE_LOG=str(node.dir / "calls.log")))
    c = Caller(caller)
    c.wait_for(MENU_END)
    door.expect(b"Eve Enigma")
    c.send(b"d\r")
    c.wait_for(DOWNLOAD_PROMPT)
    c.send(b"3\r")
    # 9300 bytes at 57600 bps: under 2 seconds, where the fastest of the old classes took 10.
    assert b"Transfer Time: 00:01 seconds" in c.wait_for(PROTOCOL_PROMPT)
    c.send(b"a")
    c.wait_for(MENU_END)
    c.send(b"\r")
    assert door.wait() == 0
    assert door.row(24).split()[-1] == "30"          # 256 minutes given, the door's 30 are fewer
    assert b"Sorry" not in caller.received


def test_a_missing_drop_file_ends_the_start_with_one_line(node, caller):
    done = subprocess.run([str(node.home / "KESTROVA.EXE"), "sample.zip", "com1", f"-f{node.dir}/nowhere"],
                          cwd=node.dir, env=door_env(caller), capture_output=True, stdin=subprocess.DEVNULL,
                          timeout=20)
    assert done.returncode == 1
    assert done.stderr == f"Cannot read drop file {node.dir}/nowhere: no such file or directory\n".encode()
    assert done.stdout == b""
    caller.drain(0.3)
    assert caller.received == b""


BOX = "\u2554\u2550\u2550\u2557"       # the welcome screen's frame, CP437 C9 CD CD BB


def test_a_utf8_caller_reads_the_door_in_utf8(start_console, node, caller):
    (node.dir / "KESTROVA.SCR").write_bytes(b"\x1b[33m\xc9\xcd\xcd\xbb Caf\x82 \xb0\xb1\xb2\r\n")
    door = start_console([node.home / "KESTROVA.EXE", "sample.zip", "com1", "-a1", "-k1", f"-p{node.work}"],
                         node.dir, door_env(caller, PATH=f"{DOUBLES}:{os.environ['PATH']}", LC_ALL="C.UTF-8",
                                            KESTROVA_DOUBLE_LOG=str(node.dir / "calls.log")))
    c = Caller(caller)
    c.wait_for(MENU_END)
    c.send(b"d\r")
    c.wait_for(DOWNLOAD_PROMPT)
    c.send(b"2\r")
    c.wait_for(PROTOCOL_PROMPT)
    # One accented letter is one key: the prompt comes back once for it, then A aborts.
    c.send("\u00e9".encode())
    c.wait_for(PROTOCOL_PROMPT)
    c.send(b"a")
    c.wait_for(MENU_END)
    c.send(b"\r")
    assert door.wait() == 0
    got = caller.drain()
    assert plain(got).count(PROTOCOL_PROMPT) == 2
    # Nothing of code page 437 above 127 reaches the caller; a UTF-8 terminal shows it all.
    text = got.decode("utf-8")
    screen = pyte.Screen(80, 400)
    pyte.ByteStream(screen).feed(got)
    shown = "\n".join(screen.display)
    assert f"{BOX} Caf\u00e9 \u2591\u2592\u2593" in text
    assert "\u2550\u2550\u2550  \u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550" in shown
    assert "\u2500\u2500\u2500  \u2500\u2500\u2500\u2500" in shown
    assert "\ufffd" not in shown
    # The operator's console speaks UTF-8 too, by its locale.
    assert BOX.encode() in door.output and b"\xc9\xcd\xcd\xbb" not in door.output


def test_a_utf8_caller_types_an_archive_name_with_an_accented_letter(start_console, node, caller):
    # The file area holds the name as MS-DOS wrote it: the e acute is code page 437 byte 130.
    os.rename(node.dir / "sample.zip", os.fsencode(node.dir) + b"/CAF\x82.ZIP")
    door = start_console([node.home / "KESTROVA.EXE", "*", "com1", "-a1", "-k1", "-l", f"-p{node.work}"],
                         node.dir, door_env(caller, PATH=f"{ARCHIVERS}:{os.environ['PATH']}", LC_ALL="C.UTF-8"))
    c = Caller(caller)
    c.wait_for(b"Enter filename to View, [Return] to quit? ")
    c.send("caf\u00e9.zip\r".encode())
    assert c.wait_for("caf\u00e9.zip".encode()) == "caf\u00e9.zip".encode()   # the echo, in UTF-8
    shown = c.wait_for(MENU_END)
    assert "Performing Zembrak on [Caf\u00e9.zip]".encode() in shown
    assert b"readme.doc" in shown.lower()
    c.send(b"\r")
    c.wait_for(b"Enter filename to View, [Return] to quit? ")
    c.send(b"\r")
    assert door.wait() == 0
    assert b"caf\x82.zip" in (node.home / "KESTROVA.LOG").read_bytes().lower()


def test_a_cp437_caller_and_console_get_the_bytes(start_console, node, caller):
    (node.dir / "KESTROVA.SCR").write_bytes(b"\xc9\xcd\xcd\xbb\r\n")
    door = start_console([node.home / "KESTROVA.EXE", "sample.zip", "com1", "-a1", f"-p{node.work}"],
                         node.dir, door_env(caller, LC_ALL="C", PATH=f"{DOUBLES}:{os.environ['PATH']}"))
    Caller(caller).wait_for(MENU_END)
    caller.send(b"\r")
    assert door.wait() == 0
    assert b"\xc9\xcd\xcd\xbb" in caller.drain()
    assert b"\xc9\xcd\xcd\xbb" in door.output
