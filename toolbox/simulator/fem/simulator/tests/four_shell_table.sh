#!/bin/sh
# The four-shell accuracy table of the FEM simulator at one element size (default 2 mm):
# Venant on plain voxels, node-shifted voxels (t = 0.49) and the surface-fitted mesh, and the
# subtraction model on the surface-fitted mesh split into tetrahedra (its hexahedral
# integration takes axis-aligned boxes only), each followed by the independent check of
# its reference. At 2 mm each run takes minutes and up to 2 GB
# (the fitted mesh is solved by IC(0)-CG, about 5 min: AMG did not finish it in 30 min).
#
#   four_shell_table.sh BUILD_DIR [h]
set -eu
build=${1:?usage: four_shell_table.sh BUILD_DIR [h]}
h=${2:-2}
here=$(cd "$(dirname "$0")" && pwd)
table="$build/toolbox/simulator/fem/simulator/tests/fem_accuracy_table"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for mesh in "--shift 0" "--shift 0.49" "--fitted --method 2" "--fitted --method 2 --tetrahedra --subtraction"; do
    # shellcheck disable=SC2086 # the mesh options are several words
    "$table" "$h" $mesh --dump "$work/dump.txt"
    /usr/bin/python3 "$here/check_series_reference.py" "$work/dump.txt"
    echo
done
