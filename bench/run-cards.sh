#!/usr/bin/env bash
# Benchmarks of the card routines.
#  1. TAudioInfoW over 2,000 MP3 files against mutagen reading the same files
#     in one process, with every duration checked against ffprobe's (1 s).
#     Target: at least 5x faster than mutagen.
# Writing a book onto a card is measured by bench/run-recorder.sh.
# Needs: scripts/install-deps --bench (python3-mutagen, ffmpeg).
# Environment: BUILD (build folder, default build-bench), WORK (data folder,
# default $BUILD/bench-cards; must be on a disk file system, not tmpfs, for
# the flushes to mean anything), FILES (default 2000).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build-bench}
WORK=${WORK:-$BUILD/bench-cards}
FILES=${FILES:-2000}

cmake -S . -B "$BUILD" -G Ninja -DZLV_BUILD_BENCH=ON -DZLV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target zlv_bench_mp3gen zlv_bench_audioinfo >/dev/null
BIN="$BUILD/bin"
rm -rf "$WORK"
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)

echo "== MP3 analysis: $FILES files"
"$BIN/zlv_bench_mp3gen" "$WORK/mp3" "$FILES"
ls "$WORK"/mp3/*.mp3 >"$WORK/files.txt"
# Warm the page cache once, so that both readers see the same state.
cat "$WORK"/mp3/*.mp3 >/dev/null
"$BIN/zlv_bench_audioinfo" "$WORK/files.txt" 5 "$WORK/ours.tsv" | tee "$WORK/ours.txt"
/usr/bin/python3 bench/cards/mutagen_durations.py "$WORK/files.txt" 5 "$WORK/mutagen.tsv" | tee "$WORK/mutagen.txt"
ours=$(sed -E 's/.*: ([0-9.]+) s .*/\1/' "$WORK/ours.txt")
theirs=$(sed -E 's/.*: ([0-9.]+) s .*/\1/' "$WORK/mutagen.txt")
/usr/bin/python3 -c "print(f'speed-up over mutagen: {$theirs / $ours:.1f}x (target >= 5x)')"

xargs -P "$(nproc)" -I{} sh -c \
  'printf "%s\t%s\n" "$1" "$(ffprobe -v quiet -show_entries format=duration -of csv=p=0 "$1")"' _ {} \
  <"$WORK/files.txt" >"$WORK/ffprobe.tsv"
/usr/bin/python3 bench/cards/compare_durations.py "$WORK/ffprobe.tsv" "$WORK/ours.tsv" "$WORK/mutagen.tsv"
