"""The viewer loads libarchive at its first 7-Zip archive, or to unpack a RAR, 7-Zip or tar
member, never at its start: its program needs neither libarchive nor the libraries
libarchive brings. On a machine where the library cannot be loaded, a whole call still lists
ZIP, RAR and tar archives (their catalogues are read by the door's own code), the caller is
told plainly that a 7-Zip archive cannot be read here (never that it is damaged, never that
it is no archive), and the operator's console says why."""

import os
import subprocess
import threading

import pytest

from conftest import HOME, door_env
from test_member_actions import keep_reading
from test_arj_rar_7z_tar_calls import (ARCHIVERS, ASK_ARCHIVE, GOODBYE, MENU, NOT_AN_ARCHIVE, RAR, REAL, door32_node, door_ends,
                            heading, open_archive)

LIBRARY = "libarchive.so.13"
# libarchive and what it brings: none of them is loaded when the viewer starts.
BROUGHT = ("libarchive", "libxml2", "libicu", "libnettle", "libacl", "liblz4", "libzstd")
CANNOT_READ = b"This kind of archive cannot be read here\r\n"
CONSOLE_NOTE = b"This kind of archive cannot be read: "


@pytest.mark.parametrize("program", ["VIEW.OVL", "KESTROVA.EXE"])
def test_program_starts_without_libarchive(program):
    path = HOME / program
    needed = needed_libraries(path)
    loaded = subprocess.run(["ldd", str(path)], capture_output=True, text=True, timeout=30)
    assert loaded.returncode == 0, loaded.stderr
    for name in BROUGHT:
        assert not any(n.startswith(name) for n in needed), needed
        assert name not in loaded.stdout, loaded.stdout


def library_path(library=LIBRARY):
    """Where the dynamic loader finds the library."""
    cache = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, timeout=30)
    for line in cache.stdout.splitlines():
        if line.strip().startswith(library + " ") and "=>" in line:
            return line.split("=>", 1)[1].strip()
    pytest.fail(f"{library} is not in the loader's cache:\n{cache.stdout[:2000]}")


def without_library(argv, library=LIBRARY):
    """argv run in a mount namespace of its own in which the library's file is an empty one
    (the loader's "file too short"), as on a machine where it cannot be loaded."""
    unshare = ["unshare", "--mount"] if os.geteuid() == 0 else ["unshare", "--map-root-user", "--mount"]
    hide = 'mount --bind /dev/null "$1" && shift && exec "$@"'
    return [*unshare, "sh", "-c", hide, "sh", library_path(library), *[str(a) for a in argv]]


def needed_libraries(path):
    """The shared libraries the program names (readelf's NEEDED entries)."""
    dynamic = subprocess.run(["readelf", "-d", str(path)], capture_output=True, text=True, timeout=30)
    assert dynamic.returncode == 0, dynamic.stderr
    needed = [line.split("[", 1)[1].rstrip("]") for line in dynamic.stdout.splitlines() if "(NEEDED)" in line]
    assert needed, dynamic.stdout
    return needed


@pytest.fixture
def node(door_home):
    n = door32_node(door_home)
    yield n
    n.remove()


def test_call_without_the_library(start_console, node, caller):
    probe = subprocess.run(without_library(["true"]), capture_output=True, text=True, timeout=30)
    if probe.returncode != 0:
        pytest.skip(f"no mount namespace here: {probe.stderr.strip()}")
    node.put(RAR / "stored4.rar", "sample.rar")
    node.put(REAL / "sample.7z", "sample.7z")
    node.put(REAL / "sample.tar.gz", "sample.tgz")
    env = door_env(caller, PATH=f"{ARCHIVERS}:{os.environ['PATH']}")
    door = start_console(without_library([node.home / "KESTROVA.EXE", "*", "com1", "-a0", "-l", "-u",
                                          f"-f{node.drop}", f"-p{node.work}"]), node.dir, env)
    door.drain_thread = threading.Thread(target=keep_reading, args=(door,), daemon=True)
    door.drain_thread.start()
    caller.wait_for(ASK_ARCHIVE)

    # 7-Zip: the heading, then only that, as for an archive whose headers are encrypted.
    caller.send(b"sample.7z\r")
    shown = caller.wait_for(ASK_ARCHIVE)
    assert shown.endswith(heading("7-Zip", True) + CANNOT_READ + ASK_ARCHIVE), shown
    assert NOT_AN_ARCHIVE not in shown and b"Invalid archive!" not in shown, shown

    # The door's own readers need no library: ZIP, and the catalogues of RAR and tar.
    for archive, label in (("sample.zip", b"ZIP"), ("sample.rar", b"RAR"), ("sample.tgz", b"TAR")):
        listing = open_archive(caller, archive)
        assert b"  5  File(s)       " + label + b" Total " in listing, listing
        caller.send(b"\r")
        caller.wait_for(ASK_ARCHIVE)
    caller.send(b"\r")
    caller.wait_for(GOODBYE)
    assert door_ends(door) == 0

    # One line for the viewer that could not load it, with the loader's reason.
    notes = [line for line in door.output.split(b"\n") if CONSOLE_NOTE in line]
    assert len(notes) == 1, door.output[-2000:]
    assert LIBRARY.encode() in notes[0], notes
    assert CONSOLE_NOTE not in caller.received
    for archive in (b"sample.zip", b"sample.rar", b"sample.tgz"):
        assert b" Performed Zembrak on [" + archive + b"]\r\n" in node.log()
    assert b"sample.7z" not in node.log()
    node.assert_whole()
