"""Reading, downloading and packing archive members over real ptys, with the child programs
really started: recording doubles of the archivers and the transfer program show each
command line, and the real adapters with lrzsz show members arriving whole at the caller."""

import io
import os
import pathlib
import re
import select
import shutil
import struct
import subprocess
import threading
import time
import zipfile

import pexpect
import pytest

from conftest import BUILD, SOURCE, door_env, short_tempdir

PROBE = BUILD / "tests" / "actions_probe"
DOUBLES = SOURCE / "tests" / "e2e" / "doubles"
ADAPTERS = SOURCE / "archivers"
MAKE_REAL_ARCHIVES = SOURCE / "tests" / "fixtures" / "make_real_archives.sh"

PROTOCOL_PROMPT = b"\r\nProtocol [X]modem, [Y]modem, [Z]modem, [A]bort? "
RETRY_PROMPT = b"\r\nFile transfer aborted!\r\nError in transfer, try again? "
DONE = b"\r\nFile transfer successfully completed!\r\n"


# ---------------------------------------------------------------- archives for the readers

DOS_DATE, DOS_TIME = 0x1339, 0x6A73
ZOO_TAG = 0xFDC4A7DC


def zip_archive(names):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        for name in names:
            z.writestr(zipfile.ZipInfo(name, (1989, 9, 25, 13, 19, 38)), b"x")
    return buf.getvalue()


def arc_archive(names):
    out = b""
    for name in names:
        out += (b"\x1a\x02" + name.encode().ljust(13, b"\0")[:13]
                + struct.pack("<IHHHI", 1, DOS_DATE, DOS_TIME, 0, 1) + b"x")
    return out + b"\x1a\x00"


def lzh_archive(names):
    out = b""
    for name in names:
        n = name.encode()
        body = (b"-lh0-" + struct.pack("<IIHHBB", 1, 1, DOS_TIME, DOS_DATE, 0x20, 0)
                + bytes([len(n)]) + n + b"\0\0")
        out += bytes([len(body), sum(body) & 0xFF]) + body + b"x"
    return out + b"\0"


def zoo_archive(names):
    first = 34
    header = (b"ZOO 2.10 Archive.\x1a".ljust(20, b"\0") + struct.pack("<IIi", ZOO_TAG, first, -first)
              + b"\x02\x00")
    data_at = first + 51 * (len(names) + 1)

    def entry(i, name, size, next_at):
        return (struct.pack("<IBBIIHHHII", ZOO_TAG, 1, 0, next_at, data_at + i, DOS_DATE, DOS_TIME, 0,
                            size, size)
                + b"\x01\x00\x00\x00" + struct.pack("<IH", 0, 0) + name.encode().ljust(13, b"\0")[:13])

    out = header
    for i, name in enumerate(names):
        out += entry(i, name, 1, first + 51 * (i + 1))
    out += entry(len(names), "", 0, 0)
    return out + b"x" * len(names)


def sfx_program(names, kind):
    """A self-extracting LHarc program of version 1.00: the version text at 50 (.exe) or 18
    (.com), the LZH data at 1290, or 32 bytes later in an .exe."""
    version_at, data_at = (50, 1322) if kind == "exe" else (18, 1290)
    prefix = bytearray(b"MZ" + b"\0" * (data_at - 2))
    prefix[version_at:version_at + 6] = b" 1.00 "
    return bytes(prefix) + lzh_archive(names)


# ---------------------------------------------------------------- the scene of one test

