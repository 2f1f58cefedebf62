#!/usr/bin/env bash
# Builds everything and runs dorvane on the example shipped in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
build/application/uif/dorvane -help
