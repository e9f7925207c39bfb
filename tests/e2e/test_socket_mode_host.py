"""A host whose doors connect to it: for each caller it listens on a loopback port of its
own, starts the door with that port in its command line (tcp<PORT>), takes the first
connection that comes and relays between it and the caller's telnet connection, doing the
telnet protocol itself. On a hang-up it closes the door's connection. The caller is Debian's
telnet, and Debian's rz receives on the caller's side."""

import os
import select
import shutil
import socket
import subprocess
import threading
import time

import pexpect
import pytest

from conftest import SOURCE, short_tempdir
from test_host_calls import Host, SocketRelay, after_transfer
from test_host_lines import (ALL_BYTES, ASK_DOWNLOAD, BINARY, MENU, Caller, download_with_rz,
                             listening_socket)

ARCHIVERS = SOURCE / "archivers"


class SocketModeHost(SocketRelay, Host):
    """The door's standard input and output are a pty of the host's, which it reads and never
    passes on; the door's connection is the line."""

    def __init__(self, root, home, words):
        super().__init__(root, home)
        self.words = words
        self.door_listener = None

    def start_door(self):
        self.door_listener = listening_socket()
        port = self.door_listener.getsockname()[1]
        self.pty_master, pty_slave = os.openpty()
        env = self.env()
        env["PATH"] = f"{ARCHIVERS}:{os.environ['PATH']}"
        argv = [self.home / "KESTROVA.EXE", *[w.replace("PORT", f"tcp{port}") for w in self.words]]
        self.door = subprocess.Popen([str(a) for a in argv], cwd=str(self.node_dir), env=env, stdin=pty_slave,
                                     stdout=pty_slave, stderr=pty_slave, start_new_session=True)
        os.close(pty_slave)
        threading.Thread(target=self._read_console, daemon=True).start()
        self.door_listener.settimeout(10)
        self.host_end, _ = self.door_listener.accept()
        self.door_fd = self.host_end

    def _read_console(self):
        self.console = b""
        while True:
            try:
                data = os.read(self.pty_master, 65536)
            except OSError:
                break
            if not data:
                break
            self.console += data

    def connections_after_the_first(self):
        ready, _, _ = select.select([self.door_listener], [], [], 0)
        return len(ready)


@pytest.fixture
def socket_host(door_home):
    root = short_tempdir("ks")
    started = []

    def connect(*words):
        host = SocketModeHost(root, door_home, words)
        host.node_dir.mkdir(parents=True)       # the door is started here itself, not by the node script
        (host.node_dir / "ALLBYTES.BIN").write_bytes(ALL_BYTES)
        subprocess.run(["zip", "-q", "-X", "-j", "-m", str(host.node_dir / "bytes.zip"),
                        str(host.node_dir / "ALLBYTES.BIN")], check=True)
        client = pexpect.spawn("telnet", ["-8", "-E", "127.0.0.1", str(host.port)], dimensions=(25, 80))
        host.answer()
        started.append((host, client))
        return host, client, Caller(client.child_fd)

    yield connect
    for host, client in started:
        host.kill()
        client.close(force=True)
        if host.door_listener is not None:
            host.door_listener.close()
    shutil.rmtree(root, ignore_errors=True)


def test_a_call_on_a_line_the_door_connects_downloads_every_byte_and_ends_at_the_hang_up(socket_host, tmp_path):
    (tmp_path / "work").mkdir()
    host, client, caller = socket_host("bytes.zip", "PORT", "-a0", "-l", f"-p{tmp_path / 'work'}")
    caller.wait_for(MENU)
    assert b"\xff" not in host.from_door         # plain bytes: no telnet of the door's own
    assert BINARY in host.telnet.caller_will and BINARY in host.telnet.caller_do
    caller.send(b"d\r")
    caller.wait_for(ASK_DOWNLOAD)
    download_with_rz(caller, tmp_path / "got", b"1\r", "allbytes.bin")
    after_transfer(caller)
    assert (tmp_path / "got" / "ALLBYTES.BIN").read_bytes() == ALL_BYTES
    # The viewer took the front end's connection over: nobody connected a second time.
    assert host.connections_after_the_first() == 0

    client.kill(9)                       # the caller hangs up; the host closes the door's end
    gone = time.monotonic()
    assert host.wait(timeout=10) == 2
    assert time.monotonic() - gone < 3
    assert b"*** Loss of Carrier ***" in host.console
    assert os.listdir(tmp_path / "work") == []
    assert not (host.node_dir / "KESTROVA.DAT").exists()
    log = (host.home / "KESTROVA.LOG").read_bytes()
    assert b"Downloaded [" in log and log.endswith(b"\r\n")


def test_a_port_nobody_listens_on_is_refused_with_one_line(door_home, tmp_path):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    result = subprocess.run([str(door_home / "KESTROVA.EXE"), "*", f"tcp{port}"], cwd=tmp_path,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
    assert result.returncode == 1
    assert result.stderr == f"Invalid port tcp{port}: cannot connect to 127.0.0.1 port {port}: Connection refused\n".encode()
    assert result.stdout == b""
