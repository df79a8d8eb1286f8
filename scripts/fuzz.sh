#!/usr/bin/env bash
# Fuzzes every parser of bytes from outside (the targets in tests/fuzz/): builds them
# with clang, libFuzzer, ASan and UBSan in build-fuzz/, runs each for the given number
# of seconds (default 60) from its seed corpus, and prints the runs and findings of
# each target. Exit status 1 when any target found something.
#   scripts/fuzz.sh [seconds] [target ...]      e.g. scripts/fuzz.sh 600 reply_frames
# A finding is kept in build-fuzz/findings/<target>/. With its fix, copy it into
# tests/fuzz/corpus/<target>/: the ordinary suite replays every corpus file.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
bash scripts/install-deps.sh

# The fuzzer needs clang and its libFuzzer runtime; the ordinary build does not.
if ! command -v clang++ >/dev/null; then
  echo "Installing clang for the fuzz build"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends clang
fi

build=${BUILD_DIR:-build-fuzz}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DHORVANE_FUZZ=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" --target fuzz_targets -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in tests/fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    [ "$name" = replay_main ] || targets+=("$name")
  done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
# The targets write each input as a file for the file readers: in memory, not on a disk
# that other work keeps busy.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
found=0
summary=()
for name in "${targets[@]}"; do
  work="$build/corpus/$name"
  findings="$build/findings/$name"
  rm -rf "$findings"
  mkdir -p "$work" "$findings"
  log="$build/findings/$name.log"
  echo "== $name: $seconds s"
  # New inputs go into the work corpus; the seed corpus in the tree stays as committed.
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1 || true
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  n=$(find "$findings" -type f | wc -l)
  found=$((found + n))
  summary+=("$(printf '%-16s runs %10s   findings %d' "$name" "$runs" "$n")")
  if [ "$n" -gt 0 ]; then
    grep -E 'ERROR|runtime error|broken promise' "$log" | head -5 || true
    echo "   inputs in $findings/, log $log"
  fi
done
echo
printf '%s\n' "${summary[@]}"
[ "$found" -eq 0 ]
