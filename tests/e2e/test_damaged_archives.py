"""Archives cut short, in whole calls: the reference ZIP, ARJ and ARC archives of the real tools,
each cut where it keeps every member whole (inside the ZIP's central directory, inside the ARJ
end header, inside an ARC header) and cut inside the third member's data. The listing shows
the members before the damage and says "Invalid archive!", once; the members before the damage
are read and downloaded (received by rz byte for byte); the member the cut runs through is
refused as any member the archiver cannot give, and nothing of it is sent."""

import struct
import zipfile

import pytest

from test_arj_rar_7z_tar_calls import (ASK_ARCHIVE, DOWNLOAD_PROMPT, GOODBYE, MEMBERS, MENU, NOT_AN_ARCHIVE, REAL,
                                       door_ends, node, open_archive, start_call, transfer)  # noqa: F401

INVALID = b"Invalid archive!"
MORE = b"More - [Y]es, [N]o, [C]ontinuous? "


def zip_data(data, name):
    """Where the data of member NAME of a ZIP starts, and its packed length."""
    info = zipfile.ZipFile(REAL / "sample.zip").getinfo(name)
    length, extra = struct.unpack_from("<HH", data, info.header_offset + 26)
    return info.header_offset + 30 + length + extra, info.compress_size


def arj_headers(data):
    """The offset of each ARJ header (main header first, the end header last)."""
    found, at = [], 0
    while at < len(data) - 3:
        (size,) = struct.unpack_from("<H", data, at + 2)
        found.append(at)
        at += 4 + (size + 4 + 2 if size else 0)          # the header, its CRC, no extended header
        if size and found[-1] > 0:
            (packed,) = struct.unpack_from("<I", data, found[-1] + 4 + 12)
            at += packed
    return found


def arc_headers(data):
    """The offset of each ARC header and the packed length after it."""
    found, at = [], 0
    while data[at + 1] != 0:
        (packed,) = struct.unpack_from("<I", data, at + 15)
        found.append((at, packed))
        at += 29 + packed
    return found


def zip_cuts():
    data = (REAL / "sample.zip").read_bytes()
    at, packed = zip_data(data, "LOREM.TXT")
    return data[:data.index(b"PK\x01\x02") + 30], data[:at + packed // 2]


def arj_cuts():
    data = (REAL / "sample.arj").read_bytes()
    headers = arj_headers(data)
    (packed,) = struct.unpack_from("<I", data, headers[3] + 4 + 12)
    return data[:len(data) - 2], data[:headers[4] - packed // 2]


def arc_cuts():
    data = (REAL / "sample.arc").read_bytes()
    (lorem, packed), (nums, _) = arc_headers(data)[2:4]
    return data[:nums + 12], data[:lorem + 29 + packed // 2]


FIVE = ["readme.doc", "nums.txt", "lorem.txt", "data.bin", "empty.txt"]
# kind, its two cuts, and for each: the members listed, the one read (None: no text member lies
# before the cut) and the one downloaded. The third member of the second cut is the one that
# the cut runs through, lorem.txt in each.
KINDS = [
    ("zip", zip_cuts, [(FIVE, "lorem.txt", "data.bin"), (FIVE[:3], "readme.doc", "nums.txt")]),
    ("arj", arj_cuts, [([n.capitalize() for n in FIVE], "lorem.txt", "data.bin"),
                       ([n.capitalize() for n in FIVE[:3]], "readme.doc", "nums.txt")]),
    ("arc", arc_cuts, [(["data.bin", "empty.txt", "lorem.txt"], "lorem.txt", "data.bin"),
                       (["data.bin", "empty.txt", "lorem.txt"], None, "data.bin")]),
]


def listed(listing):
    """The names of the listing's member lines, and what follows them."""
    lines = listing.split(b"\r\n")
    first = next(i for i, line in enumerate(lines) if line.startswith(b"\xcd")) + 1
    names = []
    for line in lines[first:]:
        if not line[:3].strip().isdigit():
            return names, lines[first + len(names):]
        names.append(line.split()[1].decode())
    return names, []


def read(caller, name):
    """What reading member NAME shows, continuous past the first page of a long member."""
    caller.send(name.encode() + b"\r")
    text = (MEMBERS / name.upper()).read_bytes()
    if text.count(b"\n") < 20:
        return caller.wait_for(MENU)
    shown = caller.wait_for(MORE)
    caller.send(b"c")
    # The prompt is wiped from its line before the text goes on.
    return shown[:-len(MORE)] + caller.wait_for(MENU).replace(b"\r" + b" " * len(MORE) + b"\r", b"", 1)


def download(caller, name, into):
    caller.send(b"d\r")
    caller.wait_for(DOWNLOAD_PROMPT)
    caller.send(name.encode() + b"\r")
    return transfer(caller, into)


@pytest.mark.parametrize("kind,cuts,cases", KINDS, ids=[k[0] for k in KINDS])
def test_the_members_before_the_damage_are_read_and_downloaded(start_console, node, caller, tmp_path, kind, cuts,
                                                               cases):
    for name, data in zip((f"whole.{kind}", f"cut.{kind}"), cuts()):
        node.put(data, name)
    door = start_call(start_console, node, caller)
    caller.wait_for(ASK_ARCHIVE)

    for archive, (members, to_read, to_send) in zip((f"whole.{kind}", f"cut.{kind}"), cases):
        listing = open_archive(caller, archive)
        names, after = listed(listing)
        assert names == members, listing
        assert listing.count(INVALID) <= 1 and NOT_AN_ARCHIVE not in listing, listing
        assert after[0] == INVALID, listing
        if to_read:
            shown = read(caller, to_read)
            text = (MEMBERS / to_read.upper()).read_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            assert shown.startswith(f"{to_read}\r\nExtracting [{to_read.capitalize()}] ...\r\n\r\n".encode()), shown
            assert text in shown, shown
        got = download(caller, to_send, tmp_path / archive)
        assert got.read_bytes() == (MEMBERS / to_send.upper()).read_bytes()
        if archive.startswith("cut"):
            # The member the cut runs through: listed, but neither shown nor sent.
            caller.send(b"lorem.txt\r")
            shown = caller.wait_for(MENU)
            assert shown == b"lorem.txt\r\nExtracting [Lorem.txt] ...\r\nCannot access lorem.txt\r\n" + MENU, shown
            caller.send(b"d\r")
            caller.wait_for(DOWNLOAD_PROMPT)
            caller.send(b"lorem.txt\r")
            shown = caller.wait_for(MENU)
            assert b"Cannot access lorem.txt" in shown and b"Protocol" not in shown, shown
        caller.send(b"\r")
        caller.wait_for(ASK_ARCHIVE)
    caller.send(b"\r")
    caller.wait_for(GOODBYE)
    assert door_ends(door) == 0
    node.assert_whole()
