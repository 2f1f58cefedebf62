#!/bin/sh
# Writes the seed corpus of fuzz_head_mesh_files: run with the built write_fuzz_corpus,
#   sh make_fuzz_corpus.sh build/toolbox/simulator/fem/heads/tests/write_fuzz_corpus
set -e
here=$(dirname "$0")
mkdir -p "$here/fuzz_head_mesh_files"
"$1" "$here/fuzz_head_mesh_files"
