"""Whole calls started the way two kinds of BBS host start the door, with Debian's telnet as
the caller and Debian's rz receiving the downloads on the caller's side:

- a socket door: the host takes the telnet protocol off the caller's connection itself and
  hands the door one end of a loopback TCP connection carrying plain bytes, with a
  DOOR32.SYS in the node directory (command line "kestrova-door %# fd%h %n %>");
- a stdio door: the host's telnet server runs the node on a pty left as the kernel makes it
  (cooked) and starts the door with /bin/sh -c on that pty, with a DOOR.SYS in the node's
  temporary directory (command line "kestrova-door %3 stdio %P").

The host of each kind is played here: its listening socket, its telnet negotiation and relay,
its node directory, its drop file and its command line, through scripts/kestrova-door."""

import fcntl
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import termios
import threading
import time
import zipfile

import pexpect
import pytest

from conftest import SOURCE, door_env, short_tempdir
from test_host_lines import (ASK_ARCHIVE, ASK_DOWNLOAD, ASK_MARK, BINARY, DO, DONE, DONT, ECHO, GOODBYE, IAC,
                             MENU, MORE, SGA, WILL, WONT, Caller, TelnetDecoder, download_with_rz,
                             listening_socket)

SCRIPT = SOURCE / "scripts" / "kestrova-door"
HOSTS_GUIDE = SOURCE / "docs" / "hosts.md"
INSTALLED_SCRIPT = "/usr/bin/kestrova-door"
REAL = SOURCE / "tests" / "fixtures" / "real"
STARTING_FILES = SOURCE / "docs" / "starting-files"
SCREENS = ("KESTROVA.BBS", "KESTROVA.SCR", "KESTROVA.HLP")
CLOSED = b"Connection closed by foreign host."
SERVER_OFFERS = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY])


# ---------------------------------------------------------------- the host's telnet server

class TelnetServer:
    """The telnet of a host's server: it offers to echo, to suppress go-ahead and binary both
    ways, refuses every other option once, takes commands and subnegotiations off what the
    caller sends (255 255 is one 255; CR NUL and CR LF are CR while the caller does not send
    binary) and doubles 255 toward the caller."""

    def __init__(self, conn):
        self.conn = conn
        self.decoder = TelnetDecoder()
        self.answered = 0
        self.caller_will, self.caller_do, self.refused = set(), set(), set()
        self.after_cr = False
        conn.sendall(SERVER_OFFERS)

    def from_caller(self, data):
        text = self.decoder.feed(data)
        self._answer()
        if BINARY in self.caller_will:
            return text
        out = bytearray()
        for b in text:
            if self.after_cr and b in (0, 10):
                self.after_cr = False
                continue
            self.after_cr = b == 13
            out.append(b)
        return bytes(out)

    def _answer(self):
        commands = self.decoder.commands
        while self.answered + 1 < len(commands):
            verb = commands[self.answered + 1]
            if verb not in (WILL, WONT, DO, DONT):
                self.answered += 2
                continue
            if self.answered + 2 >= len(commands):
                return                      # the option byte is still on its way
            option = commands[self.answered + 2]
            self.answered += 3
            if verb == WILL and option == BINARY:
                self.caller_will.add(option)
            elif verb == DO and option in (ECHO, SGA, BINARY):
                self.caller_do.add(option)
            elif verb in (WILL, DO) and (verb, option) not in self.refused:
                self.refused.add((verb, option))
                self.conn.sendall(bytes([IAC, DONT if verb == WILL else WONT, option]))

    def to_caller(self, data):
        self.conn.sendall(data.replace(b"\xff", b"\xff\xff"))