class Scene:
    """A current directory for the door, a temporary directory, a home directory for the
    log, and a parent directory with a sentinel file that no member may reach."""

    def __init__(self):
        self.root = short_tempdir("ka")
        self.cwd = self.root / "cwd"
        self.tmp = self.root / "tmp"
        self.home = self.root / "home"
        for d in (self.cwd, self.tmp, self.home):
            d.mkdir()
        self.temp_dir = f"{self.tmp}/"
        self.calls_file = self.root / "calls"
        self.status_file = self.root / "status"
        self.counters_file = self.root / "counters"
        (self.root / "x").write_text("sentinel\n")
        (self.cwd / "y.txt").write_text("the operator's y.txt\n")

    def start(self, start_console, caller, steps, path_first, extractor=None, **env_extra):
        env = door_env(caller, KESTROVA_DOUBLE_LOG=str(self.calls_file),
                       KESTROVA_DOUBLE_STATUS=str(self.status_file), **env_extra)
        env["PATH"] = f"{path_first}:{env['PATH']}"
        if "KESTRDSZ" not in env_extra:
            env.pop("KESTRDSZ", None)
        pre = [] if extractor is None else [f"extractor:{extractor}"]
        argv = [PROBE, "remote", f"temp:{self.temp_dir}", f"home:{self.home}/", "log", *pre, *steps,
                f"counters:{self.counters_file}"]
        console = start_console(argv, self.cwd, env)
        drain = threading.Thread(target=keep_reading, args=(console,), daemon=True)
        drain.start()
        console.drain_thread = drain
        return console

    def statuses(self, *codes):
        self.status_file.write_text("".join(f"{c}\n" for c in codes))

    def calls(self):
        """The doubles' calls: (program, [arguments])."""
        if not self.calls_file.exists():
            return []
        out, current = [], None
        for line in self.calls_file.read_text().split("\n"):
            if current is None and line.startswith("== "):
                current = (line[3:], [])
            elif current is not None and line == "--":
                out.append(current)
                current = None
            elif current is not None:
                current[1].append(line)
        return out

    def log(self):
        path = self.home / "KESTROVA.LOG"
        return path.read_bytes() if path.exists() else b""

    def counters(self):
        return dict((k, int(v)) for k, v in (line.split() for line in self.counters_file.read_text().splitlines()))

    def assert_clean(self, *cwd_files):
        """No work file left, nothing made or changed outside the work directories."""
        assert sorted(os.listdir(self.tmp)) == []
        assert sorted(os.listdir(self.cwd)) == sorted(["y.txt", *cwd_files])
        assert (self.cwd / "y.txt").read_text() == "the operator's y.txt\n"
        assert (self.root / "x").read_text() == "sentinel\n"
        expected_root = {"cwd", "tmp", "home", "x", "calls", "status", "counters"}
        assert set(os.listdir(self.root)) <= expected_root

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Line:
    """The caller's end of the line, read in order: each expect looks past the last one."""

    def __init__(self, caller):
        self.caller = caller
        self.pos = 0

    def expect(self, data, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            at = self.caller.received.find(data, self.pos)
            if at >= 0:
                self.pos = at + len(data)
                return
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"caller never received {data!r}; got {self.caller.received[self.pos:]!r}")
            self.caller._pump(min(left, 0.2))

    def send(self, data):
        self.caller.send(data)

    def received(self):
        return self.caller.drain()

    @property
    def master(self):
        return self.caller.master


def dos_capitalize(name):
    """The door's capitalisation: A to Z lowered, then the first character and the one after
    the first blank raised (codes 97 to 127 drop by 32)."""
    chars = [chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in name]

    def raise_at(i):
        if i < len(chars) and 97 <= ord(chars[i]) <= 127:
            chars[i] = chr(ord(chars[i]) - 32)
    raise_at(0)
    if " " in chars:
        raise_at(chars.index(" ") + 1)
    return "".join(chars)


def keep_reading(console):
    """The operator's console is read all along, so the door and its programs never block on it."""
    while True:
        try:
            console._take(console.child.read_nonblocking(65536, timeout=0.2))
        except pexpect.TIMEOUT:
            if not console.child.isalive():
                break
        except (pexpect.EOF, OSError, ValueError):
            break


def finish(console, timeout=30):
    console.drain_thread.join(timeout)
    assert not console.drain_thread.is_alive(), f"probe did not end: {console.output[-400:]!r}"
    console.child.wait()
    console.child.close()
    assert console.child.exitstatus == 0, console.output[-600:]


@pytest.fixture
def line(caller):
    return Line(caller)


@pytest.fixture
def scene():
    s = Scene()
    yield s
    s.cleanup()


