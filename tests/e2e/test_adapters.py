"""The archiver adapters and dsz.com, run by name along PATH as the door runs them, on archives
made by the real tools, with hostile member names, and over a pty for the transfers."""

import os
import select
import shutil
import struct
import subprocess
import sys
import threading
import time
import tty
import warnings
import zipfile
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("KESTROVA_SOURCE", Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(SOURCE / "tests" / "fixtures" / "synthetic"))
import make_archives as synthetic  # noqa: E402  (LZH headers no Debian tool writes)
ADAPTERS = SOURCE / "archivers"
MAKE_REAL = SOURCE / "tests" / "fixtures" / "make_real_archives.sh"
COMMITTED = SOURCE / "tests" / "fixtures" / "real"
TIMEOUT = 60

# The members that make_real_archives.sh writes, derived here from what its header promises.
MEMBERS = {
    "README.DOC": b"Kestrova reference archive.\r\nPlain text with CR LF line ends.\r\n"
                  b"Second paragraph: 1989.\r\nEnd.\r\n",
    "NUMS.TXT": "".join(f"{i}\n" for i in range(1, 2001)).encode(),
    "LOREM.TXT": "".join(f"{i:03d} lorem ipsum dolor sit amet\n" for i in range(1, 301)).encode(),
    "DATA.BIN": bytes(range(256)) * 4,
    "EMPTY.TXT": b"",
}
DOS_DATE, DOS_TIME = 0x1339, 0x6A73     # 1989-09-25 13:19:38

HOSTILE = ["../x", "-rf", "a;b", "$(id)", "my file", "@list", "[ab].txt"]
# Names a broken adapter would pick instead, or commands a shell would run from the names.
DECOYS = ["xrf", "a.txt", "b.txt"]
INJECTION_COMMANDS = ["id", "a", "A", "b", "B", "my", "rf"]
SPIED_TOOLS = ["unzip", "zip", "arc", "lhasa", "lha", "unar", "lsar"]


def capitalised(name):
    """The member name as the catalogue shows it: letters lowered, the first one and the one
    after the first blank raised."""
    chars = [c.lower() if "A" <= c <= "Z" else c for c in name]
    raised = [0, name.index(" ") + 1] if " " in name else [0]
    for at in raised:
        if at < len(chars) and 97 <= ord(chars[at]) <= 127:
            chars[at] = chr(ord(chars[at]) - 32)
    return "".join(chars)


def door_name(fmt, name):
    """The member name as the door hands it to an archiver: the stored name itself, but the
    catalogue's name where it writes the member's file name after the work directory (ARC and
    PAK), which the adapter takes without regard to letter case."""
    return capitalised(name) if fmt in ("arc", "pak") else name


def dos_path(path):
    """A directory as a DOS configuration might give it: backslashes, a trailing one too."""
    return str(path).replace("/", "\\") + "\\"


def run(argv, env, cwd, timeout=TIMEOUT):
    return subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout)


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def arc_headers(data):
    """(method, name, packed size, date, time, crc, size, data offset) of each ARC member."""
    headers, pos = [], 0
    while data[pos] == 0x1A and data[pos + 1] != 0:
        name = data[pos + 2:pos + 15].split(b"\0")[0].decode("latin-1")
        packed, date, time, crc, size = struct.unpack_from("<IHHHI", data, pos + 15)
        headers.append((data[pos + 1], name, packed, date, time, crc, size, pos + 29))
        pos += 29 + packed
    return headers


def lzh_headers(data):
    """(method, level, name, packed size, date, time, crc, size, data offset) of each member
    of an archive with level-0 headers."""
    headers, pos = [], 0
    while pos + 22 <= len(data) and data[pos] != 0:
        packed, size, time, date = struct.unpack_from("<IIHH", data, pos + 7)
        length = data[pos + 21]
        name = data[pos + 22:pos + 22 + length].decode("latin-1")
        (crc,) = struct.unpack_from("<H", data, pos + 22 + length)
        headers.append((data[pos + 2:pos + 7].decode(), data[pos + 20], name, packed, date, time,
                        crc, size, pos + 24 + length))
        pos += 24 + length + packed
    return headers


