"""arj.exe, the ARJ adapter, run by name along PATH as the door runs it, on archives made by
Debian's arj: every member delivered byte for byte, hostile member and path names, and the
members it must not deliver."""

import os
import shutil
import signal
import struct
import subprocess
from pathlib import Path

import pytest

from test_adapters import ADAPTERS, MEMBERS, TIMEOUT, capitalised, dos_path, real, run  # noqa: F401  (real: fixture)

HOSTILE = ["-rf", "a;b", "$(id)", "my file", "@list", "x*y", "-"]
# Commands a shell would run if it read a member name as a command line.
INJECTION_COMMANDS = ["id", "a", "b", "my", "rf", "x"]


def arj(args, cwd):
    subprocess.run(["arj"] + args, cwd=cwd, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, timeout=TIMEOUT)


@pytest.fixture
def area(tmp_path):
    """A file area, a temporary directory and a current directory, and a PATH with the
    adapters first and, behind the real tools, commands that mark a shell injection."""
    for sub in ("area", "tmp", "cwd", "bin"):
        (tmp_path / sub).mkdir()
    mark = tmp_path / "INJECTED"
    for command in INJECTION_COMMANDS:
        script = tmp_path / "bin" / command
        script.write_text(f"#!/bin/sh\necho {command} >>'{mark}'\n")
        script.chmod(0o755)
    env = dict(os.environ, PATH=f"{ADAPTERS}:{os.environ['PATH']}:{tmp_path / 'bin'}",
               ARJ_SW="-x*")     # switches from the environment would exclude every file
    return tmp_path, env, mark


def entries(directory):
    return sorted(p.name for p in Path(directory).iterdir())


@pytest.mark.parametrize("member", list(MEMBERS))
def test_every_member_is_delivered_byte_for_byte(real, area, member):
    root, env, _ = area
    shutil.copy(real / "sample.arj", root / "area" / "SAMPLE.ARJ")
    # The door writes paths with backslashes and finds files without regard to letter case.
    done = run(["arj.exe", "e", str(root / "area" / "sample.arj"), dos_path(root / "tmp"), capitalised(member)], env,
               root / "cwd")
    assert done.returncode == 0, done.stderr
    assert entries(root / "tmp") == [member]
    assert (root / "tmp" / member).read_bytes() == MEMBERS[member]


@pytest.mark.parametrize("name", HOSTILE)
def test_hostile_member_names_reach_arj_as_no_name_at_all(area, name):
    root, env, mark = area
    src = root / "src"
    src.mkdir()
    for other in ["rf", "xrf", "a.txt", "b.txt", "x", name]:
        (src / other).write_bytes(f"content of {other}\n".encode())
    arj(["a", "-i", "-y", str(root / "area" / "odd.arj"), "--", "./" + name, "rf", "xrf", "a.txt", "b.txt", "x"],
        cwd=src)
    # The door hands the stored name as it is, a leading "-" included.
    done = run(["arj.exe", "e", str(root / "area" / "odd.arj"), str(root / "tmp"), name], env, root / "cwd")
    assert done.returncode == 0, done.stderr
    assert entries(root / "tmp") == [name]
    assert (root / "tmp" / name).read_bytes() == f"content of {name}\n".encode()
    assert not mark.exists()


def test_a_member_in_a_directory_lands_in_the_target_itself(area):
    root, env, _ = area
    src = root / "src"
    (src / "docs").mkdir(parents=True)
    (src / "docs" / "GUIDE.TXT").write_bytes(b"Read the guide.\r\n")
    arj(["a", "-i", "-y", "-r", str(root / "area" / "dirs.arj"), "docs"], cwd=src)
    done = run(["arj.exe", "e", str(root / "area" / "dirs.arj"), str(root / "tmp"), "Docs/guide.txt"], env,
               root / "cwd")
    assert done.returncode == 0, done.stderr
    assert entries(root / "tmp") == ["GUIDE.TXT"]


def test_archive_and_directory_names_that_look_like_switches(real, area):
    root, env, _ = area
    shutil.copy(real / "sample.arj", root / "cwd" / "-v.arj")
    (root / "cwd" / "-d").mkdir()
    done = run(["arj.exe", "e", "-v.arj", "-d", "Readme.doc"], env, root / "cwd")
    assert done.returncode == 0, done.stderr
    assert entries(root / "cwd" / "-d") == ["README.DOC"]
    assert entries(root / "cwd") == ["-d", "-v.arj"]


