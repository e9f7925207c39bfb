#!/usr/bin/python3
"""CPU share of a door program that waits at a prompt: the program runs with its console
and its caller line on ptys, nobody types, and its user and system time over the waiting
period are divided by the wall time.

    idle_cpu.py [--seconds N] [--build DIR]          the kit's line input, remote mode
    idle_cpu.py --line telnet                        the caller on a loopback TCP connection
                                                     that the program inherits (telnet<N>),
                                                     the console /dev/null
"""

import argparse
import os
import pathlib
import socket
import subprocess
import sys
import time
import tty

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS   # utime, stime


def measure(argv, env, seconds, ready_after=1.0):
    console_master, console_slave = os.openpty()
    caller_master, caller_slave = os.openpty()
    tty.setraw(caller_slave)
    env = dict(env, KESTROVA_COM1=os.ttyname(caller_slave), TERM="xterm")
    proc = subprocess.Popen(argv, stdin=console_slave, stdout=console_slave, stderr=console_slave, env=env)
    os.close(console_slave)
    try:
        time.sleep(ready_after)          # past start-up, at the prompt
        start_cpu, start = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(seconds)
        used, wall = cpu_seconds(proc.pid) - start_cpu, time.monotonic() - start
    finally:
        proc.kill()
        proc.wait()
        for fd in (console_master, caller_master, caller_slave):
            os.close(fd)
    return used, wall


def measure_on_socket(argv, env, seconds, kind, ready_after=1.0):
    """The caller on a TCP connection on the loopback interface that the program inherits,
    its console /dev/null, as a BBS that hands a door the caller's socket starts it."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    client = socket.create_connection(listener.getsockname())
    conn, _ = listener.accept()
    listener.close()
    env = dict(env, KESTROVA_LINE=f"{kind}{conn.fileno()}")
    env.pop("KESTROVA_LINE_STATE", None)
    with open(os.devnull, "r+b") as null:
        proc = subprocess.Popen(argv, stdin=null, stdout=null, stderr=null, env=env, pass_fds=(conn.fileno(),))
    conn.close()
    try:
        time.sleep(ready_after)
        start_cpu, start = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(seconds)
        used, wall = cpu_seconds(proc.pid) - start_cpu, time.monotonic() - start
        alive = proc.poll() is None
    finally:
        proc.kill()
        proc.wait()
        client.close()
    if not alive:
        sys.exit("the program ended before the measurement was over")
    return used, wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--build", default=str(pathlib.Path(__file__).resolve().parents[1] / "build"))
    parser.add_argument("--line", choices=["com1", "telnet", "fd"], default="com1")
    args = parser.parse_args()
    probe = pathlib.Path(args.build) / "tests" / "kit_probe"
    if not probe.exists():
        sys.exit(f"{probe} is missing: build first (make build)")
    argv = [str(probe), "remote", "puts:Prompt? ", "gets:40"]
    if args.line == "com1":
        used, wall = measure(argv, os.environ, args.seconds)
    else:
        used, wall = measure_on_socket(argv, os.environ, args.seconds, args.line)
    print(f"{args.line}: waiting at a line-input prompt for {wall:.1f} s: {used:.3f} s of CPU, "
          f"{100 * used / wall:.2f} % of one core")


if __name__ == "__main__":
    main()
