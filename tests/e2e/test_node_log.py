"""What reaches a node's log: the operator's messages (the drop file read, the lost carrier),
never the operator's copy of the caller's screen."""

import os
import shutil
import subprocess

import pexpect
import pytest

from conftest import SOURCE, door_env, short_tempdir

ASK_ARCHIVE = b"Enter filename to View, [Return] to quit? "
DOOR32 = "".join(f"{v}\r\n" for v in ("2", "5", "38400", "Test BBS", "7", "Ann Caller", "ann", "20", "30", "0", "1"))
NOTES = (b"Reading ", b"*** Loss of Carrier ***\r\n")


@pytest.fixture
def node():
    d = short_tempdir("knl")
    (d / "DOOR32.SYS").write_text(DOOR32)
    yield d
    shutil.rmtree(d, ignore_errors=True)


def call_and_hang_up(door_home, node, caller, console):
    """A call on com1 that the caller leaves by hanging up at the first prompt; console says
    where the door's standard output and error go: "null", "file" (one file for both) or "tty"."""
    argv = [str(door_home / "KESTROVA.EXE"), "*", "com1", "-a0", f"-f{node}/DOOR32.SYS"]
    env = door_env(caller)
    errors = node / "errors"
    if console == "tty":
        door = pexpect.spawn("/bin/sh", ["-c", 'exec "$@" 2>"$E"', "sh", *argv], cwd=str(node),
                             env={**env, "E": str(errors)}, dimensions=(25, 80))
    else:
        out = open(os.devnull if console == "null" else errors, "wb")
        door = subprocess.Popen(argv, cwd=node, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=out if console == "file" else open(errors, "wb"))
    caller.wait_for(ASK_ARCHIVE)
    caller.hang_up()
    if console == "tty":
        door.expect(pexpect.EOF, timeout=10)
        door.close()
        assert door.exitstatus == 2
    else:
        assert door.wait(timeout=10) == 2
    return errors.read_bytes()


def test_a_console_nobody_watches_gives_its_notes_to_standard_error(door_home, node, caller):
    errors = call_and_hang_up(door_home, node, caller, "null")
    assert errors == f"Reading {node}/DOOR32.SYS\r\n".encode() + b"*** Loss of Carrier ***\r\n\r\n"


def test_standard_error_on_the_console_file_gets_each_note_once(door_home, node, caller):
    both = call_and_hang_up(door_home, node, caller, "file")
    assert ASK_ARCHIVE in both                 # the console's copy of the screen
    for note in NOTES:
        assert both.count(note) == 1


def test_a_console_on_a_terminal_keeps_its_notes(door_home, node, caller):
    assert call_and_hang_up(door_home, node, caller, "tty") == b""
