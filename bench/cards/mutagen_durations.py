#!/usr/bin/python3
"""mutagen over a list of files, in one process: best of ROUNDS passes,
durations of the last pass written out (the reference for TAudioInfoW).

mutagen_durations.py LISTFILE ROUNDS OUT.tsv
"""
import sys
import time

from mutagen.mp3 import MP3


def main():
    listfile, rounds, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(listfile, encoding="utf-8") as f:
        files = [line.rstrip("\n") for line in f if line.strip()]
    best = None
    durations = []
    for _ in range(rounds):
        start = time.perf_counter()
        durations = [MP3(name).info.length for name in files]
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    with open(out, "w", encoding="utf-8") as f:
        for name, d in zip(files, durations):
            f.write(f"{name}\t{d}\n")
    print(f"mutagen: {len(files)} files, best of {rounds}: {best:.4f} s ({best * 1e6 / len(files):.1f} us/file)")


if __name__ == "__main__":
    main()
