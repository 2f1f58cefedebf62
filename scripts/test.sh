#!/usr/bin/env bash
# Configures, builds and runs the whole test suite.
#   scripts/test.sh              plain release build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
#   scripts/test.sh --tsan       ThreadSanitizer build in build-tsan/ (threaded code only)
#   scripts/test.sh --reference-lapack   plain build against reference LAPACK/BLAS in build-ref/
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-plain}
jobs=$(nproc)
case "$mode" in
  plain)      dir=build;      flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  --sanitize) dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVANE_SANITIZE=ON -DDORVANE_BENCHMARKS=OFF) ;;
  --tsan)     dir=build-tsan; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVANE_TSAN=ON -DDORVANE_BENCHMARKS=OFF) ;;
  --reference-lapack) dir=build-ref; flags=(-DCMAKE_BUILD_TYPE=Release -DDORVANE_REFERENCE_LAPACK=ON -DDORVANE_BENCHMARKS=OFF) ;;
  *) echo "usage: $0 [--sanitize|--tsan|--reference-lapack]" >&2; exit 2 ;;
esac

# The ThreadSanitizer run builds only the programs of the tests labelled "threads".
build_targets=()
[ "$mode" = "--tsan" ] && build_targets=(--target threads_tests)

cmake -S . -B "$dir" -G Ninja "${flags[@]}"
cmake --build "$dir" -j "$jobs" "${build_targets[@]}"

label_args=()
[ "$mode" = "--tsan" ] && label_args=(-L threads)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 "${label_args[@]}"
