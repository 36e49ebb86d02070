#!/usr/bin/env bash
# Catalogue over five storages of 20,000 books each, every column filled
# (about 900 bytes a row, annotations of ~300 characters): the full list the
# main window loads at start (every book, sorted by author), and the title
# search "contains" ('мир', Unicode case ignored), each the first in a new
# process and repeated in it, through the catalogue unit; the search also over
# ten storages. Each is compared with one sqlite3 query over the same files
# attached (the most one process may attach is ten), ours and the tool taking
# turns round by round so that both see the same machine load; the ratio is
# the median of the rounds' ratios. The search's count is checked against
# Python's case folding (the tool's LIKE folds ASCII only and finds fewer).
# Then the three duplicate lists over five and ten storages. The machine's
# load average is printed before and after.
#   bench/run-catalog.sh [BOOKS_PER_STORAGE]
#   ZLV_BENCH_REPETITIONS=N (rounds, 7), ZLV_BENCH_BUILD_DIR=DIR (build-bench),
#   ZLV_BENCH_JOBS=N (build jobs, all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
books=${1:-20000}
build=${ZLV_BENCH_BUILD_DIR:-build-bench}
reps=${ZLV_BENCH_REPETITIONS:-7}

# A build folder that is configured already (ZLV_BENCH_BUILD_DIR=build after
# configuring it with -DZLV_BUILD_BENCH=ON) is used as it is.
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -G Ninja -DZLV_WERROR=ON -DZLV_BUILD_BENCH=ON -DZLV_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --parallel "${ZLV_BENCH_JOBS:-$(nproc)}" --target zlv_catalog_bench zlv_templates >/dev/null
bench=$build/bin/zlv_catalog_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" generate "$work" 10 "$books"

# The tool's statements: the same columns and pseudo-columns, all parts in
# one UNION ALL, sorted by author (its NOCASE folds ASCII only); the title
# search with the tool's LIKE, which folds ASCII only too. COUNT storages.
fields="ID, AddDate, Title, Author, Subject, Publisher, Publish_date, Publish_place, Udk, Bbk, Isbn, Issn, \
Page_num, Annotation, Announcer, File_num, Total_size_KB, Total_length_SEC, GUID"
folder() { printf '%s/S%02d' "$work" "$1"; }
union_sql() { # COUNT WHERE
  local sql="" i schema
  for ((i = 1; i <= $1; i++)); do
    [[ -n $sql ]] && sql+=" UNION ALL "
    schema=$([[ $i == 1 ]] && echo main || echo "s$i")
    sql+="SELECT $fields, 'S$i' AS base, '$(folder "$i")/' AS basepath FROM $schema.BOOKS$2"
  done
  echo "$sql ORDER BY Author COLLATE NOCASE"
}
list_sql=$(union_sql 5 "")
search_sql=$(union_sql 5 " WHERE Title LIKE '%мир%'")
search10_sql=$(union_sql 10 " WHERE Title LIKE '%мир%'")

# The tool in a new process, as a program's first listing, on files the page
# cache holds: the statement four times; prints "first_ms repeated_ms" (the
# repeated figure the median of the last three).
cli_runs() { # COUNT SQL
  {
    for ((i = 2; i <= $1; i++)); do echo "ATTACH '$(folder "$i")/books.mdb' AS s$i;"; done
    echo ".output /dev/null"
    echo ".timer on"
    for i in 1 2 3 4; do echo "$2;"; done
  } | sqlite3 "$(folder 1)/books.mdb" 2>&1 | awk '/^Run Time:/ {print $4 * 1000}' |
    { read -r first; echo "$first $(sort -n | sed -n 2p)"; }
}
# Ours the same way: WHAT four times in a new process over COUNT storages;
# prints "first_ms repeated_ms rows".
ours_runs() { # COUNT WHAT
  local out first rows
  out=$("$bench" once "$work" "$1" "$2" 4)
  read -r first _ rows <<<"$(head -1 <<<"$out")"
  echo "$first $(tail -n +2 <<<"$out" | cut -d' ' -f1 | sort -n | sed -n 2p) $rows"
}
cli_runs 10 "$search10_sql" >/dev/null
"$bench" once "$work" 10 FullList >/dev/null

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/list.txt"
: >"$work/search.txt"
: >"$work/search10.txt"
for ((r = 0; r < reps; r++)); do
  echo "$(ours_runs 5 FullList) $(cli_runs 5 "$list_sql")" >>"$work/list.txt"
  echo "$(ours_runs 5 TitleSearch) $(cli_runs 5 "$search_sql")" >>"$work/search.txt"
  echo "$(ours_runs 10 TitleSearch) $(cli_runs 10 "$search10_sql")" >>"$work/search10.txt"
