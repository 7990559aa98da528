#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz preset for a fixed time each, one
# after another, on a scratch copy of its corpus (the corpus in the
# repository is only read). A crash, a sanitizer report, an input slower than
# the time-out or a broken property fails the run; the input that did it is
# kept and its path printed.
# With FUZZ_RUNS set, each target makes that many runs from a fixed seed
# (FUZZ_SEED, default 1) within the time given: a bounded, mostly repeatable
# amount of fuzzing for the test command (libFuzzer's choices still vary a
# little from run to run); longer exploratory runs are the place for new
# findings.
# Usage: [FUZZ_RUNS=N] fuzz.sh [seconds per target] [target ...]   (build first:
#   cmake --preset fuzz && cmake --build --preset fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
targets=("$@")
if (( ${#targets[@]} == 0 )); then
  targets=(model settings_file session_file renderer_protocol uri_keys error_body host_paths token_reply)
fi
work=$(mktemp -d /tmp/arcavel-fuzz.XXXXXX)
failed=()
for t in "${targets[@]}"; do
  binary=build/fuzz/tests/arcavel_${t}_fuzzer
  mkdir -p "$work/$t/corpus" "$work/$t/findings"
  status=0
  fixed=()
  if [[ -n "${FUZZ_RUNS:-}" ]]; then fixed=(-runs="$FUZZ_RUNS" -seed="${FUZZ_SEED:-1}"); fi
  "$binary" "$work/$t/corpus" "tests/fuzz/corpus/$t" "${fixed[@]}" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$work/$t/findings/" -print_final_stats=1 >"$work/$t/log" 2>&1 || status=$?
  stats=$(grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$work/$t/log" | awk '{print $2}' | paste -sd/ -)
  last=$(grep -E '^#[0-9]+' "$work/$t/log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  if (( status != 0 )); then
    failed+=("$t")
    echo "fuzz $t: FAILED (exit $status); log $work/$t/log, input: $(ls "$work/$t/findings"/* 2>/dev/null | head -1)"
    grep -E 'ERROR|runtime error|SUMMARY' "$work/$t/log" | head -5
  else
    echo "fuzz $t: runs/exec per s ${stats}, ${last}"
  fi
done
if (( ${#failed[@]} )); then
  echo "fuzz findings in: ${failed[*]} (logs and inputs under $work)"
  exit 1
fi
rm -rf "$work"
