#!/usr/bin/env bash
# Prints how the cost of each growth benchmark grows: runs every line of
# bench/growth.list (see there for its form) and, for a Google Benchmark,
# prints its cost per unit at its two sizes (8x apart) and the ratio of the
# larger size's to the smaller's.  A ratio near 1 is linear growth; near 8,
# quadratic.  The figures are a record: no ratio fails the run (machines are
# noisy), only a benchmark that cannot run does.
#
# usage: bench/growth.sh BIN_DIR [LIST]
set -u -o pipefail

bin=${1:?usage: bench/growth.sh BIN_DIR [LIST]}
here=$(cd "$(dirname "$0")" && pwd)
list=${2:-$here/growth.list}
# Short runs: most rows fix their iterations or time themselves; the rest
# stop after this many seconds of measuring (a row may give its own).
min_time=${GROWTH_MIN_TIME:-0.1}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failed=0

header_due=1
header() {
  printf '\nGrowth benchmarks (%s cores, load %s)\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
  printf '  %-52s %8s %14s %8s %14s %8s\n' benchmark small "cost/unit" large "cost/unit" ratio
  header_due=0
}

# One Google Benchmark at its two sizes: the runs whose names start with
# the benchmark's name and a slash, in the order it registers them.
gbench() {
  local executable=$1 name=$2 unit=$3 seconds=${4:-$min_time}
  if ! "$bin/$executable" --benchmark_filter="^$name/" --benchmark_format=csv \
      --benchmark_min_time="$seconds" < /dev/null > "$out" 2> /dev/null; then
    printf '  %-52s failed to run\n' "$name"
    failed=1
    return
  fi
  # The header names the columns (user counters after the fixed ones); the
  # cost of one unit is the named counter, the time per iteration
  # ("time"), or that time over the first argument ("time/arg"), in
  # microseconds.
  awk -F, -v name="$name" -v unit="$unit" '
    function micro(value, timeUnit) {
      if (timeUnit == "ns") return value / 1000
      if (timeUnit == "ms") return value * 1000
      if (timeUnit == "s") return value * 1e6
      return value
    }
    /^name,/ { for (i = 1; i <= NF; ++i) { gsub(/"/, "", $i); column[$i] = i }; next }
    /^"/ {
      label = $1; gsub(/"/, "", label)
      split(label, parts, "/"); size = parts[2]
      timeColumn = label ~ /real_time|manual_time/ ? column["real_time"] : column["cpu_time"]
      if (unit == "time") cost = micro($timeColumn, $column["time_unit"])
      else if (unit == "time/arg") cost = micro($timeColumn, $column["time_unit"]) / size
      else if (unit in column) cost = $column[unit] * 1e6
      else { print "  " name ": no counter " unit; exit 1 }
      ++rows; sizes[rows] = size; costs[rows] = cost
    }
    END {
      if (rows != 2) { printf "  %-52s %d sizes run, 2 expected\n", name, rows; exit 1 }
      printf "  %-52s %8d %12.3fus %8d %12.3fus %8.2f\n", name, sizes[1], costs[1], sizes[2], costs[2],
             (costs[1] > 0 ? costs[2] / costs[1] : 0)
    }' "$out" || failed=1
}

# The rows run GROWTH_JOBS at a time (one by default: rows run side by side
# share caches and memory bandwidth, and their ratios are noisier), each into
# a file of its own, and are printed in the list's order.
jobs=${GROWTH_JOBS:-1}
outputs=$(mktemp -d)
trap 'rm -f "$out"; rm -rf "$outputs"' EXIT
kinds=()
row=0
running=0
while read -r first rest <&3; do
  case "$first" in
    '' | '#'*) continue ;;
  esac
  row=$((row + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  if [ "$first" = run ]; then
    kinds[row]=run
    read -r executable arguments <<< "$rest"
    (
      printf '\n== %s %s\n' "$executable" "$arguments"
      # shellcheck disable=SC2086
      "$bin/$executable" $arguments < /dev/null || echo failed > "$outputs/$row.failed"
    ) > "$outputs/$row" 2>&1 &
  else
    kinds[row]=gbench
    read -r name unit seconds <<< "$rest"
    (
      out=$(mktemp)
      failed=0
      # shellcheck disable=SC2086
      gbench "$first" "$name" "$unit" $seconds
      rm -f "$out"
      [ "$failed" -eq 0 ] || echo failed > "$outputs/$row.failed"
    ) > "$outputs/$row" 2>&1 &
  fi
  running=$((running + 1))
done 3< "$list"
wait

for ((i = 1; i <= row; ++i)); do
  if [ "${kinds[i]}" = run ]; then
    header_due=1
  elif [ "$header_due" -eq 1 ]; then
    header
  fi
  cat "$outputs/$i"
  [ -f "$outputs/$i.failed" ] && failed=1
done
exit $failed
