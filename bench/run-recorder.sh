#!/usr/bin/env bash
# The recorder writing four cards at once: four recording jobs of BOOK_MB
# each (one book of 30 MP3 files per job) on four card folders, against four
# parallel cp of the same books followed by sync, in the same run with
# hyperfine. Target: within 1.2x of cp + sync.
# Needs: scripts/install-deps --bench (hyperfine).
# Environment: BUILD (build folder, default build-bench), WORK (data folder,
# default $BUILD/bench-recorder; must be on a disk file system, not tmpfs, for
# the flushes to mean anything), BOOK_MB (default 300).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build-bench}
WORK=${WORK:-$BUILD/bench-recorder}
BOOK_MB=${BOOK_MB:-300}
JOBS=4

cmake -S . -B "$BUILD" -G Ninja -DZLV_BUILD_BENCH=ON -DZLV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target zlv_bench_mp3gen zlv_bench_recorder >/dev/null
BIN="$BUILD/bin"
rm -rf "$WORK"
mkdir -p "$WORK/mp3" "$WORK/storage"
WORK=$(cd "$WORK" && pwd)

# Real MP3 streams (the recorder measures every file before it copies),
# repeated into files of BOOK_MB / 30 each: a long book at speech bit rate.
"$BIN/zlv_bench_mp3gen" "$WORK/mp3" 40
per=$((BOOK_MB * 1024 * 1024 / 30))
first=$(ls "$WORK"/mp3/*.mp3 | head -1)
while [ "$(stat -c %s "$WORK/part.mp3" 2>/dev/null || echo 0)" -lt "$per" ]; do
  cat "$first" >>"$WORK/part.mp3"
done
cp "$BIN/emptybooks.mdb" "$WORK/storage/books.mdb"
for n in $(seq 1 $JOBS); do
  mkdir -p "$WORK/storage/$n"
  for i in $(seq -w 1 30); do cp "$WORK/part.mp3" "$WORK/storage/$n/$i.mp3"; done
done
cat "$WORK"/storage/*/*.mp3 >/dev/null

cards="$WORK/cards"
prepare="rm -rf '$cards' && mkdir -p $(for n in $(seq 1 $JOBS); do printf "'%s/%s' " "$cards" "$n"; done) && sync"
copies=$(for n in $(seq 1 $JOBS); do printf "cp -r '%s/storage/%s' '%s/%s/BOOK_001' & " "$WORK" "$n" "$cards" "$n"; done)
hyperfine --warmup 1 --runs 5 --prepare "$prepare" \
  --command-name "recorder, $JOBS jobs" "'$BIN/zlv_bench_recorder' '$WORK/storage' '$cards' $JOBS" \
  --command-name "$JOBS x cp + sync" "${copies}wait; sync" \
  --export-json "$WORK/recorder.json" --export-markdown "$WORK/recorder.md"
/usr/bin/python3 - "$WORK/recorder.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, theirs = r[0]["mean"], r[1]["mean"]
print(f"recorder / cp + sync: {ours / theirs:.2f}x (target <= 1.2x)")
PY
rm -rf "$cards" "$WORK/storage" "$WORK/part.mp3"
