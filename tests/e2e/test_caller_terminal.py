"""The caller's terminal as the door meets it: the size a pty or a telnet caller's NAWS tells,
or that one probe of the terminal finds; the character set that probe finds where the sysop
names none; listings, lists and texts that never wrap on the caller's terminal and page by
its rows; and an archive the caller names in code page 437 that the disk holds in UTF-8.
The caller's terminal is a pyte model that answers the probe as a terminal does."""

import codecs
import fcntl
import os
import re
import struct
import subprocess
import termios
import time
import zlib

import pyte
import pytest

from conftest import SOURCE, Node, door_env, short_tempdir
from test_host_lines import (IAC, NAWS, SB, SE, WILL, WONT, Caller, StdioDoor,  # noqa: F401  (call's fixtures)
                             call)

ARCHIVERS = SOURCE / "archivers"
SCRIPT = SOURCE / "scripts" / "kestrova-door"
STARTING_FILES = SOURCE / "docs" / "starting-files"
MORE = b"More - [Y]es, [N]o, [C]ontinuous? "
ANSI_MORE_END = b"ontinuous? "
CLEAR = b"\r" + b" " * 34 + b"\r"
MENU_END = (b"[ # [filename] D M L H [Return] to Quit]? ", b"to Quit\x1b[32;1m]\x1b[33;1m? ")
ASK_ARCHIVE_END = (b"[Return] to quit? ", b"\x1b[33;1m to quit? ")
GOODBYE = b"Thankyou for using Kestrova!"
PROBE_REPORT = b"\x1b[6n"
TEST_CHARACTER = "\u2302".encode()
MEMBERS = 45
LONG_NAME = "part{:02d}-of-a-story-with-a-long-name.txt"
# A name wider than any message that names it has room for on 80 columns.
LONGEST_NAME = "the-" + "very-" * 16 + "last-part.txt"
WIDE_WORDS = [f"word{n:03d}" for n in range(1, 61)]


def with_eight_digit_crc(text):
    """text, with a counter added until its CRC-32 shows in eight digits."""
    n = 0
    while zlib.crc32(text + b"%d" % n) >> 16 == 0:
        n += 1
    return text + b"%d" % n


@pytest.fixture(scope="module")
def archives():
    """long.zip: 45 members with long names and eight-digit CRCs, wide.txt, whose lines are
    wider than an 80-column terminal, and one with a name of 97 characters; cafe.zip: one
    member. Made with Info-ZIP's zip."""
    out = short_tempdir("kct")
    members = out / "members"
    members.mkdir()
    names = []
    for i in range(1, MEMBERS + 1):
        name = LONG_NAME.format(i)
        (members / name).write_bytes(with_eight_digit_crc(b"part %d of the story\r\n" % i * (i + 3)))
        names.append(name)
    wide = " ".join(WIDE_WORDS[:30]) + "\r\n" + "short line\r\n" + " ".join(WIDE_WORDS[30:]) + "\r\n"
    (members / "wide.txt").write_bytes(wide.encode())
    names.append("wide.txt")
    (members / LONGEST_NAME).write_bytes(with_eight_digit_crc(b"the last part\r\n"))
    names.append(LONGEST_NAME)
    for name in names:
        subprocess.run(["touch", "-d", "1989-09-25 13:19:38", str(members / name)], check=True,
                       env={**os.environ, "TZ": "UTC"})
    subprocess.run(["zip", "-q", "-X", str(out / "long.zip"), *names], cwd=members, check=True,
                   env={**os.environ, "TZ": "UTC"})
    subprocess.run(["zip", "-q", "-X", str(out / "cafe.zip"), "wide.txt"], cwd=members, check=True)
    yield out
    subprocess.run(["rm", "-rf", str(out)])


@pytest.fixture
def node(door_home, archives):
    n = Node(door_home, [archives / "long.zip"])
    n.put(archives / "cafe.zip", "café.zip")        # its name on the disk in UTF-8
    yield n
    n.remove()


