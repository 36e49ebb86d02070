#!/usr/bin/env bash
# Recording benchmarks, in one alternating run (bench/common/alternate.py:
# round after round each command once; ROUNDS rounds, each ratio the median
# of the rounds' ratios):
#  1. one book with its flush, 302 MB in 94 files, written by the book writer
#     (hidden folder, files, playlist, one flush, placed) against cp -r +
#     sync. Target: at most 0.9x.
#  2. four slots recorded at once: four recording jobs of one book each
#     (315 MB, 94 files: 1.26 GB together; measure, files, playlist, flushes,
#     issue row) on four card folders, against four parallel cp -r + sync.
#     Target: at most 1.05x.
# The books are real MP3 files (zlv_bench_mp3gen's streams joined into book
# files of 2 to 4.5 MB, sizes varying as a book's chapters do). Before each
# round the previous round's copies are checked byte for byte against their
# sources (and the writer's playlist for an entry per file); the bytes
# checked are printed at the end.
# The writer copies each file inside the kernel (copy_file_range, pieces of
# 8 MB) and starts the write-back of each piece without waiting for it, so
# the disk writes while the next files copy; a book's files are flushed at
# once (one syncfs) before its playlist is written, and its folder and
# playlist get their names only once all is flushed. The recorder measures
# each book once, before the job, and writes it from that measure.
# Measured on the shared 8-core machine, ext4 on a virtual disk, 7 rounds
# (medians; ours against the reference, then the ratio):
#   load 6 (two runs): one book 169 ms / 276 ms, 0.60x, and 167 / 272 ms,
#               0.63x; four slots 825 / 797 ms, 0.98x, and 676 / 759 ms,
#               0.89x.
#   load 18-20 (both rows in one alternating run): one book 215 / 337 ms,
#               0.75x; four slots 895 / 1097 ms, 0.90x.
# The writer as it was before (1 MB pieces, the recorder measuring each
# book twice), alternated with the present one and the reference: one book
# 0.63x (new 0.61x) and four slots 0.95x (new 0.85x) at load 5; 0.84x (new
# 0.67x) and 1.12x (new 0.89x) at load 20. The writer starts the write-back
# itself, so its processor time includes what the kernel's flusher threads
# do for sync; a machine without a free core weighs on it more.
# Needs: scripts/install-deps --bench (python3).
# Environment: ZLV_BENCH_BUILD_DIR (build folder, default build-bench; one
# configured already is used as it is), ZLV_BENCH_JOBS (build jobs, 4),
# ZLV_BENCH_REPETITIONS (rounds, 7), WORK (data folder, default
# $BUILD/bench-recorder; must be on a disk file system, not tmpfs, for the
# flushes to mean anything).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${ZLV_BENCH_BUILD_DIR:-build-bench}
WORK=${WORK:-$BUILD/bench-recorder}
ROUNDS=${ZLV_BENCH_REPETITIONS:-7}
JOBS=4

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DZLV_BUILD_BENCH=ON -DZLV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" --parallel "${ZLV_BENCH_JOBS:-4}" --target zlv_bench_mp3gen zlv_bench_copy zlv_bench_recorder >/dev/null
BIN=$(cd "$BUILD/bin" && pwd)
rm -rf "$WORK"
mkdir -p "$WORK/storage"
WORK=$(cd "$WORK" && pwd)
# The writers' settings (pending issues) and log stay inside the work folder.
export XDG_STATE_HOME="$WORK/state" XDG_CONFIG_HOME="$WORK/config"

"$BIN/zlv_bench_mp3gen" "$WORK/mp3" 60 >/dev/null
/usr/bin/python3 bench/recorder/make_books.py "$WORK/mp3" "$WORK/book" 94 302000000 1
cp "$BIN/emptybooks.mdb" "$WORK/storage/books.mdb"
for n in $(seq 1 $JOBS); do
  /usr/bin/python3 bench/recorder/make_books.py "$WORK/mp3" "$WORK/storage/$n" 94 315000000 $((n + 1))
done
cat "$WORK"/book/*.mp3 "$WORK"/storage/*/*.mp3 >/dev/null
echo "== on $(stat -f -c %T "$WORK"), $(nproc) cores"

C="$WORK/card" # the one book's card
S="$WORK/cards" # the four slots' cards
CHECK="CHECK_LOG='$WORK/checked.txt' /usr/bin/python3 bench/recorder/check_copies.py"
one_check="$CHECK '$WORK/book' '$C/BOOK_001'"
four_check="$CHECK $(for n in $(seq 1 $JOBS); do printf "'%s/storage/%s' '%s/%s/BOOK_001' " "$WORK" "$n" "$S" "$n"; done)"
one_prepare="$one_check && rm -rf '$C' && mkdir -p '$C' && sync"
four_prepare="$four_check && rm -rf '$S' && mkdir -p $(for n in $(seq 1 $JOBS); do printf "'%s/%s' " "$S" "$n"; done) && sync"
copies=$(for n in $(seq 1 $JOBS); do printf "cp -r '%s/storage/%s' '%s/%s/BOOK_001' & " "$WORK" "$n" "$S" "$n"; done)
: >"$WORK/checked.txt"
# The rows run one after the other, each in its own alternating run: within
# one round, the writing of 1.26 GB just before would weigh on whichever
# command of the other row came first.
echo "== One book, $(du -sh "$WORK/book" | cut -f1)"
/usr/bin/python3 bench/common/alternate.py "$ROUNDS" "$WORK/one.json" \
  "book writer" "$one_prepare" "'$BIN/zlv_bench_copy' '$WORK/book' '$C'" \
  "cp + sync" "$one_prepare" "cp -r '$WORK/book' '$C/BOOK_001' && sync"
eval "$one_check" # the last round's copy
rm -rf "$C"
echo "== $JOBS slots at once, $(du -shc "$WORK"/storage/[0-9]* | tail -1 | cut -f1)"
/usr/bin/python3 bench/common/alternate.py "$ROUNDS" "$WORK/four.json" \
  "recorder, $JOBS slots" "$four_prepare" "'$BIN/zlv_bench_recorder' '$WORK/storage' '$S' $JOBS" \
  "$JOBS x cp + sync" "$four_prepare" "${copies}wait; sync"
eval "$four_check"
/usr/bin/python3 - "$WORK/one.json" "$WORK/four.json" "$WORK/checked.txt" "$JOBS" <<'PY'
import json, statistics, sys
one_runs = json.load(open(sys.argv[1]))["rounds"]
four_runs = json.load(open(sys.argv[2]))["rounds"]
jobs = sys.argv[4]
checked = [int(l) for l in open(sys.argv[3]) if l.strip()]
def ratio(a, b):
    runs = one_runs if a in one_runs[0] else four_runs
    return statistics.median(r[a] / r[b] for r in runs)
one = ratio("book writer", "cp + sync")
four = ratio(f"recorder, {jobs} slots", f"{jobs} x cp + sync")
print(f"book writer / (cp + sync), one book: {one:.2f}x (target <= 0.9x: {'met' if one <= 0.9 else 'NOT met'})")
print(f"recorder / ({jobs} x cp + sync), {jobs} slots: {four:.2f}x (target <= 1.05x: {'met' if four <= 1.05 else 'NOT met'})")
print(f"copies checked byte for byte: those of {len(checked)} runs, {sum(checked) / 1e9:.2f} GB")
PY
rm -rf "$C" "$S" "$WORK/book" "$WORK/storage"
