"""The lines a BBS hands a door besides a serial port, over real sockets on the loopback
interface and real ptys: an inherited socket carrying plain bytes (fd<N>), the caller's own
telnet connection (telnet<N>), and standard input and output on a pty left cooked (stdio).
The caller is Debian's telnet client, a scripted client for the byte-exact cases, and
Debian's rz behind a relay on the caller's side for downloads."""

import os
import pathlib
import re
import select
import signal
import socket
import subprocess
import termios
import threading
import time

import pexpect
import ptyprocess
import pyte
import pytest

from conftest import HOME, SOURCE, CallerLine, Console, Node, door_env, short_tempdir
from test_libarchive_loading import needed_libraries, without_library

ARCHIVERS = SOURCE / "archivers"
BANNER = b"Kestrova v3.4  Look inside archives before you download them\r\n"
ASK_ARCHIVE = b"Enter filename to View, [Return] to quit? "
ASK_ANSI = b"Would you like ANSI Color? "
MENU = (b"\r\nEnter [filename] or [#] to read, [D]ownLoad, [M]ark, [L]ist, or [H]elp\r\n"
        b"[ # [filename] D M L H [Return] to Quit]? ")
MORE = b"More - [Y]es, [N]o, [C]ontinuous? "
ASK_DOWNLOAD = b"Enter file or # to DownLoad, [M]arked, [Return] to quit? "
ASK_MARK = b"Enter file or # to Mark, [C]lear, [Return] to quit? "
PROTOCOL = b"\r\nProtocol [X]modem, [Y]modem, [Z]modem, [A]bort? "
DONE = b"\r\nFile transfer successfully completed!\r\n"
GOODBYE = b"\r\nThankyou for using Kestrova!\x1b[40;0m\r\n"

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, BINARY, TTYPE, NAWS = 1, 3, 0, 24, 31
OFFERS = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY, IAC, DO, NAWS])
AGREE = bytes([IAC, DO, ECHO, IAC, DO, SGA, IAC, DO, BINARY, IAC, WILL, BINARY])
REFUSE = bytes([IAC, DONT, ECHO, IAC, DONT, SGA, IAC, DONT, BINARY, IAC, WONT, BINARY])

ALL_BYTES = bytes(range(256)) * 64     # a member holding every byte value, 16 KB


# ---------------------------------------------------------------- the node and its archives

@pytest.fixture(scope="module")
def archives():
    out = short_tempdir("khl")
    subprocess.run(["sh", str(SOURCE / "tests/fixtures/make_real_archives.sh"), str(out)], check=True,
                   stdout=subprocess.DEVNULL)
    members = out / "bytes"
    members.mkdir()
    (members / "ALLBYTES.BIN").write_bytes(ALL_BYTES)
    subprocess.run(["zip", "-q", "-X", "-j", str(out / "bytes.zip"), str(members / "ALLBYTES.BIN")], check=True)
    yield out
    subprocess.run(["rm", "-rf", str(out)])


@pytest.fixture
def node(door_home, archives):
    n = Node(door_home, [archives / "sample.zip", archives / "bytes.zip"])
    n.members = archives / "members"
    yield n
    n.remove()


# ---------------------------------------------------------------- the caller's side

class TelnetDecoder:
    """The caller's telnet: takes commands and subnegotiations off what the door sends."""

    def __init__(self):
        self.state = "data"
        self.commands = b""

    def feed(self, data):
        out = bytearray()
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif self.state == "iac":
                if b == IAC:
                    out.append(IAC)
                    self.state = "data"
                elif b in (WILL, WONT, DO, DONT):
                    self.commands += bytes([IAC, b])
                    self.state = "option"
                elif b == SB:
                    self.state = "sb"
                else:
                    self.commands += bytes([IAC, b])
                    self.state = "data"
            elif self.state == "option":
                self.commands += bytes([b])
                self.state = "data"
            elif self.state == "sb":
                self.state = "sb-iac" if b == IAC else "sb"
            elif self.state == "sb-iac":
                self.state = "data" if b == SE else "sb"
        return bytes(out)


