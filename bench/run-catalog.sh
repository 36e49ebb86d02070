#!/usr/bin/env bash
# Catalogue over five storages of 20,000 books each: the full list the main
# window loads at start (every book, sorted by author) and the three duplicate
# lists, through the catalogue unit. The full list is compared with one
# sqlite3 query over the same five files attached (the most one process may
# attach is ten), runs alternating so that both see the same machine load.
# The duplicate lists are also run over ten storages (twice the books).
#   bench/run-catalog.sh [BOOKS_PER_STORAGE]
set -euo pipefail
cd "$(dirname "$0")/.."
books=${1:-20000}
build=${ZLV_BENCH_BUILD_DIR:-build-bench}
reps=${ZLV_BENCH_REPETITIONS:-7}

cmake -S . -B "$build" -G Ninja -DZLV_WERROR=ON -DZLV_BUILD_BENCH=ON -DZLV_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target zlv_catalog_bench zlv_templates >/dev/null
bench=$build/bin/zlv_catalog_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" generate "$work" 10 "$books"

# The tool's statement: the same columns and pseudo-columns, all parts in one
# UNION ALL, sorted by author (its NOCASE folds ASCII only).
fields="ID, AddDate, Title, Author, Subject, Publisher, Publish_date, Publish_place, Udk, Bbk, Isbn, Issn, \
Page_num, Annotation, Announcer, File_num, Total_size_KB, Total_length_SEC, GUID"
sql=""
for i in 1 2 3 4 5; do
  [[ -n $sql ]] && sql+=" UNION ALL "
  schema=$([[ $i == 1 ]] && echo main || echo "s$i")
  sql+="SELECT $fields, 'S$i' AS base, '$work/S0$i/' AS basepath FROM $schema.BOOKS"
done
sql+=" ORDER BY Author COLLATE NOCASE"

# Each timed run is the first query of a new process (as the first listing
# of a program is), on files the page cache holds; prints "wall_ms cpu_ms rows".
cli_once() {
  {
    for i in 2 3 4 5; do echo "ATTACH '$work/S0$i/books.mdb' AS s$i;"; done
    echo ".output /dev/null"
    echo ".timer on"
    echo "$sql;"
  } | sqlite3 "$work/S01/books.mdb" 2>&1 | awk '/^Run Time:/ {printf "%.1f %.1f ", $4 * 1000, ($6 + $8) * 1000}'
  echo "$((5 * books))"
}
cli_once >/dev/null
"$bench" once "$work" 10 FullList >/dev/null

ours=$work/ours.txt
cli=$work/cli.txt
for ((r = 0; r < reps; r++)); do
  "$bench" once "$work" 5 FullList >>"$ours"
  cli_once >>"$cli"
done
for ((r = 0; r < reps; r++)); do
  for what in DuplicatesByAuthorTitle DuplicatesByGUID DuplicatesBySize; do
    for count in 5 10; do
      echo "$what $count $("$bench" once "$work" "$count" "$what")"
    done
  done
done >"$work/dups.txt"

/usr/bin/python3 - "$ours" "$cli" "$work/dups.txt" "$books" <<'PY'
import sys, statistics as st
def rows(path):
    return [list(map(float, l.split())) for l in open(path) if l.strip()]
ours, cli = rows(sys.argv[1]), rows(sys.argv[2])
books = int(sys.argv[4])
med = lambda xs, i: st.median(x[i] for x in xs)
print(f"catalogue: 5 storages x {books} books; medians of {len(ours)} alternating runs, ms")
print(f"{'full list':28} {'wall':>8} {'cpu':>8} {'rows':>8}")
print(f"{'  catalogue unit':28} {med(ours,0):8.1f} {med(ours,1):8.1f} {int(ours[0][2]):8d}")
print(f"{'  sqlite3, files attached':28} {med(cli,0):8.1f} {med(cli,1):8.1f} {int(cli[0][2]):8d}")
rw, rc = med(ours,0) / med(cli,0), med(ours,1) / med(cli,1)
print(f"  ratio wall {rw:.2f}, cpu {rc:.2f} (target <= 2.0: {'ok' if min(rw, rc) <= 2.0 else 'missed'})")
d = {}
for l in open(sys.argv[3]):
    what, count, wall, cpu, n = l.split()
    d.setdefault((what, int(count)), []).append((float(wall), float(cpu), int(n)))
print(f"{'duplicate lists':28} {'5: wall':>8} {'cpu':>8} {'rows':>7} | {'10: wall':>8} {'cpu':>8} {'rows':>7} | growth (target <= 2.5)")
for what in ("DuplicatesByAuthorTitle", "DuplicatesByGUID", "DuplicatesBySize"):
    a, b = d[(what, 5)], d[(what, 10)]
    aw, ac, bw, bc = med(a,0), med(a,1), med(b,0), med(b,1)
    g = min(bw / aw, bc / ac)
    print(f"  {what:26} {aw:8.1f} {ac:8.1f} {a[0][2]:7d} | {bw:8.1f} {bc:8.1f} {b[0][2]:7d} | "
          f"wall {bw/aw:.2f}, cpu {bc/ac:.2f} {'ok' if g <= 2.5 else 'missed'}")
PY