@pytest.fixture(autouse=True)
def probe_built():
    assert PROBE.exists(), f"{PROBE} is not built"


def after(received, marker):
    return received[received.index(marker):]


# ---------------------------------------------------------------- the doubles

# archiver, archive file, extractor code set before the archive opens (None: from the
# name), how the archive is made
TYPES = [
    ("pkxarc", "demo.arc", 0, arc_archive),
    ("pkunpak", "demo.arc", 1, arc_archive),
    ("pak", "demo.pak", None, arc_archive),
    ("arc", "demo.arc", 3, arc_archive),
    ("pkunzip", "demo.zip", None, zip_archive),
    ("zoo", "demo.zoo", None, zoo_archive),
    ("lharc", "demo.lzh", None, lzh_archive),
    ("lhsfx-exe", "demo.exe", None, lambda names: sfx_program(names, "exe")),
    ("lhsfx-com", "demo.com", None, lambda names: sfx_program(names, "com")),
]
CODES = {"pkxarc": 0, "pkunpak": 1, "pak": 2, "arc": 3, "pkunzip": 4, "zoo": 5, "lharc": 6,
         "lhsfx-exe": 9, "lhsfx-com": 10}


def file_name(member):
    """The name of a member's file in a work directory: the part after its last "/" or "\\"."""
    return member.replace("\\", "/").split("/")[-1]


def extraction_call(code, archive, t, member, cwd=None):
    """The archiver's command line for extracting member, as the door must write it."""
    return {
        0: ("pkxarc.com", [archive, t, member]),
        1: ("pkunpak.exe", [archive, t, member]),
        2: ("pak.exe", ["e", archive, t + file_name(member)]),
        3: ("arc.exe", ["e", archive, t + file_name(member)]),
        4: ("pkunzip.exe", ["-x", archive, t, member]),
        # It runs in the work directory, so it is handed the archive's whole path.
        5: ("zoo.exe", ["-e", str(pathlib.Path(cwd or ".", archive).resolve()), member]),
    }.get(code, ("lharc.exe", ["e", archive, t, member]))


def packing_call(code, t, name):
    """The packer's command line for moving the work file name into the temporary archive."""
    ext = {0: "arc", 1: "arc", 2: "pak", 3: "arc", 4: "zip", 5: "zoo"}.get(code, "lzh")
    tmp = f"{t}KESTRTMP.{ext}"
    return {
        0: ("pkarc.com", ["m", tmp, t + name]),
        1: ("pkpak.exe", ["m", tmp, t + name]),
        2: ("pak.exe", ["m", tmp, t + name]),
        3: ("arc.exe", ["m", tmp, t + name]),
        4: ("pkzip.exe", ["-m", tmp, t + name]),
        5: ("zoo.exe", ["-M", tmp, name]),
    }.get(code, ("lharc.exe", ["m", tmp, t + name]))


def doubled_content(member_arg, archive):
    return f"member {member_arg} of {archive}\r\n".encode()