class Caller:
    """The caller's end of the line (a socket or a pty master): raw bytes as they came, and
    the text the caller sees (telnet decoded on a telnet line)."""

    def __init__(self, fd, telnet=False, keep=None):
        self.fd = fd
        self.keep = keep
        self.decoder = TelnetDecoder() if telnet else None
        self.raw = b""
        self.text = b""
        self.seen = 0
        self.closed = False

    def pump(self, timeout):
        if self.fd < 0:
            return False
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return False
        self.raw += data
        self.text += self.decoder.feed(data) if self.decoder else data
        return True

    def wait_for(self, data, timeout=15):
        """Wait until data shows after what the last wait found; the text in between."""
        deadline = time.monotonic() + timeout
        while data not in self.text[self.seen:]:
            left = deadline - time.monotonic()
            if left <= 0 or self.closed:
                raise AssertionError(f"caller never saw {data!r}; got {self.text[self.seen:][-600:]!r}")
            self.pump(min(left, 0.1))
        end = self.text.index(data, self.seen) + len(data)
        got, self.seen = self.text[self.seen:end], end
        return got

    def drain(self, quiet=0.3):
        while self.pump(quiet):
            pass
        return self.text

    def send(self, data):
        os.write(self.fd, data)

    def type(self, data):
        """Keys as the caller's program sends them: a telnet client doubles 255."""
        self.send(data.replace(b"\xff", b"\xff\xff") if self.decoder else data)

    def hang_up(self):
        if self.keep is not None:
            self.keep.close()
        else:
            os.close(self.fd)
        self.fd = -1


class PassingConsole(Console):
    """The operator's console on a pty, for a door that inherits the caller's descriptor."""

    def __init__(self, argv, cwd, env, pass_fds):
        class Spawn(pexpect.spawn):
            def _spawnpty(self, args, **kwargs):
                return ptyprocess.PtyProcess.spawn(args, pass_fds=pass_fds, **kwargs)

        self.child = Spawn(str(argv[0]), [str(a) for a in argv[1:]], cwd=str(cwd), env=env, dimensions=(25, 80))
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.output = b""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._keep_reading, daemon=True)
        self.reader.start()

    def _keep_reading(self):
        # Read all along, so that the door never blocks on its console.
        while True:
            try:
                data = self.child.read_nonblocking(65536, timeout=0.2)
            except pexpect.TIMEOUT:
                if not self.child.isalive():
                    break
                continue
            except (pexpect.EOF, OSError, ValueError):
                break
            with self.lock:
                self._take(data)

    def wait(self, timeout=10):
        self.reader.join(timeout)
        if self.reader.is_alive():
            raise AssertionError(f"door did not end; console {self.output[-400:]!r}")
        self.child.wait()
        self.child.close()
        return self.child.exitstatus if self.child.exitstatus is not None else -self.child.signalstatus

    @property
    def pid(self):
        return self.child.pid


class StdioDoor:
    """A door started as a stdio door: standard input and output on the caller's pty."""

    def __init__(self, argv, cwd, env, slave, stderr=subprocess.PIPE):
        self.proc = subprocess.Popen([str(a) for a in argv], cwd=str(cwd), env=env, stdin=slave, stdout=slave,
                                     stderr=stderr, start_new_session=True)
        self.output = b""

    def wait(self, timeout=10):
        try:
            _, self.output = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError("door did not end")
        return self.proc.returncode

    @property
    def pid(self):
        return self.proc.pid

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def listening_socket():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    return listener


