"""The door as a sysop installs it: the tree that make install lays down (under DESTDIR, and at
a prefix of its own), and the Debian package, unpacked with dpkg-deb. Whole calls through the
installed kestrova-door, two nodes at once on one file area, the self-check, lintian, and the
entry for each BBS package parsed and its command line started as that host starts it."""

import configparser
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import time
import tomllib

import pexpect
import pytest

from conftest import BUILD, SOURCE, door_env, short_tempdir
from test_host_lines import (ASK_ARCHIVE, ASK_DOWNLOAD, GOODBYE, MENU, MORE, Caller, download_with_rz,
                             listening_socket)

REAL = SOURCE / "tests" / "fixtures" / "real"
WELCOME = b"Welcome to the file area."
PROGRAMS = ("KESTROVA.EXE", "VIEW.OVL", "PELLQUIN.EXE", "setup")


class Layout:
    """Where one installation keeps what: its wrapper, programs, settings, nodes and logs."""

    def __init__(self, wrapper, programs, settings, nodes, logs, hosts):
        self.wrapper, self.programs, self.settings = wrapper, programs, settings
        self.nodes, self.logs, self.hosts = nodes, logs, hosts

    def node_log(self, node, until=b""):
        """The node's log once it holds until (the wrapper's filter writes it a moment late)."""
        path = self.logs / f"node{node}.log"
        deadline = time.monotonic() + 5
        while True:
            log = path.read_bytes() if path.exists() else b""
            if until in log or time.monotonic() > deadline:
                return log
            time.sleep(0.05)


def tree_layout(prefix):
    return Layout(prefix / "kestrova-door", prefix, prefix, prefix / "nodes", prefix / "log", prefix / "hosts")


def package_layout(root):
    return Layout(root / "usr/bin/kestrova-door", root / "usr/lib/kestrova", root / "etc/kestrova",
                  root / "var/lib/kestrova", root / "var/log/kestrova", root / "usr/share/kestrova/hosts")


def run(argv, **kw):
    return subprocess.run([str(a) for a in argv], check=True, capture_output=True, timeout=300, **kw)


@pytest.fixture(scope="session")
def installed():
    """Each installation, laid down once: make install under DESTDIR, make install at a real
    prefix (so that the host entries' paths lead somewhere), and the package unpacked."""
    top = short_tempdir("kin")
    area = top / "area"
    area.mkdir()
    for name in ("sample.zip", "sample.lzh"):
        shutil.copy(REAL / name, area / name)
    run(["cmake", "--install", BUILD, "--component", "tree", "--prefix", "/opt/kestrova"],
        env={**os.environ, "DESTDIR": str(top / "dest")})
    run(["cmake", "--install", BUILD, "--component", "tree", "--prefix", top / "live"])
    run(["cpack", "-G", "DEB", "--config", BUILD / "CPackConfig.cmake", "-B", top / "cpack"])
    [deb] = (top / "cpack").glob("kestrova_*.deb")
    run(["dpkg-deb", "-x", deb, top / "pkg"])
    layouts = {"tree": tree_layout(top / "dest/opt/kestrova"), "live": tree_layout(top / "live"),
               "package": package_layout(top / "pkg")}
    for layout in layouts.values():
        (layout.settings / "kestrova-door.conf").write_text(f"# the shared file area\nKESTROVA_FILES={area}\n")
    yield {"top": top, "area": area, "deb": deb, **layouts}
    shutil.rmtree(top, ignore_errors=True)


def wrapper_env(**extra):
    env = door_env(None, **extra)
    for name in [n for n in env if n.startswith("KESTROVA_") and n not in extra]:
        del env[name]
    return env


DOOR32 = "".join(f"{v}\r\n" for v in ("0", "0", "38400", "Test BBS", "17", "Ann Caller", "ann", "20", "30", "0", "1"))


def drop_dir(top, name):
    d = top / "drops" / name
    d.mkdir(parents=True, exist_ok=True)
    (d / "door32.sys").write_text(DOOR32)
    return d


