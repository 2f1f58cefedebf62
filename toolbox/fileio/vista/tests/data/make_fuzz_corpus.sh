#!/usr/bin/env bash
# Makes the seed corpus of fuzz_vista_file: the sample files that vista_write_samples
# writes, plus small hand-made files for the reader's tolerant and failing paths.
#   toolbox/fileio/vista/tests/data/make_fuzz_corpus.sh build/toolbox/fileio/vista/tests/vista_write_samples
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/fuzz_vista_file
mkdir -p "$out"
"$1" "$out"
printf 'V-data 2 {\n}\n\f\n' > "$out/empty.v"
printf 'V-data 1 {a: 1\n}\n\f\n' > "$out/version1.v"
printf 'V-data\n 2\n{ a :\n 1 b:"x\\\ny\\z\\n"\tc: thing\n{ } d:{e: f\n}\n}  \n \f\n' > "$out/loose.v"
printf 'V-data 2 {\n\tblob: thing {\n\t\tdata: 0\n\t\tlength: 5\n\t\tk: v\n\t}\n\tnext: thing {\n\t\tdata: 5\n\t\tlength: 2\n\t}\n}\n\f\nHELLOhi' > "$out/bundles.v"
printf 'V-data 2 {\n\tg: graph {\n\t\tdata: 0\n\t\tlength: 12\n\t\tuseWeights: 0\n\t\tnnodes: 3\n\t\tnfields: 1\n\t\trepn: long\n\t}\n}\n\f\n\0\0\0\2\0\0\0\0\377\377\377\371' > "$out/nnodes_graph.v"
printf 'V-data 2 {\n\tim: image {\n\t\tdata: 0\n\t\tlength: 4\n\t\tnbands: 4\n\t\tnrows: 1\n\t\tncolumns: 1\n\t\trepn: ubyte\n\t}\n}\n\f\nabcd' > "$out/bands_image.v"
