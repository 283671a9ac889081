#!/bin/sh
# Runs every fuzz target of a fuzz build for a while each and counts what they found.
# Usage: tools/fuzz.sh BUILD_DIR SECONDS_EACH
# Each target starts from its checked-in seeds; what it adds goes to BUILD_DIR/corpus/NAME (the
# seeds stay as they are), an input that broke it to BUILD_DIR/findings/NAME-*. Exit 1 when a
# target found something.
set -u
build=$1
seconds=$2
total_runs=0
findings=0
targets=0
for seeds in "$build"/tests/fuzz/*_fuzz.seeds; do
    name=$(basename "$seeds" .seeds)
    program="$build/tests/fuzz/$name"
    [ -x "$program" ] || continue
    work="$build/corpus/$name"
    mkdir -p "$work" "$build/findings"
    # The seeds are read, never written: libFuzzer adds only to the first folder it is given.
    # shellcheck disable=SC2046
    "$program" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
        -artifact_prefix="$build/findings/$name-" "$work" $(cat "$seeds") \
        > "$build/$name.log" 2>&1
    status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$name.log" | tail -n 1)
    found=$(find "$build/findings" -name "$name-*" -type f | wc -l)
    echo "$name: ${runs:-0} runs, $found findings (exit $status; log $build/$name.log)"
    total_runs=$((total_runs + ${runs:-0}))
    findings=$((findings + found))
    targets=$((targets + 1))
done
echo "fuzz: $targets targets, $total_runs runs, $findings findings"
[ "$targets" -gt 0 ] && [ "$findings" -eq 0 ]