def refusals(real, root):
    """Archives and members that must not be delivered, and why."""
    src = root / "src"
    src.mkdir()
    (src / "SECRET.TXT").write_bytes(b"Only with the password\n")
    (src / "BIG.TXT").write_bytes("".join(f"{i}\n" for i in range(1, 4001)).encode())
    arj(["a", "-i", "-y", "-gdoor", str(root / "area" / "garbled.arj"), "SECRET.TXT"], cwd=src)
    arj(["a", "-i", "-y", "-m0", "-v10K", str(root / "area" / "volume.arj"), "BIG.TXT"], cwd=src)
    shutil.copy(real / "sample.arj", root / "area" / "sample.arj")
    damaged = bytearray((real / "sample.arj").read_bytes())
    damaged[-10] ^= 0xFF                                   # inside the data of EMPTY.TXT's neighbour
    (root / "area" / "damaged.arj").write_bytes(bytes(damaged))
    # Each by the catalogue's name and by the stored one, which arj is given as it is.
    return [
        ("garbled.arj", "Secret.txt"),       # needs a password
        ("garbled.arj", "SECRET.TXT"),
        ("volume.arj", "Big.txt"),           # goes on in volume.a01
        ("volume.arj", "BIG.TXT"),
        ("volume.a01", "Big.txt"),           # began in volume.arj
        ("volume.a01", "BIG.TXT"),
        ("sample.arj", "Missing.txt"),       # no such member
        ("sample.arj", "MISSING.TXT"),
        ("damaged.arj", "Data.bin"),         # fails its CRC
        ("damaged.arj", "DATA.BIN"),
        ("no_such.arj", "Readme.doc"),
    ]


def test_what_cannot_be_extracted_is_reported_and_leaves_nothing(real, area):
    root, env, _ = area
    for archive, member in refusals(real, root):
        done = run(["arj.exe", "e", str(root / "area" / archive), str(root / "tmp"), member], env, root / "cwd")
        assert done.returncode != 0, (archive, member)
        assert done.stderr, (archive, member)
        assert entries(root / "tmp") == [], (archive, member)


def test_a_file_already_in_the_target_is_left_alone(real, area):
    root, env, _ = area
    shutil.copy(real / "sample.arj", root / "area" / "sample.arj")
    (root / "tmp" / "readme.doc").write_bytes(b"the caller's own file")
    done = run(["arj.exe", "e", str(root / "area" / "sample.arj"), str(root / "tmp"), "Readme.doc"], env,
               root / "cwd")
    assert done.returncode != 0
    assert entries(root / "tmp") == ["readme.doc"]
    assert (root / "tmp" / "readme.doc").read_bytes() == b"the caller's own file"


def cut_into_data(data, index, into):
    """DATA, an ARJ archive of the plain kind arj writes, cut INTO bytes into the data of its
    member INDEX (from 0)."""
    at, packed = 0, 0
    for header in range(index + 2):                      # the main header first, no data after it
        at += packed
        (size,) = struct.unpack_from("<H", data, at + 2)
        (packed,) = struct.unpack_from("<I", data, at + 16) if header else (0,)
        at += 4 + size + 4 + 2                           # the header, its CRC, no extended header
    return data[:at + into]


@pytest.mark.parametrize("asked", ["Nums.txt", "NUMS.TXT"])
def test_a_member_arj_never_finishes_is_refused_at_its_processor_limit(real, area, asked):
    # Cut six bytes into the data of NUMS.TXT, arj goes on unpacking at the end of the file
    # for ever; the adapter's limit on its processor time ends it.
    root, env, _ = area
    (root / "area" / "cut.arj").write_bytes(cut_into_data((real / "sample.arj").read_bytes(), 1, 6))
    env = dict(env, KESTROVA_ARJ_CPU_SECONDS="1")
    adapter = subprocess.Popen(["arj.exe", "e", str(root / "area" / "cut.arj"), str(root / "tmp"), asked], env=env,
                               cwd=root / "cwd", stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, start_new_session=True)
    try:
        _, said = adapter.communicate(timeout=20)
    finally:
        if adapter.returncode is None:
            os.killpg(adapter.pid, signal.SIGKILL)       # arj with it, which would spin on
            adapter.wait()
    assert adapter.returncode == 1, said
    assert b"arj used up its 1 seconds on " in said, said
    assert entries(root / "tmp") == []


@pytest.mark.parametrize("argv", [
    [], ["e"], ["e", "a.arj", "dir"], ["x", "a.arj", "dir", "m"], ["e", "a.arj", "dir", "m", "more"],
    ["m", "a.arj", "file"],
])
def test_other_command_lines_get_the_usage(area, argv):
    root, env, _ = area
    done = run(["arj.exe"] + argv, env, root / "cwd")
    assert done.returncode == 2
    assert b"usage: arj.exe e ARCHIVE DIR MEMBER" in done.stderr
