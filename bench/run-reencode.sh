#!/usr/bin/env bash
# Benchmark of re-encoding: a 30-minute speech book of FILES files (44100 Hz
# stereo, 128 kbit/s, as shops sell them) imported by the engine, which
# re-encodes it to 22050 Hz, 48 kbit/s, mono, against the command lines a
# librarian would run over the same files: a shell loop of
#   lame --decode FILE - | lame -m m -b 48 --resample 22.05 - OUT
# and a shell loop of ffmpeg with libmp3lame (-ac 1 -ar 22050 -b:a 48k), in
# one alternating run (bench/common/alternate.py: round after round each
# command once; ROUNDS rounds; each ratio is the median of the rounds'
# ratios). Like with like: both sides get the whole book of many files and
# use the same encoder (libmp3lame, its default quality); the engine's side
# is the whole process (start, queue, flushes, catalogue row, playlist), the
# command lines flush nothing. The engine re-encodes several files at once
# (about one for two cores) where the loops take one file after another, the
# lame pipe on two cores (decoder and encoder), ffmpeg on one.
# After the runs every written file is checked with mutagen: MPEG layer III,
# 22050 Hz, one channel, 48 kbit/s, and its length that of its source; the
# last import also for its catalogue row, file count and playlist.
# Targets: within 0.7x of the lame loop and 0.9x of the ffmpeg loop. The
# processor time of each side is shown too: it is about the same on both, so
# on a machine whose cores are all busy the engine gains little.
# Measured on the shared 8-core machine, 10 files of 3 minutes, 5 rounds
# (engine, lame loop, ffmpeg loop; medians):
#   load 3:   3.4 s, 10.9 s, 9.9 s: 0.30x of the lame loop, 0.34x of ffmpeg;
#             processor time 14.4 s, 15.4 s, 9.9 s;
#   load 9:   4.3 s, 12.8 s, 10.0 s: 0.34x and 0.41x;
#   load 28 (every core busy, a build beside it in the same session): one
#             round 24.2 s, 18.5 s, 45.5 s: the engine then got no more than
#             one core.
#   FILES=1 (one 30-minute file), load 1.6: 9.2 s, 11.0 s, 9.6 s: 0.88x and
#             0.99x, targets not met: one file is one re-encoding (decoder
#             and encoder on two cores, as the lame pipe). Of LAME's encoding
#             of one 3-minute file about a quarter is its own resampling
#             (1.23 s against 0.95 s for the same audio given at 22050 Hz
#             mono), which ffmpeg does apart.
# Needs: scripts/install-deps --bench (lame, ffmpeg, espeak-ng, sox,
# python3-mutagen).
# Environment: BUILD (build folder, default build-bench), WORK (data folder,
# default $BUILD/bench-reencode), MINUTES (default 30), FILES (default 10),
# ROUNDS (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build-bench}
WORK=${WORK:-$BUILD/bench-reencode}
MINUTES=${MINUTES:-30}
FILES=${FILES:-10}
ROUNDS=${ROUNDS:-5}

cmake -S . -B "$BUILD" -G Ninja -DZLV_BUILD_BENCH=ON -DZLV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target zlv_bench_import >/dev/null
BIN=$(cd "$BUILD/bin" && pwd)
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
BOOK="$WORK/book"
export XDG_STATE_HOME="$WORK/state" XDG_CONFIG_HOME="$WORK/config"

stamp="$MINUTES min in $FILES files"
if [[ "$(cat "$WORK/book.made" 2>/dev/null)" != "$stamp" ]]; then
  echo "== making a book of $stamp"
  rm -rf "$BOOK"
  mkdir -p "$BOOK"
  # One minute of speech: espeak-ng reads a text of about 160 words a
  # minute; sox makes it stereo 44100 Hz and repeats it to each file's length.
  words=$(for _ in $(seq 16); do printf '%s ' "The librarian opened the catalogue and read the next chapter of the book aloud, slowly and clearly, for the listeners."; done)
  espeak-ng -s 160 -w "$WORK/minute.wav" "$words"
  seconds=$((MINUTES * 60 / FILES))
  for i in $(seq -f %03g "$FILES"); do
    sox "$WORK/minute.wav" -r 44100 -c 2 "$WORK/part.wav" repeat $((seconds / 50)) trim 0 "$seconds"
    lame --quiet -b 128 "$WORK/part.wav" "$BOOK/$i.mp3"
  done
  rm -f "$WORK/minute.wav" "$WORK/part.wav"
  echo "$stamp" >"$WORK/book.made"
