#!/bin/sh
# Runs the durability benchmark of two builds side by side: an engine
# without the journal (the commit before it) and this one.
#   bench/durability_compare.sh BEFORE_BUILD_DIR [THIS_BUILD_DIR]
# Each build directory must hold bench/vv_bench_durability.
set -e
before=${1:?the build directory of the engine before the journal}
this=${2:-build/default}
"$before/bench/vv_bench_durability" before
"$this/bench/vv_bench_durability" journal quiet
