#!/usr/bin/env bash
# Builds fotocull (Release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DFOTOCULL_TESTS=OFF -DFOTOCULL_BENCH=OFF >/dev/null
cmake --build build --target fotocull -j"$(nproc)"
exec build/fotocull "$@"