@pytest.mark.parametrize("kind,archive,extractor,build", TYPES, ids=[t[0] for t in TYPES])
def test_every_command_line_and_the_callers_bytes(kind, archive, extractor, build, scene, caller, line,
                                                  start_console):
    code = CODES[kind]
    (scene.cwd / archive).write_bytes(build(["README.DOC", "NOTES.TXT", "DATA.BIN"]))
    # The catalogue keeps ZIP names in lower case and capitalises the others.
    name = (lambda n: n.lower()) if code == 4 else (lambda n: n.lower().capitalize())
    readme, notes, data = name("README.DOC"), name("NOTES.TXT"), name("DATA.BIN")
    t = scene.temp_dir
    console = scene.start(start_console, caller,
                          [f"open:{archive}", "say:BEGIN", "read:1", "say:READ", "download:2", "say:DOWNLOAD",
                           "mark:3", "mark:1", "marked", "say:END"], DOUBLES, extractor)
    line.expect(PROTOCOL_PROMPT)
    line.send(b"z")
    line.expect(b"Creating temporary archive")
    line.expect(PROTOCOL_PROMPT)
    line.send(b"y")
    line.expect(b"END\r\n")
    finish(console)

    tmp_ext = {0: "arc", 1: "arc", 2: "pak", 3: "arc", 4: "zip", 5: "zoo"}.get(code, "lzh")
    tmp_name = f"KESTRTMP.{tmp_ext}"
    # The archivers get each member's stored name, as the archive holds it (PAK and ARC
    # joined to the work directory).
    stored = lambda n: n  # noqa: E731
    notes_size = len(doubled_content("Notes.txt", archive))
    # The transfer program and the packer get each work file as the archiver made it.
    on_disk = stored
    packed = f"{on_disk('README.DOC')}\n{on_disk('DATA.BIN')}\n".encode()
    assert after(line.received(), b"BEGIN") == (
        b"BEGIN\r\n"
        b"Extracting [Readme.doc] ...\r\n\r\n" + doubled_content(stored("README.DOC"), archive) +
        b"READ\r\n"
        b"Extracting [Notes.txt] ...\r\n"
        b"\r\nTransfer Time: 00:00 seconds\r\n" + PROTOCOL_PROMPT +
        f"\r\nReady to send [ {notes} ] using Zmodem\r\n<sz {on_disk('NOTES.TXT')} {notes_size}>".encode() + DONE +
        b"DOWNLOAD\r\n"
        b"\r\nCreating temporary archive ...\r\n"
        b"Extracting [Readme.doc] ...\r\n"
        b"Extracting [Data.bin] ...\r\n"
        b"\r\nTransfer Time: 00:00 seconds\r\n" + PROTOCOL_PROMPT +
        f"\r\nReady to send [ {tmp_name} ] using Ymodem\r\n<sb {tmp_name} {len(packed)}>".encode() + DONE +
        b"END\r\n")

    dsz = "dsz.com"
    assert scene.calls() == [
        extraction_call(code, archive, t, stored("README.DOC"), scene.cwd),
        extraction_call(code, archive, t, stored("NOTES.TXT"), scene.cwd),
        (dsz, ["port", "1", "sz", t + on_disk("NOTES.TXT")]),
        extraction_call(code, archive, t, stored("README.DOC"), scene.cwd),
        packing_call(code, t, on_disk("README.DOC")),
        extraction_call(code, archive, t, stored("DATA.BIN"), scene.cwd),
        packing_call(code, t, on_disk("DATA.BIN")),
        (dsz, ["port", "1", "sb", t + tmp_name]),
    ]
    assert scene.log() == (
        f"  * Displayed [{t}{readme}]\r\n"
        f"  * Downloaded [{t}{notes}]\r\n"
        "  * Created archive with contents:\r\n"
        f"    - {t}{readme}\r\n"
        f"    - {t}{data}\r\n"
        f"  * Downloaded [{t}{tmp_name}]\r\n").encode()
    assert scene.counters() == {"daily_downloads": 2, "daily_kbytes": 0, "total_downloads": 2,
                                "session_kbytes": 0, "session_downloads": 2}
    scene.assert_clean(archive)


def test_a_batch_transfer_program_fails_by_its_file_and_is_retried(scene, caller, line, start_console):
    (scene.cwd / "demo.zip").write_bytes(zip_archive(["file.txt"]))
    scene.statuses(1, 0)
    batch = str(DOUBLES / "SEND.BAT")   # named with its directory, in capitals
    console = scene.start(start_console, caller, ["open:demo.zip", "say:BEGIN", "download:file.txt", "say:END"],
                          DOUBLES, KESTRDSZ=batch)
    line.expect(PROTOCOL_PROMPT)
    line.send(b"Z")
    line.expect(RETRY_PROMPT)
    line.send(b"\r")
    line.expect(b"END\r\n")
    finish(console)

    t = scene.temp_dir
    size = len(doubled_content("File.txt", "demo.zip"))
    attempt = f"\r\nReady to send [ file.txt ] using Zmodem\r\n<sz file.txt {size}>".encode()
    assert after(line.received(), PROTOCOL_PROMPT) == (
        PROTOCOL_PROMPT + attempt + RETRY_PROMPT + attempt + DONE + b"END\r\n")
    assert scene.calls()[1:] == [("send.bat", ["port", "1", "sz", t + "file.txt"])] * 2
    assert scene.log() == (f"  * Aborted transfer of [{t}file.txt] Status 1\r\n"
                           f"  * Downloaded [{t}file.txt]\r\n").encode()
    assert scene.counters()["session_downloads"] == 1
    scene.assert_clean("demo.zip")   # KESTRDSZ.ERR was removed once seen


