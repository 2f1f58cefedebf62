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
export OMP_NUM_THREADS=1

echo "date: $(date -u)"
echo "load: $(uptime)"
echo "cores: $(nproc); memory: $(free -g | awk '/Mem:/ {print $2 " GB, " $7 " GB available"}')"
echo "BLAS: $(ldd "$bench" | grep -Eo 'lib(open)?blas[^ ]*' | sort -u | tr '\n' ' ')(ours calls none)"
echo "threads: one (ours single-threaded, hypre OMP_NUM_THREADS=1 in one MPI process); times are CPU seconds"
mkdir -p "$work"
results=$work/results.txt
: > "$results"
run() {  # label, arguments of bench_amg_peers
    local label=$1
    shift
    echo "== $label (load $(cut -d' ' -f1-3 /proc/loadavg))" | tee -a "$results"
    "$bench" "$@" | grep -E '^(result|ratio)|operator =' | sed "s/^/$label /" | tee -a "$results"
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

awk '
function field(line, key,    n, parts, i, kv) {
    n = split(line, parts, " ")
    for (i = 1; i <= n; ++i) { split(parts[i], kv, "="); if (kv[1] == key) return kv[2] }
    return ""
}
$2 == "result" { c = $1; s = $3; unknowns[c] = field($0, "unknowns"); setup[c, s] = field($0, "setup_cpu_s");
    solve[c, s] = field($0, "solve_cpu_s"); it[c, s] = field($0, "iterations");
    if (s == "ours") { order[++count] = c; per[c] = field($0, "setup_us_per_unknown") } }
$2 == "ratio" { c = $1; rrs[c] = field($0, "total_ours/rs"); rhmis[c] = field($0, "total_ours/hmis") }
END {
    printf "\n%-10s %9s | %8s %8s %4s %7s | %8s %8s %4s | %8s %8s %4s | %9s %11s\n", "system", "unknowns",
        "setup_s", "solve_s", "it", "us/unk", "setup_s", "solve_s", "it", "setup_s", "solve_s", "it", "ours/RS", "ours/HMIS"
    for (i = 1; i <= count; ++i) {
        c = order[i]
        printf "%-10s %9d | %8.2f %8.2f %4d %7.2f | %8s %8s %4s | %8s %8s %4s | %9s %11s\n", c, unknowns[c],
            setup[c, "ours"], solve[c, "ours"], it[c, "ours"], per[c], setup[c, "hypre-rs"], solve[c, "hypre-rs"],
            it[c, "hypre-rs"], setup[c, "hypre-hmis"], solve[c, "hypre-hmis"], it[c, "hypre-hmis"], rrs[c], rhmis[c]
    }
    print "columns: ours | hypre classical RS (theta 0.25, Pmax 4) | hypre HMIS (theta 0.25, Pmax 4, no stored zeros);"
    print "CPU seconds, one thread; ratios of setup + solve; us/unk = our setup CPU microseconds per unknown"
}' "$results"
