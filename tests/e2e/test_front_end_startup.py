"""The front end's start-up as a BBS would meet it: messages on the console, exit codes."""

import struct

from conftest import run_plain

SYNTAX = (
    b"Kestrova.exe v3.4 Sep 26 1989\n"
    b"\nSyntax:\n\n"
    b"Kestrova archive [port] [-a#] [-c] [-d] [-e#] [-l] [-p{tpath}] [-t#] [-u] [-w]\n"
    b"  archive  = file to view [default ext = .arc]\n"
    b"  port     = local, com1, com2, stdio, fd#, telnet#  (# = inherited descriptor)\n"
    b"             tcp#, tcptelnet#  (# = a port on this machine to connect to)\n"
    b"  -a#      = ansi: 0 = mono, 1 = ansi, 2 = prompt user\n"
    b"  -c       = read options from configuration file\n"
    b"  -d       = do not allow downloading\n"
    b"  -e#      = extractor:  0-pkxarc,  1-pkunpak, 2-pak, 3-arc,\n"
    b"                         4-pkunzip, 5-zoo,     6-lharc\n"
    b"  -l       = enable activity logging\n"
    b"  -p{tpath}= tpath = d:pathname of temporary directory to extract files to\n"
    b"  -t#      = maximum number of minutes allowed in Kestrova\n"
    b"  -w       = read user information from CALLINFO.BBS\n"
    b"Options order is not important, but archive must come first\n"
)


def config_bytes(temp_dir=b"/tmp/", length=108):
    record = bytearray(108)
    record[0:6] = bytes([1, 0, 0, 0, 1, 4])
    record[16:16 + len(temp_dir)] = temp_dir
    record[100:102] = struct.pack("<h", 45)
    return bytes(record[:length])


def test_syntax_screen_byte_for_byte(door_home, workdir):
    for word in ("?", "?anything"):
        result = run_plain([door_home / "KESTROVA.EXE", word, "com3"], workdir)
        assert result.stdout == SYNTAX
        assert result.returncode == 1


def test_startup_errors(door_home, workdir):
    # The start-up only asks whether the viewer is there.
    if not (door_home / "VIEW.OVL").exists():
        (door_home / "VIEW.OVL").write_bytes(b"")
    home = str(door_home).lower() + "/"
    cases = [
        (["x.zip", "-x"], b"Unknown option -x\n" + SYNTAX),
        (["x.zip", "COM2", "remote"], b"Unknown option remote\n" + SYNTAX),
        (["x.zip", "com3"], b"Invalid com port\n"),
        (["x.zip", "-p" + "t" * 81], b"Cannot access " + b"t" * 81 + b"\n"),
    ]
    for words, expected in cases:
        result = run_plain([door_home / "KESTROVA.EXE", *words], workdir)
        assert (words, result.stdout) == (words, expected)
        assert result.returncode == 1

    (door_home / "KESTROVA.CFG").write_bytes(config_bytes(length=107))
    result = run_plain([door_home / "KESTROVA.EXE", "x.zip"], workdir)
    assert result.stdout == b"Error in " + home.encode() + b"KESTROVA.CFG\n"
    assert result.returncode == 1

    (door_home / "VIEW.OVL").unlink()
    result = run_plain([door_home / "KESTROVA.EXE", "x.zip"], workdir)
    assert result.stdout == b"Cannot access " + home.encode() + b"VIEW.OVL\n"
    assert result.returncode == 1


def test_case_variant_of_the_config_file_is_the_same_file(door_home, workdir):
    if not (door_home / "VIEW.OVL").exists():
        (door_home / "VIEW.OVL").write_bytes(b"")
    (door_home / "kestrova.cfg").write_bytes(config_bytes(length=20))
    result = run_plain([door_home / "KESTROVA.EXE", "x.zip"], workdir)
    assert result.stdout.startswith(b"Error in ")
    assert result.returncode == 1