def test_failed_and_aborted_downloads_count_nothing(scene, caller, line, start_console):
    (scene.cwd / "demo.zip").write_bytes(zip_archive(["file.txt"]))
    scene.statuses(5, 6)
    console = scene.start(start_console, caller,
                          ["port:2", "open:demo.zip", "say:BEGIN", "download:1", "say:SECOND", "download:1",
                           "say:THIRD", "download:1", "say:END"], DOUBLES)
    line.expect(PROTOCOL_PROMPT)
    line.send(b"x")
    line.expect(RETRY_PROMPT)
    line.send(b"y\r")
    line.expect(RETRY_PROMPT)
    line.send(b"no\r")
    line.expect(b"SECOND")
    line.expect(PROTOCOL_PROMPT)
    line.send(b"q")
    line.expect(PROTOCOL_PROMPT)
    line.send(b"a")
    line.expect(b"THIRD")
    line.expect(PROTOCOL_PROMPT)
    line.send(b"a")
    line.expect(b"END\r\n")
    finish(console)

    t = scene.temp_dir
    assert [c for c in scene.calls() if c[0] == "dsz.com"] == [("dsz.com", ["port", "2", "sx", t + "file.txt"])] * 2
    assert scene.log() == (f"  * Aborted transfer of [{t}file.txt] Status 5\r\n"
                           f"  * Aborted transfer of [{t}file.txt] Status 6\r\n").encode()
    assert scene.counters() == {"daily_downloads": 0, "daily_kbytes": 0, "total_downloads": 0,
                                "session_kbytes": 0, "session_downloads": 0}
    scene.assert_clean("demo.zip")


HOSTILE = ["../x", "-rf", "a;b", "$(id)", "my file.txt", "sub/../../y.txt"]


@pytest.mark.parametrize("archive,extractor,build", [("evil.zip", None, zip_archive), ("evil.arc", 3, arc_archive),
                                                       ("evil.lzh", None, lzh_archive)],
                         ids=["zip", "arc", "lzh"])
def test_hostile_member_names_stay_single_arguments_inside_the_work_directory(
        archive, extractor, build, scene, caller, line, start_console):
    names = HOSTILE if archive != "evil.arc" else HOSTILE[:5]   # an ARC name holds 12 characters
    (scene.cwd / archive).write_bytes(build(names))
    steps = [f"open:{archive}", "say:BEGIN"]
    for i in range(1, len(names) + 1):
        steps += [f"read:{i}", f"download:{i}", f"mark:{i}"]
    steps += ["marked", "say:END"]
    console = scene.start(start_console, caller, steps, DOUBLES, extractor)
    for _ in range(len(names) + 1):
        line.expect(PROTOCOL_PROMPT)
        line.send(b"z")
        line.expect(DONE)
    line.expect(b"END\r\n")
    finish(console)

    t = scene.temp_dir
    code = 3 if extractor == 3 else (4 if archive.endswith("zip") else 6)
    calls = scene.calls()
    received = line.received()
    for name in names:
        stored = name if code == 4 else dos_capitalize(name)   # as the catalogue keeps it
        # The archiver is handed the member's stored bytes, a leading "-" included; a joined
        # directory and member carries the stored name's file name.
        passed = name
        extract = extraction_call(code, archive, t, passed)
        assert calls.count(extract) == 3, (name, extract)   # read, download, marked
        # The transfer program and the packer get the work file as the archiver made it.
        assert ("dsz.com", ["port", "1", "sz", t + file_name(passed)]) in calls
        assert packing_call(code, t, file_name(passed)) in calls
        assert f"  * Displayed [{t}{file_name(stored)}]\r\n".encode() in scene.log()
        # A joined directory and member carries the member's file name only.
        assert doubled_content(file_name(passed) if code == 3 else passed, archive) in received
    # Every call has the argument count of its command line: no name was split or joined.
    assert all(len(args) == {"dsz.com": 4, "pkzip.exe": 3, "arc.exe": 3, "lharc.exe": 4 if args[0] == "e" else 3,
                             "pkunzip.exe": 4}[prog] for prog, args in calls)
    assert scene.counters()["session_downloads"] == len(names) + 1
    scene.assert_clean(archive)


