#!/usr/bin/env bash
# The EEG transfer matrix (64 electrodes) of four-shell voxel spheres of about 100k, 400k and
# 1M nodes with AMG-PCG, and the peer BoomerAMG-PCG of hypre (two configurations) on the same
# exported systems and unit loads to the same tolerance, in one run. Prints the machine's
# state, one result line per program and size, and the table of ratios.
#   [MESH=fitted] [THREADS=T] [ELECTRODES=E] [PEERS="..."] [SAMPLE=S] run_transfer_benchmark.sh BUILD_DIR [WORK_FOLDER] [EDGES_MM...]
# WORK_FOLDER (default a fresh folder under /tmp) receives each size's logs and files; the
# large ones (system, solutions, transfer matrix) are removed after each size. MESH=fitted
# takes the surface-fitted sphere instead of voxels. THREADS=T (default 1) runs ours on the
# first T processors (taskset) and the peer as T MPI processes (one process without mpirun
# for 1), and adds the table of the whole matrix: our setup and transfer matrix against the
# peer's setup and ELECTRODES - 1 solves. ELECTRODES (default 64) sets the electrodes, PEERS
# the peer's configurations (classical, hmis, default; default "classical hmis"), SAMPLE the
# rows solved one after another (default 16, 8 below 1.8 mm).
set -euo pipefail
build=$(cd "$1" && pwd)
work=${2:-$(mktemp -d /tmp/fem_transfer_bench.XXXXXX)}
shift $(( $# >= 2 ? 2 : 1 ))
edges=("$@")
[ ${#edges[@]} -gt 0 ] || edges=(3.2 2.0 1.5)
ours=$build/toolbox/simulator/fem/simulator/bench/bench_fem_transfer
peer=$build/toolbox/simulator/fem/simulator/bench/bench_hypre_transfer
threads=${THREADS:-1}
electrodes=${ELECTRODES:-64}
peers=(${PEERS:-classical hmis})
mesh=${MESH:-voxels}
[ "$mesh" = fitted ] || mesh=""
run_ours=(taskset -c "0-$((threads - 1))")
run_peer=()
if [ "$threads" -gt 1 ]; then
    run_peer=(mpirun -n "$threads")
    [ "$(id -u)" -eq 0 ] && run_peer+=(--allow-run-as-root)
fi

echo "date: $(date -u)"
echo "load: $(uptime)"
echo "cores: $(nproc); memory: $(free -g | awk '/Mem:/ {print $2 " GB, " $7 " GB available"}')"
echo "BLAS of ours: $(ldd "$ours" | grep -Eo 'lib(open)?blas[^ ]*' | sort -u | tr '\n' ' ')(none linked: the solves are the library's own loops)"
echo "BLAS of hypre: $(ldd "$peer" | grep -Eo 'lib(open)?blas[^ ]*' | sort -u | tr '\n' ' ')"
echo "threads: ours one for the sample solves, the simulator's for the setup and the whole matrix (${run_ours[*]}); hypre OMP_NUM_THREADS=1, $threads MPI process(es)"
echo "mesh: ${mesh:-voxels}; electrodes: $electrodes"
mkdir -p "$work"
results=$work/results.txt
: > "$results"
for h in "${edges[@]}"; do
    # The sample of rows solved one after another: fewer on the largest mesh.
    sample=16
    awk -v h="$h" 'BEGIN { exit !(h < 1.8) }' && sample=8
    sample=${SAMPLE:-$sample}
    dir=$work/h$h
    echo "ours h=$h $("${run_ours[@]}" "$ours" "$h" "$electrodes" "$sample" "$dir" $mesh)" | tee -a "$results"
    for config in "${peers[@]}"; do
        echo "peer h=$h $(OMP_NUM_THREADS=1 "${run_peer[@]}" "$peer" "$dir" "$config")" | tee -a "$results"
    done
    rm -f "$dir/system.csr" "$dir/solutions.bin" "$dir"/transfer*
done
echo "load after: $(uptime)"

# The table: per-solve CPU seconds and their ratio ours/hypre, setup CPU seconds, memory.
awk '
function field(line, key,    n, parts, i, kv) {
    n = split(line, parts, " ")
    for (i = 1; i <= n; ++i) { split(parts[i], kv, "="); if (kv[1] == key) return kv[2] }
    return ""
}
function ratio(a, b) { return b > 0 ? a / b : 0 }
$1 == "ours" { h = substr($2, 3); nodes[h] = field($0, "nodes"); it[h] = field($0, "iterations_per_solve");
    solve[h] = field($0, "per_solve_cpu_s"); setup[h] = field($0, "amg_setup_cpu_s"); whole[h] = field($0, "transfer_s");
    wholecpu[h] = field($0, "transfer_cpu_s"); mem[h] = field($0, "peak_mb"); disk[h] = field($0, "disk_mb"); order[++count] = h }
$1 == "peer" { h = substr($2, 3); c = ($3 ~ /hmis/) ? "hmis" : "classical"; psolve[h, c] = field($0, "per_solve_cpu_s");
    psetup[h, c] = field($0, "setup_cpu_s"); pit[h, c] = field($0, "iterations_per_solve"); pmem[h, c] = field($0, "peak_mb");
    pdiff[h, c] = field($0, "largest_relative_difference_to_ours") }
END {
    printf "\n%-6s %8s | %5s %8s %8s %10s %9s %7s | %5s %8s %8s %7s %9s | %5s %8s %8s %7s %9s\n", "edge", "nodes",
        "it", "solve_s", "setup_s", "matrix_s", "cpu_s", "MB", "it", "solve_s", "setup_s", "MB", "ours/hyp",
        "it", "solve_s", "setup_s", "MB", "ours/hyp"
    for (i = 1; i <= count; ++i) {
        h = order[i]
        printf "%-6s %8d | %5.1f %8.3f %8.2f %10.2f %9.2f %7.0f | %5.1f %8.3f %8.2f %7.0f %9.2f | %5.1f %8.3f %8.2f %7.0f %9.2f\n",
            h, nodes[h], it[h], solve[h], setup[h], whole[h], wholecpu[h], mem[h],
            pit[h, "classical"], psolve[h, "classical"], psetup[h, "classical"], pmem[h, "classical"], ratio(solve[h], psolve[h, "classical"]),
            pit[h, "hmis"], psolve[h, "hmis"], psetup[h, "hmis"], pmem[h, "hmis"], ratio(solve[h], psolve[h, "hmis"])
    }
    print "columns: ours (AMG-PCG) | hypre classical | hypre HMIS; solve_s = CPU seconds per solve (sample, one thread);"
    print "matrix_s / cpu_s = wall / CPU seconds of the whole file-backed transfer matrix on the simulator threads;"
    for (i = 1; i <= count; ++i) printf "disk of the transfer matrix at h=%s: %s MB; largest relative difference to hypre: %s / %s\n",
        order[i], disk[order[i]], pdiff[order[i], "classical"], pdiff[order[i], "hmis"]
}' "$results"

# The whole matrix on the threads: our setup and transfer matrix (wall seconds) against the
# peer's setup and as many solves at its time per solve. Its rows begin with "whole".
awk -v threads="$threads" '
function field(line, key,    n, parts, i, kv) {
    n = split(line, parts, " ")
    for (i = 1; i <= n; ++i) { split(parts[i], kv, "="); if (kv[1] == key) return kv[2] }
    return ""
}
$1 == "ours" { h = substr($2, 3); setup[h] = field($0, "amg_setup_s"); whole[h] = field($0, "transfer_s");
    rows[h] = field($0, "electrodes") - 1; mem[h] = field($0, "peak_mb"); setupmem[h] = field($0, "peak_mb_after_setup");
    order[++count] = h }
$1 == "peer" { h = substr($2, 3); c = $3; sub(/^hypre-/, "", c); lines[h] = lines[h] " " c;
    psetup[h, c] = field($0, "setup_s"); psolve[h, c] = field($0, "per_solve_s"); pmem[h, c] = field($0, "peak_mb") }
END {
    printf "\n%-5s %7s %4s %-6s %-10s %8s %9s %8s %6s %6s | %8s %8s %8s %6s | %6s %6s\n", "whole", "threads", "rows", "edge",
        "peer", "setup_s", "matrix_s", "total_s", "setMB", "MB", "setup_s", "solve_s", "total_s", "MB", "ratio", "MBrat"
    for (i = 1; i <= count; ++i) {
        h = order[i]; n = split(lines[h], configs, " ")
        for (k = 1; k <= n; ++k) {
            c = configs[k]; ours = setup[h] + whole[h]; theirs = psetup[h, c] + rows[h] * psolve[h, c]
            printf "%-5s %7d %4d %-6s %-10s %8.2f %9.2f %8.2f %6.0f %6.0f | %8.2f %8.3f %8.2f %6.0f | %6.2f %6.2f\n", "whole",
                threads, rows[h], h, c, setup[h], whole[h], ours, setupmem[h], mem[h], psetup[h, c], psolve[h, c], theirs,
                pmem[h, c], ours / theirs, (pmem[h, c] > 0 ? mem[h] / pmem[h, c] : 0)
        }
    }
    printf "columns: ours (setup wall s, element preconditioning and hierarchy; transfer matrix wall s; on %d threads; peak MB after the set-up and of the whole run: mesh, assembly, hierarchy and transfer matrix) | peer (setup wall s, wall s per solve on %d MPI processes, setup + one solve per row, peak MB summed over the processes) | ours / peer in time and in peak memory\n", threads, threads
}' "$results"
