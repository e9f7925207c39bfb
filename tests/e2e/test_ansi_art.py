"""ANSI art members of a real ZIP, read in whole calls: what the caller's terminal shows of
the art is compared with what pyte, a terminal model of its own, shows when it is fed the
art directly; nothing the art asks for reaches the caller."""

import fcntl
import os
import re
import struct
import subprocess
import termios

import pyte
import pytest

from conftest import SOURCE, door_env, short_tempdir

ARCHIVERS = SOURCE / "archivers"
MORE = b"ontinuous? "   # the end of the More prompt, with colours or without
MENU_END = b" D M L H "   # in the menu prompt, with colours or without
GOODBYE = b"Thankyou for using Kestrova!"
SAUCE_SIZE, COMMENT_LINE = 128, 64
# PC colour numbers of the ANSI colours 0 to 7.
PC = (0, 4, 2, 6, 1, 5, 3, 7)


@pytest.fixture(scope="module")
def art():
    out = short_tempdir("kart")
    subprocess.run(["sh", str(SOURCE / "tests/fixtures/make_art_archive.sh"), str(out)], check=True)
    yield out
    subprocess.run(["rm", "-rf", str(out)])


class PcScreen(pyte.Screen):
    """A pyte screen whose cells keep the PC colours that the SGR sequences gave them:
    foreground and background as hex digits, a "*" after the background for blink (with
    iCE colours, blink makes the background bright instead). What the terminal would
    answer is kept in answers."""

    def __init__(self, columns, lines, ice=False):
        super().__init__(columns, lines)
        self.ice = ice
        self.answers = []
        self.titles = []
        self.pen = dict(fg=7, bg=0, bold=False, blink=False, reverse=False)
        self.select_graphic_rendition(0)

    def write_process_input(self, data):
        self.answers.append(data)

    def set_title(self, param):
        self.titles.append(param)

    def select_graphic_rendition(self, *attrs, **_):
        p = self.pen
        for a in attrs or (0,):
            if a == 0:
                p.update(fg=7, bg=0, bold=False, blink=False, reverse=False)
            elif a in (1, 22, 5, 25, 7, 27):
                p[{1: "bold", 22: "bold", 5: "blink", 25: "blink", 7: "reverse", 27: "reverse"}[a]] = a < 20
            elif 30 <= a <= 37 or 90 <= a <= 97:
                p["fg"] = PC[a % 10] | (8 if a >= 90 else 0)
            elif 40 <= a <= 47 or 100 <= a <= 107:
                p["bg"] = PC[a % 10] | (8 if a >= 100 else 0)
            elif a == 39:
                p["fg"] = 7
            elif a == 49:
                p["bg"] = 0
        fg, bg = p["fg"] | (8 if p["bold"] else 0), p["bg"]
        if p["reverse"]:
            fg, bg = (fg & 8) | (bg & 7), (bg & 8) | (fg & 7)
        blink = p["blink"]
        if blink and self.ice:
            bg, blink = bg | 8, False
        self.cursor.attrs = self.cursor.attrs._replace(fg=f"{fg:x}", bg=f"{bg:x}" + ("*" if blink else ""))

    def cells(self, columns):
        """Each row as (character, colours) pairs up to the column limit, a blank on black as
        (" ", None); without the blank rows at the bottom."""
        rows = []
        for y in range(self.lines):
            row = []
            for x in range(columns):
                c = self.buffer[y][x]
                bg = "0" if c.bg == "default" else c.bg
                row.append((c.data, None) if c.data == " " and bg == "0" else (c.data, (c.fg, bg)))
            rows.append(row)
        while rows and all(cell == (" ", None) for cell in rows[-1]):
            rows.pop()
        return rows


def model_of(text, columns, lines, ice=False, encoding="cp437"):
    screen = PcScreen(columns, lines, ice)
    pyte.Stream(screen).feed(text.decode(encoding))
    return screen


def drawn_part(path):
    """The art of a file: before its end mark (Ctrl-Z), without SAUCE and comments."""
    data = path.read_bytes()
    return data.split(b"\x1a")[0]


