"""PELLQUIN.EXE run as a sysop runs it: in WildCat's directory, before the door, with the
files of a known caller made by tests/fixtures/wildcat/make_wildcat_files."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import time

import pytest

BUILD = pathlib.Path(os.environ.get("KESTROVA_BUILD", pathlib.Path(__file__).resolve().parents[2] / "build"))
HOME = pathlib.Path(os.environ.get("KESTROVA_HOME", BUILD / "home"))
CONVERTER = HOME / "PELLQUIN.EXE"
MAKE_FILES = BUILD / "tests" / "fixtures" / "wildcat" / "make_wildcat_files"

BANNER = "Pellquin.exe v1.0 for WildCat v2.0"
SEARCHING_LOG = "Searching ACTIVITY.LOG for current caller"
SEARCHING_USERS = "Searching USERFILE.DAT for current caller"
READING_CONFIG = "Reading CONFIGWC.BBS"


@pytest.fixture
def wildcat_dir():
    d = pathlib.Path(tempfile.mkdtemp(prefix="kestrova-wc-", dir="/tmp"))
    yield d
    shutil.rmtree(d, ignore_errors=True)


def make_files(scenario, directory):
    subprocess.run([str(MAKE_FILES), scenario, str(directory)], check=True)


def run_converter(directory, *args):
    env = dict(os.environ, TZ="UTC")
    before = time.time()
    done = subprocess.run([str(CONVERTER), *args], cwd=directory, env=env, capture_output=True, timeout=30)
    after = time.time()
    return done.returncode, done.stdout.decode("latin-1").split("\n"), (before, after)


def clock_lines(moment, logon_hour, logon_minute):
    """Lines 9, 10 and 34 for the clock at a moment (UTC)."""
    t = time.gmtime(moment)
    minutes = (t.tm_min - logon_minute) + 60 * (t.tm_hour - logon_hour)
    if minutes < 0:
        minutes += 24 * 60
    return (str(minutes), "%02d:%02d" % (t.tm_hour, t.tm_min),
            "%02d/%02d/%02d %02d:%02d" % (t.tm_mon, t.tm_mday, t.tm_year - 1900, t.tm_hour, t.tm_min))


def callinfo_bytes(directory):
    return (directory / "callinfo.bbs").read_bytes()


def expected_file(lines_without_clock, times, logon):
    """The file for either clock reading around the run: the minute may turn meanwhile."""
    files = []
    for moment in times:
        minutes_on, clock, stamp = clock_lines(moment, *logon)
        lines = list(lines_without_clock)
        lines[8], lines[9], lines[33] = minutes_on, clock, stamp
        files.append("".join(line + "\r\n" for line in lines).encode("latin-1"))
    return files


CLOCK = "(clock)"

# Sam Caller, logged on at 14:32 at 2400 baud, record 17 of USERFILE.DAT by the log.
REMOTE_LINES = [
    "Sam Caller", "0", "Springfield, IL", "20", "60", "COLOR", "217-555-0142", "17", CLOCK, CLOCK,
    "14:32 09/22/89", "Likes archives of all kin", "2", "20", "150", "500", "217-555-0199",
    "09/22/89 14:30", "EXPERT", "Xmodem/CRC", "09/22/89", "5", "-2", "9", "12", "34",
    "8  { Databits }", "REMOTE", "COM1", "01/20/59", "2400", "FALSE", "Normal Connection", CLOCK,
    "3", "0",
]

# Pat Smith at 9600 baud, found by name as the third user in DATA\USERFILE.DAT.
NAME_SCAN_LINES = [
    "Pat Smith", "3", "", "30", "30", "MONO", "", "3", CLOCK, CLOCK, "10:15 09/23/89", "", "0", "40",
    "0", "1000", "", "01/01/-300 00:00", "NOVICE", "Ascii", "01/01/-300", "0", "0", "0", "0", "0",
    "8  { Databits }", "REMOTE", "COM0", "01/01/70", "9600", "FALSE", "Normal Connection", CLOCK,
    "-1", "0",
]


def test_remote_caller(wildcat_dir):
    make_files("remote", wildcat_dir)
    code, out, times = run_converter(wildcat_dir)
    assert code == 0
    assert out == [BANNER, SEARCHING_LOG, "Found Record Number: 17", "Caller: [Sam Caller] on at 2400 baud",
                   SEARCHING_USERS, READING_CONFIG, ""]
    assert callinfo_bytes(wildcat_dir) in expected_file(REMOTE_LINES, times, (14, 32))
    assert sorted(p.name for p in wildcat_dir.iterdir()) == [
        "ACTIVITY.LOG", "CONFIGWC.BBS", "NODEINFO.DAT", "USERFILE.DAT", "callinfo.bbs"]


def test_caller_found_by_name_and_arguments_ignored(wildcat_dir):
    make_files("name-scan", wildcat_dir)
    (wildcat_dir / "CALLINFO.BBS").write_bytes(b"an older caller\r\n" * 40)
    code, out, times = run_converter(wildcat_dir, "local", "-x")
    assert code == 0
    assert out == [BANNER, SEARCHING_LOG, "Caller: [Pat Smith] on at 9600 baud", SEARCHING_USERS,
                   READING_CONFIG, ""]
    # The earlier file is replaced under its own spelling.
    assert (wildcat_dir / "CALLINFO.BBS").read_bytes() in expected_file(NAME_SCAN_LINES, times, (10, 15))
    assert "callinfo.bbs" not in [p.name for p in wildcat_dir.iterdir()]


@pytest.mark.parametrize("spoil, console", [
    (lambda d: (d / "ACTIVITY.LOG").unlink(),
     [BANNER, SEARCHING_LOG, "Cannot open ACTIVITY.LOG", "Cannot find current caller"]),
    (lambda d: ((d / "ACTIVITY.LOG").unlink(), os.mkfifo(d / "ACTIVITY.LOG")),
     [BANNER, SEARCHING_LOG, "Error searching ACTIVITY.LOG", "Cannot find current caller"]),
    (lambda d: (d / "ACTIVITY.LOG").write_bytes(b"14:50 Signed off [Sam Caller] - 18 minutes 09-22-89\r\n"),
     [BANNER, SEARCHING_LOG, "Cannot find current caller"]),
    (lambda d: (d / "USERFILE.DAT").unlink(),
     [BANNER, SEARCHING_LOG, "Found Record Number: 17", "Caller: [Sam Caller] on at 2400 baud", SEARCHING_USERS,
      "Cannot open userfile.dat", "Cannot find current caller information"]),
    (lambda d: (d / "USERFILE.DAT").write_bytes(b"\0" * 258 * 3),
     [BANNER, SEARCHING_LOG, "Found Record Number: 17", "Caller: [Sam Caller] on at 2400 baud", SEARCHING_USERS,
      "Cannot find current caller information"]),
    (lambda d: (d / "CONFIGWC.BBS").unlink(),
     [BANNER, SEARCHING_LOG, "Found Record Number: 17", "Caller: [Sam Caller] on at 2400 baud", SEARCHING_USERS,
      READING_CONFIG, "UserSecurity not found in CONFIGWC.BBS"]),
    (lambda d: (d / "NODEINFO.DAT").unlink(),
     [BANNER, SEARCHING_LOG, "Found Record Number: 17", "Caller: [Sam Caller] on at 2400 baud", SEARCHING_USERS,
      READING_CONFIG, "Cannot open nodeinfo.dat", "UserSecurity not found in CONFIGWC.BBS"]),
    (lambda d: (d / "CALLINFO.BBS").mkdir(),
     [BANNER, SEARCHING_LOG, "Found Record Number: 17", "Caller: [Sam Caller] on at 2400 baud", SEARCHING_USERS,
      READING_CONFIG, "Cannot create CALLINFO.BBS"]),
], ids=["no-log", "log-is-a-pipe", "no-sign-on", "no-user-file", "caller-not-in-user-file", "no-configwc",
        "no-nodeinfo", "callinfo-not-creatable"])
def test_failures_end_with_exit_code_one(wildcat_dir, spoil, console):
    make_files("remote", wildcat_dir)
    spoil(wildcat_dir)
    code, out, _ = run_converter(wildcat_dir)
    assert code == 1
    assert out == console + [""]
    assert not (wildcat_dir / "callinfo.bbs").is_file()
    assert not (wildcat_dir / "CALLINFO.BBS").is_file()
    assert not [p.name for p in wildcat_dir.iterdir() if ".tmp" in p.name]
