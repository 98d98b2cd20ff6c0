#!/bin/sh
# usage: run.sh FUZZER SECONDS SEEDS WORKDIR
# Runs the fuzzer for a while from the seeds; new inputs go to WORKDIR/corpus, never
# into the seed folder. A crash leaves its input in WORKDIR and fails the run.
set -e
fuzzer=$1 seconds=$2 seeds=$3 work=$4
mkdir -p "$work/corpus"
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -seed=1 -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" "$seeds"
