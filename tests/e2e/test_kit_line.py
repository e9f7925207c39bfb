"""The door kit over real ptys: the caller's bytes, hang-ups, the break key, the status
rows of the operator's screen and the screen's hand-over across an exec."""

import os
import signal

from conftest import BUILD, door_env

PROBE = BUILD / "tests" / "kit_probe"


def start_probe(start_console, workdir, caller, *steps, mode=""):
    env = door_env(caller, KIT_PROBE_MODE=mode)
    return start_console([PROBE, *steps], workdir, env)


def test_caller_receives_the_exact_bytes(start_console, workdir, caller):
    console = start_probe(start_console, workdir, caller, "remote", "ansi", "puts:Hello\\n", "gets:5", "exit:7")
    caller.expect(b"Hello\r\n")
    caller.send(b"ab\x7fc\x08d\r")
    assert console.wait() == 7
    # DEL, the Backspace key of most terminals, edits as BS does.
    assert caller.drain() == (b"\x1b[36;1mHello\r\n" + b"\x1b[32;1mab\x08 \x08c\x08 \x08d"
                              b"\r\n\x1b[36;1mgot [ad]\r\n")


def test_hang_up_while_waiting_for_a_key_ends_with_code_2(start_console, workdir, caller):
    console = start_probe(start_console, workdir, caller, "remote", "puts:ready\\n", "key")
    caller.expect(b"ready")
    caller.hang_up()
    assert console.wait() == 2
    assert b"*** Loss of Carrier ***" in console.output


def test_ctrl_c_at_the_console_ends_with_code_0(start_console, workdir, caller):
    console = start_probe(start_console, workdir, caller, "remote", "puts:ready\\n", "key")
    caller.expect(b"ready")
    console.send(b"\x03")
    assert console.wait() == 0
    assert b"Ctrl Brk" in console.output
    assert b"Ctrl Brk" not in caller.drain()


def test_status_rows_hold_after_100_lines(start_console, workdir, caller):
    dump = workdir / "screen.txt"
    console = start_probe(start_console, workdir, caller, "clear", "status24:Kestrova 3.4  Port-Com1",
                          "status25:File-demo.zip", "lines:100", f"dump:{dump}", mode="a")
    assert console.wait() == 0
    rows = dump.read_text().split("\n")
    assert rows[23].rstrip() == "Kestrova 3.4  Port-Com1"
    assert rows[24].rstrip() == "File-demo.zip"
    assert rows[21].rstrip() == "line 100"
    assert rows[25] == "cursor 1 23"
    # The operator's terminal shows the same.
    assert console.row(24) == "Kestrova 3.4  Port-Com1"
    assert console.row(25) == "File-demo.zip"
    assert "line 100" in [console.row(n) for n in range(1, 24)]


def test_exec_hands_the_screen_over(start_console, workdir, caller):
    before, after = workdir / "before.txt", workdir / "after.txt"
    console = start_probe(start_console, workdir, caller, "remote", "clear", "status24:STATUS ROW",
                          "status25:second row", "lines:30", "puts:half a line", f"dump:{before}",
                          "exec", f"dump:{after}", "puts: and more\\n", "exit:0", mode="a")
    caller.expect(b"and more")
    assert console.wait() == 0
    assert before.read_text() == after.read_text()
    assert "cursor 12 23" in after.read_text()
    assert console.row(24) == "STATUS ROW"
