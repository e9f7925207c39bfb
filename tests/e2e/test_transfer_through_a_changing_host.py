"""A BBS host whose stdio door path changes bytes: it turns every LF of the door's output into
CR LF, as ENiGMA's terminal layer does for a door run with "io: stdio". The host is played
here: the door on a pty (it makes that raw itself), a relay between the pty and the caller
that puts a CR before every LF on the way out, and Debian's rz on the caller's side. A Zmodem
download of a member holding all 256 byte values gets through only when the door is told
that the host changes bytes (KESTROVA_ESCAPE_CONTROLS=1: sz escapes every control byte)."""

import os
import select
import socket
import subprocess
import threading

import pytest

from conftest import door_env
from test_host_lines import ALL_BYTES, ARCHIVERS, Caller, archives, node, zmodem_receive  # noqa: F401  (fixtures)

MENU_END = b"[Return] to Quit]? "
ASK_DOWNLOAD_END = b"[M]arked, [Return] to quit? "
PROTOCOL_END = b"[Z]modem, [A]bort? "
READY = b"Ready to send [ allbytes.bin ] using Zmodem\r\r\n"
DONE = b"File transfer successfully completed!"
ABORTED = b"File transfer aborted!"
RETRY = b"Error in transfer, try again? "


class ChangingHost:
    """The door's standard input and output on a pty; what the door writes reaches the caller
    with every LF made CR LF, what the caller sends reaches the door as it is."""

    def __init__(self, argv, cwd, env):
        self.master, slave = os.openpty()
        self.door = subprocess.Popen([str(a) for a in argv], cwd=str(cwd), env=env, stdin=slave, stdout=slave,
                                     stderr=subprocess.PIPE, start_new_session=True)
        os.close(slave)
        self.host_end, caller_end = socket.socketpair()
        self.caller = Caller(caller_end.fileno(), keep=caller_end)
        self.relay = threading.Thread(target=self._relay, daemon=True)
        self.relay.start()

    def _relay(self):
        while True:
            ready, _, _ = select.select([self.master, self.host_end], [], [])
            try:
                if self.master in ready:
                    data = os.read(self.master, 65536)
                    if not data:
                        break
                    self.host_end.sendall(data.replace(b"\n", b"\r\n"))
                if self.host_end in ready:
                    data = self.host_end.recv(65536)
                    if not data:
                        break
                    os.write(self.master, data)
            except OSError:                   # the door has ended and its pty with it
                break
        self.host_end.close()

    def wait(self, timeout=20):
        _, self.errors = self.door.communicate(timeout=timeout)
        self.relay.join(timeout)
        return self.door.returncode

    def close(self):
        if self.door.poll() is None:
            self.door.kill()
            self.door.wait()
        self.relay.join(5)
        os.close(self.master)


@pytest.fixture
def changing_host(node):
    started = []

    def start(escape):
        env = door_env(None, PATH=f"{ARCHIVERS}:{os.environ['PATH']}")
        env.pop("KESTROVA_ESCAPE_CONTROLS", None)
        if escape is not None:
            env["KESTROVA_ESCAPE_CONTROLS"] = escape
        host = ChangingHost([node.home / "KESTROVA.EXE", *node.words("bytes.zip", "stdio")], node.dir, env)
        started.append(host)
        return host

    yield start
    for host in started:
        host.close()


def ask_for_the_member_by_zmodem(caller):
    caller.wait_for(MENU_END)
    caller.type(b"d\r")
    caller.wait_for(ASK_DOWNLOAD_END)
    caller.type(b"1\r")
    caller.wait_for(PROTOCOL_END)
    caller.type(b"z")
    caller.wait_for(READY)


# The setting as the host's sysop gives it: none (the line is taken to be 8-bit clean), and on.
@pytest.mark.parametrize("escape,whole", [(None, False), ("0", False), ("1", True)], ids=["unset", "0", "1"])
def test_a_download_through_a_host_that_turns_lf_into_cr_lf(changing_host, node, tmp_path, escape, whole):
    host = changing_host(escape)
    caller = host.caller
    ask_for_the_member_by_zmodem(caller)
    status, _ = zmodem_receive(caller, tmp_path, caller.seen)
    received = tmp_path / "ALLBYTES.BIN"
    if whole:
        assert status == 0
        assert received.read_bytes() == ALL_BYTES
        caller.wait_for(DONE)
    else:
        assert status != 0
        assert not received.exists() or received.read_bytes() != ALL_BYTES
        caller.wait_for(ABORTED)
        caller.wait_for(RETRY)
        caller.type(b"n\r")
    caller.wait_for(MENU_END)
    caller.type(b"\r")
    assert host.wait() == 0
    node.assert_whole()