def test_the_operators_screen_comes_back_after_each_program(scene, caller, line, start_console, tmp_path):
    # A double that writes on the console, as real archivers do.
    loud = tmp_path / "loud"
    loud.mkdir()
    for program in ("pkunzip.exe", "dsz.com"):
        script = loud / program
        script.write_text(f'#!/bin/sh\necho "NOISE FROM {program}"\nexec "{DOUBLES / program}" "$@"\n')
        script.chmod(0o755)
    (scene.cwd / "demo.zip").write_bytes(zip_archive(["file.txt"]))
    console = scene.start(start_console, caller, ["open:demo.zip", "say:BEGIN", "download:1", "say:END"],
                          f"{loud}:{DOUBLES}")
    line.expect(PROTOCOL_PROMPT)
    line.send(b"z")
    line.expect(b"END\r\n")
    finish(console)
    assert b"NOISE FROM pkunzip.exe" in console.output
    assert b"NOISE FROM dsz.com" in console.output
    shown = "\n".join(console.row(n) for n in range(1, 26))
    assert "NOISE" not in shown
    assert "Extracting [File.txt] ..." in shown
    assert "File transfer successfully completed!" in shown
    assert b"NOISE" not in line.received()


# ---------------------------------------------------------------- the real adapters

@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    out = tmp_path_factory.mktemp("reference")
    subprocess.run(["sh", str(MAKE_REAL_ARCHIVES), str(out)], check=True, capture_output=True, timeout=60)
    return out


def copy_reference(reference, scene, name):
    shutil.copy(reference / name, scene.cwd / name)


README_LINES = (b"Kestrova reference archive.\r\nPlain text with CR LF line ends.\r\n"
                b"Second paragraph: 1989.\r\nEnd.\r\n")


@pytest.mark.parametrize("archive,extractor", [("sample.zip", None), ("sample.arc", 0), ("sample.arc", 3),
                                               ("sample.lzh", None)],
                         ids=["zip", "arc-pkxarc", "arc-arc", "lzh"])
def test_a_member_of_a_real_archive_is_extracted_and_paged(archive, extractor, reference, scene, caller, line,
                                                            start_console):
    copy_reference(reference, scene, archive)
    console = scene.start(start_console, caller,
                          [f"open:{archive}", "say:BEGIN", "read:readme.doc", "say:LOREM", "read:lorem.txt",
                           "say:BINARY", "read:data.bin", "say:END"], ADAPTERS, extractor)
    line.expect(b"More - [Y]es, [N]o, [C]ontinuous? ")
    line.send(b"c")
    line.expect(b"END\r\n")
    finish(console)

    received = after(line.received(), b"BEGIN")
    assert received.startswith(b"BEGIN\r\nExtracting [Readme.doc] ...\r\n\r\n" + README_LINES + b"LOREM\r\n")
    lorem = received[received.index(b"LOREM"):received.index(b"BINARY")]
    for n in (1, 23, 24, 300):
        assert f"{n:03d} lorem ipsum dolor sit amet\r\n".encode() in lorem
    assert lorem.index(b"023 lorem") < lorem.index(b"More - [Y]es") < lorem.index(b"024 lorem")
    # data.bin has no binary extension: it is extracted, found to hold a NUL and not shown.
    assert received.endswith(b"BINARY\r\nExtracting [Data.bin] ...\r\nThat is not an ASCII file!END\r\n")
    t = scene.temp_dir
    assert scene.log() == f"  * Displayed [{t}readme.doc]\r\n  * Displayed [{t}lorem.txt]\r\n".encode()
    scene.assert_clean(archive)


