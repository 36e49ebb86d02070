#!/usr/bin/env python3
"""Writes the small RAR 4.x archives the archive tests read.

No RAR packer exists on the build machines, so the archives are laid out by
hand: the marker block, the archive header, one file header per entry (CRC16
of the header, CRC32 of the data) followed by its data stored uncompressed,
and the end-of-archive block. Run it again only to change the fixtures; the
tests read the committed files.

    traversal.rar  "book.m3u" (a plain file), then "../evil.txt"
    link.rar       "book.m3u", then "inner" as a symbolic link to "/etc"
    book.rar       "book.m3u" and "book/0001.mp3", a second of MPEG audio
"""

import os
import struct
import zlib

MARK = b"Rar!\x1a\x07\x00"
HOST_WIN32 = 2
HOST_UNIX = 3
STORE = 0x30
LONG_BLOCK = 0x8000
# 2001-02-03 04:05:06 as a DOS date and time.
DOS_TIME = ((2001 - 1980) << 25) | (2 << 21) | (3 << 16) | (4 << 11) | (5 << 5) | (6 // 2)


def block(head_type, flags, body):
    """A block: its CRC16 covers everything after the CRC field."""
    rest = struct.pack("<BHH", head_type, flags, 7 + len(body)) + body
    return struct.pack("<H", zlib.crc32(rest) & 0xFFFF) + rest


def file_entry(name, data, host=HOST_WIN32, attributes=0x20):
    raw = name.encode("ascii")
    body = struct.pack("<IIBIIBBHI", len(data), len(data), host, zlib.crc32(data) & 0xFFFFFFFF, DOS_TIME, 20, STORE,
                       len(raw), attributes) + raw
    return block(0x74, LONG_BLOCK, body) + data


def archive(entries):
    out = MARK + block(0x73, 0, b"\x00\x00" + b"\x00\x00\x00\x00")
    for entry in entries:
        out += file_entry(*entry)
    return out + block(0x7B, 0x4000, b"")


PLAYLIST = b"#Title=Archived\r\nbook\\0001.mp3\r\n"
# MPEG-2 layer III, 48 kbit/s, 22050 Hz, mono: 156-byte frames, silent (the
# measure reads the headers and the length). 40 frames last 1.04 s.
AUDIO = (b"\xff\xf3\x60\xc0" + bytes(152)) * 40
FIXTURES = {
    "traversal.rar": [("book.m3u", PLAYLIST), ("../evil.txt", b"outside\r\n")],
    "link.rar": [("book.m3u", PLAYLIST), ("inner", b"/etc", HOST_UNIX, 0o120777)],
    "book.rar": [("book.m3u", PLAYLIST), ("book/0001.mp3", AUDIO)],
}

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, entries in FIXTURES.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(archive(entries))
