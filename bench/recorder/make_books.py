#!/usr/bin/env python3
"""Makes the recording benchmark's books from real MP3 files: each book file
is whole MP3 files of the pool (zlv_bench_mp3gen's streams, with their tags)
one after the other, as a long recording of several parts, and the files of
a book differ in size around its mean, as a book's chapters do.

  make_books.py POOL_DIR OUT_DIR FILES TOTAL_BYTES SEED

Writes OUT_DIR/001.mp3 .. and prints the count and the bytes written."""
import os
import random
import sys


def main():
    pool_dir, out_dir, files, total, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    rng = random.Random(seed)
    pool = [open(os.path.join(pool_dir, n), "rb").read() for n in sorted(os.listdir(pool_dir)) if n.endswith(".mp3")]
    weights = [0.6 + 0.8 * rng.random() for _ in range(files)]
    scale = total / sum(weights)
    mean_part = sum(map(len, pool)) // len(pool)
    os.makedirs(out_dir, exist_ok=True)
    written = 0
    for i, w in enumerate(weights, 1):
        target = int(w * scale) - mean_part // 2 # whole parts overshoot by half of one
        parts, size = [], 0
        while size < target:
            part = pool[rng.randrange(len(pool))]
            parts.append(part)
            size += len(part)
        with open(os.path.join(out_dir, f"{i:03d}.mp3"), "wb") as f:
            f.write(b"".join(parts))
        written += size
    print(f"{out_dir}: {files} files, {written} bytes")


if __name__ == "__main__":
    main()