@pytest.fixture
def call(node):
    """Start a call on a line of one kind: returns (door, caller). telnet_client starts
    Debian's telnet as the caller instead of a scripted one; small_buffers gives a socket
    line an 8 KB send buffer; on names another node to call on (a node holds one call)."""
    node_of_test = node
    started = []

    def start(kind, words, telnet_client=False, small_buffers=False, on=None):
        node = on or node_of_test
        env = door_env(None, PATH=f"{ARCHIVERS}:{os.environ['PATH']}")
        if kind == "stdio":
            master, slave = os.openpty()          # left as the kernel makes it: cooked, echo on
            settings = termios.tcgetattr(slave)
            door = StdioDoor([node.home / "KESTROVA.EXE", *[w.replace("PORT", "stdio") for w in words]],
                             node.dir, env, slave)
            caller = Caller(master)
            caller.slave = slave
            caller.settings = settings
            started.append((door, caller))
            return door, caller
        if kind == "com1":
            line = CallerLine()
            env["KESTROVA_COM1"] = line.device
            door = PassingConsole([node.home / "KESTROVA.EXE", *[w.replace("PORT", "com1") for w in words]],
                                  node.dir, env, ())
            caller = Caller(line.master, keep=None)
            caller.line = line
            started.append((door, caller))
            return door, caller
        listener = listening_socket()
        port = listener.getsockname()[1]
        client = None
        if telnet_client:
            client = pexpect.spawn("telnet", ["-8", "-E", "127.0.0.1", str(port)], dimensions=(25, 80))
        else:
            client = socket.create_connection(("127.0.0.1", port))
        conn, _ = listener.accept()
        listener.close()
        if small_buffers:
            # As little room between door and caller as a pty has: a caller who stops
            # reading stops the door's writes after a few kilobytes.
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 8192)
            client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8192)
        fd = conn.fileno()
        os.set_inheritable(fd, True)
        door = PassingConsole([node.home / "KESTROVA.EXE", *[w.replace("PORT", f"{kind}{fd}") for w in words]],
                              node.dir, env, (fd,))
        conn.close()                               # the door alone holds its end now
        if telnet_client:
            started.append((door, client))
            return door, client
        caller = Caller(client.fileno(), telnet=kind == "telnet", keep=client)
        started.append((door, caller))
        return door, caller

    yield start
    for door, caller in started:
        if isinstance(door, StdioDoor):
            door.kill()
        elif door.child.isalive():
            door.child.kill(signal.SIGKILL)
        if isinstance(caller, pexpect.spawn):
            caller.close(force=True)


# ---------------------------------------------------------------- Zmodem on the caller's side

