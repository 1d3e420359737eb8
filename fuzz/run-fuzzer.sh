#!/usr/bin/env bash
# Runs one libFuzzer target the way `make fuzz` does, in three steps:
#   1. the seeds (fuzz/corpus/<name>/ and the test-data folders that
#      fuzz/corpus/<name>.seeds lists, one a line, relative to $TESTDATA)
#      are trimmed with -merge=1 to the inputs that add coverage, so that
#      mutation starts early in the time budget;
#   2. the fuzzer runs for the given seconds in one process a core (or
#      FUZZ_WORKERS), all mutating one shared corpus, with the fast
#      unwinder, without leak checks and with the plain schedule; the
#      inputs per second of all of them together, and of one, are printed;
#   3. the whole corpus (trimmed seeds and what the run added) is replayed
#      once with leak checks, under the target's leak suppressions
#      fuzz/<name>.lsan-suppressions when there are any; they name frames
#      inside libraries built without frame pointers, so such a target's
#      replay unwinds every allocation with the slow unwinder (whether
#      memory leaked does not depend on the stacks, only which leaks a
#      suppression names).
# A crash, a sanitizer report or a leak in any step fails the run.
#
# usage: fuzz/run-fuzzer.sh BINARY SECONDS [SUMMARY_FILE]
set -u -o pipefail
shopt -s nullglob

binary=$(realpath "$1")
seconds=$2
summary=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$binary")
name=${name#fuzz_}
testdata=${TESTDATA:-$here/../../shared/testdata}
# The fuzzers that read test data themselves (fuzz_modeledit starts some
# inputs from its files) find it here too.
export TESTDATA=$testdata

seeds=$(mktemp -d)
work=$(mktemp -d)
shares=$(mktemp -d)
log=$(mktemp)
logs=$(mktemp -d)
trap 'rm -rf "$seeds" "$work" "$shares" "$log" "$logs"' EXIT

cp -r "$here/corpus/$name/." "$seeds/" 2>/dev/null || true
if [ -f "$here/corpus/$name.seeds" ]; then
  while read -r folder; do
    [ -z "$folder" ] && continue
    if [ -d "$testdata/$folder" ]; then
      cp "$testdata/$folder"/* "$seeds/"
    else
      echo "warning: seed folder $testdata/$folder not found (set TESTDATA); fuzzing $name without it" >&2
    fi
  done < "$here/corpus/$name.seeds"
fi

# A small quarantine keeps freed memory poisoned for many inputs while
# reusing pages; the default one (256 MB) makes every input touch new pages.
# No stack is kept for each allocation and free while fuzzing: they only
# name, in a report, where the memory came from and went, and keeping them
# is a sixth of the time; a failing input is run again with them (below).
fast="detect_leaks=0:quarantine_size_mb=16:malloc_context_size=0"

# Runs the fuzzer with the ASan options given first, its output to the log.
# Any report fails the run, with the output from the first report on;
# where the fuzzer kept the failing input, it is run once more with whole
# allocation and free stacks.
run() {
  local options=$1
  shift
  ASAN_OPTIONS=$options "$binary" "$@" > "$log" 2>&1
  local status=$?
  local pattern='==ERROR:|deadly signal|^Test unit written'
  if [ "$status" -ne 0 ] || grep -q -E "$pattern" "$log"; then
    local first
    first=$(grep -n -m 1 -E "$pattern" "$log" | cut -d: -f1)
    if [ -n "$first" ]; then sed -n "$(( first > 20 ? first - 20 : 1 )),$(( first + 80 ))p" "$log"; else tail -n 80 "$log"; fi
    local unit
    unit=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | head -n 1)
    if [ -n "$unit" ] && [ -f "$unit" ]; then
      echo "== fuzz_$name: $unit again, with whole stacks:"
      ASAN_OPTIONS=fast_unwind_on_malloc=0 "$binary" "$unit" 2>&1 | tail -n 100
    fi
    echo "fuzz_$name failed (see above)" >&2
    exit 1
  fi
}

count=$(ls "$seeds" | wc -l)
echo "== fuzz_$name: trimming $count seeds"
if [ "$count" -gt 0 ]; then run "$fast" -detect_leaks=0 -merge=1 "$work" "$seeds"; fi
echo "== fuzz_$name: $(ls "$work" | wc -l) of $count seeds add coverage"

# libFuzzer's default (entropic) schedule updates a frequency for every
# feature an input reaches, on every input: with the SBML target's tens of
# thousands of features that is a third of the time, and in a run this short
# the plain schedule reaches the same coverage with twice the inputs.
# The processes run in libFuzzer's jobs mode: each writes what it adds to
# the shared corpus and reads what the others added; each one's log is
# copied to the output when it ends, and any one failing fails the run.  A
# crashing input is kept in the folder the script was started from.
workers=${FUZZ_WORKERS:-$(nproc)}
echo "== fuzz_$name: fuzzing for ${seconds}s in $workers processes"
started_in=$(pwd)
(cd "$logs" && run "$fast" -jobs="$workers" -workers="$workers" -artifact_prefix="$started_in/" \
   -detect_leaks=0 -entropic=0 -max_total_time="$seconds" -print_final_stats=1 "$work") || exit 1
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{ s += $1 } END { print s + 0 }')
rate=$(( runs / seconds ))
one=$(( rate / workers ))

# The replay is split over the cores: one share of the inputs per process.
jobs=${JOBS:-$(nproc)}
echo "== fuzz_$name: replaying $(ls "$work" | wc -l) inputs with leak checks, $jobs at a time"
export LSAN_OPTIONS=""
replay_options="quarantine_size_mb=16"
if [ -f "$here/$name.lsan-suppressions" ]; then
  LSAN_OPTIONS="suppressions=$here/$name.lsan-suppressions"
  replay_options="$replay_options:fast_unwind_on_malloc=0"
fi
start=$(date +%s)
ls "$work" | awk -v jobs="$jobs" -v dir="$shares" '{ print > (dir "/list-" (NR % jobs)) }'
for list in "$shares"/list-*; do
  mkdir "$list.inputs"
  (cd "$work" && xargs -d '\n' mv -t "$list.inputs" < "$list")
done
pids=()
for share in "$shares"/*.inputs; do
  ( log=$share.log; run "$replay_options" -runs=0 -detect_leaks=1 "$share" ) &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || exit 1
replay=$(( $(date +%s) - start ))

line="fuzz_$name: $rate inputs per second ($workers processes of $one each; $runs inputs in ${seconds}s; leak replay ${replay}s)"
echo "== $line"
if [ -n "$summary" ]; then echo "$line" >> "$summary"; fi
