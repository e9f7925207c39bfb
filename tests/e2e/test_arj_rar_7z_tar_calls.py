"""ARJ, RAR, 7-Zip and tar archives in whole calls, as a BBS starts the door: each is listed,
a text member read, a binary member downloaded and received by lrzsz's rz, and two marked
members downloaded as one archive of the default archiver; the next archive named without
a dot still gets the default archiver's extension. Then what the door says of encrypted,
split, damaged and misnamed archives."""

import os
import shutil
import subprocess
import threading
import time
import zipfile

import pytest

from conftest import SOURCE, Node, door_env
from test_member_actions import Line, keep_reading, receive

ARCHIVERS = SOURCE / "archivers"
REAL = SOURCE / "tests" / "fixtures" / "real"
RAR = SOURCE / "tests" / "fixtures" / "synthetic" / "rar"
MEMBERS = REAL / "members"
FIVE = ["README.DOC", "NUMS.TXT", "LOREM.TXT", "DATA.BIN", "EMPTY.TXT"]

BANNER = b"Kestrova v3.4  Look inside archives before you download them\r\n"
ASK_ARCHIVE = b"Enter filename to View, [Return] to quit? "
MENU = (b"\r\nEnter [filename] or [#] to read, [D]ownLoad, [M]ark, [L]ist, or [H]elp\r\n"
        b"[ # [filename] D M L H [Return] to Quit]? ")
DOWNLOAD_PROMPT = b"Enter file or # to DownLoad, [M]arked, [Return] to quit? "
MARK_PROMPT = b"Enter file or # to Mark, [C]lear, [Return] to quit? "
PROTOCOL_PROMPT = b"Protocol [X]modem, [Y]modem, [Z]modem, [A]bort? "
DONE = b"\r\nFile transfer successfully completed!\r\n"
GOODBYE = b"\r\nThankyou for using Kestrova!\x1b[40;0m\r\n"
NOT_AN_ARCHIVE = b"That is not an Archive!\r\n"
NOTE = b"  Packed sizes are not kept per member: the size is shown twice\r\n"
DOUBLE_RULE = b"  ".join(b"\xcd" * n for n in (3, 12, 8, 8, 8, 3, 8, 5, 4)) + b"\r\n"

# A DOOR32.SYS for a caller on a fast line, usage record 42, 60 minutes, no ANSI.
DOOR32 = b"\n".join([b"2", b"7", b"115200", b"Test BBS", b"42", b"JOE CALLER", b"Joe", b"50", b"60", b"0",
                     b"1"]) + b"\n"


def heading(label, note):
    return (f"  #  FileName      Stowage   Un{label} Sz  {label} Size  Pct  Date      Time   CRC \r\n".encode()
            + (NOTE if note else b"") + DOUBLE_RULE)


def door32_node(home):
    """A node with the reference ZIP, and beside it the BBS's DOOR32.SYS for its caller."""
    n = Node(home, [REAL / "sample.zip"])
    n.drop = n.root / "drop"
    n.drop.mkdir()
    (n.drop / "door32.sys").write_bytes(DOOR32)
    return n


@pytest.fixture
def node(door_home):
    n = door32_node(door_home)
    yield n
    n.remove()


def start_call(start_console, node, caller):
    """The door on the node for the caller of DOOR32.SYS, with the usage record kept."""
    env = door_env(caller, PATH=f"{ARCHIVERS}:{os.environ['PATH']}")
    door = start_console([node.home / "KESTROVA.EXE", *node.words("*", "com1", "-u", f"-f{node.drop}")],
                         node.dir, env)
    # The operator's console is read all along: the archivers write on it.
    door.drain_thread = threading.Thread(target=keep_reading, args=(door,), daemon=True)
    door.drain_thread.start()
    return door


def pump_console(door, seconds=0.5):
    """Give the console's reader the time to bring its screen model up to date."""
    time.sleep(seconds)