def zmodem_receive(caller, into, from_pos):
    """Debian's rz receives what the door sends after from_pos in the caller's raw bytes, behind
    a relay that does the caller's telnet (255 doubled toward the door). Returns rz's exit
    status and the moment it ended; rz must end by itself."""
    into.mkdir(parents=True, exist_ok=True)
    proc = subprocess.Popen(["rz", "-q"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            cwd=into)
    decoder = TelnetDecoder() if caller.decoder else None
    pending = caller.raw[from_pos:]
    first = decoder.feed(pending) if decoder else pending
    proc.stdin.write(first)
    proc.stdin.flush()
    deadline = time.monotonic() + 60
    out = proc.stdout.fileno()
    while True:
        if time.monotonic() > deadline:
            proc.kill()
            raise AssertionError("rz did not end")
        ready, _, _ = select.select([caller.fd, out], [], [], 0.05)
        if out in ready:
            data = os.read(out, 65536)
            if not data:
                break
            caller.send(data.replace(b"\xff", b"\xff\xff") if decoder else data)
        if caller.fd in ready:
            data = os.read(caller.fd, 65536)
            caller.raw += data
            caller.text += caller.decoder.feed(data) if caller.decoder else data
            try:
                proc.stdin.write(decoder.feed(data) if decoder else data)
                proc.stdin.flush()
            except BrokenPipeError:
                pass
    proc.wait(10)
    return proc.returncode, time.monotonic()


def download_with_rz(caller, tmp, answer, name):
    """From the download prompt: choose, pick Zmodem, receive with rz. rz's end time."""
    caller.type(answer)
    caller.wait_for(PROTOCOL)
    caller.type(b"z")
    caller.wait_for(f"Ready to send [ {name} ] using Zmodem\r\n".encode())
    # What came after the text the caller has seen is already the sender's.
    status, ended = zmodem_receive(caller, tmp, len(caller.raw) - (len(caller.text) - caller.seen))
    assert status == 0
    return ended


# ---------------------------------------------------------------- libtelnet, loaded by a telnet line

TELNET_LIBRARY = "libtelnet.so.2"


@pytest.mark.parametrize("program", ["VIEW.OVL", "KESTROVA.EXE"])
def test_the_programs_start_without_libtelnet(program):
    needed = needed_libraries(HOME / program)
    assert not any(n.startswith(("libtelnet", "libz.")) for n in needed), needed


def test_without_libtelnet_a_telnet_line_is_refused_and_the_others_work(node):
    """Where libtelnet cannot be loaded, telnet<N> is refused at the start, before anything
    reaches the caller, with the loader's reason; fd<N> on the same machine needs no telnet."""
    probe = subprocess.run(without_library(["true"], TELNET_LIBRARY), capture_output=True, text=True, timeout=30)
    if probe.returncode != 0:
        pytest.skip(f"no mount namespace here: {probe.stderr.strip()}")
    for kind in ("telnet", "fd"):
        door_end, caller_end = socket.socketpair()
        fd = door_end.fileno()
        env = door_env(None, PATH=f"{ARCHIVERS}:{os.environ['PATH']}")
        argv = without_library([node.home / "KESTROVA.EXE", *node.words("*", f"{kind}{fd}")], TELNET_LIBRARY)
        door = subprocess.Popen(argv, cwd=node.dir, env=env, pass_fds=(fd,), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        door_end.close()
        caller_end.settimeout(20)
        received = b""
        if kind == "fd":
            while not received.endswith(ASK_ARCHIVE):
                chunk = caller_end.recv(4096)
                assert chunk, received
                received += chunk
            caller_end.sendall(b"\r")
        assert door.wait(20) == (1 if kind == "telnet" else 0)
        error = door.stderr.read()
        if kind == "telnet":
            assert caller_end.recv(4096) == b""   # the door ended having sent nothing
            assert error.startswith(f"Invalid port telnet{fd}: telnet cannot be spoken here: ".encode()), error
            assert TELNET_LIBRARY.encode() in error, error
        else:
            assert received.startswith(BANNER) and b"telnet" not in error, (received, error)
        caller_end.close()
    node.assert_whole()


# ---------------------------------------------------------------- telnet, byte for byte

def test_opening_negotiation_and_a_client_that_refuses_everything(call, node):
    door, caller = call("telnet", node.words("*", "PORT"))
    caller.wait_for(ASK_ARCHIVE)
    # The door's offers, then its text; nothing else of the protocol.
    assert caller.raw == OFFERS + BANNER + ASK_ARCHIVE
    caller.send(REFUSE)
    # The window size the door asked for is welcome; the rest is refused once each.
    caller.send(bytes([IAC, WILL, NAWS, IAC, WILL, TTYPE, IAC, DO, 5]))
    caller.pump(0.5)
    assert caller.raw[len(OFFERS + BANNER + ASK_ARCHIVE):] == bytes([IAC, DONT, TTYPE, IAC, WONT, 5])
    caller.drain(0.5)   # and no more: nothing loops
    assert caller.decoder.commands == OFFERS + bytes([IAC, DONT, TTYPE, IAC, WONT, 5])
    caller.type(b"\r\0")
    assert door.wait() == 0
    caller.drain()
    assert caller.text.endswith(ASK_ARCHIVE + b"\r\n" + GOODBYE)


def test_subnegotiations_in_a_name_and_every_kind_of_return(call, node):
    door, caller = call("telnet", node.words("*", "PORT"))
    caller.wait_for(ASK_ARCHIVE)
    caller.send(AGREE)
    # NAWS and TTYPE in the middle of the name, each split across writes.
    pieces = [b"sam", bytes([IAC, SB, NAWS, 0]), bytes([80, 0]), bytes([24, IAC]), bytes([SE]) + b"p",
              b"le" + bytes([IAC]), bytes([SB, TTYPE, 0]) + b"AN", b"SI" + bytes([IAC, SE]) + b".zip", b"\r", b"\0"]
    for piece in pieces:
        caller.send(piece)
        time.sleep(0.05)
    # The name as typed, nothing of the protocol in its echo, and the viewer finds the archive.
    assert caller.wait_for(MENU).startswith(b"sample.zip\r\n\r\nPerforming Zembrak on [Sample.zip]\r\n")
    # CR LF and LF alone are one Return each: one listing and one menu, never a second.
    caller.type(b"s\r\n")
    caller.wait_for(MENU)
    caller.type(b"s\n")
    caller.wait_for(MENU)
    caller.type(b"\r\n")            # leaves the archive
    caller.wait_for(ASK_ARCHIVE)
    caller.type(b"\r\0")
    assert door.wait() == 0
    rest = caller.drain()[caller.seen:]
    assert rest == b"\r\n" + GOODBYE
    assert caller.text.count(MENU) == 3
    log = (node.home / "KESTROVA.LOG").read_bytes()
    assert b"Performed Zembrak on [sample.zip]" in log
    assert b"\xff" not in log and b"ANSI" not in log
    node.assert_whole()


def test_the_keys_after_a_nul_come_at_once(call, node):
    """A NUL is no key; the keys that came with it are taken without waiting for more."""
    door, caller = call("fd", node.words("*", "PORT"))
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"sam\0ple.zip\r")
    assert caller.wait_for(MENU, timeout=5).startswith(b"sample.zip\r\n\r\nPerforming Zembrak on [Sample.zip]")
    caller.type(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.type(b"\r")
    assert door.wait() == 0


def test_a_work_directory_keeps_its_letter_case(call, node):
    """The work directory is a path: the archiver and the log get it as the disk spells it."""
    work = node.dir / "Node1Work"
    work.mkdir()
    node.own.add(work.name)
    door, caller = call("fd", ["sample.zip", "PORT", "-a0", "-l", f"-p{work}"])
    caller.wait_for(MENU)
    caller.type(b"1\r")
    assert b"Second paragraph: 1989." in caller.wait_for(MENU)
    caller.type(b"\r")
    assert door.wait() == 0
    assert f"  * Displayed [{work}/readme.doc]".encode() in (node.home / "KESTROVA.LOG").read_bytes()
    assert os.listdir(work) == []


# ---------------------------------------------------------------- the hand-over between the programs

@pytest.mark.parametrize("kind", ["telnet", "com1"])
def test_keys_typed_ahead_at_the_hand_over_arrive_both_ways(call, node, kind):
    door, caller = call(kind, node.words("*", "PORT"))
    caller.wait_for(ASK_ARCHIVE)
    # The viewer gets the space typed behind the archive's name: it stops the listing.
    caller.type(b"sample.zip\r ")
    first = caller.wait_for(MENU)
    assert b"Performing Zembrak on [Sample.zip]" in first and b"LOREM.TXT" not in first.upper()
    # The front end gets the next archive's name typed behind the viewer's last command.
    caller.type(b"\rsample.zip\r")
    second = caller.wait_for(MENU)
    assert b"Performing Zembrak on [Sample.zip]" in second and b"LOREM.TXT" in second.upper()
    caller.type(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.type(b"\r")
    assert door.wait() == 0
    log = (node.home / "KESTROVA.LOG").read_bytes()
    assert log.count(b"Performed Zembrak on [sample.zip]") == 2


def test_a_telnet_sequence_split_across_the_hand_over_is_taken_whole(call, node):
    door, caller = call("telnet", node.words("*", "PORT"))
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"sample.zip\r" + bytes([IAC]))     # the front end reads the IAC with the name
    caller.wait_for(MENU)
    caller.send(bytes([SB, TTYPE, 0]) + b"evil" + bytes([IAC, SE]) + b"l\r")
    listing = caller.wait_for(MENU)
    assert b"LOREM.TXT" in listing.upper() and b"not listed" not in listing
    caller.type(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.type(b"\r")
    assert door.wait() == 0


@pytest.mark.parametrize("kind,sent", [("telnet", b"Caf\xff\xff au lait\r\n"), ("fd", b"Caf\xff au lait\r\n"),
                                       ("stdio", b"Caf\xff au lait\r\n")])
def test_a_255_byte_in_the_doors_output(call, node, kind, sent):
    (node.dir / "KESTROVA.BBS").write_bytes(b"Caf\xff au lait\r\n")
    door, caller = call(kind, node.words("*", "PORT"))
    caller.wait_for(ASK_ARCHIVE)
    raw = caller.raw[len(OFFERS):] if kind == "telnet" else caller.raw
    assert sent in raw
    assert b"Caf\xff au lait\r\n" in caller.text     # what the caller's terminal shows
    caller.type(b"\r")
    assert door.wait() == 0


# ---------------------------------------------------------------- stdio on a cooked pty

def test_stdio_on_a_cooked_pty_echoes_once_and_gets_its_settings_back(call, node):
    door, caller = call("stdio", node.words("*", "PORT"))
    before = caller.settings
    assert before[3] & termios.ECHO and before[3] & termios.ICANON and before[1] & termios.ONLCR
    caller.wait_for(ASK_ARCHIVE)
    during = termios.tcgetattr(caller.slave)
    assert not during[3] & (termios.ECHO | termios.ICANON | termios.ISIG)
    assert not during[0] & (termios.ICRNL | termios.IXON) and not during[1] & termios.OPOST
    caller.type(b"sample.zip\r")
    # The door's own echo, once; its CR LF as written, not CR CR LF.
    assert caller.wait_for(b"Performing Zembrak") == b"sample.zip\r\n\r\nPerforming Zembrak"
    caller.wait_for(MENU)
    caller.type(b"\x03s\r")         # Ctrl-C is a key of the caller, not a signal
    caller.wait_for(MENU)
    caller.type(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.type(b"\r")
    assert door.wait() == 0
    assert caller.drain()[caller.seen:] == b"\r\n" + GOODBYE
    assert b"\r\r\n" not in caller.text
    assert termios.tcgetattr(caller.slave) == before
    # Nothing for the operator reached the caller's line.
    assert b"Kestrova 3.4  Port-" not in caller.text
    node.assert_whole()


@pytest.mark.parametrize("error_output", ["apart", "the caller's line"])
def test_the_operators_messages_of_a_stdio_door_go_to_standard_error(node, error_output):
    """With the caller on standard input and output there is no console: the messages for
    the operator go to standard error, unless that is the caller's line too."""
    drop = node.dir / "DOOR32.SYS"
    drop.write_bytes(b"0\n0\n38400\nA BBS\n7\nJOE CALLER\nJoe\n50\n30\n0\n1\n")
    master, slave = os.openpty()
    apart = error_output == "apart"
    door = StdioDoor([node.home / "KESTROVA.EXE", *node.words("sample.zip", "stdio", f"-f{drop}")], node.dir,
                     door_env(None, PATH=f"{ARCHIVERS}:{os.environ['PATH']}"), slave,
                     stderr=subprocess.PIPE if apart else slave)
    try:
        caller = Caller(master)
        caller.wait_for(MENU)
        caller.type(b"\r")
        assert door.wait() == 0
        caller.drain()
    finally:
        door.kill()
        os.close(slave)
    assert (f"Reading {drop}\r\n".encode() in (door.output or b"")) == apart
    assert b"Reading " not in caller.text


# ---------------------------------------------------------------- whole calls

def whole_call(caller, tmp):
    """List, read, mark, download one and the marked ones, leave: the text the caller saw,
    with the Zmodem streams cut out."""
    transcript = [caller.wait_for(MENU)]
    for keys, then in [(b"l\r", MENU), (b"1\r", MENU), (b"3\r", MORE), (b"c", MENU),
                       (b"m\r", ASK_MARK), (b"2\r", MENU), (b"m\r", ASK_MARK), (b"4\r", MENU)]:
        caller.type(keys)
        transcript.append(caller.wait_for(then))
    for answer, name, into in ((b"1\r", "readme.doc", "one"), (b"m\r", "KESTRTMP.zip", "marked")):
        caller.type(b"d\r")
        transcript.append(caller.wait_for(ASK_DOWNLOAD))
        before = caller.seen
        ended = download_with_rz(caller, tmp / into, answer, name)
        transcript.append(caller.text[before:caller.seen])
        caller.wait_for(DONE, timeout=2)   # the door is back at once: no half-minute wait
        transcript.append(DONE + caller.wait_for(MENU, timeout=2))
        assert time.monotonic() - ended < 2
    caller.type(b"\r")
    transcript.append(caller.wait_for(GOODBYE))
    return b"".join(transcript)


def test_a_whole_call_is_the_same_on_every_line(call, node, tmp_path):
    transcripts = {}
    for kind in ("com1", "stdio", "fd", "telnet"):
        door, caller = call(kind, node.words("sample.zip", "PORT"))
        if kind == "telnet":
            caller.send(AGREE)
        transcripts[kind] = whole_call(caller, tmp_path / kind)
        assert door.wait() == 0, kind
        got = tmp_path / kind
        assert (got / "one" / "README.DOC").read_bytes() == (node.members / "README.DOC").read_bytes(), kind
        marked = subprocess.run(["unzip", "-Z1", str(got / "marked" / "KESTRTMP.zip")], capture_output=True)
        assert marked.stdout.split() == [b"NUMS.TXT", b"DATA.BIN"], kind
        node.assert_whole()
    assert b"Second paragraph: 1989.\r\n" in transcripts["com1"]
    assert b"Marked [nums.txt]" in transcripts["com1"]
    # A line word stands for a connection of its own speed, so only the transfer time
    # estimate may differ from the serial line's.
    def same_call(text):
        return re.sub(rb"Transfer Time: \d\d:\d\d", b"Transfer Time: mm:ss", text)

    for kind in ("stdio", "fd", "telnet"):
        assert same_call(transcripts[kind]) == same_call(transcripts["com1"]), kind


@pytest.mark.parametrize("kind", ["telnet", "fd", "stdio"])
def test_every_byte_value_arrives_by_zmodem(call, node, tmp_path, kind):
    door, caller = call(kind, node.words("bytes.zip", "PORT"))
    if kind == "telnet":
        caller.send(AGREE)
    caller.wait_for(MENU)
    caller.type(b"d\r")
    caller.wait_for(ASK_DOWNLOAD)
    ended = download_with_rz(caller, tmp_path, b"1\r", "allbytes.bin")
    caller.wait_for(DONE, timeout=2)
    caller.wait_for(MENU, timeout=2)
    assert time.monotonic() - ended < 2
    assert (tmp_path / "ALLBYTES.BIN").read_bytes() == ALL_BYTES
    caller.type(b"\r")
    assert door.wait() == 0
    node.assert_whole()


def test_a_whole_call_with_debian_telnet(call, node):
    door, client = call("telnet", node.words("sample.zip", "PORT"), telnet_client=True)
    client.expect_exact(MENU.decode(), timeout=15)
    steps = [("l\r", "[ # [filename] D M L H [Return] to Quit]? "),
             ("1\r", "Second paragraph: 1989."), ("", "to Quit]? "),
             ("3\r", MORE.decode()), ("c", "to Quit]? "),
             ("m\r", "[C]lear, [Return] to quit? "), ("2\r", "Marked [nums.txt]"),
             ("d\r", "[M]arked, [Return] to quit? "), ("1\r", "[A]bort? "), ("z", "using Zmodem")]
    for keys, shows in steps:
        if keys:
            client.send(keys)
        client.expect_exact(shows, timeout=15)
    # The caller's telnet cannot receive: once the sender has started (and flushed its line),
    # the caller cancels, and the door is back at once.
    client.expect_exact("B00", timeout=10)
    client.send("\x18" * 8 + "\x08" * 8)
    client.expect_exact("Error in transfer, try again? ", timeout=10)
    client.send("n\r")
    client.expect_exact("to Quit]? ", timeout=10)
    client.send("\r")
    client.expect_exact("Thankyou for using Kestrova!", timeout=10)
    assert door.wait() == 0
    client.expect(pexpect.EOF, timeout=10)     # the door's end closed the connection
    node.assert_whole()


# ---------------------------------------------------------------- hang-ups

# Where the caller hangs up: (archive word, ANSI option, answers on the way, the prompt).
HANG_UP_POINTS = {
    "ansi question": ("*", [], [], ASK_ANSI),
    "archive prompt": ("*", ["-a0"], [], ASK_ARCHIVE),
    "menu": ("sample.zip", ["-a0"], [], MENU),
    "more prompt": ("sample.zip", ["-a0"], [(MENU, b"3\r")], MORE),
    "transfer": ("sample.zip", ["-a0"], [(MENU, b"d\r"), (ASK_DOWNLOAD, b"2\r"), (PROTOCOL, b"z")], b"**\x18B00"),
}


@pytest.mark.parametrize("kind", ["telnet", "fd", "stdio"])
@pytest.mark.parametrize("point", list(HANG_UP_POINTS))
def test_a_caller_who_hangs_up(call, node, kind, point):
    archive, ansi, answers, prompt = HANG_UP_POINTS[point]
    door, caller = call(kind, [archive, "PORT", *ansi, "-l", f"-p{node.work}"])
    for wait, answer in answers:
        caller.wait_for(wait)
        caller.type(answer)
    caller.wait_for(prompt)
    if point == "transfer":
        assert os.listdir(node.work) != []      # the member waits in the work directory
    caller.hang_up()
    start = time.monotonic()
    assert door.wait(timeout=5) == 2
    assert time.monotonic() - start < 2
    if kind != "stdio":
        assert b"*** Loss of Carrier ***" in door.output   # on the operator's console
    node.assert_whole()


@pytest.mark.parametrize("sig", [signal.SIGHUP, signal.SIGTERM])
@pytest.mark.parametrize("kind", ["telnet", "stdio"])
def test_the_bbs_ends_the_call_with_a_signal(call, node, kind, sig):
    door, caller = call(kind, node.words("sample.zip", "PORT"))
    caller.wait_for(MENU)
    caller.type(b"3\r")
    caller.wait_for(MORE)
    os.kill(door.pid, sig)
    start = time.monotonic()
    assert door.wait(timeout=5) == 2
    assert time.monotonic() - start < 2
    node.assert_whole()


def test_a_signal_during_a_transfer(call, node):
    door, caller = call("telnet", node.words("sample.zip", "PORT"))
    caller.wait_for(MENU)
    for answer, then in ((b"d\r", ASK_DOWNLOAD), (b"2\r", PROTOCOL), (b"z", b"B00")):
        caller.type(answer)
        caller.wait_for(then)
    os.kill(door.pid, signal.SIGTERM)
    start = time.monotonic()
    assert door.wait(timeout=5) == 2
    assert time.monotonic() - start < 2
    node.assert_whole()
