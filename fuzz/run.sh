#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), writes their seed corpora and runs each
# target for a bounded time: VV_FUZZ_SECONDS (default 60) each.  A crash,
# leak, sanitizer report or hang (VV_FUZZ_TIMEOUT seconds for one input,
# default 10) fails the run and leaves the input as build/fuzz/crash-*;
# fix the fault and keep the input under tests/data/fuzz-regressions/<target>/.
# Run a kept input again with VV_FUZZ_VERBOSE=1 to see what the check found
# and where the engine noticed damage.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${VV_FUZZ_SECONDS:-60}
timeout=${VV_FUZZ_TIMEOUT:-10}
# By default each target runs a fixed number of inputs from a fixed random
# seed, so that a run here and a run in CI explore the same inputs (about a
# minute each on a fast machine; VV_FUZZ_SECONDS bounds a slow one).  Set
# VV_FUZZ_RUNS=-1 and VV_FUZZ_SEED=0 for open-ended fuzzing by time.
fuzz_seed=${VV_FUZZ_SEED:-1}
default_runs() {
  case "$1" in
    data_file) echo 45000 ;;
    dictionary_load) echo 120000 ;;
    hot_journal) echo 60000 ;;
    record_attributes) echo 900000 ;;
    stream_read) echo 400000 ;;
    *) echo -1 ;;
  esac
}

cmake --preset fuzz
cmake --build --preset fuzz

out=build/fuzz
rm -rf "$out/seeds" "$out"/crash-*
"$out/fuzz/vv_make_seeds" "$out/seeds"

passed=0
failed=0
for exe in "$out"/fuzz/fuzz_*; do
  name=${exe##*/fuzz_}
  corpus="$out/corpus/$name"
  kept="tests/data/fuzz-regressions/$name"
  mkdir -p "$corpus"
  dirs=("$corpus" "$out/seeds/$name")
  [ -d "$kept" ] && dirs+=("$kept")
  log="$out/fuzz-$name.log"
  echo "== fuzz $name (at most ${seconds}s)"
  runs_limit=${VV_FUZZ_RUNS:-$(default_runs "$name")}
  if "$exe" -max_total_time="$seconds" -runs="$runs_limit" -seed="$fuzz_seed" -reload=0 \
       -timeout="$timeout" -print_final_stats=1 \
       -artifact_prefix="$out/crash-$name-" "${dirs[@]}" >"$log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    tail -n 60 "$log"
    echo "fuzz $name FAILED: input kept as $(ls "$out"/crash-"$name"-* 2>/dev/null | head -n 1)"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "fuzz $name: ${runs:-?} executions, corpus $(ls "$corpus" | wc -l) inputs"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
