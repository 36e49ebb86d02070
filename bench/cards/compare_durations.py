#!/usr/bin/python3
"""Compares per-file durations (TSV: path, seconds) with ffprobe's.

compare_durations.py FFPROBE.tsv OURS.tsv MUTAGEN.tsv
"""
import sys


def load(path):
    with open(path, encoding="utf-8") as f:
        return {name: float(d) for name, d in (line.rstrip("\n").split("\t") for line in f if line.strip())}


def main():
    ref, ours, mutagen = (load(p) for p in sys.argv[1:4])
    failed = 0
    for label, values in (("TAudioInfoW", ours), ("mutagen", mutagen)):
        diffs = [abs(values[name] - ref[name]) for name in ref]
        bad = [name for name in ref if abs(values[name] - ref[name]) > 1.0]
        print(f"{label} vs ffprobe: {len(ref)} files, max |diff| {max(diffs):.3f} s, "
              f"mean {sum(diffs) / len(diffs):.3f} s, over 1 s: {len(bad)}")
        for name in bad[:5]:
            print(f"  {name}: {values[name]:.3f} vs {ref[name]:.3f}")
        if label == "TAudioInfoW":
            failed = len(bad)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