def make_zoo(path, members):
    """A ZOO archive of stored members (no Debian tool writes one)."""
    tag, header_size, entry_size = 0xFDC4A7DC, 34, 51
    out = bytearray(b"ZOO 2.10 Archive.\x1a".ljust(20, b"\0"))
    out += struct.pack("<IIiBB", tag, header_size, -header_size, 2, 0)
    for name, data in members:
        data_at = len(out) + entry_size
        out += struct.pack("<IBBIIHHHIIBBBBIH", tag, 1, 0, data_at + len(data), data_at, DOS_DATE,
                           DOS_TIME, crc16(data), len(data), len(data), 1, 0, 0, 0, 0, 0)
        out += name.encode().ljust(13, b"\0") + data
    out += struct.pack("<IBBIIHHHIIBBBBIH", tag, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
    out += bytes(13)
    path.write_bytes(bytes(out))


def member_data_offset(path, name):
    """Where the packed data of member NAME starts, and how long it is."""
    data = path.read_bytes()
    if path.suffix in (".arc", ".pak"):
        return next((h[7], h[2]) for h in arc_headers(data) if h[1] == name)
    if path.suffix == ".lzh":
        return next((h[8], h[3]) for h in lzh_headers(data) if h[2] == name)
    if path.suffix == ".zoo":
        pos = 34
        while pos:
            _, _, _, following, at = struct.unpack_from("<IBBII", data, pos)
            if data[pos + 38:pos + 51].split(b"\0")[0].decode() == name:
                return at, following - at
            pos = following
        raise KeyError(name)
    info = zipfile.ZipFile(path).getinfo(name)
    length, extra = struct.unpack_from("<HH", data, info.header_offset + 26)
    return info.header_offset + 30 + length + extra, info.compress_size


def corrupt(path, name):
    at, length = member_data_offset(path, name)
    data = bytearray(path.read_bytes())
    data[at + length // 2] ^= 0xFF
    path.write_bytes(bytes(data))


def snapshot(root, skip):
    """Every entry under ROOT outside the directories SKIP, with its bytes or link target."""
    seen = {}
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if Path(top, d) not in skip]
        for entry in dirs + files:
            full = Path(top, entry)
            if full.is_symlink():
                seen[full] = ("link", os.readlink(full))
            elif full.is_file():
                seen[full] = ("file", full.read_bytes())
            else:
                seen[full] = ("dir", None)
    return seen


def door_find(directory, name):
    """The door's case-blind lookup of NAME in DIRECTORY."""
    exact = directory / name
    if exact.exists() or exact.is_symlink():
        return exact
    return next((p for p in directory.iterdir() if p.name.lower() == name.lower()), None)


@pytest.fixture(scope="session")
def real(tmp_path_factory):
    out = tmp_path_factory.mktemp("real")
    subprocess.run(["sh", str(MAKE_REAL), str(out)], check=True, timeout=TIMEOUT)
    return out


class Spy:
    """A PATH directory in front of the real tools: each call of a tool is logged with its
    arguments, and commands that only a shell reading a member name would run leave a mark."""

    def __init__(self, root, tools=SPIED_TOOLS):
        self.bin = root / "spy-bin"
        self.bin.mkdir()
        self.log = root / "spy.log"
        self.mark = root / "INJECTED"
        for tool in tools:
            real_tool = shutil.which(tool)
            script = (f"#!/bin/sh\n{{ printf '%s' {tool}; for a in \"$@\"; do printf '\\037%s' \"$a\"; done;"
                      f" printf '\\036'; }} >>'{self.log}'\nexec '{real_tool}' \"$@\"\n")
            self._install(tool, script)
        for command in INJECTION_COMMANDS:
            self._install(command, f"#!/bin/sh\necho {command} >>'{self.mark}'\n")
        self.env = dict(os.environ, PATH=f"{ADAPTERS}:{self.bin}:{os.environ['PATH']}")

    def _install(self, name, script):
        path = self.bin / name
        path.write_text(script)
        path.chmod(0o755)

    def calls(self):
        """Each logged call as [tool, arg1, arg2, ...], and the log emptied."""
        if not self.log.exists():
            return []
        text = self.log.read_bytes().decode("latin-1")
        self.log.unlink()
        return [record.split("\x1f") for record in text.split("\x1e") if record]


@pytest.fixture
def spy(tmp_path_factory):
    return Spy(tmp_path_factory.mktemp("spy"))


@pytest.fixture
def area(tmp_path):
    """A file area, a temporary directory and a current directory, as the door has them."""
    for sub in ("area", "tmp", "cwd"):
        (tmp_path / sub).mkdir()
    return tmp_path


def as_pak(real, area):
    """PAK reads and keeps ARC archives: the ARC reference archive under a .pak name."""
    shutil.copy(real / "sample.arc", area / "area" / "sample.pak")


def as_zoo(real, area):
    make_zoo(area / "area" / "sample.zoo",
             [(name, data) for name, data in MEMBERS.items() if data])   # size 0 ends a ZOO


def as_self_extracting(real, area):
    """An LZH archive behind a stand-in program header, as a self-extracting program holds it."""
    stub = b"MZ" + bytes(3000)
    (area / "area" / "sample.exe").write_bytes(stub + (real / "sample.lzh").read_bytes())


def copy_real(name):
    return lambda real, area: shutil.copy(real / name, area / "area" / name)


# Adapter command lines as the door builds them: archive, temp_dir (with backslashes) and member:
# its stored name, or the catalogue's name where the door joins it to the directory.
EXTRACTIONS = [
    # id, archive, make the archive, command line, member as the door passes it, member file
    ("zip-deflated", "sample.zip", copy_real("sample.zip"),
     lambda a, t, m: ["pkunzip.exe", "-x", a, t, m], "README.DOC", "README.DOC"),
    ("zip-stored", "sample.zip", copy_real("sample.zip"),
     lambda a, t, m: ["pkunzip.exe", "-x", a, t, m], "DATA.BIN", "DATA.BIN"),
    ("zip-empty", "sample.zip", copy_real("sample.zip"),
     lambda a, t, m: ["pkunzip.exe", "-x", a, t, m], "EMPTY.TXT", "EMPTY.TXT"),
    # The one member whose name differs only in letter case is taken too.
    ("zip-catalogue-letters", "sample.zip", copy_real("sample.zip"),
     lambda a, t, m: ["pkunzip.exe", "-x", a, t, m], "Readme.doc", "README.DOC"),
    ("pkxarc-stored", "sample.arc", copy_real("sample.arc"),
     lambda a, t, m: ["pkxarc.com", a, t, m], "NUMS.TXT", "NUMS.TXT"),
    ("pkunpak-crunched", "sample.arc", copy_real("sample.arc"),
     lambda a, t, m: ["pkunpak.exe", a, t, m], "LOREM.TXT", "LOREM.TXT"),
    ("arc-stored", "sample.arc", copy_real("sample.arc"),
     lambda a, t, m: ["arc.exe", "e", a, t + m], "Readme.doc", "README.DOC"),
    ("pak-crunched", "sample.pak", as_pak,
     lambda a, t, m: ["pak.exe", "e", a, t + m], "Data.bin", "DATA.BIN"),
    ("pak-stored", "sample.pak", as_pak,
     lambda a, t, m: ["pak.exe", "e", a, t + m], "Nums.txt", "NUMS.TXT"),
    ("lharc-lh5", "sample.lzh", copy_real("sample.lzh"),
     lambda a, t, m: ["lharc.exe", "e", a, t, m], "LOREM.TXT", "LOREM.TXT"),
    ("lharc-lh0", "sample.lzh", copy_real("sample.lzh"),
     lambda a, t, m: ["lharc.exe", "e", a, t, m], "DATA.BIN", "DATA.BIN"),
    ("lharc-self-extracting", "sample.exe", as_self_extracting,
     lambda a, t, m: ["lharc.exe", "e", a, t, m], "NUMS.TXT", "NUMS.TXT"),
    ("zoo", "sample.zoo", as_zoo,
     lambda a, t, m: ["zoo.exe", "-e", a, m], "README.DOC", "README.DOC"),
    # The one member equal to the name without regard to letter case, beside members whose
    # names hold that name.
    ("zip-catalogue-letters-among-longer-names", "longer.zip",
     lambda real, area: (lambda z: ([z.writestr(name, data) for name, data in [
         ("Xreadme.doc", b"decoy\n"), ("readme.doc.old", b"decoy\n"),
         ("README.DOC", MEMBERS["README.DOC"])]], z.close()))(zipfile.ZipFile(area / "area" / "longer.zip", "w")),
     lambda a, t, m: ["pkunzip.exe", "-x", a, t, m], "readme.doc", "README.DOC"),
    # An archive name of pattern characters, typed in other letters, is that archive, not one
    # that the characters taken as a pattern would find first.
    ("zip-pattern-characters", "[a]*?.zip",
     lambda real, area: [shutil.copy(real / "sample.zip", area / "area" / "[a]*?.zip")] +
     [(area / "area" / decoy).write_bytes(b"no archive\n") for decoy in ("[a]!?.zip", "[a]*!.zip")],
     lambda a, t, m: ["pkunzip.exe", "-x", a, t, m], "NUMS.TXT", "NUMS.TXT"),
]


@pytest.mark.parametrize("archive,make,argv,member,expected",
                         [case[1:] for case in EXTRACTIONS], ids=[case[0] for case in EXTRACTIONS])
def test_extraction_delivers_the_member_byte_for_byte(real, area, spy, archive, make, argv, member,
                                                      expected):
    make(real, area)
    before = (area / "area" / archive).read_bytes()
    # The caller typed the archive name in another case; the door passes it as typed.
    typed = str(area / "area" / archive.upper())
    result = run(argv(typed, dos_path(area / "tmp"), member), spy.env, area / "cwd")
    assert result.returncode == 0, result.stderr
    target = area / ("cwd" if argv("", "", "")[0] == "zoo.exe" else "tmp")
    found = door_find(target, member)
    assert found is not None and found.read_bytes() == MEMBERS[expected]
    assert [p.name for p in target.iterdir()] == [found.name]    # no work directory left over
    assert (area / "area" / archive).read_bytes() == before


def test_adapter_works_through_a_symbolic_link_on_path(real, area, spy):
    linked = area / "bin"
    linked.mkdir()
    (linked / "pkunzip.exe").symlink_to(ADAPTERS / "pkunzip.exe")
    env = dict(spy.env, PATH=f"{linked}:{os.environ['PATH']}")
    result = run(["pkunzip.exe", "-x", str(real / "sample.zip"), str(area / "tmp"), "Nums.txt"],
                 env, area / "cwd")
    assert result.returncode == 0, result.stderr
    assert (area / "tmp" / "NUMS.TXT").read_bytes() == MEMBERS["NUMS.TXT"]


# The common case as the door asks for it: the member's stored name, or the catalogue's where
# the command line joins it to the directory (ARC and PAK). The tool runs once, arc twice for a
# catalogue name (its listing gives the stored one), and no other program runs.
ONE_RUN = [
    ("zip", copy_real("sample.zip"), lambda a, t: ["pkunzip.exe", "-x", a + "sample.zip", t, "NUMS.TXT"],
     ["unzip"], "NUMS.TXT"),
    ("lzh", copy_real("sample.lzh"), lambda a, t: ["lharc.exe", "e", a + "sample.lzh", t, "NUMS.TXT"],
     ["lhasa"], "nums.txt"),
    ("pkxarc", copy_real("sample.arc"), lambda a, t: ["pkxarc.com", a + "sample.arc", t, "NUMS.TXT"],
     ["arc"], "NUMS.TXT"),
    ("arc", copy_real("sample.arc"), lambda a, t: ["arc.exe", "e", a + "sample.arc", t + "Nums.txt"],
     ["arc", "arc"], "NUMS.TXT"),
    ("pak", as_pak, lambda a, t: ["pak.exe", "e", a + "sample.pak", t + "Nums.txt"], ["unar"], "NUMS.TXT"),
    ("arj", copy_real("sample.arj"), lambda a, t: ["arj.exe", "e", a + "sample.arj", t, "NUMS.TXT"],
     ["arj"], "NUMS.TXT"),
]
HELPERS = ["awk", "sed", "mktemp", "mv", "rm", "cp", "find", "head", "readlink"]


@pytest.mark.parametrize("make,argv,tools,delivered", [c[1:] for c in ONE_RUN], ids=[c[0] for c in ONE_RUN])
def test_a_member_named_as_the_door_names_it_takes_no_program_but_the_tool(real, area, tmp_path_factory,
                                                                          make, argv, tools, delivered):
    spy = Spy(tmp_path_factory.mktemp("one-run"), tools=SPIED_TOOLS + ["arj"] + HELPERS)
    make(real, area)
    result = run(argv(str(area / "area") + "/", str(area / "tmp") + "/"), spy.env, area / "cwd")
    assert result.returncode == 0, result.stderr
    assert [call[0] for call in spy.calls()] == tools
    assert [p.name for p in (area / "tmp").iterdir()] == [delivered]
    assert (area / "tmp" / delivered).read_bytes() == MEMBERS["NUMS.TXT"]


# Failed extractions: a non-zero status, and nothing in the target but what lay there before.
FAILURES = [
    # id, archive, make, command line, member, corrupted member
    ("zip-no-such-member", "sample.zip", copy_real("sample.zip"),
     lambda a, t, m: ["pkunzip.exe", "-x", a, t, m], "Nosuch.txt", None),
    ("zip-crc", "sample.zip", copy_real("sample.zip"),
     lambda a, t, m: ["pkunzip.exe", "-x", a, t, m], "Nums.txt", "NUMS.TXT"),
    # The stored name, as the door passes it: the tool writes straight into the target.
    ("zip-crc-stored-name", "sample.zip", copy_real("sample.zip"),
     lambda a, t, m: ["pkunzip.exe", "-x", a, t, m], "NUMS.TXT", "NUMS.TXT"),
    ("pkxarc-crc-stored-name", "sample.arc", copy_real("sample.arc"),
     lambda a, t, m: ["pkxarc.com", a, t, m], "LOREM.TXT", "LOREM.TXT"),
    ("lzh-crc-stored-name", "sample.lzh", copy_real("sample.lzh"),
     lambda a, t, m: ["lharc.exe", "e", a, t, m], "NUMS.TXT", "NUMS.TXT"),
    ("zoo-crc-stored-name", "sample.zoo", as_zoo,
     lambda a, t, m: ["zoo.exe", "-e", a, m], "LOREM.TXT", "LOREM.TXT"),
    ("arc-crc", "sample.arc", copy_real("sample.arc"),
     lambda a, t, m: ["arc.exe", "e", a, t + m], "Lorem.txt", "LOREM.TXT"),
    ("arc-no-such-member", "sample.arc", copy_real("sample.arc"),
     lambda a, t, m: ["pkxarc.com", a, t, m], "Readme", None),
    ("pak-crc", "sample.pak", as_pak,
     lambda a, t, m: ["pak.exe", "e", a, t + m], "Lorem.txt", "LOREM.TXT"),
    ("lzh-crc", "sample.lzh", copy_real("sample.lzh"),
     lambda a, t, m: ["lharc.exe", "e", a, t, m], "Nums.txt", "NUMS.TXT"),
    ("lzh-no-such-member", "sample.lzh", copy_real("sample.lzh"),
     lambda a, t, m: ["lharc.exe", "e", a, t, m], "Nosuch.txt", None),
    ("zoo-crc", "sample.zoo", as_zoo,
     lambda a, t, m: ["zoo.exe", "-e", a, m], "Lorem.txt", "LOREM.TXT"),
    ("no-archive", "missing.zip", lambda real, area: None,
     lambda a, t, m: ["pkunzip.exe", "-x", a, t, m], "Readme.doc", None),
    # A file named as the pattern that finds MISSING.ZIP in any letter case is no such file.
    ("no-archive-but-its-pattern", "MISSING.ZIP",
     lambda real, area: shutil.copy(real / "sample.zip", area / "area" / "[Mm][Ii][Ss][Ss][Ii][Nn][Gg].[Zz][Ii][Pp]"),
     lambda a, t, m: ["pkunzip.exe", "-x", a, t, m], "Readme.doc", None),
]


@pytest.mark.parametrize("archive,make,argv,member,damaged",
                         [case[1:] for case in FAILURES], ids=[case[0] for case in FAILURES])
def test_failed_extraction_is_reported_and_leaves_nothing(real, area, spy, archive, make, argv,
                                                          member, damaged):
    make(real, area)
    if damaged:
        corrupt(area / "area" / archive, damaged)
    result = run(argv(str(area / "area" / archive), str(area / "tmp") + "/", member), spy.env,
                 area / "cwd")
    assert result.returncode != 0
    assert list((area / "tmp").iterdir()) == [] and list((area / "cwd").iterdir()) == []


# Archives cut inside the data of one member (the third in the archive's order): each member
# before it is delivered whole, it and those after it are refused and leave nothing. The ARC,
# ARJ and ZIP ones are tried in whole calls (test_damaged_archives.py).
CUTS = [
    # id, archive, make, command line, the members in the archive's order
    ("pak", "sample.pak", as_pak, lambda a, t, m: ["pak.exe", "e", a, t + m],
     ["DATA.BIN", "EMPTY.TXT", "LOREM.TXT", "NUMS.TXT", "README.DOC"]),
    ("zoo", "sample.zoo", as_zoo, lambda a, t, m: ["zoo.exe", "-e", a, m],
     ["README.DOC", "NUMS.TXT", "LOREM.TXT", "DATA.BIN"]),
    ("lzh", "sample.lzh", copy_real("sample.lzh"), lambda a, t, m: ["lharc.exe", "e", a, t, m],
     ["README.DOC", "NUMS.TXT", "LOREM.TXT", "DATA.BIN", "EMPTY.TXT"]),
]


@pytest.mark.parametrize("archive,make,argv,order", [c[1:] for c in CUTS], ids=[c[0] for c in CUTS])
def test_a_cut_archive_gives_the_members_before_the_cut_whole(real, area, spy, archive, make, argv, order):
    make(real, area)
    path = area / "area" / archive
    at, length = member_data_offset(path, order[2])
    path.write_bytes(path.read_bytes()[:at + length // 2])
    into = area / "cwd" if archive.endswith(".zoo") else area / "tmp"
    for member in order:
        # The stored name, which the tool is given as it is, and the catalogue's.
        for asked in (member, capitalised(member)):
            result = run(argv(str(path), str(area / "tmp") + "/", asked), spy.env, area / "cwd")
            if order.index(member) < 2:
                assert result.returncode == 0, (asked, result.stderr)
                # lhasa writes a level-0 name in capitals in small letters, which the door finds.
                delivered = list(into.iterdir())
                assert [(f.name.upper(), f.read_bytes()) for f in delivered] == [(member, MEMBERS[member])], asked
                delivered[0].unlink()
            else:
                assert result.returncode != 0, asked
            assert list((area / "tmp").iterdir()) == [] and list((area / "cwd").iterdir()) == [], asked


@pytest.mark.parametrize("asked", ["README.DOC", "Readme.doc"])
def test_a_file_already_in_the_target_is_left_alone(real, area, spy, asked):
    mine = area / "tmp" / "readme.doc"
    mine.write_bytes(b"the operator's own file")
    result = run(["pkunzip.exe", "-x", str(real / "sample.zip"), str(area / "tmp"), asked],
                 spy.env, area / "cwd")
    assert result.returncode != 0
    assert [p.name for p in (area / "tmp").iterdir()] == ["readme.doc"]
    assert mine.read_bytes() == b"the operator's own file"


@pytest.mark.parametrize("asked", ["passwd", "Passwd"])
def test_a_symbolic_link_member_is_not_delivered(area, spy, asked):
    archive = area / "area" / "link.zip"
    with zipfile.ZipFile(archive, "w") as z:
        info = zipfile.ZipInfo("passwd")
        info.create_system = 3
        info.external_attr = 0o120777 << 16
        z.writestr(info, "/etc/passwd")
    result = run(["pkunzip.exe", "-x", str(archive), str(area / "tmp"), asked], spy.env,
                 area / "cwd")
    assert result.returncode != 0
    assert list((area / "tmp").iterdir()) == []


@pytest.mark.parametrize("argv", [
    ["pkunzip.exe", "-e", "a.zip", "tmp/", "x"],
    ["pkunzip.exe", "-x", "a.zip", "tmp/"],
    ["pkxarc.com", "a.arc", "tmp/"],
    ["arc.exe", "x", "a.arc", "tmp/x"],
    ["pak.exe", "e", "a.pak", "tmp/", "x"],
    ["zoo.exe", "-x", "a.zoo", "x"],
    ["lharc.exe", "e", "a.lzh", "tmp/x"],
    ["lharc.exe", "m", "a.lzh", "tmp/", "x"],
    ["pkzip.exe", "m", "a.zip", "tmp/x"],
    ["pkarc.com", "-m", "a.arc", "tmp/x"],
    ["pkpak.exe", "a", "a.arc", "tmp/x"],
    ["dsz.com", "port", "1", "sz"],
    ["dsz.com", "com", "1", "sz", "file"],
], ids=lambda argv: " ".join(argv))
def test_other_command_lines_get_the_usage(area, spy, argv):
    result = run(argv, spy.env, area / "cwd")
    assert result.returncode == 2
    assert b"usage: " + argv[0].encode() in result.stderr
    assert spy.calls() == []


# Packing the marked members as the door does: archive temp_dir + KESTRTMP + extension, work path
# temp_dir + the catalogue name, which may differ in case from the extracted file.
PACKERS = [
    ("pkzip", lambda a, f: ["pkzip.exe", "-m", a, f], ".zip"),
    ("pkarc", lambda a, f: ["pkarc.com", "m", a, f], ".arc"),
    ("pkpak", lambda a, f: ["pkpak.exe", "m", a, f], ".arc"),
    ("arc", lambda a, f: ["arc.exe", "m", a, f], ".arc"),
    ("lharc", lambda a, f: ["lharc.exe", "m", a, f], ".lzh"),
]


def packed_members(archive, scratch):
    """Names and bytes of the members of ARCHIVE, read with the real tools and checked by them."""
    if archive.suffix == ".zip":
        assert subprocess.run(["unzip", "-t", "-qq", str(archive)], timeout=TIMEOUT).returncode == 0
        with zipfile.ZipFile(archive) as z:
            return {name: z.read(name) for name in z.namelist()}
    scratch.mkdir()
    if archive.suffix == ".arc":
        names = [h[1] for h in arc_headers(archive.read_bytes())]
        subprocess.run(["arc", "xo", str(archive)], cwd=scratch, check=True, timeout=TIMEOUT,
                       capture_output=True)
    else:
        headers = lzh_headers(archive.read_bytes())
        assert [h[1] for h in headers] == [0] * len(headers)      # level-0 headers, as LHarc
        names = [h[2] for h in headers]
        subprocess.run(["lhasa", "tq", str(archive)], check=True, timeout=TIMEOUT)
        subprocess.run(["lhasa", "xqi", str(archive)], cwd=scratch, check=True, timeout=TIMEOUT)
    return {name: door_find(scratch, name).read_bytes() for name in names}


@pytest.mark.parametrize("argv,ext", [case[1:] for case in PACKERS], ids=[c[0] for c in PACKERS])
def test_packing_moves_the_marked_members_into_kestrtmp(real, area, spy, argv, ext):
    marked = ["README.DOC", "NUMS.TXT", "DATA.BIN"]
    for name in marked:
        shutil.copy(real / "members" / name, area / "tmp" / name)
    temp_dir = dos_path(area / "tmp")
    for name in marked:
        result = run(argv(temp_dir + "KESTRTMP" + ext, temp_dir + name.capitalize()), spy.env,
                     area / "cwd")
        assert result.returncode == 0, result.stderr
    archive = area / "tmp" / ("KESTRTMP" + ext)
    assert [p.name for p in (area / "tmp").iterdir()] == [archive.name]   # members moved
    assert packed_members(archive, area / "check") == {name: MEMBERS[name] for name in marked}


@pytest.mark.parametrize("argv", [
    ["pak.exe", "m", "KESTRTMP.pak", "NUMS.TXT"],
    ["zoo.exe", "-M", "KESTRTMP.zoo", "NUMS.TXT"],
], ids=["pak", "zoo"])
def test_packing_without_a_tool_says_so(real, area, spy, argv):
    shutil.copy(real / "members" / "NUMS.TXT", area / "cwd" / "NUMS.TXT")
    result = run(argv, spy.env, area / "cwd")
    assert result.returncode != 0
    assert b"no tool" in result.stderr
    assert [p.name for p in (area / "cwd").iterdir()] == ["NUMS.TXT"]


def test_packing_a_missing_work_file_fails(area, spy):
    result = run(["pkzip.exe", "-m", str(area / "tmp" / "KESTRTMP.zip"), str(area / "tmp" / "Gone.txt")],
                 spy.env, area / "cwd")
    assert result.returncode != 0
    assert list((area / "tmp").iterdir()) == []


def content(name):
    return f"member {name}\n".encode()


def build_hostile(fmt, area):
    """An archive holding the hostile names and decoys, made with the real tool where one writes
    the format (files of those names in a build directory), else written here."""
    names = DECOYS + HOSTILE
    archive = area / "area" / f"h.{fmt}"
    if fmt == "zip":
        with zipfile.ZipFile(archive, "w") as z:
            for name in names:
                z.writestr(name, content(name))
        return archive
    if fmt == "zoo":
        make_zoo(archive, [(name, content(name)) for name in names])
        return archive
    build = area / "build" / "in"
    build.mkdir(parents=True)
    flat = [name for name in names if "/" not in name]
    for name in flat:
        (build / name).write_bytes(content(name))
    if fmt in ("arc", "pak"):       # arc refuses an archive holding a name with a directory
        subprocess.run(["arc", "a", str(archive)] + ["./" + n for n in flat], cwd=build,
                       check=True, timeout=TIMEOUT, capture_output=True)
    else:
        (area / "build" / "x").write_bytes(content("../x"))
        subprocess.run(["lha", "a0q", str(archive)] + flat + ["../x"], cwd=build, check=True,
                       timeout=TIMEOUT, capture_output=True)
    return archive


# How each tool must receive the stored name of the member it extracts: one argument, escaped
# for the tool's own patterns, never starting like an option or a list file. unar gets an index.
def unzip_form(name):
    escaped = name.replace("[", "\\[")
    return "\\" + escaped if escaped.startswith("-") else escaped


TOOL_FORMS = {
    "zip": ("unzip", unzip_form),
    "arc": ("arc", lambda n: "./" + n),
    "pak": ("unar", None),
    "lzh": ("lhasa", lambda n: n),     # every word after the archive is a name to lhasa
    "zoo": ("unar", None),
}
EXTRACTORS = {
    "zip": lambda a, t, m: ["pkunzip.exe", "-x", a, t, m],
    "arc": lambda a, t, m: ["arc.exe", "e", a, t + m],
    "pak": lambda a, t, m: ["pak.exe", "e", a, t + m],
    "lzh": lambda a, t, m: ["lharc.exe", "e", a, t, m],
    "zoo": lambda a, t, m: ["zoo.exe", "-e", a, m],
}
HOSTILE_CASES = [(fmt, name) for fmt in EXTRACTORS for name in HOSTILE
                 if not (fmt in ("arc", "pak") and name == "../x")]


@pytest.mark.parametrize("fmt,name", HOSTILE_CASES, ids=[f"{f}:{n}" for f, n in HOSTILE_CASES])
def test_hostile_member_names_reach_the_tool_as_one_plain_name(area, spy, fmt, name):
    archive = build_hostile(fmt, area)
    target = area / ("cwd" if fmt == "zoo" else "tmp")
    before = snapshot(area, {area / "tmp", area / "cwd"})
    spy.calls()
    result = run(EXTRACTORS[fmt](str(archive), str(area / "tmp") + "/", door_name(fmt, name)), spy.env,
                 area / "cwd")
    calls = spy.calls()

    assert not spy.mark.exists(), "a member name was run as a command"
    assert snapshot(area, {area / "tmp", area / "cwd"}) == before
    if fmt == "lzh" and name == "../x":
        # lhasa lists the stored "..\x" as "x": the name the door passes matches no member.
        assert result.returncode != 0 and list(target.iterdir()) == []
        return
    assert result.returncode == 0, result.stderr
    delivered = name.rsplit("/", 1)[-1]
    assert [p.name for p in target.iterdir()] == [delivered]
    assert (target / delivered).read_bytes() == content(name)

    tool, form = TOOL_FORMS[fmt]
    extracting = [c for c in calls if c[0] == tool and str(archive) in c[2:]]
    assert extracting, calls
    args = [a for call in calls for a in call[1:]]
    if (name.startswith("-") and tool != "lhasa") or (name.startswith("@") and tool == "arc"):
        assert name not in args, calls
    if form is None:
        assert not [a for a in args if name in a and a != str(archive)], args
    else:
        assert sum(call.count(form(name)) for call in extracting) == 1, extracting


def build_named(fmt, archive, names):
    """An archive of members with exactly these stored names, each holding its own name."""
    if fmt == "zip":
        with zipfile.ZipFile(archive, "w") as z:
            for name in names:
                z.writestr(name, content(name))
    elif fmt == "zoo":
        make_zoo(archive, [(name, content(name)) for name in names])
    elif fmt == "arc":          # arc itself stores names in capitals only
        archive.write_bytes(synthetic.arc_archive([synthetic.Member(name, content(name)) for name in names]))
    else:
        build = archive.parent / "build"
        build.mkdir()
        for name in names:
            (build / name).write_bytes(content(name))
        subprocess.run(["lha", "a0q", str(archive)] + list(names), cwd=build,
                       check=True, timeout=TIMEOUT, capture_output=True)
        shutil.rmtree(build)
        assert [h[2] for h in lzh_headers(archive.read_bytes())] == names


# Names that a pattern, a folded letter or a rewritten "-" would confuse: the member asked for
# is the one delivered, whichever of the two comes first in the archive.
NAME_PAIRS = [("-x.txt", "?x.txt"), ("a*b", "axxb"), ("A*B", "a*b"), ("[ab].txt", "a.txt"),
              ("Readme.doc", "README.DOC"), (".x", "x")]
NAME_CASES = [(fmt, order, wanted) for fmt in ("zip", "lzh", "zoo", "arc") for pair in NAME_PAIRS
              for order in (pair, pair[::-1]) for wanted in pair
              # lha stores no "*" in a name, and lhasa lists a name of capitals in small letters
              if not (fmt == "lzh" and ("*" in "".join(order) or "README.DOC" in order))]


@pytest.mark.parametrize("fmt,names,wanted", NAME_CASES,
                         ids=[f"{f}:{'+'.join(n)}:{w}" for f, n, w in NAME_CASES])
def test_the_member_named_is_the_member_delivered(area, spy, fmt, names, wanted):
    archive = area / "area" / f"n.{fmt}"
    build_named(fmt, archive, list(names))
    target = area / ("cwd" if fmt == "zoo" else "tmp")
    result = run(EXTRACTORS[fmt](str(archive), str(area / "tmp") + "/", wanted), spy.env,
                 area / "cwd")
    assert result.returncode == 0, result.stderr
    assert [p.name for p in target.iterdir()] == [wanted]
    assert (target / wanted).read_bytes() == content(wanted)


@pytest.mark.parametrize("wanted,data", [("README.DOC", b"level 2, Unix\n"), ("readme.doc", b"level 0\n")])
def test_a_level_0_name_in_capitals_is_the_name_lhasa_lists_for_it(area, spy, wanted, data):
    """lhasa lists a level-0 name of capitals in small letters, and a Unix level-2 name as it
    is: README.DOC is the level-2 member, and readme.doc the level-0 one."""
    archive = area / "area" / "two.lzh"
    archive.write_bytes(synthetic.lzh_archive([
        synthetic.lzh_level2(synthetic.Member("README.DOC", b"level 2, Unix\n"), 620000000),
        synthetic.lzh_level0(synthetic.Member("README.DOC", b"level 0\n"))]))
    result = run(EXTRACTORS["lzh"](str(archive), str(area / "tmp") + "/", wanted), spy.env, area / "cwd")
    assert result.returncode == 0, result.stderr
    assert [p.name for p in (area / "tmp").iterdir()] == [wanted]
    assert (area / "tmp" / wanted).read_bytes() == data


@pytest.mark.parametrize("fmt", ["zip", "zoo"])
def test_a_name_the_archive_holds_twice_gives_one_whole_member(area, spy, fmt):
    archive = area / "area" / f"twice.{fmt}"
    copies = [("TWICE.TXT", b"the first copy\n"), ("TWICE.TXT", b"the second copy, longer\n")]
    if fmt == "zip":
        with warnings.catch_warnings(), zipfile.ZipFile(archive, "w") as z:
            warnings.simplefilter("ignore")         # zipfile warns of the name given twice
            for name, data in copies:
                z.writestr(name, data)
    else:
        make_zoo(archive, copies)
    target = area / ("cwd" if fmt == "zoo" else "tmp")
    result = run(EXTRACTORS[fmt](str(archive), str(area / "tmp") + "/", "TWICE.TXT"), spy.env, area / "cwd")
    assert result.returncode == 0, result.stderr
    assert [p.name for p in target.iterdir()] == ["TWICE.TXT"]
    assert (target / "TWICE.TXT").read_bytes() in [data for _, data in copies]


@pytest.mark.parametrize("fmt", ["zip", "zoo", "arc"])
def test_a_name_that_only_folded_letters_match_twice_is_refused(area, spy, fmt):
    archive = area / "area" / f"two.{fmt}"
    build_named(fmt, archive, ["README.DOC", "readme.doc"])
    result = run(EXTRACTORS[fmt](str(archive), str(area / "tmp") + "/", "Readme.doc"), spy.env,
                 area / "cwd")
    assert result.returncode != 0
    assert list((area / "tmp").iterdir()) == [] and list((area / "cwd").iterdir()) == []


STDIN_CASES = [
    ("zip", lambda real, area, t: ["pkunzip.exe", "-x", str(real / "sample.zip"), t, "NUMS.TXT"]),
    ("arc", lambda real, area, t: ["arc.exe", "e", str(real / "sample.arc"), t + "Nums.txt"]),
    ("pkxarc", lambda real, area, t: ["pkxarc.com", str(real / "sample.arc"), t, "NUMS.TXT"]),
    ("pak", lambda real, area, t: ["pak.exe", "e", str(real / "sample.arc"), t + "Nums.txt"]),
    ("lzh", lambda real, area, t: ["lharc.exe", "e", str(real / "sample.lzh"), t, "NUMS.TXT"]),
    ("zoo", lambda real, area, t: (as_zoo(real, area), ["zoo.exe", "-e", str(area / "area" / "sample.zoo"),
                                                        "NUMS.TXT"])[1]),
    ("pkzip", lambda real, area, t: ["pkzip.exe", "-m", t + "KESTRTMP.zip", t + "NUMS.TXT"]),
    ("pkarc", lambda real, area, t: ["pkarc.com", "m", t + "KESTRTMP.arc", t + "NUMS.TXT"]),
    ("lharc-pack", lambda real, area, t: ["lharc.exe", "m", t + "KESTRTMP.lzh", t + "NUMS.TXT"]),
]


@pytest.mark.parametrize("make_argv", [c[1] for c in STDIN_CASES], ids=[c[0] for c in STDIN_CASES])
def test_no_adapter_reads_its_standard_input(real, area, spy, make_argv):
    """The door gives its children /dev/null; an adapter that read its input anyway (a tool
    asking whether to overwrite) would take what is waiting here, or hang on it."""
    shutil.copy(real / "members" / "NUMS.TXT", area / "tmp" / "NUMS.TXT")
    argv = make_argv(real, area, str(area / "tmp") + "/")
    if argv[0] != "pkzip.exe" and argv[0] != "pkarc.com" and argv[1] != "m":
        (area / "tmp" / "NUMS.TXT").unlink()
    waiting = b"y\nA\nr\nyes\n"
    read_end, write_end = os.pipe()
    os.write(write_end, waiting)
    try:
        result = subprocess.run(argv, env=spy.env, cwd=area / "cwd", stdin=read_end,
                                capture_output=True, timeout=TIMEOUT)
        os.set_blocking(read_end, False)
        left = os.read(read_end, 100)
    finally:
        os.close(read_end)
        os.close(write_end)
    assert result.returncode == 0, result.stderr
    assert left == waiting


ARCHIVE_SOURCES = {"zip": "sample.zip", "arc": "sample.arc", "pak": "sample.arc",
                   "lzh": "sample.lzh"}
ARCHIVE_CASES = [(fmt, stem) for fmt in ARCHIVE_SOURCES for stem in
                 ["-rf", "[ab]", "a;b", "$(id)", "my file", "@list"]]


@pytest.mark.parametrize("fmt,stem", ARCHIVE_CASES, ids=[f"{f}:{s}" for f, s in ARCHIVE_CASES])
def test_hostile_archive_names_open_that_archive(real, area, spy, fmt, stem):
    shutil.copy(real / ARCHIVE_SOURCES[fmt], area / "cwd" / f"{stem}.{fmt}")
    # unzip takes an archive name as a pattern too: [ab].zip must not open a.zip.
    with zipfile.ZipFile(area / "cwd" / "a.zip", "w") as decoy:
        decoy.writestr("README.DOC", "the wrong archive\n")
    before = snapshot(area, {area / "tmp"})
    result = run(EXTRACTORS[fmt](f"{stem}.{fmt}", "../tmp/", "Readme.doc"), spy.env, area / "cwd")
    assert result.returncode == 0, result.stderr
    assert not spy.mark.exists(), "an archive name was run as a command"
    assert snapshot(area, {area / "tmp"}) == before
    assert [p.name for p in (area / "tmp").iterdir()] == [door_find(area / "tmp", "README.DOC").name]
    assert door_find(area / "tmp", "README.DOC").read_bytes() == MEMBERS["README.DOC"]


PACK_HOSTILE = [(packer, name) for packer in ("pkzip", "arc", "lharc") for name in HOSTILE
                if name != "../x"]


@pytest.mark.parametrize("packer,name", PACK_HOSTILE, ids=[f"{p}:{n}" for p, n in PACK_HOSTILE])
def test_hostile_work_paths_are_packed_as_one_plain_name(area, spy, packer, name):
    argv, ext = next((argv, ext) for pid, argv, ext in PACKERS if pid == packer)
    (area / "tmp" / name).write_bytes(content(name))
    (area / "tmp" / "a.txt").write_bytes(b"a decoy that a pattern would take\n")
    before = snapshot(area, {area / "tmp"})
    archive = area / "tmp" / ("KESTRTMP" + ext)
    spy.calls()
    result = run(argv(str(archive), str(area / "tmp" / name)), spy.env, area / "cwd")
    args = [a for call in spy.calls() for a in call[1:]]
    assert result.returncode == 0, result.stderr
    assert not spy.mark.exists(), "a member name was run as a command"
    assert snapshot(area, {area / "tmp"}) == before
    assert sorted(p.name for p in (area / "tmp").iterdir()) == sorted([archive.name, "a.txt"])
    assert packed_members(archive, area / "check") == {name: content(name)}
    # zip and arc get the work path as it is (after "--" for zip); lha, run in the directory of
    # the file, gets the bare name, which it takes by position only, so "-rf" is a name to it.
    expected = name if packer == "lharc" else str(archive.parent / name)
    assert args.count(expected) == 1, args


@pytest.fixture
def port():
    """A pty pair standing for a serial line: the door's end in raw mode and held open, as the
    door holds its port during a transfer; the caller's end for the receiving program."""
    master, slave = os.openpty()
    tty.setraw(slave)
    yield master, os.ttyname(slave)
    os.close(slave)
    os.close(master)


def stop(process):
    if process.poll() is None:
        process.kill()
    process.wait(timeout=TIMEOUT)


class Caller:
    """The caller's receiving program at the far end of the line. It talks through pipes that
    are relayed to the pty master, so that, as on another machine, it never changes the line's
    terminal settings (lrzsz sets them on start and puts them back, flushing, on exit)."""

    def __init__(self, argv, cwd, master):
        self.master = master
        self.process = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.done = threading.Event()
        self.relays = [threading.Thread(target=self._line_to_program, daemon=True),
                       threading.Thread(target=self._program_to_line, daemon=True)]
        for relay in self.relays:
            relay.start()

    def _line_to_program(self):
        while not self.done.is_set():
            if select.select([self.master], [], [], 0.05)[0]:
                try:
                    self.process.stdin.write(os.read(self.master, 4096))
                    self.process.stdin.flush()
                except OSError:
                    return

    def _program_to_line(self):
        while data := os.read(self.process.stdout.fileno(), 4096):
            os.write(self.master, data)

    def wait_for(self, path, data):
        """Wait until the program has written DATA to PATH or has ended. lrzsz's sender empties
        the line's queues as it ends, so on a pty the receiver may miss the sender's last
        "over and out" and wait for it a while; the file is whole by then."""
        deadline = time.monotonic() + TIMEOUT
        while self.process.poll() is None and time.monotonic() < deadline:
            if path.exists() and path.read_bytes() == data:
                return
            time.sleep(0.05)

    def close(self):
        stop(self.process)
        self.done.set()
        for relay in self.relays:
            relay.join(timeout=TIMEOUT)


TRANSFERS = [("zmodem", 1, "sz", ["rz"]), ("ymodem", 2, "sb", ["rb"]),
             ("xmodem", 4, "sx", ["rx", "received.bin"])]


@pytest.mark.parametrize("number,command,receiver", [t[1:] for t in TRANSFERS],
                         ids=[t[0] for t in TRANSFERS])
def test_dsz_sends_the_file_on_the_named_port(area, spy, port, number, command, receiver):
    master, device = port
    payload = bytes(range(256)) * 16       # all byte values; a whole number of Xmodem blocks
    (area / "tmp" / "FILE.BIN").write_bytes(payload)
    received = area / "received"
    received.mkdir()
    env = dict(spy.env, **{f"KESTROVA_COM{n}": "/nonexistent/tty" for n in range(1, 5)})
    env[f"KESTROVA_COM{number}"] = device
    caller = Caller(receiver, received, master)
    try:
        sender = subprocess.Popen(["dsz.com", "port", str(number), command,
                                   dos_path(area / "tmp") + "File.bin"], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        try:
            _, err = sender.communicate(timeout=TIMEOUT)
            assert sender.returncode == 0, err
        finally:
            stop(sender)
        # Zmodem and Ymodem carry the name: the file as it lies in the temporary directory.
        name = "received.bin" if command == "sx" else "FILE.BIN"
        caller.wait_for(received / name, payload)
    finally:
        caller.close()
    assert [p.name for p in received.iterdir()] == [name]
    assert (received / name).read_bytes() == payload


def test_dsz_reports_a_transfer_the_caller_cancels(area, spy, port):
    master, device = port
    (area / "tmp" / "FILE.BIN").write_bytes(bytes(range(256)) * 16)
    sender = subprocess.Popen(["dsz.com", "port", "1", "sz", str(area / "tmp" / "FILE.BIN")],
                              env=dict(spy.env, KESTROVA_COM1=device), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        ready, _, _ = select.select([master], [], [], TIMEOUT)
        assert ready and b"rz\r" in os.read(master, 256)
        os.write(master, b"\x18" * 10 + b"\x08" * 10)       # the Zmodem cancel sequence
        sender.communicate(timeout=TIMEOUT)
        assert sender.returncode != 0
    finally:
        stop(sender)


@pytest.mark.parametrize("command", ["sx", "sb"])
def test_dsz_refuses_xmodem_and_ymodem_on_a_line_told_to_escape_control_bytes(area, spy, port, command):
    """Only Zmodem can escape control bytes; a transfer that could not get through is not begun."""
    master, device = port
    (area / "cwd" / "FILE.BIN").write_bytes(bytes(range(256)))
    env = dict(spy.env, KESTROVA_COM1=device, KESTROVA_ESCAPE_CONTROLS="1")
    result = run(["dsz.com", "port", "1", command, "FILE.BIN"], env, area / "cwd", timeout=10)
    assert result.returncode not in (0, 2)
    assert b"use Zmodem" in result.stderr
    assert select.select([master], [], [], 0.2)[0] == []       # nothing reached the caller


@pytest.mark.parametrize("args", [
    ["port", "0", "sz", "FILE.BIN"],
    ["port", "5", "sz", "FILE.BIN"],
    ["port", "x", "sz", "FILE.BIN"],
    ["port", "1", "rz", "FILE.BIN"],
    ["port", "1", "sz", "MISSING.BIN"],
    ["port", "2", "sz", "FILE.BIN"],          # KESTROVA_COM2 names no device
], ids=lambda args: " ".join(args))
def test_dsz_refuses_what_it_cannot_send(area, spy, args):
    (area / "cwd" / "FILE.BIN").write_bytes(b"data")
    env = dict(spy.env, KESTROVA_COM1="/dev/null", KESTROVA_COM2="/nonexistent/tty")
    result = run(["dsz.com"] + args, env, area / "cwd")
    assert result.returncode not in (0, 2)
    assert result.stderr


def test_reference_archives_are_reproduced_byte_for_byte(real, tmp_path):
    again = tmp_path / "again"
    subprocess.run(["sh", str(MAKE_REAL), str(again)], check=True, timeout=TIMEOUT)
    made = {p.relative_to(real): p.read_bytes() for p in real.rglob("*") if p.is_file()}
    assert {p.relative_to(again): p.read_bytes() for p in again.rglob("*") if p.is_file()} == made
    committed = {p.relative_to(COMMITTED): p.read_bytes() for p in COMMITTED.rglob("*")
                 if p.is_file()}
    assert committed == made


def test_reference_archives_hold_what_the_script_documents(real):
    for name, data in MEMBERS.items():
        assert (real / "members" / name).read_bytes() == data
    names = list(MEMBERS)

    with zipfile.ZipFile(real / "sample.zip") as z:
        infos = z.infolist()
    assert [i.filename for i in infos] == names
    assert [i.compress_type for i in infos] == [8, 8, 8, 0, 0]
    assert [i.flag_bits & 8 for i in infos] == [0] * 5                 # sizes in the local header
    assert {i.date_time for i in infos} == {(1989, 9, 25, 13, 19, 38)}
    assert [i.CRC for i in infos] == [0x1941AFC7, 0x5AF99DA9, 0xFF6FC18C, 0xB70B4C26, 0]

    arc = arc_headers((real / "sample.arc").read_bytes())
    assert [(h[0], h[1], h[6]) for h in arc] == [
        (8, "DATA.BIN", 1024), (2, "EMPTY.TXT", 0), (8, "LOREM.TXT", 9300),
        (2, "NUMS.TXT", 8893), (2, "README.DOC", 94)]
    assert {(h[3], h[4]) for h in arc} == {(DOS_DATE, DOS_TIME)}
    assert [h[5] for h in arc] == [crc16(MEMBERS[h[1]]) for h in arc]
    assert (real / "sample.arc").read_bytes()[-2:] == b"\x1a\x00"

    lzh = lzh_headers((real / "sample.lzh").read_bytes())
    assert [(h[0], h[1], h[2], h[7]) for h in lzh] == [
        ("-lh5-", 0, "README.DOC", 94), ("-lh5-", 0, "NUMS.TXT", 8893),
        ("-lh5-", 0, "LOREM.TXT", 9300), ("-lh0-", 0, "DATA.BIN", 1024),
        ("-lh0-", 0, "EMPTY.TXT", 0)]
    assert {(h[4], h[5]) for h in lzh} == {(DOS_DATE, DOS_TIME)}
    assert [h[6] for h in lzh] == [crc16(MEMBERS[h[2]]) for h in lzh]
    end = lzh[-1][8] + lzh[-1][3]
    assert (real / "sample.lzh").read_bytes()[end:] == b"\0"
