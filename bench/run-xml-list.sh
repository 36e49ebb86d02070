#!/usr/bin/env bash
# Memory of reading an XML book list of COUNT books (default 1,000,001, about
# 50 MB, under the lists' 64 MB limit): the peak resident size of reading it
# book by book, as the import program queues a list, against reading it into
# one document. Target: book by book stays within a small multiple of the
# file's size, whatever the number of books; the whole document does not.
# Book by book the list's bytes, their decoded text and the reader's copy
# are held at once (about four times the file, bounded by the 64 MB limit),
# and one book's document. Measured on the shared 8-core machine,
# RelWithDebInfo build: 1,000,001 books (50.8 MB): book by book peak 202 MB
# in 4.4 s, whole 3,107 MB in 8.7 s; 100,000 books: 27 MB against 318 MB.
# Environment: BUILD (build folder, default build-bench), WORK (data folder,
# default $BUILD/bench-xml-list), COUNT.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build-bench}
WORK=${WORK:-$BUILD/bench-xml-list}
COUNT=${COUNT:-1000001}

cmake -S . -B "$BUILD" -G Ninja -DZLV_BUILD_BENCH=ON -DZLV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --parallel 4 --target zlv_bench_xml_list
mkdir -p "$WORK"
"$BUILD/bin/zlv_bench_xml_list" make "$WORK/list.xml" "$COUNT"
ls -l "$WORK/list.xml"
"$BUILD/bin/zlv_bench_xml_list" stream "$WORK/list.xml"
"$BUILD/bin/zlv_bench_xml_list" whole "$WORK/list.xml"