# ---------------------------------------------------------------- the package itself

def test_the_package_passes_lintian_and_depends_on_what_the_adapters_run(installed):
    deb = installed["deb"]
    lint = subprocess.run(["lintian", "--fail-on", "error", str(deb)], capture_output=True, text=True, timeout=300)
    assert lint.returncode == 0 and not re.search(r"^E: ", lint.stdout, re.M), lint.stdout
    depends = {d.split()[0] for d in run(["dpkg-deb", "-f", deb, "Depends"]).stdout.decode().split(",")}
    assert {"arc", "unar", "unzip", "zip", "lhasa", "jlha-utils", "arj", "lrzsz", "libarchive13",
            "libtelnet2", "adduser"} <= depends
    listing = run(["dpkg-deb", "-c", deb]).stdout.decode()
    assert "./opt/" not in listing
    for path in [*(f"./usr/lib/kestrova/{p}" for p in PROGRAMS), "./usr/bin/kestrova-door -> ../lib/kestrova/kestrova-door",
                 "./usr/lib/kestrova/bin/dsz.com", "./usr/share/man/man1/kestrova-door.1.gz",
                 "./usr/share/kestrova/hosts/synchronet/install-xtrn.ini"]:
        assert path in listing
    # Every file the package lays in /etc is a conffile: dpkg keeps the sysop's changes.
    root = installed["top"] / "pkg"
    in_etc = {f"/{p.relative_to(root)}" for p in (root / "etc").rglob("*") if p.is_file() and "systemd" not in p.parts}
    assert set((top_control(installed) / "conffiles").read_text().split()) == in_etc


def top_control(installed):
    control = installed["top"] / "control"
    if not control.exists():
        run(["dpkg-deb", "-e", installed["deb"], control])
    return control


def test_the_maintainer_scripts_make_the_directories_the_door_writes(installed, tmp_path):
    """postinst as dpkg runs it, on a root of its own: the user and group, and the node and
    log directories writable by the group."""
    script = (top_control(installed) / "postinst").read_text()
    for path in ("/var/lib/kestrova", "/var/lib/kestrova/files", "/var/log/kestrova"):
        assert path in script
    fake = tmp_path / "bin"
    fake.mkdir()
    for tool in ("getent", "addgroup", "adduser", "chown"):
        (fake / tool).write_text(f"#!/bin/sh\necho {tool} \"$@\" >>{tmp_path}/calls\n[ {tool} != getent ]\n")
        (fake / tool).chmod(0o755)
    root = tmp_path / "root"
    text = script.replace("/var/", f"{root}/var/")
    subprocess.run(["sh", "-c", text, "postinst", "configure"], check=True, env={**os.environ, "PATH": f"{fake}:{os.environ['PATH']}"})
    for d in ("var/lib/kestrova", "var/lib/kestrova/files", "var/log/kestrova"):
        assert (root / d).is_dir() and (root / d).stat().st_mode & 0o2070 == 0o2070
    calls = (tmp_path / "calls").read_text()
    assert "addgroup --quiet --system kestrova" in calls and "--ingroup kestrova" in calls


# ---------------------------------------------------------------- whole calls through the wrapper

def start_node(layout, node, drop, *more):
    return pexpect.spawn(str(layout.wrapper), [str(node), "stdio", str(drop), *more], env=wrapper_env(),
                         dimensions=(25, 80))


