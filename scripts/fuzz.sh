#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The host fuzzer: builds it (preset host-fuzz: clang, libFuzzer, ASan + UBSan), replays every
# input in fuzz/corpus (the inputs that ever failed, and the seeds), then fuzzes from there for a
# bounded time: FUZZ_SECONDS, 120 by default; 0 replays only. New inputs go to
# build/host-fuzz/corpus; a failing one is written to build/host-fuzz/artifacts/ and fails the run:
# mend the engine (or the fuzz host, when the fault is its own), then add that input to fuzz/corpus
# under a name that says what it found. The stage takes FUZZ_SECONDS plus about ten seconds of
# build check and replay.
# Replay one input: build/host-fuzz/fuzz/host_fuzzer <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
seconds=${FUZZ_SECONDS:-120}

cmake --preset host-fuzz >/dev/null
cmake --build --preset host-fuzz -j"$jobs"

fuzzer=build/host-fuzz/fuzz/host_fuzzer
work=build/host-fuzz/corpus
artifacts=build/host-fuzz/artifacts
log=build/host-fuzz/fuzz.log
mkdir -p "$work" "$artifacts"
# The sanitizers' defaults, stated: a report ends the process; ASan's quarantine is kept small
# so that a long run's memory reflects the engine's, not freed blocks held back.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A fixed random seed (FUZZ_SEED, 1 by default) makes a run repeatable: the inputs decide
# everything the engine sees, so the same seed explores the same inputs again.
limits=(-timeout=30 -rss_limit_mb=3072 -max_len=4096 -len_control=0 -seed="${FUZZ_SEED:-1}" -artifact_prefix="$artifacts/")

echo "replaying fuzz/corpus ($(ls fuzz/corpus | wc -l) inputs)"
if ! "$fuzzer" "${limits[@]}" fuzz/corpus/* >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "host fuzzer: an input of fuzz/corpus fails" >&2
  exit 1
fi

if [ "$seconds" -gt 0 ]; then
  echo "fuzzing for $seconds s"
  if ! "$fuzzer" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 "$work" fuzz/corpus >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "host fuzzer: a failing input is in $artifacts/" >&2
    exit 1
  fi
  grep -E '^(INFO: Seed|#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  echo "corpus: $(ls "$work" | wc -l) inputs in $work"
fi