def start_call(start_console, door_home, art, workdir, caller, mode, charset="-k0", **env):
    # The caller's line tells an 80 x 25 window and the character set is given: the door
    # has nothing to ask the caller's terminal.
    fcntl.ioctl(caller.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    (workdir / "art.zip").write_bytes((art / "art.zip").read_bytes())
    temp = workdir / "tmp"
    temp.mkdir(exist_ok=True)
    return start_console([door_home / "KESTROVA.EXE", "art.zip", "com1", mode, charset, f"-p{temp}"], workdir,
                         door_env(caller, PATH=f"{ARCHIVERS}:{os.environ['PATH']}", **env))


def read_member(door, caller, name, pages=0):
    """Read a member at the menu, answering its More prompts with C: the bytes of its text.
    The operator's console is read first, so that it never fills."""
    door.drain()
    caller.send(name.encode() + b"\r")
    caller.wait_for(name.capitalize().encode())
    got = b"".join(caller.wait_for(MORE) for _ in range(pages))
    for _ in range(pages):
        caller.send(b"c")
    got += caller.wait_for(MENU_END, timeout=15)
    start = got.index(b" ...\r\n\r\n") + len(b" ...\r\n\r\n")
    return got[start:got.index(b"\r\nEnter ")]


def end_call(door, caller):
    caller.send(b"\r")
    assert door.wait() == 0
    caller.wait_for(GOODBYE)


def caller_view(text, encoding):
    """A caller's terminal of 80 columns that text is sent to, tall enough not to scroll."""
    return model_of(text, 80, 120, encoding=encoding)


def only_door_sequences(text):
    """What is left of text without the door's SGR sequences and the More prompt's erasing."""
    return re.sub(rb"\x1b\[[0-9;]*m|\x1b\[34D\x1b\[K", b"", text)


@pytest.mark.parametrize("charset,encoding", [("-k0", "cp437"), ("-k1", "utf-8")], ids=["cp437", "utf-8"])
def test_art_is_drawn_as_a_terminal_model_draws_it_and_asks_the_caller_nothing(
        charset, encoding, start_console, door_home, art, workdir, caller):
    door = start_call(start_console, door_home, art, workdir, caller, "-a1", charset)
    caller.wait_for(MENU_END)
    logo = read_member(door, caller, "LOGO.ANS")
    hostile = read_member(door, caller, "HOSTILE.ANS", pages=1)
    colours = read_member(door, caller, "COLOURS.TXT")
    end_call(door, caller)

    cases = [(logo, "LOGO.ANS", True), (hostile, "HOSTILE.ANS", False), (colours, "COLOURS.TXT", False)]
    for got, name, ice in cases:
        expected = model_of(drawn_part(art / name), 80, 120, ice).cells(79)
        view = caller_view(got, encoding)
        assert view.cells(79) == expected, name
        # Every row fits in one column fewer than the terminal's.
        assert all(row[79] == (" ", None) for row in view.cells(80)), name
        # Only the door's colours, line ends and the More prompt reach the caller.
        rest = only_door_sequences(got)
        assert re.search(rb"[\x00-\x09\x0b\x0c\x0e-\x1f\x7f]", rest) is None, name
        assert MORE in got if name == "HOSTILE.ANS" else MORE not in got

    # The fixtures do what is said of them.
    logo_model = model_of(drawn_part(art / "LOGO.ANS"), 80, 120, True)
    assert logo_model.cells(80)[8][79] == ("\u2588", ("7", "0"))        # the shades fill the row
    assert any(cell[1] == ("7", "c") for cell in logo_model.cells(80)[12])  # iCE: blink is bright red
    hostile_model = model_of(drawn_part(art / "HOSTILE.ANS"), 80, 120)
    assert hostile_model.answers and hostile_model.titles == ["x"]

    # The caller's own terminal, fed the whole call, was asked nothing and titled nothing.
    terminal = PcScreen(80, 25)
    pyte.Stream(terminal).feed(caller.received.decode(encoding))
    assert terminal.answers == [] and terminal.titles == []
    assert b"\x1b[6n" not in caller.received and b"\x1b]" not in caller.received


def test_a_plain_caller_gets_the_arts_characters(start_console, door_home, art, workdir, caller):
    door = start_call(start_console, door_home, art, workdir, caller, "-a0")
    caller.wait_for(MENU_END)
    logo = read_member(door, caller, "LOGO.ANS")
    end_call(door, caller)
    rows = ["".join(ch for ch, _ in row).rstrip() for row in model_of(drawn_part(art / "LOGO.ANS"), 80, 120).cells(79)]
    assert logo == "\r\n".join(rows).encode("cp437") + b"\r\n"


def test_with_art_turned_off_an_art_member_is_text(start_console, door_home, art, workdir, caller):
    door = start_call(start_console, door_home, art, workdir, caller, "-a1", KESTROVA_WITHOUT="nested, ART")
    caller.wait_for(MENU_END)
    colours = read_member(door, caller, "COLOURS.TXT")
    end_call(door, caller)
    assert b"[1;31mred words" in colours   # the member's own sequence, as text is shown
    assert b"\x1b[0;91;40m" not in colours
