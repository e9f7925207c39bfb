"""setup as the sysop meets it: the form on an 80 x 25 terminal, KESTROVA.CFG on disk."""

import os
import pathlib
import struct
import subprocess

import pexpect
import pyte

from conftest import HOME, door_env

SETUP = HOME / "setup"
HELP = "Exit-ESC  Accept-RETURN  Toggle-SPACE  Last-UP  Next-DOWN"
DOWN = b"\x1b[B"
UP = b"\x1b[A"


def record(temp_dir, com_port=1, ansi_mode=0, extractor=4, time_limit=45, read_callinfo=0):
    r = bytearray(108)
    r[0:6] = bytes([com_port, ansi_mode, 0, 0, 1, extractor])
    r[16:16 + len(temp_dir)] = temp_dir
    r[100:102] = struct.pack("<h", time_limit)
    r[104] = read_callinfo
    return bytes(r)


def config_files(directory):
    return [p for p in pathlib.Path(directory).iterdir() if p.name.lower() == "kestrova.cfg"]


def settle(console, quiet=0.3):
    """Take in the program's output until it has been quiet for a moment."""
    while True:
        try:
            console._take(console.child.read_nonblocking(65536, timeout=quiet))
        except (pexpect.TIMEOUT, pexpect.EOF):
            return


def cursor(console):
    return console.screen.cursor.x + 1, console.screen.cursor.y + 1


def test_form_edit_and_save_on_a_terminal(workdir, start_console):
    here = str(workdir) + "/"
    (workdir / "work").mkdir()
    c = start_console([SETUP], workdir, door_env())
    c.expect(b"Read CALLINFO")
    settle(c)

    # The file is there before the first key, with the default bytes.
    files = config_files(workdir)
    assert len(files) == 1
    assert files[0].read_bytes() == record(b"")
    assert not c.child.getecho()

    assert [c.row(n) for n in range(1, 18)] == [
        "",
        "",
        "Kestrova v3.4 Setup",
        "Default settings of the Kestrova door, kept in KESTROVA.CFG",
        "",
        "Port                    : COM1",
        "ANSI                    : Monochrome",
        "Read from KESTROVA.CNF  : No",
        "Allow downloading       : Yes",
        "Default Extractor       : pkunzip",
        "Log Calls               : No",
        "Temp Work Dir           :",
        "Time Limit              : 45",
        "Update WildCat          : No",
        "Read CALLINFO           : No",
        "",
        HELP,
    ]
    assert cursor(c) == (27, 6)

    c.send(b" ")
    c.expect(b"COM2")
    settle(c)
    assert c.row(6) == "Port                    : COM2"
    c.send(b" ")
    settle(c)
    assert c.row(6) == "Port                    : COM1"
    c.send(b" ")
    settle(c)

    # Up from row 0 is row 9, and twice up from there is the time limit.
    for key in (UP, UP, UP):
        c.send(key)
        settle(c, 0.1)
    assert cursor(c) == (27, 13)
    c.send(b" ")
    settle(c)
    assert c.row(13) == "Time Limit              : 50"

    c.send(UP)
    settle(c, 0.1)
    c.send(b" ")
    settle(c)
    assert cursor(c) == (27, 12)
    assert c.row(12) == "Temp Work Dir           :"
    c.send(b"/no/such/kestrova/dir\r")
    c.expect(b"Press any key")
    settle(c)
    assert c.row(12) == "Temp Work Dir           : ERROR: No such file or directory.  Press any key"
    c.send(b"x")
    settle(c)
    assert c.row(12) == "Temp Work Dir           :"
    c.send(here.encode() + b"work\r")
    settle(c)
    assert c.row(12) == "Temp Work Dir           : " + here + "work/"
    assert cursor(c) == (27, 12)
    assert files[0].read_bytes() == record(b"")   # nothing written before ESC

    c.send(b"\x1b")
    assert c.wait() == 0
    assert cursor(c) == (1, 19)
    assert config_files(workdir) == files
    assert files[0].read_bytes() == record((here + "work/").encode(), com_port=2, time_limit=50)


def test_terminal_is_restored_after_esc_and_after_ctrl_c(workdir, start_console):
    existing = record(b"/var/tmp/", time_limit=30)
    # The shell ignores Ctrl-C itself, so that it lives on to show the terminal's modes.
    script = 'trap "" INT; "$0"; echo "status $?"; stty -a'
    for keys, status, saved in ((b" \x1b", 0, record(b"/var/tmp/", com_port=2, time_limit=30)),
                                (b" \x03", 130, existing)):
        (workdir / "KESTROVA.CFG").write_bytes(existing)
        c = start_console(["/bin/sh", "-c", script, SETUP], workdir, door_env())
        c.expect(b"Read CALLINFO")
        settle(c)
        assert c.row(13) == "Time Limit              : 30"
        c.send(keys)
        c.expect(b"status %d" % status)
        c.expect(b"intr")
        c.wait()
        modes = c.output[c.output.index(b"status"):].split()
        assert b"echo" in modes and b"icanon" in modes
        assert b"-echo" not in modes and b"-icanon" not in modes
        assert config_files(workdir) == [workdir / "KESTROVA.CFG"]
        assert (workdir / "KESTROVA.CFG").read_bytes() == saved


def run_piped(workdir, keys):
    result = subprocess.run([str(SETUP)], cwd=str(workdir), env=door_env(), input=keys,
                            capture_output=True, timeout=20)
    screen = pyte.Screen(80, 25)
    pyte.ByteStream(screen).feed(result.stdout)
    return result.returncode, [line.rstrip() for line in screen.display]


def test_keys_from_a_pipe(workdir):
    # Values no choice produces show as their numbers; the end of the keys without ESC
    # saves nothing.
    odd = record(b"/var/tmp/", ansi_mode=7, extractor=9)
    (workdir / "kestrova.cfg").write_bytes(odd)
    code, rows = run_piped(workdir, b" " + DOWN + b" ")
    assert code == 1
    assert rows[5] == "Port                    : COM2"
    assert rows[6] == "ANSI                    : Monochrome"
    assert rows[9] == "Default Extractor       : 9"
    assert (workdir / "kestrova.cfg").read_bytes() == odd

    code, rows = run_piped(workdir, b"PPPPPH \x1b")
    assert code == 0
    assert rows[6] == "ANSI                    : 7"
    assert rows[9] == "Default Extractor       : pkxarc"
    assert (workdir / "kestrova.cfg").read_bytes() == record(b"/var/tmp/", ansi_mode=7, extractor=0)


def test_file_that_cannot_be_created(workdir):
    (workdir / "kestrova.cfg").mkdir()
    code, rows = run_piped(workdir, b"\x1b")
    assert code == 1
    assert rows[16] == HELP
    assert rows[17] == "Cannot create KESTROVA.CFG"
    assert rows[5] == ""
    assert os.listdir(workdir) == ["kestrova.cfg"]