ZRQINIT = b"**\x18B00"   # how a Zmodem sender opens
@pytest.mark.parametrize("command,prompt", [("read:lorem.txt", b"More - [Y]es, [N]o, [C]ontinuous? "),
                                            ("download:lorem.txt", PROTOCOL_PROMPT)], ids=["read", "download"])
def test_a_caller_who_hangs_up_mid_command_leaves_no_work_file(command, prompt, reference, scene, caller, line,
                                                                 start_console):
    copy_reference(reference, scene, "sample.zip")
    console = scene.start(start_console, caller, ["open:sample.zip", command, "say:NEVER"], ADAPTERS)
    line.expect(prompt)
    # The work file, while it is in use, beside the note that names it for a later start.
    assert [n.lower() for n in os.listdir(scene.tmp) if not n.startswith(".kestrova-work-")] == ["lorem.txt"]
    caller.hang_up()
    console.drain_thread.join(30)
    console.child.wait()
    console.child.close()
    assert console.child.exitstatus == 2
    scene.assert_clean("sample.zip")


RECEIVERS = {"Z": ["rz", "-q"], "Y": ["rb", "-q"], "X": ["rx", "-q", "-c", "received"]}


def receive(line, protocol, into):
    """Run lrzsz's receiver for the caller until the transfer ends. It talks through pipes
    relayed to the line, so that it never changes the line's settings or flushes it; every
    byte from the line is kept in what the caller received too, so that nothing the door
    sends after the transfer is lost to a receiver that has just ended."""
    into.mkdir(exist_ok=True)
    if protocol == "Z":
        # The sender flushes the line as it starts: the receiver's first call must come after.
        line.expect(ZRQINIT)
    proc = subprocess.Popen(RECEIVERS[protocol], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, cwd=into)

    def to_line():
        while True:
            data = os.read(proc.stdout.fileno(), 65536)
            if not data:
                break
            os.write(line.master, data)

    back = threading.Thread(target=to_line, daemon=True)
    back.start()
    start = len(line.caller.received)
    deadline = time.monotonic() + 60
    door_done_at = None
    while proc.poll() is None:
        if time.monotonic() > deadline:
            proc.kill()
            raise AssertionError("the receiver did not end")
        # A Zmodem receiver may wait for the sender's last "OO" that the sender, ending, did
        # not get out; once the door has reported the transfer complete, it is over.
        if door_done_at is None and DONE in line.caller.received[start:]:
            door_done_at = time.monotonic()
        if door_done_at is not None and time.monotonic() - door_done_at > 1:
            proc.terminate()
            proc.wait(5)
            back.join(5)
            return 0
        ready, _, _ = select.select([line.master], [], [], 0.05)
        if ready:
            data = os.read(line.master, 65536)
            line.caller.received += data
            try:
                proc.stdin.write(data)
                proc.stdin.flush()
            except BrokenPipeError:
                pass
    back.join(5)
    return proc.returncode


def fail_transfer(line):
    """Once the sender has started, the caller's side cancels with the receiver's abort:
    Ctrl-X eight times and as many backspaces."""
    line.expect(ZRQINIT)
    line.send(b"\x18" * 8 + b"\x08" * 8)


@pytest.mark.parametrize("protocol,member", [("Z", "NUMS.TXT"), ("Y", "NUMS.TXT"), ("X", "DATA.BIN"),
                                             ("Z", "DATA.BIN")])
