#!/usr/bin/env bash
# Benchmark of re-encoding: a 30-minute speech book (44100 Hz stereo,
# 128 kbit/s) re-encoded to 22050 Hz, 48 kbit/s, mono by ReencodeMP3Stream
# and by the GOGO layer, against the lame command line
# (lame --decode | lame -m m -b 48 --resample 22.05) on the same input in the
# same run, with hyperfine. Target: each within 1.1x of the command line.
# The command line decodes and encodes in two processes on two cores; ours
# uses one (about the same processor time in all).
# Needs: scripts/install-deps --bench (hyperfine, lame, espeak-ng, sox).
# Environment: BUILD (build folder, default build-bench), WORK (data folder,
# default $BUILD/bench-reencode), MINUTES (default 30), RUNS (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build-bench}
WORK=${WORK:-$BUILD/bench-reencode}
MINUTES=${MINUTES:-30}
RUNS=${RUNS:-5}

cmake -S . -B "$BUILD" -G Ninja -DZLV_BUILD_BENCH=ON -DZLV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target zlv_bench_reencode >/dev/null
BIN=$(cd "$BUILD/bin" && pwd)
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
BOOK="$WORK/book-${MINUTES}min.mp3"

if [[ ! -s "$BOOK" ]]; then
  echo "== making a ${MINUTES}-minute speech book"
  # One minute of speech, repeated: espeak-ng reads a text of about 160
  # words a minute; sox makes it stereo 44100 Hz and repeats it.
  words=$(for _ in $(seq 16); do printf '%s ' "The librarian opened the catalogue and read the next chapter of the book aloud, slowly and clearly, for the listeners."; done)
  espeak-ng -s 160 -w "$WORK/minute.wav" "$words"
  sox "$WORK/minute.wav" -r 44100 -c 2 "$WORK/book.wav" repeat $((MINUTES - 1))
  lame --quiet -b 128 "$WORK/book.wav" "$BOOK"
  rm -f "$WORK/minute.wav" "$WORK/book.wav"
fi
ls -l "$BOOK"

hyperfine --warmup 1 --runs "$RUNS" --export-json "$WORK/reencode.json" \
  -n lame-cli "lame --quiet --decode '$BOOK' - | lame --quiet -m m -b 48 --resample 22.05 - '$WORK/cli.mp3'" \
  -n ReencodeMP3Stream "'$BIN/zlv_bench_reencode' lame '$BOOK' '$WORK/lame.mp3'" \
  -n gogo-layer "'$BIN/zlv_bench_reencode' gogo '$BOOK' '$WORK/gogo.mp3'"

/usr/bin/python3 - "$WORK/reencode.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
cli = r["lame-cli"]
for name in ("ReencodeMP3Stream", "gogo-layer"):
    print(f"{name}: {r[name]:.2f} s, {r[name] / cli:.2f}x of the command line ({cli:.2f} s; target <= 1.1x)")
PY
