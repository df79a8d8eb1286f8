#!/usr/bin/env bash
# Builds Horvane (Release) and starts it on the embedded SQLite database.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target Horvane EB8222_U -j"$(nproc)"
exec ./build/bin/Horvane "$@"
