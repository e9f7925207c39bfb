"""Shared pieces of the end-to-end tests: the built programs, a door home directory of
their own for each test, and the two lines a BBS gives a door: the operator's console
on one pseudo-terminal and the caller's line on another."""

import os
import pathlib
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import tty

import pexpect
import pyte
import pytest

BUILD = pathlib.Path(os.environ.get("KESTROVA_BUILD", pathlib.Path(__file__).resolve().parents[2] / "build"))
HOME = pathlib.Path(os.environ.get("KESTROVA_HOME", BUILD / "home"))
SOURCE = pathlib.Path(os.environ.get("KESTROVA_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
PROGRAMS = ("KESTROVA.EXE", "VIEW.OVL", "PELLQUIN.EXE", "setup")


def pytest_configure(config):
    config.addinivalue_line("markers", "slow: waits out a real limit of the door (minutes); deselect with -m 'not slow'")


def short_tempdir(prefix):
    # Paths in the door's records hold at most 80 characters: keep test directories short.
    return pathlib.Path(tempfile.mkdtemp(prefix=prefix, dir="/tmp"))


@pytest.fixture
def door_home():
    """A home directory holding links to the built programs, so a test may put its own
    KESTROVA.CFG, kestrova.cnf and KESTROVA.USR there."""
    home = short_tempdir("kh")
    for name in PROGRAMS:
        src = HOME / name
        if src.exists():
            try:
                os.link(src, home / name)
            except OSError:
                shutil.copy2(src, home / name)
    yield home
    shutil.rmtree(home, ignore_errors=True)


@pytest.fixture
def workdir():
    d = short_tempdir("kw")
    yield d
    shutil.rmtree(d, ignore_errors=True)


class CallerLine:
    """The caller's side of the serial line: the master of a pty whose slave the door
    opens as its port."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.device = os.ttyname(self.slave)
        self.received = b""

    def _pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        self.received += data
        return bool(data)

    def expect(self, data, timeout=10):
        """Wait until the caller has received data; return everything received up to it."""
        deadline = time.monotonic() + timeout
        while data not in self.received:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"caller never received {data!r}; got {self.received!r}")
            self._pump(min(left, 0.2))
        return self.received[: self.received.index(data) + len(data)]

    def wait_for(self, data, timeout=10):
        """Wait until data arrives after what the previous wait_for found; return what came
        in between, data included."""
        start = getattr(self, "_seen", 0)
        if start > len(self.received):
            start = 0
        deadline = time.monotonic() + timeout
        while data not in self.received[start:]:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"caller never received {data!r}; got {self.received[start:]!r}")
            self._pump(min(left, 0.2))
        end = self.received.index(data, start) + len(data)
        self._seen = end
        return self.received[start:end]

    def drain(self, quiet=0.3):
        while self._pump(quiet):
            pass
        return self.received

    def send(self, data):
        os.write(self.master, data)

    def hang_up(self):
        """The caller goes away: the door's side sees the line hang up."""
        os.close(self.master)
        os.close(self.slave)
        self.master = self.slave = -1

    def close(self):
        for fd in (self.master, self.slave):
            if fd >= 0:
                os.close(fd)
        self.master = self.slave = -1


@pytest.fixture
def caller():
    line = CallerLine()
    yield line
    line.close()


class Console:
    """The operator's console: a pty running the program, whose output also feeds a
    terminal model the size of the PC screen."""

    def __init__(self, argv, cwd, env):
        self.child = pexpect.spawn(argv[0], argv[1:], cwd=str(cwd), env=env, dimensions=(25, 80))
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.output = b""

    def _take(self, data):
        self.output += data
        self.stream.feed(data)

    def expect(self, data, timeout=10):
        start = len(self.output)
        deadline = time.monotonic() + timeout
        while data not in self.output[start:] and data not in self.output:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"console never showed {data!r}; got {self.output[-400:]!r}")
            try:
                self._take(self.child.read_nonblocking(65536, timeout=min(left, 0.2)))
            except pexpect.TIMEOUT:
                pass
            except pexpect.EOF:
                if data not in self.output:
                    raise AssertionError(f"console ended before {data!r}; got {self.output[-400:]!r}")

    def send(self, data):
        self.child.send(data)

    def drain(self, quiet=0.05):
        """Take in what the program has shown so far, as an operator's terminal would, so
        that a long call never fills the console's pty."""
        while True:
            try:
                self._take(self.child.read_nonblocking(65536, timeout=quiet))
            except (pexpect.TIMEOUT, pexpect.EOF):
                return

    def wait(self, timeout=10):
        """Read the rest of the output and return the exit code."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                self._take(self.child.read_nonblocking(65536, timeout=0.2))
            except pexpect.TIMEOUT:
                if time.monotonic() > deadline:
                    raise AssertionError(f"program did not end; output {self.output[-400:]!r}")
            except pexpect.EOF:
                break
        self.child.wait()
        self.child.close()
        return self.child.exitstatus if self.child.exitstatus is not None else -self.child.signalstatus

    def row(self, n):
        """Row n (1-based) of the operator's screen, as the terminal shows it."""
        return self.screen.display[n - 1].rstrip()

    def kill(self):
        if self.child.isalive():
            self.child.kill(signal.SIGKILL)


class Node:
    """One node of a board as the door meets it: the door's home (its programs, settings and
    records), the node's own directory (the door's current directory) holding what the test
    puts there, and a work directory, side by side under a root of their own that remove()
    takes away. A test file's fixture may add places of its own under root."""

    def __init__(self, home, archives=()):
        self.home = pathlib.Path(home)
        self.root = short_tempdir("kn")
        self.dir = self.root / "node"
        self.work = self.root / "work"
        self.dir.mkdir()
        self.work.mkdir()
        self.own = set()
        for source in archives:
            self.put(source)

    def put(self, source, name=None):
        """Copy a file (or write bytes, under name) into the node's directory, as the test's own."""
        name = name or pathlib.Path(source).name
        target = self.dir / name
        if isinstance(source, bytes):
            target.write_bytes(source)
        else:
            shutil.copy(source, target)
        self.own.add(name)
        return target

    def words(self, archive, port, *more):
        """The command line of a plain-text call on this node that keeps the activity log."""
        return [archive, port, "-a0", "-l", f"-p{self.work}", *more]

    def log(self):
        path = self.home / "KESTROVA.LOG"
        return path.read_bytes() if path.exists() else b""

    def usage_bytes(self):
        path = self.home / "KESTROVA.USR"
        return path.read_bytes() if path.exists() else b""

    def usage_records(self):
        """The whole usage records: (user record, downloads, kilobytes, time)."""
        data = self.usage_bytes()
        return [struct.unpack("<hhii", data[i:i + 12]) for i in range(0, len(data) - 11, 12)]

    def work_files(self):
        return sorted(p.name for p in self.work.iterdir())

    def assert_whole(self):
        """After any end: no record to resume, no work file, nothing in the node's directory
        but what the test put there, the log and the usage records whole."""
        assert not (self.dir / "KESTROVA.DAT").exists()
        assert self.work_files() == []
        assert sorted(os.listdir(self.dir)) == sorted(self.own)
        log = self.log()
        assert log == b"" or log.endswith(b"\r\n")
        assert len(self.usage_bytes()) % 12 == 0

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def door_env(caller_line=None, **extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("KESTROVA_COM")}
    env["TERM"] = "xterm"
    env.pop("KESTROVA_SCREEN", None)
    if caller_line is not None:
        env["KESTROVA_COM1"] = caller_line.device
        env["KESTROVA_COM2"] = caller_line.device
    env.update(extra)
    return env


@pytest.fixture
def start_console():
    started = []

    def start(argv, cwd, env):
        c = Console([str(a) for a in argv], cwd, env)
        started.append(c)
        return c

    yield start
    for c in started:
        c.kill()


def run_plain(argv, cwd, env=None, timeout=20):
    """Run a program with its output to a pipe and no terminal, as a script would."""
    return subprocess.run([str(a) for a in argv], cwd=str(cwd), env=env or door_env(),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
