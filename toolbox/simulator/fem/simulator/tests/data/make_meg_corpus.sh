#!/bin/sh
# Writes the seed corpus of fuzz_meg_system: run with the built write_meg_corpus,
#   sh make_meg_corpus.sh build/toolbox/simulator/fem/simulator/tests/write_meg_corpus
set -e
here=$(dirname "$0")
mkdir -p "$here/fuzz_meg_system"
"$1" "$here/fuzz_meg_system"
