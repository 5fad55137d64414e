#!/usr/bin/env bash
# Builds and runs every test: a Release build, an AddressSanitizer + UndefinedBehaviorSanitizer
# build, and the engine's (threaded) tests under ThreadSanitizer. Benchmarks are built, not run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DFOTOCULL_BENCH=OFF \
      -DFOTOCULL_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE smoke

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DFOTOCULL_BENCH=OFF \
      -DFOTOCULL_SANITIZE=thread >/dev/null
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L engine
