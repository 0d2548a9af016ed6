#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into $QF_FUZZ_BUILD_DIR (default
# build-fuzz/), makes their seed corpora with the sample maker, and runs each
# target for SECONDS (default 60). Exits 1 when a target found a crash, a
# hang, a leak or a broken check; the inputs that led to it are kept in
# build-fuzz/findings/TARGET/ (emptied at the start of each run; the corpus
# in build-fuzz/corpus/TARGET/ is kept).
#
#   scripts/fuzz.sh [SECONDS]     QF_FUZZ_WORKERS=N runs N processes a target
#                                 (default 1; libFuzzer's -jobs/-workers)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
"$root/scripts/install-deps.sh" --fuzz

build=${QF_FUZZ_BUILD_DIR:-$root/build-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQF_FUZZ=ON >/dev/null
log="$build/build.log"
if ! cmake --build "$build" -j "${QF_JOBS:-$(nproc)}" --target qf_fuzzers >"$log" 2>&1; then
  tail -n 100 "$log" >&2
  echo "Fuzz build failed; the whole log is in $log" >&2
  exit 1
fi

bin="$build/bin"
seeds="$build/fuzz/seeds"
workers=${QF_FUZZ_WORKERS:-1}
# The targets' private folders; whatever a killed run leaves is removed here.
export TMPDIR="$build/tmp"
rm -rf "$TMPDIR" "$build/findings" && mkdir -p "$TMPDIR"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
run() {
  local target=$1 dict=$2 maxlen=$3 seedDir=$4
  local corpus="$build/corpus/$target" findings="$build/findings/$target"
  local out="$build/fuzz-$target.log"
  mkdir -p "$corpus" "$findings"
  local jobs=()
  [ "$workers" -gt 1 ] && jobs=(-jobs="$workers" -workers="$workers")
  echo "== $target for ${seconds}s (log: $out)"
  # A hang is a finding (-timeout); a picture too large for memory is one
  # too (-rss_limit_mb). New inputs grow the corpus; the seeds stay apart.
  # With -jobs each worker writes fuzz-N.log into the working folder.
  local work="$build/work-$target"
  rm -rf "$work" && mkdir -p "$work"
  if ! (cd "$work" && QF_FUZZ_SEEDS="$seedDir" "$bin/$target" "$corpus" \
      "$seedDir" -dict="$dict" -max_len="$maxlen" -timeout=10 \
      -rss_limit_mb=2048 -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/" "${jobs[@]}" >"$out" 2>&1); then
    status=1
  fi
  cat "$work"/fuzz-*.log >>"$out" 2>/dev/null || true
  rm -rf "$work"
  # Inputs slower than 10 s that still finished (slow-unit-*) are kept for
  # a look but are no finding; crashes, timeouts, leaks and OOMs are.
  local found
  found=$(ls "$findings" | grep -v '^slow-unit-' || true)
  if [ -n "$found" ]; then
    status=1
    echo "   FOUND: $(echo "$found" | tr '\n' ' ')" >&2
    grep -E '^quarryflow fuzz finding|^SUMMARY' "$out" | sort | uniq -c >&2 || true
  fi
  # libFuzzer's closing lines: coverage (cov, ft) and executions.
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units' "$out" \
    | sed 's/^/   /' || true
}

run qf_fuzz_reader "$build/fuzz/reader.dict" 262144 "$seeds/reader"
run qf_fuzz_playlist "$root/fuzz/dict/asx.dict" 16384 "$seeds/playlist"
rm -rf "$TMPDIR"
exit $status