fi
echo "== $(ls "$BOOK"/*.mp3 | wc -l) files, $(du -sh "$BOOK" | cut -f1)"
cat "$BOOK"/*.mp3 >/dev/null

A="'$BIN/zlv_bench_import'"
LAME_LOOP="for f in '$BOOK'/*.mp3; do lame --quiet --decode \"\$f\" - | lame --quiet -m m -b 48 --resample 22.05 - '$WORK/lame'/\$(basename \"\$f\"); done"
FFMPEG_LOOP="for f in '$BOOK'/*.mp3; do ffmpeg -nostdin -v error -i \"\$f\" -c:a libmp3lame -ac 1 -ar 22050 -b:a 48k '$WORK/ffmpeg'/\$(basename \"\$f\"); done"
/usr/bin/python3 bench/common/alternate.py "$ROUNDS" "$WORK/reencode.json" \
  "import engine" "$A queue '$WORK' && sync" "$A run '$WORK'" \
  "lame loop" "rm -rf '$WORK/lame' && mkdir '$WORK/lame'" "$LAME_LOOP" \
  "ffmpeg loop" "rm -rf '$WORK/ffmpeg' && mkdir '$WORK/ffmpeg'" "$FFMPEG_LOOP"

"$BIN/zlv_bench_import" check-reencoded "$WORK" "$FILES"
/usr/bin/python3 - "$WORK" <<'PY'
import glob, json, os, statistics, sys
from mutagen.mp3 import MP3
work = sys.argv[1]
sources = sorted(glob.glob(f"{work}/book/*.mp3"))
book = [d for d in glob.glob(f"{work}/Library/*") if os.path.basename(d).isdigit()]
outputs = {
    "import engine": sorted(glob.glob(f"{book[0]}/*.mp3")),
    "lame loop": sorted(glob.glob(f"{work}/lame/*.mp3")),
    "ffmpeg loop": sorted(glob.glob(f"{work}/ffmpeg/*.mp3")),
}
for name, files in outputs.items():
    assert len(files) == len(sources), f"{name}: {len(files)} files for {len(sources)}"
    for source, out in zip(sources, files):
        i, s = MP3(out).info, MP3(source).info
        assert (i.layer, i.sample_rate, i.channels, i.bitrate) == (3, 22050, 1, 48000), f"{out}: {i.pprint()}"
        # The encoder's delay and padding: a few frames at most.
        assert abs(i.length - s.length) < 0.2, f"{out}: {i.length:.2f} s for {s.length:.2f} s"
    total = sum(MP3(f).info.length for f in files)
    print(f"checked {name}: {len(files)} files of MPEG layer III, 22050 Hz, mono, 48 kbit/s, {total / 60:.1f} min")
data = json.load(open(f"{work}/reencode.json"))
runs, cpu = data["rounds"], data["cpu"]
for ref, target in (("lame loop", 0.7), ("ffmpeg loop", 0.9)):
    ratio = statistics.median(r["import engine"] / r[ref] for r in runs)
    used = statistics.median(c["import engine"] / c[ref] for c in cpu)
    print(f"import engine / {ref}: {ratio:.2f}x (target <= {target}x: {'met' if ratio <= target else 'NOT met'});"
          f" processor time {used:.2f}x (shown: the engine's gain is the cores it uses)")
PY
rm -rf "$WORK/Library" "$WORK/lame" "$WORK/ffmpeg"
