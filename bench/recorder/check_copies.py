#!/usr/bin/env python3
"""Checks written books byte for byte against their sources; a missing
folder counts as nothing to check (the first round has none yet).

  check_copies.py SOURCE_DIR COPY_DIR [SOURCE_DIR COPY_DIR ...]

The copy holds the source's *.mp3 files in name order, under their own names
(cp) or as 0001.mp3, 0002.mp3, ... (the book writer, whose playlist must then
name them all). Exits 1 at the first difference."""
import filecmp
import os
import sys


def check(source, copy):
    if not os.path.isdir(copy):
        return 0
    names = sorted(n for n in os.listdir(source) if n.endswith(".mp3"))
    numbered = os.path.exists(os.path.join(copy, "0001.mp3"))
    for i, name in enumerate(names, 1):
        target = os.path.join(copy, f"{i:04d}.mp3" if numbered else name)
        if not filecmp.cmp(os.path.join(source, name), target, shallow=False):
            sys.exit(f"{target} differs from {name}")
    extra = sorted(n for n in os.listdir(copy) if n.endswith(".mp3"))
    if len(extra) != len(names):
        sys.exit(f"{copy}: {len(extra)} files, {len(names)} expected")
    if numbered:
        playlist = copy.rstrip("/") + ".m3u"
        entries = [l for l in open(playlist, encoding="latin-1").read().splitlines() if l and not l.startswith("#")]
        if len(entries) != len(names):
            sys.exit(f"{playlist}: {len(entries)} entries, {len(names)} expected")
    return sum(os.path.getsize(os.path.join(source, n)) for n in names)


def main():
    args = sys.argv[1:]
    total = sum(check(args[i], args[i + 1]) for i in range(0, len(args), 2))
    if total:
        with open(os.environ.get("CHECK_LOG", "/dev/null"), "a") as log:
            log.write(f"{total}\n")


if __name__ == "__main__":
    main()
