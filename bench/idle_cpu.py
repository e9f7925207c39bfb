#!/usr/bin/python3
"""CPU share of a door program that waits at a prompt: the program runs with its console
and its caller line on ptys, nobody types, and its user and system time over the waiting
period are divided by the wall time.

    idle_cpu.py [--seconds N] [--build DIR]          the kit's line input, remote mode
"""

import argparse
import os
import pathlib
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--build", default=str(pathlib.Path(__file__).resolve().parents[1] / "build"))
    args = parser.parse_args()
    probe = pathlib.Path(args.build) / "tests" / "kit_probe"
    if not probe.exists():
        sys.exit(f"{probe} is missing: build first (make build)")
    used, wall = measure([str(probe), "remote", "puts:Prompt? ", "gets:40"], os.environ, args.seconds)
    print(f"waiting at a line-input prompt for {wall:.1f} s: {used:.3f} s of CPU, {100 * used / wall:.2f} % of one core")


if __name__ == "__main__":
    main()
