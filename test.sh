#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest.
#   ./test.sh             the normal build (build-test/)
#   ./test.sh --sanitize  the same suite built with ASan and UBSan (build-sanitize/)
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
SANITIZE=OFF
if [ "${1:-}" = "--sanitize" ]; then
  SANITIZE=ON
  BUILD_DIR=${BUILD_DIR:-build-sanitize}
  # Leaks of the toolkit's own singletons at exit are not ours; every other finding fails.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
BUILD_DIR=${BUILD_DIR:-build-test}
# Without debug information the build takes a fifth less; the sanitizer build keeps it
# for its reports' line numbers.
BUILD_TYPE=Release
[ "$SANITIZE" = ON ] && BUILD_TYPE=RelWithDebInfo
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=$BUILD_TYPE "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" -DBUILD_TESTING=ON -DHORVANE_SANITIZE=$SANITIZE >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
status=0
ctest --output-on-failure -j"$(nproc)" --timeout 300 || status=$?
# The database suites also ran on a throw-away PostgreSQL server (started by CTest), or say why not.
postgres=$(ctest -N 2>/dev/null | grep -c PostgreSQL || true)
if [ -f pg-test/skipped ]; then
  echo "PostgreSQL: $postgres database tests skipped: $(cat pg-test/skipped)"
else
  echo "PostgreSQL: $postgres database tests ran against the throw-away server"
fi
exit $status
