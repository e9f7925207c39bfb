"""make_telnet_seeds.py DIR: the seed corpus of fuzz_telnet_input, one file per stream a
telnet caller may send, each behind the byte that chooses where the input is split."""

import pathlib
import sys
import zlib

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS, COMPRESS2 = 0, 1, 3, 24, 31, 86

SEEDS = {
    "agree": bytes([IAC, DO, ECHO, IAC, DO, SGA, IAC, DO, BINARY, IAC, WILL, BINARY]) + b"sample.zip\r\0",
    "refuse": bytes([IAC, DONT, ECHO, IAC, WONT, BINARY, IAC, WILL, TTYPE, IAC, DO, 5]) + b"x\r\n",
    "naws": bytes([IAC, WILL, NAWS, IAC, SB, NAWS, 0, 132, 0, 37, IAC, SE]) + b"l\r",
    "naws_255": bytes([IAC, SB, NAWS, 0, IAC, IAC, 0, 25, IAC, SE]) + b"1\n",
    "ttype": bytes([IAC, SB, TTYPE, 0]) + b"ANSI" + bytes([IAC, SE]) + b"ab\rcd",
    "long_sb": bytes([IAC, SB, TTYPE, 0]) + b"x" * 3000 + bytes([IAC, SE]) + b"ok\r",
    "sb_cut_short": bytes([IAC, SB, TTYPE, 0]) + b"ab" + bytes([IAC, WILL, 39]) + b"cd",
    "compress2": bytes([IAC, SB, COMPRESS2, IAC, SE]) + zlib.compress(b"a" * 20000),
    "commands": bytes([IAC, 241, IAC, 246, IAC, IAC, IAC, SE]) + b"\xff\xff\r\0\r\n\n",
}

out = pathlib.Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
for name, stream in SEEDS.items():
    (out / name).write_bytes(bytes([len(stream) // 2 % 256]) + stream)