def set_window(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def env():
    return door_env(None, PATH=f"{ARCHIVERS}:{os.environ['PATH']}", TZ="UTC")


class Terminal(pyte.Screen):
    """The caller's terminal: it draws what the door sends (in UTF-8 or code page 437, or in
    UTF-8 behind a host that turns each byte above 127 from code page 437 into UTF-8) and
    answers cursor-position reports on the caller's line. It counts the characters drawn
    into its last column and the lines it wrapped, and keeps what it drew, line by line."""

    def __init__(self, caller, columns, rows, encoding="utf-8", host_translates=False):
        super().__init__(columns, rows)
        self.caller = caller
        self.host_translates = host_translates
        self.decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        self.stream = pyte.Stream(self)
        self.fed = 0
        self.wrapped = self.last_column = 0
        self.transcript = [""]
        self.answering = True

    def take(self):
        """What the line brought since the last look, drawn."""
        data = self.caller.text[self.fed:]
        self.fed = len(self.caller.text)
        if self.host_translates:
            data = data.decode("cp437").encode()
        self.stream.feed(self.decoder.decode(data))

    def wait_for(self, data, timeout=15):
        deadline = time.monotonic() + timeout
        while data not in self.caller.text[self.caller.seen:]:
            assert time.monotonic() < deadline, f"never saw {data!r}; got {self.caller.text[self.caller.seen:][-400:]!r}"
            self.caller.pump(0.05)
            self.take()
        got = self.caller.wait_for(data)
        self.take()
        return got

    def wait_for_any(self, *patterns, timeout=15):
        """Wait for whichever of patterns comes first; what came up to it."""
        deadline = time.monotonic() + timeout
        while True:
            rest = self.caller.text[self.caller.seen:]
            found = sorted((rest.index(p) + len(p), p) for p in patterns if p in rest)
            if found:
                return self.wait_for(found[0][1])
            assert time.monotonic() < deadline, f"never saw any of {patterns!r}; got {rest[-400:]!r}"
            self.caller.pump(0.05)
            self.take()

    def write_process_input(self, data):
        if self.answering:
            self.caller.send(data.encode())

    def draw(self, text):
        for ch in text:
            if self.cursor.x >= self.columns:
                self.wrapped += 1
            elif self.cursor.x == self.columns - 1:
                self.last_column += 1
            self.transcript[-1] += ch
            super().draw(ch)

    def linefeed(self):
        self.transcript.append("")
        super().linefeed()


def shown_lines(text):
    """The lines of plain text as the caller's terminal shows them, the More prompts gone."""
    return text.replace(MORE + CLEAR, b"").split(b"\r\n")


def member_lines(text):
    return [line for line in shown_lines(text) if re.match(rb" *\d+[ *] ", line) and b"File(s)" not in line]


def short_list_lines(text):
    return [line for line in shown_lines(text) if re.match(rb" *\d+  \[", line)]


def stdio_call(node, words, columns, rows):
    """A door on standard input and output on a pty of the given window, as a host starts it."""
    master, slave = os.openpty()
    set_window(slave, columns, rows)
    door = StdioDoor([node.home / "KESTROVA.EXE", *words], node.dir, env(), slave)
    caller = Caller(master)
    caller.slave = slave
    return door, caller


def end_at_menu(door, caller, ansi=False):
    """Leave the archive, and the door when it asks for another."""
    caller.type(b"\r")
    deadline = time.monotonic() + 10
    while GOODBYE not in caller.text[caller.seen:]:
        if ASK_ARCHIVE_END[ansi] in caller.text[caller.seen:]:
            caller.wait_for(ASK_ARCHIVE_END[ansi])
            caller.type(b"\r")
        assert time.monotonic() < deadline, caller.text[caller.seen:]
        caller.pump(0.05)
    caller.wait_for(GOODBYE)
    assert door.wait() == 0


def check_listing(listing, columns, rows):
    """A listing of long.zip seen on a terminal of columns x rows, its first More prompt
    answered with C: its first page, its widths, its time column and its names."""
    first_page = listing[:listing.index(MORE)]
    assert len(member_lines(first_page)) == rows - 1
    members = member_lines(listing)
    assert len(members) == MEMBERS + 2
    assert all(len(line) < columns for line in shown_lines(listing)), max(shown_lines(listing), key=len)
    with_seconds = columns >= 83
    assert all(re.search(rb"  \d\d:\d\d" + (rb":\d\d" if with_seconds else rb"") + rb"  [0-9A-F]{8}$", line)
               for line in members if b"wide.txt" not in line), members[:3]
    if columns >= 110:
        assert LONG_NAME.format(MEMBERS).encode() in listing
    else:
        assert all(b"\xaf  " in line for line in members if b"wide.txt" not in line), members[:3]


# ---------------------------------------------------------------- the size the line tells

@pytest.mark.parametrize("columns,rows", [(80, 25), (80, 24), (132, 37)], ids=["80x25", "80x24", "132x37"])
def test_a_listing_and_the_short_list_fit_the_pty_they_are_shown_on(node, columns, rows):
    door, caller = stdio_call(node, ["long.zip", "stdio", "-a0", f"-p{node.work}"], columns, rows)
    try:
        listing = caller.wait_for(MORE)
        caller.type(b"c")
        listing += caller.wait_for(MENU_END[0])
        check_listing(listing, columns, rows)
        caller.type(b"l\r")
        short = caller.wait_for(MORE)
        assert len(short_list_lines(short)) == rows - 1
        caller.type(b"c")
        short += caller.wait_for(MENU_END[0])
        assert len(short_list_lines(short)) == MEMBERS + 2
        assert all(len(line) < columns for line in shown_lines(short))
        end_at_menu(door, caller)
    finally:
        door.kill()
        os.close(caller.slave)
        os.close(caller.fd)
    node.assert_whole()


@pytest.mark.parametrize("naws", [(132, 37), None], ids=["naws 132x37", "no naws"])
def test_a_listing_over_telnet_with_and_without_naws(call, node, naws):
    door, caller = call("telnet", ["*", "PORT", "-a0", f"-p{node.work}"])
    caller.wait_for(ASK_ARCHIVE_END[0])
    if naws:
        columns, rows = naws
        caller.send(bytes([IAC, WILL, NAWS, IAC, SB, NAWS, 0, columns, 0, rows, IAC, SE]))
    else:
        columns, rows = 80, 25
        caller.send(bytes([IAC, WONT, NAWS]))
    caller.type(b"long.zip\r")
    listing = caller.wait_for(MORE)
    caller.type(b"c")
    listing += caller.wait_for(MENU_END[0])
    check_listing(listing[listing.index(b"  #  FileName"):], columns, rows)
    end_at_menu(door, caller)
    node.assert_whole()


# ---------------------------------------------------------------- the probe

# The caller's terminal on a line that tells nothing (a socket of plain bytes): what it is,
# the size it has, and the character set the door must find.
PROBE_CASES = {
    "utf-8 terminal": dict(encoding="utf-8", host_translates=False, size=(100, 30), speaks_utf8=True),
    "code page 437 terminal": dict(encoding="cp437", host_translates=False, size=(80, 25), speaks_utf8=False),
    "utf-8 behind a translating host": dict(encoding="utf-8", host_translates=True, size=(80, 25), speaks_utf8=False),
}


@pytest.mark.parametrize("case", list(PROBE_CASES))
def test_the_probe_finds_the_size_and_the_character_set(call, node, case):
    c = PROBE_CASES[case]
    columns, rows = c["size"]
    door, caller = call("fd", ["*", "PORT", "-a1", f"-p{node.work}"])
    terminal = Terminal(caller, columns, rows, c["encoding"], c["host_translates"])
    terminal.wait_for(ASK_ARCHIVE_END[1])
    # One probe, with the test character; what it drew is gone.
    assert caller.raw.count(PROBE_REPORT) == 2 and TEST_CHARACTER in caller.raw
    assert not any(glyph in line for line in terminal.display for glyph in ("\u2302", "\u0393\u00ee\u00e9"))
    caller.type(b"long.zip\r")
    listing = terminal.wait_for(ANSI_MORE_END)
    rule = b"\xe2\x95\x90" if c["speaks_utf8"] else b"\xcd"
    assert rule * 12 in listing and (b"\xcd" in listing) != c["speaks_utf8"]
    plain = re.sub(rb"\x1b\[[0-9;]*[mDK]", b"", listing)
    assert len(member_lines(plain[:plain.index(MORE)])) == rows - 1
    assert "\u2550" * 12 in "".join(terminal.transcript)      # the rules show as rules
    caller.type(b"n")
    terminal.wait_for(MENU_END[1])
    assert terminal.wrapped == 0 and terminal.last_column == 0
    end_at_menu(door, caller, ansi=True)


def test_a_terminal_that_answers_late_or_never_gets_80_by_25_and_code_page_437(call, node):
    door, caller = call("fd", ["*", "PORT", "-a1", f"-p{node.work}"])
    caller.wait_for(PROBE_REPORT)
    asked = time.monotonic()
    caller.wait_for(ASK_ARCHIVE_END[1], timeout=10)
    waited = time.monotonic() - asked
    assert 0.9 <= waited < 4, waited
    caller.type(b"long.zip\r")
    listing = caller.wait_for(ANSI_MORE_END)
    plain = re.sub(rb"\x1b\[[0-9;]*[mDK]", b"", listing)
    assert len(member_lines(plain[:plain.index(MORE)])) == 24
    assert b"\xcd" * 12 in listing and all(len(line) < 80 for line in shown_lines(plain))
    # The answer comes now, at the More prompt, and in two pieces at the menu: it answers
    # neither, and never becomes a command.
    caller.send(b"\x1b[3;2R\x1b[25;132R")
    caller.drain(0.4)
    assert caller.text[caller.seen:] == b""
    caller.type(b"n")
    caller.wait_for(MENU_END[1])
    caller.send(b"\x1b[25;")
    time.sleep(0.05)
    caller.send(b"132R\r")
    # The empty command: out of the archive.
    assert re.sub(rb"\x1b\[[0-9;]*m", b"", caller.wait_for(ASK_ARCHIVE_END[1])).startswith(b"\r\nEnter filename")
    caller.type(b"\r")
    caller.wait_for(GOODBYE)
    assert door.wait() == 0
    node.assert_whole()


@pytest.mark.parametrize("charset", [[], ["-"], ["utf-8"], ["cp437"]], ids=["none", "dash", "utf-8", "cp437"])
def test_the_node_script_lets_the_door_ask_only_when_the_host_names_no_charset(door_home, charset):
    root = short_tempdir("kcs")
    master, slave = os.openpty()
    set_window(slave, 80, 25)        # the size is the pty's: only the character set is left to ask
    script_env = door_env(None, KESTROVA_PROGRAM_DIR=str(door_home), KESTROVA_SETTINGS_DIR=str(door_home),
                          KESTROVA_NODE_DIR=str(root / "nodes"), KESTROVA_LOG_DIR=str(root / "logs"),
                          KESTROVA_FILES=str(root))
    door = StdioDoor([SCRIPT, "1", "stdio", "-", *charset], root, script_env, slave)
    caller = Caller(master)
    try:
        caller.wait_for(b"Would you like ANSI Color? ")
        caller.type(b"y")
        caller.wait_for(ASK_ARCHIVE_END[1])
        asked = TEST_CHARACTER in caller.raw
        assert asked == (charset in ([], ["-"])) and (PROBE_REPORT in caller.raw) == asked
        caller.type(b"\r")
        caller.wait_for(GOODBYE)
        assert door.wait() == 0
    finally:
        door.kill()
        os.close(slave)
        os.close(master)
        subprocess.run(["rm", "-rf", str(root)])


# ---------------------------------------------------------------- names

@pytest.mark.parametrize("charset,typed,shown", [("-k1", "café.zip".encode(), b"Caf\xc3\xa9.zip"),
                                                 ("-k0", b"caf\x82.zip", b"Caf\x82.zip")], ids=["utf-8", "cp437"])
def test_an_archive_named_in_code_page_437_is_found_in_its_utf8_name(call, node, charset, typed, shown):
    door, caller = call("com1", ["*", "PORT", "-a0", charset, f"-p{node.work}"])
    caller.wait_for(ASK_ARCHIVE_END[0])
    caller.type(typed + b"\r")
    listing = caller.wait_for(MENU_END[0])
    assert b"Performing Zembrak on [" + shown + b"]" in listing and b"  1  wide.txt " in listing, listing
    caller.type(b"1\r")                                          # the archiver finds it too
    assert b"word001" in caller.wait_for(MENU_END[0])
    end_at_menu(door, caller)
    node.assert_whole()


# ---------------------------------------------------------------- a whole call

def test_a_whole_call_on_an_80_by_25_utf8_terminal_wraps_no_line_and_loses_no_character(call, node):
    for name in ("KESTROVA.SCR", "KESTROVA.BBS", "KESTROVA.HLP"):
        node.put(STARTING_FILES / name)
    door, caller = call("com1", ["*", "PORT", f"-p{node.work}"])
    terminal = Terminal(caller, 80, 25)
    terminal.wait_for(b"Would you like ANSI Color? ")
    caller.type(b"y")
    terminal.wait_for(ASK_ARCHIVE_END[1])
    # The listing page by page, the short list, the help, a text wider than the terminal,
    # and a long name marked.
    steps = [b"long.zip\r", b"l\r", b"h\r", b"wide.txt\r", b"47\r", b"m\r", b"47\r"]
    for keys in steps:
        caller.type(keys)
        shown = terminal.wait_for_any(ANSI_MORE_END, MENU_END[1], ASK_ARCHIVE_END[1])
        while shown.endswith(ANSI_MORE_END):
            caller.type(b"y")
            shown = terminal.wait_for_any(ANSI_MORE_END, MENU_END[1])
    end_at_menu(door, caller, ansi=True)
    terminal.take()

    assert terminal.wrapped == 0 and terminal.last_column == 0
    # What the terminal drew, line by line; a line after a More prompt starts where the
    # prompt was erased.
    drawn = "\n".join(terminal.transcript).replace(MORE.decode(), "\n")
    # Every line of the help and of the welcome screen, whole; the rules as rules; every word
    # of the wide text, in order; every member's number.
    for line in (STARTING_FILES / "KESTROVA.HLP").read_text().splitlines():
        assert line.rstrip() in drawn, line
    assert "Welcome to the file area." in drawn and "\u2550" * 12 in drawn and "\u2500" * 12 in drawn
    unblanked = re.sub(r"\s+", "", drawn)
    assert "".join(WIDE_WORDS[:30]) in unblanked and "".join(WIDE_WORDS[30:]) in unblanked
    assert all(re.search(rf"(?m)^ *{n}  ", drawn) for n in range(1, MEMBERS + 3))
    # The longest name, cut where each line that names it ends.
    for said in ("Extracting [The-very-", "Marked [the-very-"):
        assert re.search(re.escape(said) + r"(very-)*v?e?r?y?-?\u00bb", drawn), said
    node.assert_whole()
