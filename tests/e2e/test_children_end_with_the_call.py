"""Every child of a call is held to the call: an archiver cannot fill the work file system, no
child outlives a door that was killed, and what a killed call extracted is gone at the next
start; the transfer program is handed the member as it lies on the disk, a batch file runs
whatever its mode, and a hang-up during a batch transfer is no download. The door runs as a
BBS starts it, the caller on a pty, with the real adapters and lrzsz."""

import os
import pathlib
import select
import shutil
import signal
import subprocess
import threading
import time
import zipfile

import pytest

from conftest import SOURCE, door_env, short_tempdir

ARCHIVERS = SOURCE / "archivers"
REAL = SOURCE / "tests" / "fixtures" / "real"
GUIDE = SOURCE / "docs" / "sysop.md"
MENU_END = b"[ # [filename] D M L H [Return] to Quit]? "
ASK_DOWNLOAD = b"Enter file or # to DownLoad, [M]arked, [Return] to quit? "
PROTOCOL = b"Protocol [X]modem, [Y]modem, [Z]modem, [A]bort? "
DONE = b"\r\nFile transfer successfully completed!\r\n"
NO_ROOM = b"Not enough free space for this member"
README = (b"Kestrova reference archive.\r\nPlain text with CR LF line ends.\r\n"
          b"Second paragraph: 1989.\r\nEnd.\r\n")


class Place:
    """A node directory (the door's current directory) and a work directory, side by side."""

    def __init__(self, home, work=None):
        self.home = home
        self.root = short_tempdir("kc")
        self.dir = self.root / "node"
        self.dir.mkdir()
        self.work = work or self.root / "work"
        self.work.mkdir(exist_ok=True)

    def start(self, start_console, caller, archive, path_first=ARCHIVERS, **env):
        environment = door_env(caller, PATH=f"{path_first}:{os.environ['PATH']}", **env)
        return start_console([self.home / "KESTROVA.EXE", archive, "com1", "-a0", "-l", f"-p{self.work}"],
                             self.dir, environment)

    def log(self):
        path = self.home / "KESTROVA.LOG"
        return path.read_bytes() if path.exists() else b""


@pytest.fixture
def place(door_home):
    p = Place(door_home)
    yield p
    shutil.rmtree(p.root, ignore_errors=True)


def running(pid):
    """Alive and not a zombie that no one has waited for yet."""
    try:
        fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return False
    return fields[0] not in ("Z", "X")