def test_a_member_arrives_byte_for_byte(protocol, member, reference, scene, caller, line, start_console, tmp_path):
    copy_reference(reference, scene, "sample.zip")
    console = scene.start(start_console, caller, ["open:sample.zip", "say:BEGIN", f"download:{member.lower()}",
                                                  "say:END"], ADAPTERS)
    line.expect(PROTOCOL_PROMPT)
    line.send(protocol.lower().encode())
    line.expect(f"using {protocol}modem\r\n".encode())
    assert receive(line, protocol, tmp_path / "in") == 0
    line.expect(DONE)
    line.expect(b"END\r\n")
    finish(console)

    got = list((tmp_path / "in").iterdir())
    assert len(got) == 1
    assert got[0].read_bytes() == (reference / "members" / member).read_bytes()
    size = (reference / "members" / member).stat().st_size
    assert scene.counters() == {"daily_downloads": 1, "daily_kbytes": size // 1024, "total_downloads": 1,
                                "session_kbytes": size // 1024, "session_downloads": 1}
    assert scene.log() == f"  * Downloaded [{scene.temp_dir}{member.lower()}]\r\n".encode()
    scene.assert_clean("sample.zip")


def test_a_cancelled_transfer_is_retried_or_given_up(reference, scene, caller, line, start_console, tmp_path):
    copy_reference(reference, scene, "sample.zip")
    console = scene.start(start_console, caller, ["open:sample.zip", "say:BEGIN", "download:nums.txt", "say:SECOND",
                                                  "download:nums.txt", "say:END"], ADAPTERS)
    line.expect(PROTOCOL_PROMPT)
    line.send(b"z")
    line.expect(b"using Zmodem\r\n")
    fail_transfer(line)
    line.expect(RETRY_PROMPT)
    line.send(b"\r")
    line.expect(b"using Zmodem\r\n", timeout=20)
    assert receive(line, "Z", tmp_path / "in") == 0
    line.expect(DONE)
    line.expect(b"SECOND")
    line.expect(PROTOCOL_PROMPT)
    line.send(b"z")
    line.expect(b"using Zmodem\r\n")
    fail_transfer(line)
    line.expect(RETRY_PROMPT, timeout=20)
    line.send(b"n\r")
    line.expect(b"END\r\n")
    finish(console)

    assert (tmp_path / "in" / "NUMS.TXT").read_bytes() == (reference / "members" / "NUMS.TXT").read_bytes()
    t = re.escape(scene.temp_dir)
    assert re.fullmatch(rf"  \* Aborted transfer of \[{t}nums\.txt\] Status [1-9]\d*\r\n"
                        rf"  \* Downloaded \[{t}nums\.txt\]\r\n"
                        rf"  \* Aborted transfer of \[{t}nums\.txt\] Status [1-9]\d*\r\n",
                        scene.log().decode())
    assert scene.counters() == {"daily_downloads": 1, "daily_kbytes": 8, "total_downloads": 1,
                                "session_kbytes": 8, "session_downloads": 1}
    scene.assert_clean("sample.zip")


def test_marked_members_of_a_zip_arrive_as_one_archive(reference, scene, caller, line, start_console, tmp_path):
    copy_reference(reference, scene, "sample.zip")
    console = scene.start(start_console, caller, ["open:sample.zip", "say:BEGIN", "mark:readme.doc", "mark:4",
                                                  "mark:nums.txt", "marked", "say:END"], ADAPTERS)
    line.expect(PROTOCOL_PROMPT)
    line.send(b"z")
    line.expect(b"Ready to send [ KESTRTMP.zip ] using Zmodem\r\n")
    assert receive(line, "Z", tmp_path / "in") == 0
    line.expect(DONE)
    line.expect(b"END\r\n")
    finish(console)

    got = list((tmp_path / "in").iterdir())
    assert [p.name for p in got] == ["KESTRTMP.zip"]
    test = subprocess.run(["unzip", "-t", str(got[0])], capture_output=True, timeout=30)
    assert test.returncode == 0, test.stdout
    with zipfile.ZipFile(got[0]) as z:
        assert z.namelist() == ["README.DOC", "NUMS.TXT", "DATA.BIN"]   # in catalogue order
        for name in z.namelist():
            assert z.read(name) == (reference / "members" / name).read_bytes()
    t = scene.temp_dir
    assert scene.log() == ("  * Created archive with contents:\r\n"
                           f"    - {t}readme.doc\r\n    - {t}nums.txt\r\n    - {t}data.bin\r\n"
                           f"  * Downloaded [{t}KESTRTMP.zip]\r\n").encode()
    scene.assert_clean("sample.zip")
