"""Where the door keeps its files: KESTROVA.CFG, kestrova.cnf, KESTROVA.LOG and KESTROVA.USR
lie in the directory KESTROVA_HOME_DIR names, or in the programs' own directory when it names
none; the front end and the viewer always start each other from the programs' directory."""

import os
import shutil

import pytest

from conftest import SOURCE, door_env, short_tempdir

ASK_ARCHIVE = b"Enter filename to View, [Return] to quit? "
MENU_END = b"[ # [filename] D M L H [Return] to Quit]? "
GOODBYE = b"Thankyou for using Kestrova!"


@pytest.fixture
def places():
    root = short_tempdir("khd")
    for name in ("home", "node", "files"):
        (root / name).mkdir()
    shutil.copy(SOURCE / "tests" / "fixtures" / "real" / "sample.zip", root / "files" / "sample.zip")
    yield root
    shutil.rmtree(root, ignore_errors=True)


# The setting, and the directory that then holds the door's files.
CASES = {
    "KESTROVA_HOME_DIR names the home": ("home", "home"),
    "written without its trailing slash": ("home-no-slash", "home"),
    "no setting: the programs' directory": (None, "programs"),
    "an empty setting: the programs' directory": ("", "programs"),
}


@pytest.mark.parametrize("case", CASES)
def test_the_files_of_a_call_are_in_the_home_directory(case, places, door_home, start_console, caller):
    setting, holder = CASES[case]
    home = door_home if holder == "programs" else places / "home"
    (home / "kestrova.cnf").write_bytes(f"#log\r\n#paths\r\n{places}/files/\r\n".encode())
    env = door_env(caller, PATH=f"{SOURCE / 'archivers'}:{os.environ['PATH']}")
    env.pop("KESTROVA_HOME_DIR", None)
    if setting is not None:
        env["KESTROVA_HOME_DIR"] = {"home": f"{places}/home/", "home-no-slash": f"{places}/home"}.get(setting, setting)

    door = start_console([door_home / "KESTROVA.EXE", "*", "com1", "-c", "-a0"], places / "node", env)
    caller.wait_for(ASK_ARCHIVE)
    caller.send(b"sample.zip\r")           # found through the #paths of the home's kestrova.cnf
    caller.wait_for(MENU_END)              # the viewer, started from the programs' directory
    caller.send(b"\r")
    caller.wait_for(ASK_ARCHIVE)           # and the front end again, from there too
    caller.send(b"\r")
    caller.wait_for(GOODBYE)
    assert door.wait() == 0

    log = (home / "KESTROVA.LOG").read_bytes()
    assert f"Performed Zembrak on [{places}/files/sample.zip]".encode() in log
    other = places / "home" if holder == "programs" else door_home
    assert not (other / "KESTROVA.LOG").exists()
