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
    local dir=$work/t$1_e$2 load
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    echo "== $1 threads, $2 electrodes; load $load"
    MESH=fitted THREADS=$1 ELECTRODES=$2 SAMPLE=${SAMPLE:-4} "$here/run_transfer_benchmark.sh" "$build" "$dir" "$edge" > "$dir.log"
    grep -E '^(date|load|BLAS|threads|ours|peer) ' "$dir.log"
    grep '^whole ' "$dir.log" | tail -n +2 | sed "s/\$/   load $load/" >> "$summary"
}
for t in "${thread_counts[@]}"; do run "$t" "${electrode_counts[0]}"; done
for e in "${electrode_counts[@]:1}"; do
    for t in "${wide_threads[@]}"; do run "$t" "$e"; done
done
echo "load after: $(uptime)"
echo
grep -m1 '^whole ' "$work/t${thread_counts[0]}_e${electrode_counts[0]}.log"
cat "$summary"
echo "columns: ours (setup wall s, element preconditioning and hierarchy; all rows wall s, in blocks on the threads; peak MB after the set-up and of the run)"
echo "| peer BoomerAMG (setup wall s, wall s per solve, setup + one solve per row, on as many MPI processes as our threads; peak MB summed over them)"
echo "| ours / peer in time and in peak memory; load = load average (1, 5, 15 minutes) before the run"