def pid_in(path, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists() and path.read_text().strip():
            return int(path.read_text())
        time.sleep(0.02)
    raise AssertionError(f"{path.name} was never written")


def download(caller, number):
    caller.send(b"d\r")
    caller.wait_for(ASK_DOWNLOAD)
    caller.send(b"%d\r" % number)
    caller.wait_for(PROTOCOL)
    caller.send(b"z")
    caller.wait_for(b"using Zmodem\r\n")


def receive(caller, into, timeout=30):
    """rz on the caller's side, relayed to the line through pipes; its exit status."""
    rz = subprocess.Popen(["rz", "-q"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, cwd=into)

    def to_line():
        while data := os.read(rz.stdout.fileno(), 65536):
            os.write(caller.master, data)

    back = threading.Thread(target=to_line, daemon=True)
    back.start()
    deadline = time.monotonic() + timeout
    while rz.poll() is None and time.monotonic() < deadline:
        if select.select([caller.master], [], [], 0.05)[0]:
            data = os.read(caller.master, 65536)
            caller.received += data
            try:
                rz.stdin.write(data)
                rz.stdin.flush()
            except BrokenPipeError:
                pass
    if rz.poll() is None:
        rz.kill()
    back.join(5)
    return rz.wait()


def guide_batch_file():
    """The batch transfer program of the sysop's guide, as it stands there."""
    lines = GUIDE.read_text().splitlines()
    at = lines.index("<!-- batch-transfer -->")
    block = []
    for line in lines[at + 1:]:
        if not line.startswith("    ") and block:
            break
        if line.startswith("    "):
            block.append(line[4:])
    return "\n".join(block) + "\n"


# ---------------------------------------------------------------- the work file system

@pytest.fixture
def small_work(door_home):
    """A node whose work directory is a file system of its own of 48 MB (a tmpfs)."""
    p = Place(door_home)
    work = p.root / "work"
    made = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48m", "tmpfs", str(work)], capture_output=True)
    if made.returncode != 0:
        shutil.rmtree(p.root, ignore_errors=True)
        pytest.skip("a file system of the test's own needs root (mount -t tmpfs): " + made.stderr.decode().strip())
    yield p
    subprocess.run(["umount", str(work)], capture_output=True)
    shutil.rmtree(p.root, ignore_errors=True)


def test_a_member_larger_than_the_room_is_refused_before_the_archiver_runs(start_console, small_work, caller):
    # 256 MB of zeros pack into a ZIP of a few hundred KB; the listing says how large it is.
    with zipfile.ZipFile(small_work.dir / "bomb.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("SMALL.TXT", README)
        with z.open("BOMB.TXT", "w", force_zip64=True) as member:
            for _ in range(256):
                member.write(bytes(1 << 20))
    door = small_work.start(start_console, caller, "bomb.zip")
    caller.wait_for(MENU_END)
    caller.send(b"2\r")
    refused = caller.wait_for(MENU_END)
    assert NO_ROOM in refused, refused[-300:]
    assert list(small_work.work.iterdir()) == []
    free = shutil.disk_usage(small_work.work).free
    assert free > 40 << 20                        # nothing was written meanwhile
    caller.send(b"1\r")                           # a member that fits is read as ever
    assert README in caller.wait_for(MENU_END)
    caller.send(b"\r")
    assert door.wait() == 0
    assert list(small_work.work.iterdir()) == []


# ---------------------------------------------------------------- a door that is killed

def sleeping_archiver(directory, root):
    """pkunzip.exe as a slow archiver: it writes the member where it was told, starts a
    grandchild, notes both process numbers and sleeps."""
    directory.mkdir()
    path = directory / "pkunzip.exe"
    path.write_text("#!/bin/sh\n"
                    f'printf "member %s\\r\\n" "$4" >"$3$4"\n'
                    f'sleep 600 & echo $! >"{root}/grandchild"\n'
                    f'echo $$ >"{root}/child"\n'
                    "wait\n")
    path.chmod(0o755)


def test_a_killed_door_leaves_no_child_and_the_next_start_no_member(start_console, place, caller):
    shutil.copy(REAL / "sample.zip", place.dir / "sample.zip")
    doubles = place.root / "slow"
    sleeping_archiver(doubles, place.root)
    door = place.start(start_console, caller, "sample.zip", path_first=doubles)
    caller.wait_for(MENU_END)
    caller.send(b"2\r")                                     # NUMS.TXT
    child, grandchild = pid_in(place.root / "child"), pid_in(place.root / "grandchild")
    assert [p.name for p in place.work.iterdir() if not p.name.startswith(".")] == ["NUMS.TXT"]
    door.kill()                                            # SIGKILL: the door cleans up nothing
    door.wait()
    deadline = time.monotonic() + 5
    while (running(child) or running(grandchild)) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not running(child) and not running(grandchild)

    next_line = type(caller)()
    try:
        again = place.start(start_console, next_line, "sample.zip")
        next_line.wait_for(MENU_END)
        assert list(place.work.iterdir()) == []
        next_line.send(b"\r")
        assert again.wait() == 0
    finally:
        next_line.close()


# ---------------------------------------------------------------- the sysop's batch file

@pytest.fixture
def batch_file(place):
    """The guide's send.bat in the node directory, without its execute bit."""
    path = place.dir / "send.bat"
    path.write_text(guide_batch_file())
    path.chmod(0o644)
    return path


def test_the_guides_batch_file_sends_an_upper_case_member(start_console, place, caller, batch_file, tmp_path):
    shutil.copy(REAL / "sample.zip", place.dir / "sample.zip")
    door = place.start(start_console, caller, "sample.zip", KESTRDSZ="send.bat")
    caller.wait_for(MENU_END)
    download(caller, 1)                                    # README.DOC, listed as readme.doc
    assert receive(caller, tmp_path) == 0
    assert (tmp_path / "README.DOC").read_bytes() == README
    caller.wait_for(DONE)
    caller.wait_for(MENU_END)
    caller.send(b"\r")
    assert door.wait() == 0
    assert b"  * Downloaded [" in place.log()
    assert list(place.work.iterdir()) == []


def test_a_hang_up_during_a_batch_transfer_is_no_download(start_console, place, caller, batch_file):
    shutil.copy(REAL / "sample.zip", place.dir / "sample.zip")
    door = place.start(start_console, caller, "sample.zip", KESTRDSZ="send.bat")
    caller.wait_for(MENU_END)
    download(caller, 1)
    caller.wait_for(b"**\x18B00")                          # sz asks for a receiver that never comes
    os.kill(door.child.pid, signal.SIGHUP)                 # the BBS: the caller has hung up
    assert door.wait() == 2
    log = place.log()
    assert b"  * Aborted transfer of [" in log and b"Downloaded" not in log, log
    assert list(place.work.iterdir()) == []
    assert not (place.dir / "KESTRDSZ.ERR").exists()