def door_ends(door):
    door.drain_thread.join(30)
    assert not door.drain_thread.is_alive(), door.output[-400:]
    door.child.wait()
    door.child.close()
    return door.child.exitstatus


def open_archive(caller, name):
    caller.send(name.encode() + b"\r")
    return caller.wait_for(MENU)


def transfer(caller, into):
    """Answer the protocol question with Zmodem and receive the file with rz; its path."""
    line = Line(caller)
    line.pos = len(caller.received)
    caller.wait_for(PROTOCOL_PROMPT)
    caller.send(b"z")
    assert receive(line, "Z", into) == 0
    caller.wait_for(DONE)
    caller.wait_for(MENU)
    got = list(into.iterdir())
    assert len(got) == 1, got
    return got[0]


# the archive as the file area holds it, its source, label, whether the heading carries the
# note, how the catalogue letters names
KINDS = [
    ("sample.arj", REAL / "sample.arj", "ARJ", False, str.capitalize),
    ("SAMPLE4.RAR", RAR / "stored4.rar", "RAR", False, str.lower),
    ("sample5.rar", RAR / "stored5.rar", "RAR", False, str.lower),
    ("sample.7z", REAL / "sample.7z", "7-Zip", True, str.lower),
    ("sample.tar", REAL / "sample.tar", "TAR", True, str.lower),
    ("sample.tgz", REAL / "sample.tar.gz", "TAR", True, str.lower),
    ("sample.tar.bz2", REAL / "sample.tar.bz2", "TAR", True, str.lower),
    ("sample.tar.xz", REAL / "sample.tar.xz", "TAR", True, str.lower),
]


@pytest.mark.parametrize("archive,source,label,note,face", KINDS, ids=[k[0] for k in KINDS])
def test_list_read_download_and_mark(archive, source, label, note, face, start_console, node, caller, tmp_path):
    node.put(source, archive)
    door = start_call(start_console, node, caller)
    caller.wait_for(ASK_ARCHIVE)
    typed = archive.lower()   # as a caller types it; the file area's spelling is found anyway

    # The listing: the kind's heading (and note), every member with its size, the total.
    listing = open_archive(caller, typed)
    shown_archive = typed[0].upper() + typed[1:]
    start = listing.index(f"Performing Zembrak on [{shown_archive}]\r\n\r\n".encode())
    body = listing[start:]
    assert body.split(b"\r\n\r\n", 1)[1].startswith(heading(label, note)), body
    sizes = {name: (MEMBERS / name).stat().st_size for name in FIVE}
    for name in FIVE:
        assert f"  {face(name):<12s}  ".encode() in body, name
        size = f"{sizes[name]:8d}".encode()
        line = body[body.index(f"  {face(name):<12s}  ".encode()):].split(b"\r\n")[0]
        assert line.split()[2] == size.strip(), line
    total = sum(sizes.values())
    assert f"  5  File(s)       {label} Total {total:8d}  ".encode() in body
    pump_console(door)
    assert door.row(24)[65:65 + len(label)] == label, door.row(24)   # the kind's status label at column 66

    # A text member, paged.
    caller.send(b"readme.doc\r")
    read = caller.wait_for(MENU)
    assert read.startswith(b"readme.doc\r\nExtracting [Readme.doc] ...\r\n\r\n"
                           + (MEMBERS / "README.DOC").read_bytes()), read

    # A binary member, received whole.
    caller.send(b"d\r")
    caller.wait_for(DOWNLOAD_PROMPT)
    caller.send(b"data.bin\r")
    got = transfer(caller, tmp_path / "one")
    assert got.read_bytes() == (MEMBERS / "DATA.BIN").read_bytes()

    # Two marked members, in the default archiver's archive.
    for member in (b"readme.doc", b"nums.txt"):
        caller.send(b"m\r")
        caller.wait_for(MARK_PROMPT)
        caller.send(member + b"\r")
        caller.wait_for(MENU)
    caller.send(b"d\r")
    caller.wait_for(DOWNLOAD_PROMPT)
    caller.send(b"m\r")
    caller.wait_for(b"Creating temporary archive ...\r\n")
    got = transfer(caller, tmp_path / "marked")
    assert got.name == "KESTRTMP.zip"
    assert subprocess.run(["unzip", "-tq", str(got)], capture_output=True, timeout=30).returncode == 0
    with zipfile.ZipFile(got) as z:
        inside = {info.filename.upper(): z.read(info) for info in z.infolist()}
    assert inside == {name: (MEMBERS / name).read_bytes() for name in ("README.DOC", "NUMS.TXT")}

    # The record's code is the default archiver's still: a name without a dot gets ".zip".
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    listing = open_archive(caller, "sample")
    assert b"Performing Zembrak on [Sample.zip]\r\n\r\n  #  FileName      Stowage   UnZIP Sz" in listing
    pump_console(door)
    assert "Pkunzip" in door.row(24)
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"\r")
    caller.wait_for(GOODBYE)
    assert door_ends(door) == 0

    t = f"{node.work}/"
    log = node.log()
    assert f" Performed Zembrak on [{typed}]\r\n".encode() in log
    # Marked members are packed in catalogue order, under the catalogue's face of their name.
    packed = sorted(("README.DOC", "NUMS.TXT"), key=lambda n: body.index(f"  {face(n):<12s}  ".encode()))
    assert (f"  * Displayed [{t}readme.doc]\r\n"
            f"  * Downloaded [{t}data.bin]\r\n"
            "  * Created archive with contents:\r\n"
            + "".join(f"    - {t}{face(n)}\r\n" for n in packed) +
            f"  * Downloaded [{t}KESTRTMP.zip]\r\n").encode() in log
    kbytes = 1024 // 1024 + (tmp_path / "marked" / "KESTRTMP.zip").stat().st_size // 1024
    assert node.usage_records()[0][:3] == (42, 2, kbytes)
    node.assert_whole()


