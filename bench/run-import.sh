#!/usr/bin/env bash
# Benchmark of the import engine: a book of COUNT files already at 48 kbit/s,
# 22050 Hz, mono (each with an ID3v2 block to drop), imported into a storage
# against cp of the same files, in one alternating run (bench/common/
# alternate.py: round after round each command once; ROUNDS rounds, the
# ratio is the median of the rounds' ratios). After the runs the last import
# is checked: one catalogue row of COUNT files, COUNT files in the book's
# folder equal byte for byte to their sources from the first frame, and a
# playlist line for each (200 files checked with the defaults).
#
# The engine makes every file durable before the queue lists it; cp flushes
# nothing. So the targets compare the engine with cp followed by sync, the
# copy that means the same thing; engine / cp is shown as well. The whole
# process (its start loads Qt's libraries) is one target, within 1.3x; the
# import alone, as the running import program does it, the other, within
# 1.1x: the same process without a task ("engine start only") is timed in
# the same rounds and taken off.
#
# The engine copies each file inside the kernel (copy_file_range, blocks of
# up to 1 MB) into a hidden file without a flush and starts its write-back at
# once, so the disk writes while the next files copy; batches of up to 256
# files or 256 MB are made durable with one syncfs, renamed into place and
# recorded in one queue transaction.
# Measured on the shared 8-core machine, ext4, 200 files of 120 s (139 MB),
# 7 rounds each (engine, its start, cp + sync, cp; medians):
#   load 2.5:  129 ms, 20 ms, 115 ms, 52 ms: whole 1.13x, the import alone
#              0.94x, 2.43x of cp;
#   load 10:   258 ms, 32 ms, 187 ms, 68 ms: whole 1.25x, alone 1.08x;
#   load 20 (every core busy, a build beside it in the same session): 407 ms,
#              45 ms, 233 ms, 136 ms: whole 1.89x, alone 1.65x. The engine
#              spends about twice the processor time of cp + sync (it starts
#              the write-back itself, which sync leaves to the kernel's
#              flusher threads), so a machine without a free core weighs on
#              it more; leaving the write-back to syncfs was slower at load 17
#              (340 ms against 248 ms).
# Needs: scripts/install-deps --bench (python3).
# Environment: BUILD (build folder, default build-bench), WORK (data folder,
# default $BUILD/bench-import; a disk file system, not tmpfs), COUNT (default
# 200), FILE_SECONDS (length of each file, default 120; not SECONDS, which
# bash sets itself), ROUNDS (default 7).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build-bench}
WORK=${WORK:-$BUILD/bench-import}
COUNT=${COUNT:-200}
ROUNDS=${ROUNDS:-7}
SECONDS_PER_FILE=${FILE_SECONDS:-120}

cmake -S . -B "$BUILD" -G Ninja -DZLV_BUILD_BENCH=ON -DZLV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target zlv_bench_import >/dev/null
BIN="$BUILD/bin"
rm -rf "$WORK"
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
# The engine's log and settings stay inside the work folder.
export XDG_STATE_HOME="$WORK/state" XDG_CONFIG_HOME="$WORK/config"

"$BIN/zlv_bench_import" book "$WORK" "$COUNT" "$SECONDS_PER_FILE"
echo "== Import of $COUNT files, $(du -sh "$WORK/book" | cut -f1), on $(stat -f -c %T "$WORK")"
cat "$WORK"/book/*.mp3 >/dev/null
A="'$BIN/zlv_bench_import'"
/usr/bin/python3 bench/common/alternate.py "$ROUNDS" "$WORK/import.json" \
  "import engine" "$A queue '$WORK' && sync" "$A run '$WORK'" \
  "engine start only" "sync" "$A start '$WORK'" \
  "cp + sync" "rm -rf '$WORK/copy' && sync" "cp -r '$WORK/book' '$WORK/copy' && sync" \
  "cp" "rm -rf '$WORK/copy' && sync" "cp -r '$WORK/book' '$WORK/copy'"
# The last run's book, as the librarian would find it.
"$BIN/zlv_bench_import" check "$WORK" "$COUNT"
/usr/bin/python3 - "$WORK/import.json" <<'PY'
import json, statistics, sys
runs = json.load(open(sys.argv[1]))["rounds"]
def median(f):
    return statistics.median(f(r) for r in runs)
whole = median(lambda r: r["import engine"] / r["cp + sync"])
alone = median(lambda r: (r["import engine"] - r["engine start only"]) / r["cp + sync"])
plain = median(lambda r: r["import engine"] / r["cp"])
print(f"engine / (cp + sync), whole process: {whole:.2f}x (target <= 1.3x: {'met' if whole <= 1.3 else 'NOT met'})")
print(f"engine / (cp + sync), the import alone: {alone:.2f}x (target <= 1.1x: {'met' if alone <= 1.1 else 'NOT met'})")
print(f"engine / cp: {plain:.2f}x (cp flushes nothing: shown, not a target)")
PY
rm -rf "$WORK/copy" "$WORK/Library" "$WORK/book"
