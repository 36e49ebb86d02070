#!/usr/bin/env bash
# Catalogue of 100,000 books with every column filled (about 900 bytes a
# row): a full scan into a Recordset, the first in a new process and the
# repeated one, and a LIKE search on Title, through our layer and through the
# sqlite3 tool on the same file, in one run. The tool's LIKE folds ASCII
# only; ours folds Unicode, so the Cyrillic search is checked against the
# count Python's case folding gives. Ours and the tool take turns for several
# rounds, so that a load change on the machine hits both; the figures are
# medians over the rounds, the ratio the median of the per-round ratios.
#   bench/run-db.sh [COUNT] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-100000}
rounds=${2:-7}
build=${ZLV_BENCH_BUILD_DIR:-build-bench}

# A build folder that is configured already (ZLV_BENCH_BUILD_DIR=build after
# configuring it with -DZLV_BUILD_BENCH=ON) is used as it is.
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -G Ninja -DZLV_WERROR=ON -DZLV_BUILD_BENCH=ON -DZLV_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target zlv_db_bench zlv_templates >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db=$work/books.mdb
"$build/bin/zlv_db_bench" generate "$db" "$count"

# The tool: the query once in a new process ("first"), then three more times
# in that process; output to /dev/null. Prints the first figure and the
# median of the other three, in ms.
cli_ms() {
  {
    echo ".output /dev/null"
    echo ".timer on"
    for i in 1 2 3 4; do echo "$1;"; done
  } | sqlite3 "$db" | awk '/^Run Time:/ {print $4 * 1000}' |
    { read -r first; echo "$first $(sort -n | sed -n 2p)"; }
}

for ((r = 1; r <= rounds; r++)); do
  "$build/bin/zlv_db_bench" "$db" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$work/ours-$r.json"
  {
    read -r first warm <<<"$(cli_ms "SELECT * FROM BOOKS")"
    echo "first $first"
    echo "scan $warm"
    echo "ru $(cli_ms "SELECT * FROM BOOKS WHERE Title LIKE '%мир%'" | cut -d' ' -f2)"
    echo "en $(cli_ms "SELECT * FROM BOOKS WHERE Title LIKE '%world%'" | cut -d' ' -f2)"
  } >"$work/cli-$r.txt"
done

/usr/bin/python3 - "$work" "$rounds" "$count" "$db" <<'PY'
import json, statistics, subprocess, sys
work, rounds, count, db = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
def kind(name):
    if name.endswith("First"):
        return "first"
    return "scan" if name.startswith("Scan") else ("ru" if "Cyrillic" in name else "en")
ours, cli, ratios, rows = {}, {}, {}, {}
for r in range(1, rounds + 1):
    c = dict(line.split() for line in open(f"{work}/cli-{r}.txt"))
    for k, v in c.items():
        cli.setdefault(k, []).append(float(v))
    for b in json.load(open(f"{work}/ours-{r}.json"))["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        name = b["run_name"].split("/")[1]
        ours.setdefault(name, []).append(b["real_time"])
        ratios.setdefault(name, []).append(b["real_time"] / float(c[kind(name)]))
        rows[name] = int(b.get("rows", 0))
def sql(q):
    return subprocess.run(["sqlite3", db, q], capture_output=True, text=True).stdout
titles = sql("SELECT coalesce(Title, '') FROM BOOKS").splitlines()
total = sql("SELECT COUNT(*) FROM BOOKS").strip()
right = {"first": int(total), "scan": int(total),
         "ru": sum("мир" in t.casefold() for t in titles), "en": sum("world" in t.casefold() for t in titles)}
tool = {"first": total, "scan": total,
        "ru": sql("SELECT COUNT(*) FROM BOOKS WHERE Title LIKE '%мир%'").strip(),
        "en": sql("SELECT COUNT(*) FROM BOOKS WHERE Title LIKE '%world%'").strip()}
bytes_per_row = int(sql("SELECT page_count * page_size FROM pragma_page_count, pragma_page_size").strip()) / int(total)
target = {"first": 1.2, "scan": 1.2, "ru": 1.2, "en": 1.2}
print(f"catalogue: {count} books, {bytes_per_row:.0f} file bytes a row, {rounds} rounds; medians in ms "
      "(sqlite3 tool: .timer, output to /dev/null)")
print(f"{'ours':26} {'ms':>7} {'rows':>7} {'right':>6} | {'sqlite3 ms':>10} {'rows':>7} | {'ratio':>5} target")
for name in ours:
    k = kind(name)
    ratio = statistics.median(ratios[name])
    # The rows read into one struct of QStrings each: the reference the
    # Recordset is measured against, with no target of its own.
    verdict = "reference" if "BookRows" in name else ("ok" if ratio <= target[k] else "missed")
    count_ok = "ok" if rows[name] == right[k] else "WRONG"
    print(f"{name:26} {statistics.median(ours[name]):7.1f} {rows[name]:7d} {count_ok:>6} | "
          f"{statistics.median(cli[k]):10.1f} {tool[k]:>7} | {ratio:5.2f} <= {target[k]} {verdict}")
PY
