#!/usr/bin/env bash
# Catalogue of 100,000 books: full scan into rows and a LIKE search on Title,
# through our layer and through the sqlite3 tool on the same file, in one run.
# The tool's LIKE folds ASCII only; ours folds Unicode. Ours and the tool take
# turns for several rounds, so that a load change on the machine hits both;
# the figures are medians over the rounds, the ratio the median of the
# per-round ratios.
#   bench/run-db.sh [COUNT] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-100000}
rounds=${2:-7}
build=${ZLV_BENCH_BUILD_DIR:-build-bench}

cmake -S . -B "$build" -G Ninja -DZLV_WERROR=ON -DZLV_BUILD_BENCH=ON -DZLV_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target zlv_db_bench zlv_templates >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db=$work/books.mdb
"$build/bin/zlv_db_bench" generate "$db" "$count"

# The tool: the query three times after a warm-up, output to /dev/null; the
# median of the three "Run Time: real" figures in ms.
cli_ms() {
  {
    echo ".output /dev/null"
    echo "$1;"
    echo ".timer on"
    for i in 1 2 3; do echo "$1;"; done
  } | sqlite3 "$db" | awk '/^Run Time:/ {print $4 * 1000}' | sort -n | sed -n 2p
}

for ((r = 1; r <= rounds; r++)); do
  "$build/bin/zlv_db_bench" "$db" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$work/ours-$r.json"
  {
    echo "scan $(cli_ms "SELECT * FROM BOOKS")"
    echo "ru $(cli_ms "SELECT * FROM BOOKS WHERE Title LIKE '%мир%'")"
    echo "en $(cli_ms "SELECT * FROM BOOKS WHERE Title LIKE '%world%'")"
  } >"$work/cli-$r.txt"
done

/usr/bin/python3 - "$work" "$rounds" "$count" "$db" <<'PY'
import json, statistics, subprocess, sys
work, rounds, count, db = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
def kind(name):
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
def count_rows(sql):
    return subprocess.run(["sqlite3", db, sql], capture_output=True, text=True).stdout.strip()
cli_rows = {"scan": count_rows("SELECT COUNT(*) FROM BOOKS"),
            "ru": count_rows("SELECT COUNT(*) FROM BOOKS WHERE Title LIKE '%мир%'"),
            "en": count_rows("SELECT COUNT(*) FROM BOOKS WHERE Title LIKE '%world%'")}
target = {"scan": 1.2, "ru": 2.0, "en": 2.0}
print(f"catalogue: {count} books, {rounds} rounds; medians in ms (sqlite3 tool: .timer, output to /dev/null)")
print(f"{'ours':26} {'ms':>7} {'rows':>7} | {'sqlite3 ms':>10} {'rows':>7} | {'ratio':>5} target")
for name in ours:
    k = kind(name)
    ratio = statistics.median(ratios[name])
    verdict = "ok" if ratio <= target[k] else "missed"
    print(f"{name:26} {statistics.median(ours[name]):7.1f} {rows[name]:7d} | {statistics.median(cli[k]):10.1f} "
          f"{cli_rows[k]:>7} | {ratio:5.2f} <= {target[k]} {verdict}")
PY