def make_tool_archive(command, cwd):
    done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=60)
    assert done.returncode == 0, done


@pytest.fixture(scope="module")
def locked(tmp_path_factory):
    """Archives of the real tools with a password: a 7-Zip archive whose members are
    encrypted, one whose headers are too, and an ARJ archive with a garbled member."""
    out = tmp_path_factory.mktemp("locked")
    for name in ("README.DOC", "NUMS.TXT"):
        shutil.copy(MEMBERS / name, out / name)
    make_tool_archive(["7z", "a", "-bd", "-pSECRET", "members.7z", "README.DOC"], out)
    make_tool_archive(["7z", "a", "-bd", "-pSECRET", "-mhe=on", "headers.7z", "README.DOC"], out)
    make_tool_archive(["arj", "a", "-+", "-y", "garbled.arj", "NUMS.TXT"], out)
    make_tool_archive(["arj", "a", "-+", "-y", "-gSECRET", "garbled.arj", "README.DOC"], out)
    return out


def test_encrypted_and_split_members_and_archives(start_console, node, caller, locked):
    node.put(RAR / "locked5.rar", "locked.rar")
    node.put(RAR / "headers5.rar", "headers.rar")
    node.put(RAR / "volume4.part1.rar", "volume.part1.rar")
    node.put(locked / "members.7z", "members.7z")
    node.put(locked / "headers.7z", "headers.7z")
    node.put(locked / "garbled.arj", "garbled.arj")
    door = start_call(start_console, node, caller)
    caller.wait_for(ASK_ARCHIVE)

    # One encrypted member: its line is marked; reading and downloading it say why not.
    for archive, member in (("locked.rar", b"secret.txt"), ("members.7z", b"readme.doc"),
                            ("garbled.arj", b"readme.doc")):
        listing = open_archive(caller, archive)
        name = member.decode().capitalize() if archive.endswith(".arj") else member.decode()
        assert f"* {name} ".encode() in listing, listing   # a wide line leaves the name's column less room
        caller.send(member + b"\r")
        assert caller.wait_for(MENU) == member + b"\r\nThis member is encrypted\r\n" + MENU
        caller.send(b"d\r")
        caller.wait_for(DOWNLOAD_PROMPT)
        caller.send(member + b"\r")
        assert caller.wait_for(MENU) == member + b"\r\nThis member is encrypted" + MENU
        caller.send(b"\r")
        caller.wait_for(ASK_ARCHIVE)

    # Encrypted headers: the heading, then only that.
    for archive, label in (("headers.rar", "RAR"), ("headers.7z", "7-Zip")):
        caller.send(archive.encode() + b"\r")
        shown = caller.wait_for(ASK_ARCHIVE)
        assert shown.endswith(heading(label, label == "7-Zip") + b"This archive is encrypted\r\n" + ASK_ARCHIVE), shown
        assert NOT_AN_ARCHIVE not in shown

    # The first volume of a set lists; the member that goes on in the next one says so.
    listing = open_archive(caller, "volume.part1.rar")
    assert b"  1  readme.doc  " in listing and b"  2  nums.txt    " in listing
    caller.send(b"nums.txt\r")
    assert caller.wait_for(MENU) == b"nums.txt\r\nThis member continues in another volume\r\n" + MENU
    caller.send(b"1\r")
    assert (MEMBERS / "README.DOC").read_bytes() in caller.wait_for(MENU)
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"\r")
    caller.wait_for(GOODBYE)
    assert door_ends(door) == 0
    assert node.log().count(b"  * ") == 1   # the one member read
    node.assert_whole()


