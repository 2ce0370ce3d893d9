#!/usr/bin/env bash
# Times `tavrel --check` and its peak memory on hostile shapes, where cost can
# grow with fields times depth instead of with the document:
#   - flat: a JSON array of 3 million empty arrays ("[[],[],...]");
#   - deep-and-wide: GROUPS groups of 126 nested empty arrays side by side
#     ("[" + GROUPS x ("["x126 "]"x126) joined by "," + "]"), in JSON, in YAML
#     (the same text, a flow sequence) and in XML (126 nested <a> elements per
#     group under one root).
# For YAML the tree-sitter parse alone (bench_ts_parse) is timed too: the
# floor under the YAML reader.
#
#   bench/shapes.sh [GROUPS] [RUNS]   (default 2000 groups, 3 runs; 20000
#                                      groups make the 5 MB text, whose YAML
#                                      parse alone needs several GB; XML stops
#                                      at 10000 groups, within the 10 MiB limit)
#
# TAVREL_BUILD_DIR names a build tree that already holds tavrel and
# bench_ts_parse (default: build/release, built here when missing). Prints the
# median seconds and the peak resident memory, also as a multiple of the
# document size. The machine may be shared: read the figures as medians.
set -euo pipefail
cd "$(dirname "$0")/.."
groups=${1:-2000}
runs=${2:-3}

build=${TAVREL_BUILD_DIR:-build/release}
if [ -z "${TAVREL_BUILD_DIR:-}" ] && { [ ! -x "$build/tavrel" ] || [ ! -x "$build/bench_ts_parse" ]; }; then
  ./scripts/setup
  ./scripts/build Release tavrel bench_ts_parse
fi
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$groups" "$runs" "$build" <<'PY'
import os, statistics, subprocess, sys, time

work, groups, runs, build = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
MIB = 1024 * 1024


def run_once(cmd):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace").strip()
    proc.stderr.close()
    return elapsed, usage.ru_maxrss, os.waitstatus_to_exitcode(status), err


def measure(cmd):
    times, peak, code, err = [], 0, 0, ""
    for _ in range(runs):
        t, rss, code, err = run_once(cmd)
        times.append(t)
        peak = max(peak, rss)
    return statistics.median(times), peak, code, err


group = "[" * 126 + "]" * 126
xml_group = "<a>" * 126 + "</a>" * 126
shapes = [
    ("flat 3M []", "json", "[" + ",".join(["[]"] * 3_000_000) + "]"),
    ("deep-wide %d" % groups, "json", "[" + ",".join([group] * groups) + "]"),
    ("deep-wide %d" % groups, "yaml", "[" + ",".join([group] * groups) + "]"),
    # 882 bytes a group: past 11,800 groups the XML text exceeds the 10 MiB limit.
    ("deep-wide %d" % min(groups, 10000), "xml", "<r>" + "".join([xml_group] * min(groups, 10000)) + "</r>"),
]
tavrel = os.path.join(build, "tavrel")
print("median of %d runs; peak resident memory" % runs)
for name, fmt, text in shapes:
    path = os.path.join(work, "shape.%s" % fmt)
    with open(path, "w") as f:
        f.write(text)
    size = os.path.getsize(path)
    t, rss, code, err = measure([tavrel, "--check", path])
    line = "%-16s %-4s %6.2f MiB  tavrel %6.2f s  peak %7.1f MiB (%6.1fx)" % (
        name, fmt, size / MIB, t, rss / 1024, rss * 1024 / size)
    if code != 0:
        line += "  exit %d: %s" % (code, err[:60])
    if fmt == "yaml":
        ts, ts_rss, _, _ = measure([os.path.join(build, "bench_ts_parse"), "yaml", path])
        line += "  tree-sitter %.2f s, %.1f MiB (%.2fx its time, +%.1fx the document over its memory)" % (
            ts, ts_rss / 1024, t / ts, (rss - ts_rss) * 1024 / size)
    print(line, flush=True)
PY
