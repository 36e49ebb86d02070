#!/usr/bin/env bash
# The main window's first catalogue listing against the bare catalogue query
# it runs: five storages of 20,000 books each, every column filled
# (annotations of ~300 characters). "Window" makes the catalogue panes, shows
# them, lists every book (sorted by author in the user's locale) and waits
# until the tree has painted; "Query" is the catalogue's SelectBooks of every
# book alone, into its row store. Each runs in a new process, the two taking
# turns round by round (one pair a round), so each figure has a first listing
# of a fresh process and the repeated ones after it; the ratio is the median
# of the pairs' ratios. Both must list every book. Resident memory after the
# window's listing is set against the size of the catalogue files. Ends with
# where the first query of a process spends its time, step by step. The
# machine's load average is printed before and after.
#   bench/run-catview.sh [BOOKS_PER_STORAGE]
#   ZLV_BENCH_REPETITIONS=N (rounds, 7), ZLV_BENCH_BUILD_DIR=DIR (build-bench),
#   ZLV_BENCH_JOBS=N (build jobs, all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
books=${1:-20000}
build=${ZLV_BENCH_BUILD_DIR:-build-bench}
reps=${ZLV_BENCH_REPETITIONS:-7}

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -G Ninja -DZLV_WERROR=ON -DZLV_BUILD_BENCH=ON -DZLV_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --parallel "${ZLV_BENCH_JOBS:-$(nproc)}" --target zlv_catview_bench zlv_templates >/dev/null
bench=$build/bin/zlv_catview_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A settings folder and home of the benchmark's own; no display needed.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_STATE_HOME=$work/home/.state \
  XDG_DATA_HOME=$work/home/.local/share QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME"
"$bench" generate "$work/lib" 5 "$books"
"$bench" once "$work/lib" 5 Window >/dev/null # the files in the page cache, the settings written

: >"$work/runs.txt"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < reps; r++)); do
  for what in Query Window; do
    "$bench" once "$work/lib" 5 "$what" 4 2>/dev/null | awk -v w="$what" -v r="$r" '{print w, r, NR, $0}' >>"$work/runs.txt"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$work" "$books" <<'PY'
import os, sys, statistics as st
work, books = sys.argv[1], int(sys.argv[2])
runs = {}  # (what, round, first) -> [(wall, cpu, rows, rss_kb)]
for line in open(f"{work}/runs.txt"):
    what, rnd, n, wall, cpu, rows, rss = line.split()
    runs.setdefault((what, int(rnd), int(n) == 1), []).append((float(wall), float(cpu), int(rows), int(rss)))
rounds = sorted({k[1] for k in runs})
size = sum(os.path.getsize(f"{work}/lib/S0{i}/books.mdb") for i in range(1, 6))
print(f"catalogue: 5 storages x {books} books, files {size / 2**20:.1f} MiB; {len(rounds)} alternating rounds "
      "in new processes, wall ms (medians)")
print(f"{'':10} {'query ms':>9} {'window ms':>10} {'window/query':>13}  target | rows")
for first, label in ((True, "first"), (False, "repeated")):
    q = [st.median(x[0] for x in runs[("Query", r, first)]) for r in rounds]
    w = [st.median(x[0] for x in runs[("Window", r, first)]) for r in rounds]
    ratio = st.median(b / a for a, b in zip(q, w))
    rows = {x[2] for k, v in runs.items() if k[2] == first for x in v}
    ok_rows = rows == {5 * books}
    print(f"{label:10} {st.median(q):9.1f} {st.median(w):10.1f} {ratio:13.2f}  <= 1.2 {'ok' if ratio <= 1.2 else 'missed':6} | "
          f"{sorted(rows)} {'ok' if ok_rows else 'WRONG'}")
rss = max(x[3] for r in rounds for x in runs[("Window", r, True)]) * 1024
print(f"resident memory after the window's first listing: {rss / 2**20:.1f} MiB = {rss / size:.2f} x the files "
      f"(target <= 2) {'ok' if rss <= 2 * size else 'missed'}")
PY
echo "where the first query of a process spends its time:"
"$bench" phases "$work/lib" 5