def test_misnamed_and_damaged_archives(start_console, node, caller):
    node.put(REAL / "sample.zip", "zipped.rar")          # ZIP bytes under a RAR name
    node.put(REAL / "sample.7z", "seven.tgz")            # 7-Zip bytes under a tar name
    node.put(RAR / "stored4.rar", "x.zip.rar")           # a text of the door's own kinds wins
    cut = (REAL / "sample.tar").read_bytes()[:11264 + 5000]   # in the middle of LOREM.TXT's data
    node.put(cut, "cut.tar")
    door = start_call(start_console, node, caller)
    caller.wait_for(ASK_ARCHIVE)

    for archive in ("zipped.rar", "seven.tgz"):
        caller.send(archive.encode() + b"\r")
        shown = caller.wait_for(ASK_ARCHIVE)
        assert shown.endswith(f"Performing Zembrak on [{archive.capitalize()}]\r\n\r\n".encode()
                              + NOT_AN_ARCHIVE + ASK_ARCHIVE), shown

    # Read as ZIP, as it always was: the ZIP reader finds nothing in RAR bytes.
    caller.send(b"x.zip.rar\r")
    shown = caller.wait_for(ASK_ARCHIVE)
    assert heading("ZIP", False) in shown and shown.endswith(NOT_AN_ARCHIVE + ASK_ARCHIVE), shown

    # The members read so far, then the message; they can still be read.
    listing = open_archive(caller, "cut.tar")
    body = listing[listing.index(DOUBLE_RULE) + len(DOUBLE_RULE):]
    lines = body.split(b"\r\n")
    assert [line.split()[1] for line in lines[:3]] == [b"readme.doc", b"nums.txt", b"lorem.txt"]
    assert lines[3] == b"Invalid archive!"
    caller.send(b"2\r")
    caller.wait_for(b"More - [Y]es, [N]o, [C]ontinuous? ")
    caller.send(b"c")
    assert b"1999\r\n2000\r\n" in caller.wait_for(MENU)
    caller.send(b"lorem.txt\r")
    assert caller.wait_for(MENU) == b"lorem.txt\r\nExtracting [Lorem.txt] ...\r\nThis member cannot be unpacked\r\n" + MENU
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"\r")
    caller.wait_for(GOODBYE)
    assert door_ends(door) == 0
    node.assert_whole()
