#!/usr/bin/env bash
# The main window's first catalogue listing against the bare catalogue query
# it runs: five storages of 20,000 books each, every column filled. "Window"
# makes the catalogue panes, shows them, lists every book (sorted by author in
# the user's locale) and waits until the tree has painted; "Query" is the
# catalogue's SelectBooks of every book alone. Both run in new processes,
# alternating, so each figure has a first listing of a fresh process and the
# repeated ones after it. Resident memory after the window's listing is set
# against the size of the catalogue files. Ends with where the first query of
# a process spends its time, step by step.
#   bench/run-catview.sh [BOOKS_PER_STORAGE]
set -euo pipefail
cd "$(dirname "$0")/.."
books=${1:-20000}
build=${ZLV_BENCH_BUILD_DIR:-build-bench}
reps=${ZLV_BENCH_REPETITIONS:-5}

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -G Ninja -DZLV_WERROR=ON -DZLV_BUILD_BENCH=ON -DZLV_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target zlv_catview_bench zlv_templates >/dev/null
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
for ((r = 0; r < reps; r++)); do
  for what in Query Window; do
    "$bench" once "$work/lib" 5 "$what" 4 | awk -v w="$what" '{print w, NR, $0}' >>"$work/runs.txt"
  done
done

/usr/bin/python3 - "$work" "$books" <<'PY'
import os, sys, statistics as st
work, books = sys.argv[1], int(sys.argv[2])
runs = {}
for line in open(f"{work}/runs.txt"):
    what, n, wall, cpu, rows, rss = line.split()
    runs.setdefault((what, int(n) == 1), []).append((float(wall), float(cpu), int(rows), int(rss)))
size = sum(os.path.getsize(f"{work}/lib/S0{i}/books.mdb") for i in range(1, 6))
print(f"catalogue: 5 storages x {books} books, files {size / 2**20:.1f} MiB; medians of runs in new processes")
print(f"{'':10} {'query ms':>9} {'window ms':>10} {'window/query':>13}  target <= 1.5 | rows")
for first, label in ((True, "first"), (False, "repeated")):
    q, w = runs[("Query", first)], runs[("Window", first)]
    qm, wm = st.median(x[0] for x in q), st.median(x[0] for x in w)
    rows = {x[2] for x in w}
    ok_rows = rows == {5 * books}
    print(f"{label:10} {qm:9.1f} {wm:10.1f} {wm / qm:13.2f}  {'ok' if wm / qm <= 1.5 else 'missed':6}        | "
          f"{sorted(rows)} {'ok' if ok_rows else 'WRONG'}")
q_first, q_rep = st.median(x[0] for x in runs[("Query", True)]), st.median(x[0] for x in runs[("Query", False)])
print(f"bare query: first / repeated = {q_first / q_rep:.2f}")
rss = max(x[3] for x in runs[("Window", True)]) * 1024
print(f"resident memory after the window's first listing: {rss / 2**20:.1f} MiB = {rss / size:.2f} x the files "
      f"(target <= 3) {'ok' if rss <= 3 * size else 'missed'}")
PY
echo "where the first query of a process spends its time:"
"$bench" phases "$work/lib" 5