class Host:
    """One node of a host: accepts one telnet caller, starts the door for it and relays
    between the two until the door has ended, then closes the caller's connection."""

    def __init__(self, root, home):
        self.root, self.home = root, home
        self.nodes, self.logs, self.files = root / "nodes", root / "logs", root / "files"
        self.files.mkdir(parents=True, exist_ok=True)
        shutil.copy(REAL / "sample.zip", self.files / "sample.zip")
        self.node_dir = self.nodes / "node1"
        self.log = self.logs / "node1.log"
        self.listener = listening_socket()
        self.port = self.listener.getsockname()[1]
        self.from_door = b""
        self.door = None
        self.telnet = None
        self.exit_code = None
        self.ended = threading.Event()

    def env(self):
        return door_env(None, KESTROVA_PROGRAM_DIR=str(self.home), KESTROVA_SETTINGS_DIR=str(self.home),
                        KESTROVA_NODE_DIR=str(self.nodes), KESTROVA_LOG_DIR=str(self.logs),
                        KESTROVA_FILES=str(self.files))

    def node_log(self, until=b""):
        """The node's log once it holds until: the script's filter writes it a moment after
        the door's messages."""
        deadline = time.monotonic() + 5
        while True:
            log = self.log.read_bytes() if self.log.exists() else b""
            if until in log or time.monotonic() > deadline:
                return log
            time.sleep(0.05)

    def answer(self):
        conn, _ = self.listener.accept()
        self.listener.close()
        self.telnet = TelnetServer(conn)
        self.start_door()
        threading.Thread(target=self._relay, daemon=True).start()

    def _relay(self):
        conn, door_fd = self.telnet.conn, self.door_fd
        caller_here = True
        while True:
            watched = [f for f, here in ((conn, caller_here), (door_fd, door_fd is not None)) if here]
            ready, _, _ = select.select(watched, [], [], 0.05)
            if conn in ready:
                try:
                    data = conn.recv(65536)
                except OSError:
                    data = b""
                if data:
                    self.to_door(self.telnet.from_caller(data))
                else:
                    caller_here = False
                    self.caller_gone()
                    door_fd = None
            if door_fd is not None and door_fd in ready:
                data = self.read_door()
                if data:
                    self.from_door += data
                    if caller_here:
                        try:
                            self.telnet.to_caller(data)
                        except OSError:
                            pass
                else:
                    door_fd = None
            if self.door.poll() is not None and (door_fd is None or not ready):
                break
        self.exit_code = self.door.wait()
        self.after_door()
        conn.close()
        self.ended.set()

    def wait(self, timeout=15):
        """The door's exit code, once the host has closed the caller's connection."""
        assert self.ended.wait(timeout), "the door did not end"
        return self.exit_code

    def kill(self):
        if self.door is not None and self.door.poll() is None:
            self.door.kill()
            self.door.wait()


def guide_section(title):
    return HOSTS_GUIDE.read_text().split(f"\n## {title}\n", 1)[1].split("\n## ", 1)[0]


def documented_command(title):
    """The host's command line for the door as the guide's section gives it, run with the
    script of the source tree, the host's codes put in."""
    [command] = set(re.findall("`(" + re.escape(INSTALLED_SCRIPT) + " [^`]*)`", guide_section(title)))
    return command.replace(INSTALLED_SCRIPT, str(SCRIPT))


def substitute(command, codes):
    return re.sub(r"%(.)", lambda m: codes[m.group(1)], command)


class SocketRelay:
    """A host's end of the door's socket, host_end: what the relay passes through it, and its
    close when the caller has gone or the door has ended."""

    def to_door(self, data):
        try:
            self.host_end.sendall(data)
        except OSError:
            pass            # the door has ended; its end is read to the end below

    def read_door(self):
        try:
            return self.host_end.recv(65536)
        except OSError:
            return b""

    def caller_gone(self):
        self.host_end.close()

    def after_door(self):
        if self.host_end.fileno() >= 0:
            self.host_end.close()