done
echo "load average after the list and search rounds: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < reps; r++)); do
  for what in DuplicatesByAuthorTitle DuplicatesByGUID DuplicatesBySize; do
    for count in 5 10; do
      echo "$what $count $("$bench" once "$work" "$count" "$what")"
    done
  done
done >"$work/dups.txt"

/usr/bin/python3 - "$work" "$books" <<'PY'
import sqlite3, sys, statistics as st
work, books = sys.argv[1], int(sys.argv[2])
def rows(path):
    return [list(map(float, l.split())) for l in open(path) if l.strip()]
def ratio(xs, i, j):
    return st.median(x[i] / x[j] for x in xs)
def counts(n):
    right_list, right_search, ascii_search, size = 0, 0, 0, 0
    for i in range(1, n + 1):
        c = sqlite3.connect(f"{work}/S{i:02d}/books.mdb")
        titles = [t or "" for (t,) in c.execute("SELECT Title FROM BOOKS")]
        right_list += len(titles)
        right_search += sum("мир" in t.casefold() for t in titles)
        ascii_search += c.execute("SELECT COUNT(*) FROM BOOKS WHERE Title LIKE '%мир%'").fetchone()[0]
        size += c.execute("SELECT page_count * page_size FROM pragma_page_count, pragma_page_size").fetchone()[0]
    return right_list, right_search, ascii_search, size
right_list, right_search, ascii_search, size = counts(5)
_, right_search10, ascii_search10, _ = counts(10)
print(f"catalogue: 5 storages x {books} books, {size / right_list:.0f} file bytes a row; "
      f"medians of {len(rows(f'{work}/search.txt'))} alternating rounds in new processes, wall ms")
print(f"{'':34} {'ours':>8} {'sqlite3':>8} {'ratio':>6}  target | rows: ours, right (sqlite3's ASCII LIKE)")
for label, path, right, tool, target in (
        ("full list", "list.txt", right_list, right_list, 1.2),
        ("title search 'мир'", "search.txt", right_search, ascii_search, 1.0),
        ("title search, 10 storages", "search10.txt", right_search10, ascii_search10, 1.0)):
    xs = rows(f"{work}/{path}")  # ours first, ours repeated, ours rows, tool first, tool repeated
    n = {int(x[2]) for x in xs}
    for name, i, j in (("first", 0, 3), ("repeated", 1, 4)):
        r = ratio(xs, i, j)
        print(f"  {label + ', ' + name:32} {st.median(x[i] for x in xs):8.1f} {st.median(x[j] for x in xs):8.1f} "
              f"{r:6.2f} <= {target} {'ok' if r <= target else 'missed':6} | {sorted(n)} "
              f"{'ok' if n == {right} else 'WRONG'}, {right} ({tool})")
d = {}
for l in open(f"{work}/dups.txt"):
    what, count, wall, cpu, n = l.split()
    d.setdefault((what, int(count)), []).append((float(wall), float(cpu), int(n)))
med = lambda xs, i: st.median(x[i] for x in xs)
print(f"{'duplicate lists':28} {'5: wall':>8} {'cpu':>8} {'rows':>7} | {'10: wall':>8} {'cpu':>8} {'rows':>7} | growth (target <= 2.5)")
for what in ("DuplicatesByAuthorTitle", "DuplicatesByGUID", "DuplicatesBySize"):
    a, b = d[(what, 5)], d[(what, 10)]
    aw, ac, bw, bc = med(a,0), med(a,1), med(b,0), med(b,1)
    g = min(bw / aw, bc / ac)
    print(f"  {what:26} {aw:8.1f} {ac:8.1f} {a[0][2]:7d} | {bw:8.1f} {bc:8.1f} {b[0][2]:7d} | "
          f"wall {bw/aw:.2f}, cpu {bc/ac:.2f} {'ok' if g <= 2.5 else 'missed'}")
PY
