"""What a hostile caller sends to fill the door's input: a subnegotiation longer than any
buffer, a compressed stream the door never agreed to, and ten megabytes of keys. None of it
becomes a name, and the door answers the next line the caller types."""

import threading
import time
import zlib

from test_host_lines import (ASK_ARCHIVE, GOODBYE, IAC, MENU, SB, SE, TTYPE, archives, call,  # noqa: F401
                             node)

COMPRESS2 = 86
ASKED = b"Performing Zembrak on [Sample.zip]"


def ask_for_sample_after(call, node, kind, flood, within):
    """At the archive prompt the caller sends the flood and then asks for sample.zip: the
    door lists it, having looked up no other name, and the call ends as usual."""
    door, caller = call(kind, node.words("*", "PORT"))
    caller.wait_for(ASK_ARCHIVE)
    sender = threading.Thread(target=caller.keep.sendall, args=(flood + b"sample.zip\r",), daemon=True)
    started = time.monotonic()
    sender.start()
    shown = caller.wait_for(MENU, timeout=within)
    assert time.monotonic() - started < within
    sender.join(5)
    assert shown.count(b"Performing Zembrak on [") == 1 and ASKED in shown, shown[-400:]
    caller.type(b"\r")
    caller.wait_for(ASK_ARCHIVE)
    caller.type(b"\r")
    caller.wait_for(GOODBYE)
    assert door.wait() == 0
    log = (node.home / "KESTROVA.LOG").read_bytes()
    assert log.count(b"Performed Zembrak on [") == 1 and b"Performed Zembrak on [sample.zip]" in log
    node.assert_whole()
    return shown


def test_a_subnegotiation_longer_than_any_buffer_never_becomes_keys(call, node):
    body = b"\x00" + b"evil" * 4500                    # TTYPE IS, 18 KB of terminal type
    ask_for_sample_after(call, node, "telnet", bytes([IAC, SB, TTYPE]) + body + bytes([IAC, SE]), within=15)


def test_a_compressed_stream_the_door_never_agreed_to_is_never_inflated(call, node):
    # Inflated, it would be the name evil.zip; as it came, its bytes are a few odd keys,
    # which the caller's backspaces take back.
    stream = bytes([IAC, SB, COMPRESS2, IAC, SE]) + zlib.compress(b"evil.zip\r")
    shown = ask_for_sample_after(call, node, "telnet", stream + b"\x08" * 40, within=15)
    assert b"[Evil.zip]" not in shown


def test_ten_megabytes_of_keys_are_dropped_and_the_next_line_is_answered(call, node):
    ask_for_sample_after(call, node, "fd", b"a" * (10 << 20) + b"\r", within=60)
