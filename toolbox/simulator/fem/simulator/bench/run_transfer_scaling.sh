#!/usr/bin/env bash
# The whole EEG transfer matrix of the 2 mm surface-fitted four-shell sphere against
# BoomerAMG (classical and HMIS) on as many processes as our threads, for several thread
# counts and electrode counts, each through run_transfer_benchmark.sh; then one table of
# all of them, with the load before each run. Heavy (about 1 to 4 GB and a few minutes per
# run): take the benchmark lock, flock /work/notes/bench.lock run_transfer_scaling.sh BUILD_DIR.
#   [THREAD_COUNTS="1 4 8 15"] [ELECTRODE_COUNTS="64 256"] [WIDE_THREADS="8"] [SAMPLE=4] [EDGE=2.0]
#   run_transfer_scaling.sh BUILD_DIR [WORK_FOLDER]
# The first electrode count runs on every thread count, the others on WIDE_THREADS only.
set -euo pipefail
build=$(cd "$1" && pwd)
work=${2:-$(mktemp -d /tmp/fem_transfer_scaling.XXXXXX)}
here=$(cd "$(dirname "$0")" && pwd)
thread_counts=(${THREAD_COUNTS:-1 4 8 15})
electrode_counts=(${ELECTRODE_COUNTS:-64 256})
wide_threads=(${WIDE_THREADS:-8})
edge=${EDGE:-2.0}
mkdir -p "$work"
summary=$work/summary.txt
: > "$summary"
run() {  # threads, electrodes
    local dir=$work/t$1_e$2
    echo "== $1 threads, $2 electrodes; load $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "run t=$1 e=$2 load=$(cut -d' ' -f1 /proc/loadavg)" >> "$summary"
    MESH=fitted THREADS=$1 ELECTRODES=$2 SAMPLE=${SAMPLE:-4} "$here/run_transfer_benchmark.sh" "$build" "$dir" "$edge" \
        | tee "$dir.log" | grep -E '^(date|load|BLAS|threads|ours|peer)'
    grep -E '^(ours|peer) ' "$dir/results.txt" >> "$summary"
}
for t in "${thread_counts[@]}"; do run "$t" "${electrode_counts[0]}"; done
for e in "${electrode_counts[@]:1}"; do
    for t in "${wide_threads[@]}"; do run "$t" "$e"; done
done
echo "load after: $(uptime)"

awk '
function field(line, key,    n, parts, i, kv) {
    n = split(line, parts, " ")
    for (i = 1; i <= n; ++i) { split(parts[i], kv, "="); if (kv[1] == key) return kv[2] }
    return ""
}
$1 == "run" { r = ++runs; t[r] = substr($2, 3); e[r] = substr($3, 3); load[r] = substr($4, 6) }
$1 == "ours" { setup[r] = field($0, "amg_setup_s"); whole[r] = field($0, "transfer_s"); it[r] = field($0, "iterations_per_solve");
    mem[r] = field($0, "peak_mb"); rows[r] = field($0, "electrodes") - 1 }
$1 == "peer" { c = ($3 ~ /hmis/) ? "hmis" : "classical"; psetup[r, c] = field($0, "setup_s"); psolve[r, c] = field($0, "per_solve_s") }
END {
    printf "\n%7s %10s %6s | %8s %9s %8s %5s %6s | %18s | %18s | %7s %7s\n", "threads", "electrodes", "load",
        "setup_s", "matrix_s", "total_s", "it", "MB", "classical total_s", "HMIS total_s", "/class", "/HMIS"
    for (i = 1; i <= runs; ++i) {
        ours = setup[i] + whole[i]
        cl = psetup[i, "classical"] + rows[i] * psolve[i, "classical"]
        hm = psetup[i, "hmis"] + rows[i] * psolve[i, "hmis"]
        printf "%7s %10s %6s | %8.2f %9.2f %8.2f %5.1f %6.0f | %8.2f (%6.3f/row) | %8.2f (%6.3f/row) | %7.2f %7.2f\n",
            t[i], e[i], load[i], setup[i], whole[i], ours, it[i], mem[i], cl, psolve[i, "classical"], hm, psolve[i, "hmis"],
            cl > 0 ? ours / cl : 0, hm > 0 ? ours / hm : 0
    }
    print "ours: setup = wall s of element preconditioning and hierarchy, matrix = wall s of all rows (blocks on the threads);"
    print "peer: its setup wall s plus one solve per row at its wall s per solve, on as many MPI processes as our threads;"
    print "load = 1-minute load average before the run; MB = our peak resident memory"
}' "$summary"