class SocketDoorHost(SocketRelay, Host):
    """A host of socket doors: the door gets one end of a loopback connection on which the host
    has already done the telnet protocol, its standard input and output on /dev/null and its
    standard error on a pipe the host logs; DOOR32.SYS lies in the node directory. On a
    hang-up the host closes its end of the loopback connection and waits for the door."""

    GUIDE = "Synchronet, socket door"

    def start_door(self):
        node_dir = self.root / "sbbs" / "node1"
        node_dir.mkdir(parents=True)
        listener = listening_socket()
        self.host_end = socket.create_connection(listener.getsockname())
        door_end, _ = listener.accept()
        listener.close()
        fd = door_end.fileno()
        (node_dir / "DOOR32.SYS").write_bytes(door32_sys(fd))
        # The command line split at its blanks, run without a shell.
        argv = substitute(documented_command(self.GUIDE),
                          {"#": "1", "h": str(fd), "n": f"{node_dir}/", ">": "cp437"}).split()
        self.stderr = open(self.root / "host-door-stderr", "wb")
        env = self.env()
        env.update(SBBSNODE=f"{node_dir}/", SBBSNNUM="1")
        self.door = subprocess.Popen(argv, cwd=str(self.root), env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr, pass_fds=(fd,))
        door_end.close()
        self.door_fd = self.host_end

    def after_door(self):
        super().after_door()
        self.stderr.close()


