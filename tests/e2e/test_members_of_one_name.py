"""Two members of one name, asked for by number: the viewer unpacks a tar member at its
place in the archive, so each number shows its own member; an archiver that is handed the
name alone (unzip for ZIP) could not tell them apart, and the caller is told so instead of
being shown the other member."""

import subprocess
import warnings
import zipfile

from test_arj_rar_7z_tar_calls import ASK_ARCHIVE, GOODBYE, MENU, door_ends, node, open_archive, start_call  # noqa: F401

FIRST = b"The first README of the two.\r\n"
SECOND = b"The second README, a later one.\r\n"
REFUSED = b"Another member has this name: it cannot be extracted"


def two_of_one_name(node):
    """twice.tar by GNU tar (the second README.TXT appended to the first) and twice.zip
    by Python's zipfile (which warns of the second name, and writes it)."""
    for folder, text in (("a", FIRST), ("b", SECOND)):
        (node.dir / folder).mkdir()
        (node.dir / folder / "README.TXT").write_bytes(text)
    subprocess.run(["tar", "--format=gnu", "-cf", "twice.tar", "-C", "a", "README.TXT"], cwd=node.dir, check=True)
    subprocess.run(["tar", "--format=gnu", "-rf", "twice.tar", "-C", "b", "README.TXT"], cwd=node.dir, check=True)
    with warnings.catch_warnings(), zipfile.ZipFile(node.dir / "twice.zip", "w") as z:
        warnings.simplefilter("ignore")
        z.writestr("README.TXT", FIRST)
        z.writestr("README.TXT", SECOND)
    for folder in ("a", "b"):
        subprocess.run(["rm", "-r", str(node.dir / folder)], check=True)


def test_each_number_is_its_own_member(start_console, node, caller):
    two_of_one_name(node)
    door = start_call(start_console, node, caller)
    caller.wait_for(ASK_ARCHIVE)

    listing = open_archive(caller, "twice.tar")
    assert b"  1  readme.txt  " in listing and b"  2  readme.txt  " in listing, listing
    for typed, text, other in ((b"2", SECOND, FIRST), (b"1", FIRST, SECOND)):
        caller.send(typed + b"\r")
        shown = caller.wait_for(MENU)
        assert text in shown and other not in shown, shown
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)

    listing = open_archive(caller, "twice.zip")
    assert b"  1  readme.txt  " in listing and b"  2  readme.txt  " in listing, listing
    for typed in (b"2", b"1", b"readme.txt"):
        caller.send(typed + b"\r")
        assert caller.wait_for(MENU) == typed + b"\r\n" + REFUSED + b"\r\n" + MENU
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"\r")
    caller.wait_for(GOODBYE)
    assert door_ends(door) == 0
    assert node.log().count(b"  * Displayed [") == 2
    node.own.update(("twice.tar", "twice.zip"))
    node.assert_whole()
