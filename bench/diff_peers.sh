#!/usr/bin/env bash
# Times our line comparison against `diff --minimal` and `git diff --no-index`
# on the same generated 10 MiB pairs, in the same run, and prints the ratios.
#
#   bench/diff_peers.sh [BUILD_DIR] [RUNS] [CAP_SECONDS]
#
# BUILD_DIR holds bench_diff (default: build/release, built there when missing); RUNS is the number of timed runs
# per tool and pair (default 5), of which the median is reported. Each tool
# runs as a whole process (reading both files, comparing, writing its output to
# /dev/null), so the figures include reading the files for every tool. A run
# longer than CAP_SECONDS (default 30) is stopped and the tool is reported as
# "over" the cap: `diff --minimal` has no deadline and needs hours on a pair
# that differs in every line.
set -euo pipefail

cd "$(dirname "$0")/.."
build_dir=${1:-build/release}
runs=${2:-5}
cap=${3:-30}
bench="$build_dir/bench_diff"
if [ ! -x "$bench" ] && [ -z "${1:-}" ]; then
  ./scripts/setup
  ./scripts/build Release bench_diff
fi
if [ ! -x "$bench" ]; then
  echo "diff_peers: $bench not found; build the bench_diff target first" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --write-pairs "$work"

# Median wall time in seconds of running "$@" $runs times (output discarded;
# diff and git exit 1 when the files differ, which is expected), or "over"
# when a run passes the cap (the remaining runs are skipped).
median() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end status=0
    start=$(date +%s.%N)
    timeout "$cap" "$@" >/dev/null 2>&1 || status=$?
    end=$(date +%s.%N)
    if [ "$status" -eq 124 ]; then
      echo over
      return
    fi
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

seconds() { if [ "$1" = over ]; then printf '>%ss' "$cap"; else printf '%.3fs' "$1"; fi; }
ratio() { if [ "$1" = over ] || [ "$2" = over ]; then echo "-"; else printf '%.2fx' "$(echo "$1 / $2" | bc -l)"; fi; }

printf '%-20s %10s %14s %12s %12s %12s\n' pair tavrel "diff --minimal" "git diff" "vs diff" "vs git"
for pair in scattered every_line_edited every_line_moved; do
  old="$work/$pair.old.yaml"
  new="$work/$pair.new.yaml"
  ours=$(median "$bench" --compare "$old" "$new")
  minimal=$(median diff --minimal "$old" "$new")
  git_time=$(median git diff --no-index --no-color "$old" "$new")
  printf '%-20s %10s %14s %12s %12s %12s\n' "$pair" "$(seconds "$ours")" "$(seconds "$minimal")" \
    "$(seconds "$git_time")" "$(ratio "$ours" "$minimal")" "$(ratio "$ours" "$git_time")"
done
