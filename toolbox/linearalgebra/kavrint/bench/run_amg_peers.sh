#!/usr/bin/env bash
# The multigrid library's AMG-PCG against hypre's BoomerAMG-PCG (classical Ruge-Stueben and
# HMIS) on Poisson cubes and the surface-fitted four-shell sphere, one thread each, in one
# run (see bench_amg_peers.cpp). Prints the machine's state, every result line and a table
# of ratios and of our setup time per unknown. Large systems take several GB: run it under
# the shared lock, flock /work/.heavy.lock run_amg_peers.sh BUILD_DIR.
#   run_amg_peers.sh BUILD_DIR [WORK_FOLDER]
# Environment: OURS_CUBES (cubes for ours alone, default "50 70 120"), PEER_CUBES (cubes for
# ours and both peers, default "100 140"), SPHERE_EDGE (edge in mm of the fitted sphere,
# default 2; empty for none).
set -euo pipefail
build=$(cd "$1" && pwd)
work=${2:-$(mktemp -d /tmp/amg_peers.XXXXXX)}
ours_cubes=${OURS_CUBES-50 70 120}
peer_cubes=${PEER_CUBES-100 140}
sphere=${SPHERE_EDGE-2}
bench=$build/toolbox/linearalgebra/kavrint/bench/bench_amg_peers
writer=$build/toolbox/simulator/fem/simulator/bench/write_sphere_system
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
echo "date: $(date -u)"
echo "load: $(uptime)"
echo "cores: $(nproc --all); memory: $(free -g | awk '/Mem:/ {print $2 " GB, " $7 " GB available"}')"
echo "BLAS: $(ldd "$bench" | grep -Eo 'lib(open)?blas[^ ]*' | sort -u | tr '\n' ' ')(hypre's, one thread; ours calls none)"
echo "threads: one (ours single-threaded, hypre OMP_NUM_THREADS=1 in one MPI process); times are CPU seconds"
mkdir -p "$work"
results=$work/results.txt
: > "$results"
run() {  # label, arguments of bench_amg_peers
    local label=$1
    shift
    echo "== $label (load $(cut -d' ' -f1-3 /proc/loadavg))"
    "$bench" "$@" | grep -E '^(result|ratio|table)|operator =' | tee -a "$results"
}
for m in $(echo $ours_cubes $peer_cubes | tr ' ' '\n' | sort -n); do
    if [[ " $peer_cubes " == *" $m "* ]]; then run "cube$m" cube "$m"; else run "cube$m" cube "$m" ours; fi
done
if [ -n "$sphere" ]; then
    "$writer" "$sphere" fitted "$work/fitted$sphere.csr"
    run "fitted$sphere" csr "$work/fitted$sphere.csr"
    rm -f "$work/fitted$sphere.csr"
fi
echo "load after: $(uptime)"

printf "\n%-10s %9s | %8s %8s %4s %7s | %8s %8s %4s | %8s %8s %4s | %9s %11s\n" system unknowns setup_s solve_s it us/unk \
    setup_s solve_s it setup_s solve_s it ours/RS ours/HMIS
grep "^table " "$results" | cut -d" " -f2-
echo "columns: ours | hypre classical RS (theta 0.25, Pmax 4) | hypre HMIS (theta 0.25, Pmax 4, no stored zeros);"
echo "CPU seconds, one thread; ratios of setup + solve; us/unk = our setup CPU microseconds per unknown"
