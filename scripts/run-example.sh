#!/usr/bin/env bash
# Builds everything and runs the main job on the example shipped in the repository.
# Until the dorvane program exists, it lists what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
echo "Built:"
find build -maxdepth 4 -type f \( -name '*.a' -o -name '*.mex' -o -perm -u+x \) \
  ! -path '*/CMakeFiles/*' ! -name '*_test*' ! -name 'test_*' | sort
