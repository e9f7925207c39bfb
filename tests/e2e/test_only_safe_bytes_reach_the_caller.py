"""What comes from outside the door, a member's text and a caller's name from a drop file,
reaches the caller's terminal, the operator's screen and the log with only the control bytes
and sequences that draw text: nothing a terminal would answer, take as its title or obey
beyond the text rows."""

import os
import zipfile

import pytest

from conftest import SOURCE, door_env
from test_whole_door import node, real_archives  # noqa: F401  (fixtures)

ARCHIVERS = SOURCE / "archivers"
MEMBER = (b"Before\r\n"
          b"\x1b[2JCleared\r\n"
          b"\x1b]0;Owned title\x07Titled\r\n"
          b"\x1b[6nAsked\x1b[cAsked again\r\n"
          b"\x1b[99;200HCorner\x1b[40BDown\r\n"
          b"\x1b[1;31mRed\x1b[0m\r\n")
MENU_END = {False: b"to Quit]? ", True: b"to Quit\x1b[32;1m]\x1b[33;1m? "}


def callinfo(name, video):
    lines = [name, b"1", b"x", b"10", b"30", video, b"x", b"57", b"3", b"14:05", b"13:62", b"x", b"4", b"4",
             b"0", b"500", b"x", b"x", b"NO", b"Z", b"09/26/89", b"0", b"0", b"0", b"4", b"12", b"8",
             b"REMOTE", b"COM0", b"01/01/89"]
    return b"\r\n".join(lines) + b"\r\n"


@pytest.mark.parametrize("ansi", [False, True], ids=["plain", "ansi"])
def test_a_members_sequences_and_a_callers_control_bytes(start_console, node, caller, ansi):
    with zipfile.ZipFile(node.dir / "escapes.zip", "w") as z:
        z.writestr("SHOW.TXT", MEMBER)
    drop = node.dir / "drop"
    drop.mkdir()
    (drop / "callinfo.bbs").write_bytes(callinfo(b"JANE\x1b[2J\x07 DOE", b"COLOR" if ansi else b"MONO"))
    door = start_console([node.home / "KESTROVA.EXE", "escapes.zip", "com1", f"-f{drop}", "-l", f"-p{node.work}"],
                         node.dir, door_env(caller, PATH=f"{ARCHIVERS}:{os.environ['PATH']}",
                                            # A text with colours is drawn as art; with art off it
                                            # goes to the caller as text, through the filter.
                                            KESTROVA_WITHOUT="art"))
    if not ansi:
        caller.wait_for(b"Would you like ANSI Color? ")   # what CALLINFO.BBS's MONO leaves
        caller.send(b"n")
    caller.wait_for(MENU_END[ansi])
    caller.send(b"1\r")
    shown = caller.wait_for(MENU_END[ansi])
    caller.send(b"\r")
    assert door.wait() == 0

    if ansi:
        # Colour passes; the erase of the display is the erase of the text rows; the position
        # past the screen is held at its last text row and column, where a move down has no
        # room left, and text there starts a line of its own: nothing is written into the
        # caller's last column.
        for seq in (b"\x1b[2J", b"\x1b]", b"\x07", b"\x1b[6n", b"\x1b[c", b"\x1b[99", b"\x1b[40B"):
            assert seq not in shown, seq
        for text in (b"\x1b[1;1H\x1b[2K\x1b[2;1H\x1b[2K", b"\x1b[23;1H\x1b[2K\x1b[1;1HCleared\r\n", b"Titled\r\n",
                     b"AskedAsked again\r\n", b"\x1b[23;80H\r\nCornerDown\r\n", b"\x1b[1;31mRed\x1b[0m\r\n"):
            assert text in shown, text
    else:
        # No control byte of the member is sent; what followed each ESC is text.
        assert b"\x1b" not in shown and b"\x07" not in shown
        for text in (b"[2JCleared", b"]0;Owned titleTitled", b"[6nAsked[cAsked again", b"[99;200HCorner[40BDown",
                     b"[1;31mRed[0m"):
            assert text + b"\r\n" in shown, text

    # The operator's status lines are where they were, the caller's name without its controls.
    assert door.row(24).startswith("Kestrova 3.4  Port-Com1  Mode-Remote  Video-")
    assert door.row(25).endswith("User-Jane[2j Doe")
    log = (node.home / "KESTROVA.LOG").read_bytes()
    assert b" Jane[2j Doe Performed Zembrak on [escapes.zip]\r\n" in log
    assert b"\x1b" not in log and b"\x07" not in log