def node_session():
    """In the node's shell, before it runs: a session of its own on the pty, which becomes
    its controlling terminal, and SIGHUP ignored, as a host run as a daemon passes it on; so
    the shell outlives a hang-up and hands back the door's exit code, while the door takes
    SIGHUP itself."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    signal.signal(signal.SIGHUP, signal.SIG_IGN)


class PtyDoorHost(Host):
    """A host whose telnet server runs the node on a pty with the kernel's settings (echo,
    line editing, CR LF on output) and starts the door on it with /bin/sh -c, DOOR.SYS in the
    node's temporary directory. The host holds the pty while the door runs; on a hang-up its
    server closes the pty's master and sends SIGHUP to the node's process group."""

    GUIDE = "Mystic"

    def start_door(self):
        temp = self.root / "mystic" / "temp1"
        temp.mkdir(parents=True)
        (temp / "DOOR.SYS").write_bytes(door_sys())
        self.master, self.slave = os.openpty()
        self.settings = termios.tcgetattr(self.slave)
        command = substitute(documented_command(self.GUIDE), {"3": "1", "P": f"{temp}/"})
        self.door = subprocess.Popen(["/bin/sh", "-c", command], cwd=str(self.root), env=self.env(),
                                     stdin=self.slave, stdout=self.slave, stderr=self.slave,
                                     start_new_session=True, preexec_fn=node_session)
        self.door_fd = self.master

    def to_door(self, data):
        try:
            os.write(self.master, data)
        except OSError:
            pass

    def read_door(self):
        try:
            return os.read(self.master, 65536)
        except OSError:
            return b""

    def caller_gone(self):
        os.close(self.master)
        self.master = -1
        os.killpg(self.door.pid, signal.SIGHUP)

    def kill(self):
        if self.door is not None and self.door.poll() is None:
            os.killpg(self.door.pid, signal.SIGKILL)     # the shell and the door under it
            self.door.wait()

    def after_door(self):
        self.settings_after = termios.tcgetattr(self.slave) if self.master >= 0 else None
        for fd in (self.master, self.slave):
            if fd >= 0:
                os.close(fd)
        self.master = self.slave = -1


# ---------------------------------------------------------------- the drop files

def door32_sys(socket_fd):
    """DOOR32.SYS as a socket door's host writes it: LF only; line 1 says 2 and line 2 names
    the loopback socket; an ASCII caller with 37 minutes left."""
    return "".join(f"{v}\n" for v in (
        "2", socket_fd, "115200", "Synchronet BBS for Linux  Version 3.22a", "42", "Joe Caller", "joec", "50",
        "37", "0", "1")).encode()


def door_sys():
    """DOOR.SYS of 52 lines as the stdio host writes it: LF only; the real password on 14,
    the downloads of all time on 30 and the level's daily K on 31, a raw number as the
    birth date, 32768 files a day; 2700 seconds (45 minutes) left."""
    values = ["COM1:", "115200", "8", "1", "115200", "Y", "Y", "Y", "Y", "Mo Mystic", "Springfield",
              "000-000-0000", "000-000-0000", "hunter2", "20", "3", "09/26/26", "2700", "45", "NG", "24", "N",
              "", "", "01/01/99", "17", "", "1", "5", "120", "2048", "19891", "", "", "Sysop", "mo", "none", "Y",
              "N", "Y", "7", "0", "00/00/00", "14:05", "14:05", "32768", "3", "0", "120", "", "0", "0"]
    assert len(values) == 52
    return "".join(f"{v}\n" for v in values).encode()


# Each kind of host: the host, the caller's name its drop file gives, the usage record key.
HOSTS = {
    "socket door": (SocketDoorHost, "Joe Caller", 42),
    "stdio door on a cooked pty": (PtyDoorHost, "Mo Mystic", 17),
}


# ---------------------------------------------------------------- a call

@pytest.fixture
def board(door_home):
    """The door installed as the script expects it: the programs, bin/ with the adapters and
    the welcome screens in the home directory."""
    (door_home / "bin").symlink_to(SOURCE / "archivers")
    for name in SCREENS:
        shutil.copy(STARTING_FILES / name, door_home / name)
    root = short_tempdir("kc")
    started = []

    def connect(kind):
        host = HOSTS[kind][0](root, door_home)
        client = pexpect.spawn("telnet", ["-8", "-E", "127.0.0.1", str(host.port)], dimensions=(25, 80))
        host.answer()
        started.append((host, client))
        return host, client, Caller(client.child_fd)

    yield connect
    for host, client in started:
        host.kill()
        client.close(force=True)
    shutil.rmtree(root, ignore_errors=True)


def assert_node_clean(host):
    """After any end: nothing of the call in the node's directory but what the script laid
    out, and an empty work directory."""
    assert sorted(os.listdir(host.node_dir)) == sorted(
        [*SCREENS, "KESTROVA.LOG", "KESTROVA.USR", "kestrova.cnf", "work"])
    assert os.listdir(host.node_dir / "work") == []
    log = host.logs / "KESTROVA.LOG"
    assert log.read_bytes().endswith(b"\r\n")


def usage_records(home):
    data = (home / "KESTROVA.USR").read_bytes()
    assert len(data) % 12 == 0
    return [struct.unpack("<hhii", data[i:i + 12]) for i in range(0, len(data), 12)]


def after_transfer(caller):
    """Back at the menu after a transfer: let the line go quiet before the next key."""
    caller.wait_for(DONE)
    caller.wait_for(MENU)
    time.sleep(0.7)


@pytest.mark.parametrize("kind", HOSTS)
def test_a_whole_call(board, kind, tmp_path):
    _, name, record = HOSTS[kind]
    started = time.time()
    host, client, caller = board(kind)
    caller.wait_for(ASK_ARCHIVE)
    # The door's own opening: no telnet of its own on a line that carries plain bytes.
    assert b"\xff" not in host.from_door
    # The caller's telnet agreed to binary both ways, so the bytes pass it unchanged.
    assert BINARY in host.telnet.caller_will and BINARY in host.telnet.caller_do
    assert {ECHO, SGA} <= host.telnet.caller_do
    if kind.startswith("stdio"):
        during = termios.tcgetattr(host.slave)
        assert not during[3] & (termios.ECHO | termios.ICANON | termios.ISIG) and not during[1] & termios.OPOST

    caller.send(b"sample.zip\r")
    # Echoed once, and each line ends in one CR LF: no echo of the pty, no CR added.
    assert caller.wait_for(b"Performing Zembrak").endswith(b"sample.zip\r\nScanning directories ...\r\nPerforming Zembrak")
    caller.wait_for(MENU)
    caller.send(b"l\r")
    assert b"LOREM.TXT" in caller.wait_for(MENU).upper()
    caller.send(b"3\r")
    assert b"001 lorem ipsum dolor sit amet\r\n" in caller.wait_for(MORE)
    caller.send(b"c")
    assert b"300 lorem ipsum dolor sit amet\r\n" in caller.wait_for(MENU)
    for number, member in ((b"1", b"readme.doc"), (b"2", b"nums.txt")):
        caller.send(b"m\r")
        caller.wait_for(ASK_MARK)
        caller.send(number + b"\r")
        assert b"Marked [" + member + b"]" in caller.wait_for(MENU)
    for answer, shown, into in ((b"4\r", "data.bin", "one"), (b"m\r", "KESTRTMP.zip", "marked")):
        caller.send(b"d\r")
        caller.wait_for(ASK_DOWNLOAD)
        download_with_rz(caller, tmp_path / into, answer, shown)
        after_transfer(caller)
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"\r")
    caller.wait_for(GOODBYE)

    assert host.wait() == 0
    caller.wait_for(CLOSED)       # the host closed the connection once the door had ended
    client.expect(pexpect.EOF, timeout=10)
    assert b"\r\r\n" not in caller.text

    members = REAL / "members"
    assert (tmp_path / "one" / "DATA.BIN").read_bytes() == (members / "DATA.BIN").read_bytes()
    marked = tmp_path / "marked" / "KESTRTMP.zip"
    listing = subprocess.run(["unzip", "-Z1", str(marked)], capture_output=True, check=True)
    assert listing.stdout.split() == [b"README.DOC", b"NUMS.TXT"]
    with zipfile.ZipFile(marked) as z:
        for member in ("README.DOC", "NUMS.TXT"):
            assert z.read(member) == (members / member).read_bytes()

    assert_node_clean(host)
    log = (host.logs / "KESTROVA.LOG").read_bytes()
    area = str(host.files).encode()
    assert re.search(rb"^\d\d:\d\d  \d\d/\d\d/\d\d " + name.encode() + rb" Performed Zembrak on \["
                     + re.escape(area) + rb"/sample.zip\]\r\n", log, re.M)
    work = str(host.node_dir / "work").encode()
    for line in (b"  * Displayed [" + work + b"/lorem.txt]", b"  * Downloaded [" + work + b"/data.bin]",
                 b"  * Created archive with contents:", b"    - " + work + b"/readme.doc",
                 b"    - " + work + b"/nums.txt", b"  * Downloaded [" + work + b"/KESTRTMP.zip]"):
        assert line + b"\r\n" in log
    [(user, files, kbytes, when)] = usage_records(host.nodes)
    assert (user, files) == (record, 2) and kbytes >= 1 and started - 2 <= when <= time.time() + 2

    # The node's log: the script's line for the start, the operator's messages and the
    # transfer program's one-line messages; no copy of the caller's screen, no progress meter.
    node_log = host.node_log()
    assert re.match(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 1: ", node_log)
    assert b"Transfer complete\n" in node_log
    assert b"Bytes Sent" not in node_log and b"Enter filename" not in node_log and b"\x1b" not in node_log
    if kind == "socket door":
        assert f"\nReading {host.root}/sbbs/node1/DOOR32.SYS\n".encode() in node_log
        assert (host.root / "host-door-stderr").read_bytes() == b""
    else:
        assert b"Bytes Sent" not in caller.text
        assert host.settings_after == host.settings


@pytest.mark.parametrize("kind", HOSTS)
def test_a_caller_who_closes_the_connection_at_the_menu(board, kind):
    host, client, caller = board(kind)
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"sample.zip\r")
    caller.wait_for(MENU)
    client.kill(signal.SIGKILL)        # the caller's program goes away with its connection
    gone = time.monotonic()
    assert host.wait(timeout=10) == 2
    assert time.monotonic() - gone < 3
    assert_node_clean(host)
    if kind == "socket door":
        assert b"\n*** Loss of Carrier ***\n" in host.node_log(b"Carrier")


def test_a_lost_caller_on_a_stdio_line_is_written_down(board):
    host, client, caller = board("stdio door on a cooked pty")
    caller.wait_for(ASK_ARCHIVE)
    client.kill(signal.SIGKILL)
    assert host.wait(timeout=10) == 2
    assert b"\n*** Loss of Carrier ***\n" in host.node_log(b"Carrier")


def test_the_guide_shows_the_script_as_it_is_shipped():
    """The guide shows the script's own account of its words and settings, as it stands."""
    lines = guide_section("One script for every package").splitlines()
    at = next(i for i, line in enumerate(lines) if line.startswith("    "))
    block = []
    for line in lines[at:]:
        if not line.startswith("    "):
            break
        block.append(line[4:] + "\n")
    head = SCRIPT.read_text().split("\n\n", 1)[0] + "\n"
    assert "".join(block) == head
