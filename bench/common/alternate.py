#!/usr/bin/env python3
"""Times several commands in one alternating run: round after round, each
command once, in the same order, so that a change of the machine's load
falls on all of them alike. Before each timed command its preparation runs
untimed (pass "" for none).

  alternate.py ROUNDS OUT.json NAME PREPARE COMMAND [NAME PREPARE COMMAND ...]

Writes {"rounds": [{NAME: seconds, ...}, ...], "cpu": [{NAME: seconds,
...}, ...], "load": [before, after]} to OUT.json ("cpu" is the processor time
of the command and its children, user and system) and prints the median of
each command, its processor time and the load average before and after. The callers take their ratios round by round (the median
of the ratios of one round's pair) from that file."""
import json
import os
import resource
import statistics
import subprocess
import sys
import time


def main():
    rounds = int(sys.argv[1])
    out = sys.argv[2]
    spec = sys.argv[3:]
    if rounds < 1 or not spec or len(spec) % 3:
        sys.exit(__doc__)
    commands = [spec[i:i + 3] for i in range(0, len(spec), 3)]
    load_before = os.getloadavg()[0]
    results = []
    cpu = []
    for r in range(rounds):
        times = {}
        used = {}
        for name, prepare, command in commands:
            if prepare:
                subprocess.run(prepare, shell=True, check=True)
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run(command, shell=True, check=True)
            times[name] = time.perf_counter() - start
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            used[name] = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
        results.append(times)
        cpu.append(used)
        print(f"round {r + 1}: " + ", ".join(f"{n} {t * 1000:.0f} ms" for n, t in times.items()), flush=True)
    load_after = os.getloadavg()[0]
    with open(out, "w") as f:
        json.dump({"rounds": results, "cpu": cpu, "load": [load_before, load_after]}, f)
    for name, _, _ in commands:
        print(f"median {name}: {statistics.median(t[name] for t in results) * 1000:.0f} ms"
              f" (processor time {statistics.median(c[name] for c in cpu) * 1000:.0f} ms)")
    print(f"load average (1 min) before {load_before:.1f}, after {load_after:.1f}, on {os.cpu_count()} cores")


if __name__ == "__main__":
    main()