@pytest.mark.parametrize("kind", ["tree", "package"])
def test_a_whole_call_through_the_installed_wrapper(installed, kind, tmp_path):
    layout = installed[kind]
    door = start_node(layout, 1, drop_dir(installed["top"], kind))
    caller = Caller(door.child_fd)
    assert WELCOME in caller.wait_for(ASK_ARCHIVE)
    caller.type(b"sample.zip\r")
    caller.wait_for(MENU)
    caller.type(b"d\r")
    caller.wait_for(ASK_DOWNLOAD)
    download_with_rz(caller, tmp_path, b"4\r", "data.bin")
    caller.wait_for(MENU)
    time.sleep(0.7)
    caller.type(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.type(b"\r")
    caller.wait_for(GOODBYE)
    door.expect(pexpect.EOF, timeout=10)
    door.close()
    assert door.exitstatus == 0
    assert (tmp_path / "DATA.BIN").read_bytes() == (REAL / "members" / "DATA.BIN").read_bytes()

    area = str(installed["area"]).encode()
    assert b"Ann Caller Performed Zembrak on [" + area + b"/sample.zip]" in (layout.logs / "KESTROVA.LOG").read_bytes()
    assert (layout.nodes / "KESTROVA.USR").stat().st_size % 12 == 0 < (layout.nodes / "KESTROVA.USR").stat().st_size
    log = layout.node_log(1, b"Transfer complete")
    assert re.match(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 1: stdio ", log)
    assert b"Reading " in log and b"Transfer complete" in log
    assert b"Bytes Sent" not in log and b"\x1b" not in log and WELCOME not in log
    assert os.listdir(layout.nodes / "node1" / "work") == []


def test_two_nodes_at_once_share_one_file_area_each_in_its_own_directories(installed):
    layout = installed["package"]
    calls = {}
    for node in (2, 3):
        door = start_node(layout, node, drop_dir(installed["top"], f"n{node}"))
        calls[node] = (door, Caller(door.child_fd))
    for node, (door, caller) in calls.items():
        caller.wait_for(ASK_ARCHIVE)
        caller.type(b"sample.zip\r")
        caller.wait_for(MENU)
        caller.type(b"3\r")                       # lorem.txt: longer than a page
        caller.wait_for(MORE)
    # Both callers are reading the same member of the one archive, each from its own work
    # directory, each door in a directory of its own.
    for node in calls:
        here = layout.nodes / f"node{node}"
        # The member, and the door's note of it (which a killed call's next start reads).
        assert sorted(p.name.lower() for p in (here / "work").iterdir()
                      if not p.name.startswith(".kestrova-work-")) == ["lorem.txt"]
        assert f"{here}/work/" in (here / "kestrova.cnf").read_text()
    for node, (door, caller) in calls.items():
        caller.type(b"n")
        caller.wait_for(MENU)
        caller.type(b"\r")
        caller.wait_for(ASK_ARCHIVE)
        caller.type(b"\r")
        caller.wait_for(GOODBYE)
        door.expect(pexpect.EOF, timeout=10)
        door.close()
        assert door.exitstatus == 0
        assert os.listdir(layout.nodes / f"node{node}" / "work") == []
        assert layout.node_log(node).count(b" node %d: stdio " % node) == 1
    assert (layout.logs / "KESTROVA.LOG").read_bytes().count(b"Performed Zembrak on") >= 2


# ---------------------------------------------------------------- the self-check

def path_without(tmp_path, tool):
    """A PATH that holds every program of this machine but one."""
    farm = tmp_path / "path"
    farm.mkdir()
    for d in ("/usr/local/bin", "/usr/bin", "/usr/sbin"):
        for entry in os.scandir(d):
            if entry.name != tool and not (farm / entry.name).exists():
                os.symlink(entry.path, farm / entry.name)
    return str(farm)


@pytest.mark.parametrize("hidden,package", [(None, None), ("unzip", "unzip"), ("lha", "jlha-utils")])
def test_the_self_check(installed, hidden, package, tmp_path):
    layout = installed["package"]
    env = wrapper_env(PATH=path_without(tmp_path, hidden) if hidden else os.environ["PATH"])
    check = subprocess.run([str(layout.wrapper), "--check"], env=env, capture_output=True, text=True, timeout=60)
    lines = check.stdout.splitlines()
    missing = [line for line in lines if line.startswith("MISSING")]
    area = installed["area"]
    assert f"ok       file area {area}: 2 archives" in lines
    assert any(line.startswith("ok       a short call on a pty") for line in lines)
    assert any(line.startswith(f"ok       program {layout.programs}/VIEW.OVL") for line in lines)
    if hidden is None:
        assert (check.returncode, missing, lines[-1]) == (0, [], "A call would work."), check.stdout
    else:
        assert check.returncode == 1
        [line] = missing
        assert line.startswith(f"MISSING  {hidden} for ") and line.endswith(f"install the Debian package {package}")


def test_the_self_check_reads_kestrova_cfg(installed, tmp_path):
    layout = installed["tree"]
    settings = tmp_path / "settings"
    settings.mkdir()
    subprocess.run([str(layout.programs / "setup")], cwd=settings, input=b"\x1b", capture_output=True, timeout=30)
    (settings / "kestrova-door.conf").write_text(f"KESTROVA_FILES={installed['area']}\n")
    check = subprocess.run([str(layout.wrapper), "--check", "9"], env=wrapper_env(KESTROVA_SETTINGS_DIR=str(settings)),
                           capture_output=True, text=True, timeout=60)
    [line] = [line for line in check.stdout.splitlines() if "KESTROVA.CFG" in line]
    assert line.startswith(f"ok       KESTROVA.CFG {settings}/kestrova.cfg read: port COM1, ANSI monochrome, downloads yes, "
                           "extractor pkunzip, log no, time limit 45, work directory the current one")
    (settings / "kestrova.cfg").write_bytes(b"short")
    check = subprocess.run([str(layout.wrapper), "--check", "9"], env=wrapper_env(KESTROVA_SETTINGS_DIR=str(settings)),
                           capture_output=True, text=True, timeout=60)
    assert check.returncode == 1 and "MISSING  KESTROVA.CFG" in check.stdout


# ---------------------------------------------------------------- the inetd and systemd recipes

def recipe_argv(installed, kind):
    hosts = installed["live"].hosts
    if kind == "inetd":
        [line] = [line for line in (hosts / "inetd/inetd.conf").read_text().splitlines() if line and line[0] != "#"]
        port, style, proto, wait, user, program, *argv = line.split()
        assert (port, style, proto, wait) == ("2323", "stream", "tcp", "nowait")
        return program, argv
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(hosts / "systemd/kestrova@.service")
    service = parser["Service"]
    assert (service["StandardInput"], service["StandardOutput"]) == ("socket", "socket")
    argv = service["ExecStart"].split()
    return argv[0], argv


def test_the_systemd_units_verify(installed):
    root = installed["top"] / "pkg"
    units = root / "etc/systemd/system"
    units.mkdir(parents=True, exist_ok=True)
    for unit in ("kestrova.socket", "kestrova@.service"):
        shutil.copy(installed["package"].hosts / "systemd" / unit, units / unit)
    verify = subprocess.run(["systemd-analyze", "verify", "--recursive-errors=no", f"--root={root}",
                             "/etc/systemd/system/kestrova.socket", "/etc/systemd/system/kestrova@.service"],
                            capture_output=True, text=True, timeout=60)
    assert verify.returncode == 0, verify.stdout + verify.stderr
    socket_unit = configparser.ConfigParser()
    socket_unit.read(units / "kestrova.socket")
    assert socket_unit["Socket"]["Accept"] == "yes"


@pytest.mark.parametrize("kind", ["inetd", "systemd"])
def test_a_telnet_caller_through_the_recipe(installed, kind):
    """The recipe's command line started as inetd and systemd start it, the connection on
    descriptors 0, 1 and 2, and Debian's telnet as the caller."""
    program, argv = recipe_argv(installed, kind)
    port = listening_socket()
    number = port.getsockname()[1]
    port.close()
    activator = subprocess.Popen(["systemd-socket-activate", "--accept", "--inetd", "-l", f"127.0.0.1:{number}", program, *argv[1:]],
                                 env=wrapper_env(), stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while socket.socket().connect_ex(("127.0.0.1", number)) != 0:
            assert time.monotonic() < deadline, "systemd-socket-activate did not listen"
            time.sleep(0.05)
        client = pexpect.spawn("telnet", ["-8", "-E", "127.0.0.1", str(number)], dimensions=(25, 80))
        caller = Caller(client.child_fd)
        caller.wait_for(b"Would you like ANSI Color? ")     # no drop file says
        caller.type(b"n")
        assert WELCOME in caller.wait_for(ASK_ARCHIVE)
        caller.type(b"sample.lzh\r")              # from the shared file area
        assert b"Performing Zembrak on [Sample.lzh]" in caller.wait_for(MENU)
        caller.type(b"\r")
        caller.wait_for(ASK_ARCHIVE)
        caller.type(b"\r")
        caller.wait_for(GOODBYE)
        client.expect(pexpect.EOF, timeout=10)
        layout = installed["live"]
        deadline = time.monotonic() + 5
        while [p for p in layout.nodes.iterdir() if p.name.startswith("nodecall")]:
            assert time.monotonic() < deadline, "the call's directory stayed"
            time.sleep(0.05)
        assert b" node call" in (layout.logs / "calls.log").read_bytes()
    finally:
        activator.kill()
        activator.wait()


# ---------------------------------------------------------------- an entry for each BBS package

def hjson(path):
    """ENiGMA's menu entry, read by Debian's Hjson reader as a block of a menus object."""
    text = "{\n" + path.read_text() + "\n}\n"
    out = subprocess.run(["hjson-cli", "-j"], input=text, capture_output=True, text=True, check=True, timeout=30)
    [(_, entry)] = json.loads(out.stdout).items()
    return entry


def ini(path, root_keys=False):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    text = path.read_text()
    parser.read_string("[root]\n" + text if root_keys else text)
    return parser


def field(path, name):
    [value] = [line.split(":", 1)[1].strip() for line in path.read_text().splitlines() if line.startswith(name + ":")]
    return value


def codes(command, table):
    return re.sub(r"%(.)", lambda m: table[m.group(1)], command)


class Started:
    """A door a host started: the caller's end, and how the host learns the door's end."""

    def __init__(self, caller, wait, keep=()):
        self.caller, self.wait, self.keep = caller, wait, keep


def on_pty(argv, raw=False, env=None, cwd=None):
    door = pexpect.spawn(argv[0], argv[1:], env=env or wrapper_env(), cwd=cwd, dimensions=(24, 80))
    if raw:
        door.setecho(False)
        import tty
        tty.setraw(door.child_fd)
    def wait():
        door.expect(pexpect.EOF, timeout=10)
        door.close()
        return door.exitstatus
    return Started(Caller(door.child_fd), wait, (door,))


def with_socket(argv, shell, telnet, drop=None):
    """The caller's connection as an inherited descriptor: a loopback pair, the door's end
    passed on, standard input and output on /dev/null."""
    listener = listening_socket()
    host_end = socket.create_connection(listener.getsockname())
    door_end, _ = listener.accept()
    listener.close()
    fd = door_end.fileno()
    if drop is not None:
        drop(fd)
    command = argv(fd)
    door = subprocess.Popen(["/bin/sh" if shell == "sh" else "/bin/bash", "-c", command] if shell else command.split(),
                            env=wrapper_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, pass_fds=(fd,))
    door_end.close()
    return Started(Caller(host_end.fileno(), telnet=telnet, keep=host_end), lambda: door.wait(timeout=10), (host_end,))


def door32_with(fd, path):
    lines = DOOR32.split("\r\n")
    lines[1] = str(fd)
    path.write_text("\r\n".join(lines))


def synchronet(hosts, here):
    parser = ini(hosts / "synchronet/install-xtrn.ini", root_keys=True)
    prog = parser["prog:KESTROVA"]
    flags = {f.strip() for f in prog["settings"].split("|")}
    assert prog["type"] == "XTRN_DOOR32" and {"XTRN_NATIVE", "XTRN_BIN"} <= flags and "XTRN_STDIO" not in flags
    assert len(prog["cmd"]) <= 63                     # the most Synchronet keeps
    node = here / "sbbs-node1"
    node.mkdir()
    return with_socket(lambda fd: codes(prog["cmd"], {"#": "1", "h": str(fd), "n": f"{node}/", ">": "cp437"}),
                       None, False, lambda fd: door32_with(fd, node / "DOOR32.SYS"))


def enigma_stdio(hosts, here):
    config = hjson(hosts / "enigma/kestrova-stdio.hjson")["config"]
    assert (config["module"] if "module" in config else "abracadabra", config["io"]) == ("abracadabra", "stdio")
    drops = drop_dir(here, "enigma-node1")
    args = [a.replace("{node}", "1").replace("{dropFileDir}", str(drops)) for a in config["args"]]
    return on_pty([config["cmd"], *args], cwd=os.path.dirname(config["cmd"]))


def enigma_socket(hosts, here):
    """io: socket: ENiGMA listens on a port of its own, starts the door on a pty whose output it
    never passes on, and relays the first connection to the caller (telnet decoded by ENiGMA,
    so plain bytes on the connection)."""
    config = hjson(hosts / "enigma/kestrova-socket.hjson")["config"]
    assert config["io"] == "socket" and "env" not in config   # env would replace the whole environment
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    drops = drop_dir(here, "enigma-node1")
    args = [a.replace("{node}", "1").replace("{srvPort}", str(listener.getsockname()[1]))
             .replace("{dropFileDir}", str(drops)) for a in config["args"]]
    door = pexpect.spawn(config["cmd"], args, env=wrapper_env(), cwd=os.path.dirname(config["cmd"]),
                         dimensions=(24, 80))
    listener.settimeout(10)
    conn, _ = listener.accept()
    listener.close()

    def wait():
        conn.close()                       # ENiGMA ends the door's connection when the door is done
        door.expect(pexpect.EOF, timeout=10)
        door.close()
        return door.exitstatus
    return Started(Caller(conn.fileno()), wait, (door, conn))


def mystic(hosts, here):
    assert field(hosts / "mystic/menu-command.txt", "Command") == "D3"
    temp = drop_dir(here, "mystic-temp1")
    return on_pty(["/bin/sh", "-c", codes(field(hosts / "mystic/menu-command.txt", "Data"), {"3": "1", "P": f"{temp}/"})])


def wwiv(hosts, here):
    from test_host_calls import door_sys
    temp = here / "wwiv-temp1"
    temp.mkdir()
    (temp / "door.sys").write_bytes(door_sys())
    command = field(hosts / "wwiv/chain.txt", "Filename")
    return with_socket(lambda fd: codes(command, {"N": "1", "H": str(fd), "R": f"{temp}/door.sys"}), "bash", True)


def maximus(hosts, here):
    [option] = tomllib.loads((hosts / "maximus/doors.toml").read_text())["option"]
    assert option["command"] == "Xtern_Door32"
    temp = here / "max-temp"
    (temp / "node01").mkdir(parents=True)
    command = option["arguments"].replace("/srv/maximus/temp", str(temp)).replace("%k", "01")
    return with_socket(lambda fd: command, "sh", True, lambda fd: door32_with(fd, temp / "node01" / "door32.sys"))


def talisman(hosts, here):
    [item] = tomllib.loads((hosts / "talisman/doors.toml").read_text())["menuitem"]
    assert item["command"] == "RUNDOOR"
    tmp = here / "talisman-tmp"
    (tmp / "1").mkdir(parents=True)
    (tmp / "1" / "door32.sys").write_text(DOOR32)
    # execvp of data with the node as its only argument, on a raw pty of 80 x 24
    return on_pty([item["data"], "1"], raw=True, env=wrapper_env(KESTROVA_TALISMAN_TMP=str(tmp)))


def magicka(hosts, here):
    door = ini(hosts / "magicka/doors.ini")["Kestrova"]
    assert door.getboolean("Stdio") and door["Codepage"] == "CP437"
    nodes = here / "magicka"
    drop_dir(nodes, "node1")
    return on_pty([door["Command"], "1", "9"], env=wrapper_env(KESTROVA_MAGICKA_NODE=f"{nodes}/drops/node"))


HOSTS = {"Synchronet": synchronet, "ENiGMA stdio": enigma_stdio, "ENiGMA socket": enigma_socket, "Mystic": mystic,
         "WWIV": wwiv,
         "Maximus NG": maximus, "Talisman": talisman, "Magicka": magicka}


@pytest.mark.parametrize("host", HOSTS)
def test_each_host_entry_parses_and_its_command_line_starts_the_door(installed, host, tmp_path):
    started = HOSTS[host](installed["live"].hosts, tmp_path)
    caller = started.caller
    assert WELCOME in caller.wait_for(ASK_ARCHIVE)
    caller.type(b"sample.zip\r\n" if caller.decoder else b"sample.zip\r")
    menu = caller.wait_for(b"or [#] to read")
    assert b"Performing Zembrak" in menu
    # The reading-only entry gives the door -d: its menu offers no downloads.
    assert (b"[D]ownLoad" in caller.wait_for(b"? ")) == (host != "ENiGMA stdio")
    for _ in range(2):
        time.sleep(0.3)
        caller.type(b"\r\n" if caller.decoder else b"\r")
    caller.wait_for(b"Thankyou for using Kestrova!")
    assert started.wait() == 0


def test_the_guide_shows_each_entry_as_shipped():
    guide = (SOURCE / "docs" / "hosts.md").read_text()
    entries = sorted(p for p in (SOURCE / "packaging" / "hosts").rglob("*") if p.is_file())
    assert len(entries) >= 13
    for entry in entries:
        block = "\n".join("    " + line if line else "" for line in entry.read_text().rstrip("\n").splitlines())
        assert "\n" + block + "\n" in guide, f"docs/hosts.md does not show {entry.name} as it ships"


def test_a_node_log_past_its_limit_starts_again(installed):
    layout = installed["tree"]
    layout.logs.mkdir(exist_ok=True)
    old = b"an earlier call\n" * 40
    (layout.logs / "node7.log").write_bytes(old)
    env = wrapper_env(KESTROVA_LOG_SIZE="600")
    for expected_old in (old, None):
        door = pexpect.spawn(str(layout.wrapper), ["7", "stdio", str(drop_dir(installed["top"], "n7"))], env=env)
        caller = Caller(door.child_fd)
        caller.wait_for(ASK_ARCHIVE)
        caller.type(b"\r")
        door.expect(pexpect.EOF, timeout=10)
        door.close()
        log = layout.node_log(7)
        if expected_old is not None:
            # Past 600 bytes: kept as node7.log.1, and the new log begins with this call.
            assert (layout.logs / "node7.log.1").read_bytes() == old
            assert log.count(b" node 7: ") == 1 and b"an earlier call" not in log
        else:
            # Under the limit: the next call's line goes after it.
            assert log.count(b" node 7: ") == 2


def test_the_environment_wins_over_kestrova_door_conf(installed, tmp_path):
    layout = installed["tree"]
    mine = tmp_path / "elsewhere"
    mine.mkdir()
    for env, area in ((wrapper_env(), installed["area"]), (wrapper_env(KESTROVA_FILES=str(mine)), mine)):
        check = subprocess.run([str(layout.wrapper), "--check", "8"], env=env, capture_output=True, text=True, timeout=60)
        assert f"file area {area}: " in check.stdout
        with open(layout.nodes / "node8" / "kestrova.cnf", newline="") as cnf:
            assert f"#paths\r\n{area}/\r\n" in cnf.read()
