#!/usr/bin/env bash
# BLAS threads side by side: every target run with the program's own rule (default), with
# OPENBLAS_NUM_THREADS=1 and with OPENBLAS_NUM_THREADS set to all usable processors, first on
# the machine as it is, then with twice as many busy loops as processors (started for that
# run only, stopped after). Each block of timed runs holds the bench lock. Prints the
# machine's state, one line per run and the table: the default's time over the better of
# one thread and all threads (target: at most 1.1).
#   scripts/bench-blas-threads.sh [--short] [--idle-only | --loaded-only] [--repeat R] [BUILD_DIR]
# --short takes smaller cases (BEM 3 x 642, FE voxels of 4 mm) and one run per mode;
# the full run takes 3 x 2,562 BEM vertices, the 2 mm surface-fitted sphere and R = 3 runs per
# mode (the best counts; the sphere and BEM examples five times as many). BUILD_DIR (default build/) must hold a Release build with the
# benchmarks. BENCH_LOCK names the lock file (default /work/notes/bench.lock when it exists);
# TARGETS a part of the targets (example_sphere example_bem example_fem bem_matrix sloreta
# lcmv fem_transfer).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
short=0 loads="idle loaded" repeat=""
while [ $# -gt 0 ]; do
    case "$1" in
        --short) short=1 ;;
        --idle-only) loads=idle ;;
        --loaded-only) loads=loaded ;;
        --repeat) repeat=$2; shift ;;
        -*) echo "usage: $0 [--short] [--idle-only | --loaded-only] [--repeat R] [BUILD_DIR]" >&2; exit 2 ;;
        *) break ;;
    esac
    shift
done
build=$(cd "${1:-build}" && pwd)
repeat=${repeat:-3}
lock=${BENCH_LOCK:-/work/notes/bench.lock}
[ -e "$lock" ] || lock=""
processors=$(nproc)
busy=$((2 * processors))
work=$(mktemp -d /tmp/bench-blas-threads.XXXXXX)
busy_pids=()
stop_busy() {
    [ ${#busy_pids[@]} -eq 0 ] || kill "${busy_pids[@]}" 2>/dev/null || true
    [ ${#busy_pids[@]} -eq 0 ] || wait "${busy_pids[@]}" 2>/dev/null || true
    busy_pids=()
}
trap 'stop_busy; rm -rf "$work"' EXIT

dorvane=$build/application/uif/dorvane
bem_bench=$build/dorvane_toolbox/simulator/bem/bench/bench_bem_system_matrix
sloreta=$build/toolbox/inverse/bench/bench_sloreta
lcmv=$build/toolbox/inverse/beamf/bench/bench_beamformer
fem=$build/toolbox/simulator/fem/simulator/bench/bench_fem_transfer
for program in "$dorvane" "$bem_bench" "$sloreta" "$lcmv" "$fem"; do
    [ -x "$program" ] || { echo "missing $program: build $build with the benchmarks" >&2; exit 1; }
done

# The BEM surface: an icosphere of 2,562 vertices (642 with --short), unit radius, triangles
# counterclockwise seen from outside, 0-based; no dipoles.
vertices=$([ $short = 1 ] && echo 642 || echo 2562)
/usr/bin/python3 - "$root/bem_program/tests/scripts" "$vertices" "$work/bem_surface.txt" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
from icosphere import icosphere
v, t = icosphere(int(sys.argv[2]))
with open(sys.argv[3], "w") as out:
    out.write("%d\n" % len(v))
    out.writelines("%.17g %.17g %.17g\n" % tuple(p) for p in v)
    out.write("%d\n" % len(t))
    out.writelines("%d %d %d\n" % (a, c, b) for a, b, c in t)  # back to outward order
    out.write("0\n")
EOF
bem_vertices=$(head -1 "$work/bem_surface.txt")
fem_case=$([ $short = 1 ] && echo "4.0" || echo "2.0 fitted")

now() { date +%s.%N; }

# One example: its dorvane commands in a fresh copy of its files; wall seconds of all.
example() {
    local name=$1 folder files model source dipoles
    case "$name" in
        sphere) folder=sphere_eeg; dipoles=2; source=two_dipoles.dip; model=(-fwd Sphere -h sphere.par -p sphere.par) ;;
        bem) folder=bem_eeg; dipoles=1; source=one_dipole.dip; model=(-fwd BEM -h head.txt -p bem.par) ;;
        fem) folder=fem_eeg; dipoles=1; source=one_dipole.dip; model=(-fwd FEM -h head.v -p fem.par) ;;
    esac
    local run=$work/example_$name
    rm -rf "$run" && cp -r "$root/examples/$folder" "$run" && cd "$run"
    local start; start=$(now)
    [ "$name" = bem ] && "$dorvane" -i BEMsystemmatrix -h head.txt -p bem.par >matrix.log
    "$dorvane" -i sourcesimulation -sens EEG "${model[@]}" -s electrodes64.elc -dip "$source" -o simulated >simulation.log
    "$dorvane" -i rotatingdipolefit -sens EEG -ndip "$dipoles" "${model[@]}" -r simulated.msr -s electrodes64.elc \
        -o fitted >fit.log
    local end; end=$(now)
    cd "$root"
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

# Seconds per iteration of one Google benchmark (the first line of its CSV output).
gbench() {
    "$@" --benchmark_format=csv 2>/dev/null | awk -F, '
        $1 ~ /^"?BM_/ { t = $3; u = $5; gsub(/"/, "", u)
            f = (u == "ns") ? 1e-9 : (u == "us") ? 1e-6 : (u == "ms") ? 1e-3 : 1
            printf "%.3f", t * f; found = 1; exit }
        END { if (!found) exit 1 }'
}

target() {
    case "$1" in
        example_sphere | example_bem | example_fem) example "${1#example_}" ;;
        bem_matrix) BEM_BENCH_DATA=$work/bem_surface.txt gbench "$bem_bench" ;;
        sloreta) gbench "$sloreta" --benchmark_filter='BM_SLoretaFreeOrientation/0/' ;;
        lcmv) gbench "$lcmv" --benchmark_filter='BM_VectorBeamformerStoredLeadField/0/' ;;
        fem_transfer)
            rm -rf "$work/fem"
            # shellcheck disable=SC2086
            "$fem" ${fem_case%% *} 64 1 "$work/fem" $(echo "$fem_case" | awk '{print $2}') |
                tr ' ' '\n' | awk -F= '$1 == "transfer_s" { printf "%.3f", $2 }' ;;
    esac
}

# The three modes of one target, `repeat` times in turn (five times as often for the examples
# of well under a second); the best of each.
modes=(default one all)
run_modes() {
    local name=$1 load=$2 r mode seconds runs=$repeat
    case "$name" in example_sphere | example_bem) runs=$((5 * repeat)) ;; esac
    declare -A best=()
    for ((r = 1; r <= runs; ++r)); do
        for mode in "${modes[@]}"; do
            # A reference mode of over 2 s and five times the time of another cannot be the
            # better one: it is run once.
            if [ "$r" -gt 1 ] && [ "$mode" != default ] && awk -v m="${best[$mode]}" -v o="${best[one]}" \
                -v a="${best[all]}" -v d="${best[default]}" 'BEGIN { b = (o < a) ? o : a; if (d < b) b = d; exit !(m > 2 && m > 5 * b) }'; then
                continue
            fi
            seconds=$(
                unset OMP_NUM_THREADS OPENBLAS_NUM_THREADS
                [ "$mode" = one ] && export OPENBLAS_NUM_THREADS=1
                [ "$mode" = all ] && export OPENBLAS_NUM_THREADS=$processors
                target "$name"
            )
            echo "run $name $load $mode $seconds" | tee -a "$work/runs.txt" >&2
            if [ -z "${best[$mode]:-}" ] || awk -v a="$seconds" -v b="${best[$mode]}" 'BEGIN { exit !(a < b) }'; then
                best[$mode]=$seconds
            fi
        done
    done
    echo "best $name $load ${best[default]} ${best[one]} ${best[all]}" >>"$work/runs.txt"
}

targets=(${TARGETS:-example_sphere example_bem example_fem bem_matrix sloreta lcmv fem_transfer})
echo "date: $(date -u)"
echo "machine: $processors processors; $(free -g | awk '/Mem:/ {print $2 " GB memory, " $7 " GB available"}')"
echo "BLAS: $(dpkg-query -W -f '${Package} ${Version}' libopenblas0-pthread 2>/dev/null || echo unknown); dorvane $(file -b "$dorvane" | grep -o 'statically linked' || echo 'dynamically linked')"
echo "modes: default = the programs' rule (no OPENBLAS_NUM_THREADS), one = OPENBLAS_NUM_THREADS=1, all = OPENBLAS_NUM_THREADS=$processors; OMP_NUM_THREADS unset in every run"
echo "cases: BEM matrix 3 x $bem_vertices vertices; FE transfer matrix 64 electrodes, sphere ${fem_case}; sLORETA and LCMV 306 x 8,196; best of $repeat run(s) per mode"
: >"$work/runs.txt"
for load in $loads; do
    for name in "${targets[@]}"; do
        (
            [ -z "$lock" ] || flock 9
            trap stop_busy EXIT
            echo "uptime before $name $load: $(uptime)" | tee -a "$work/runs.txt" >&2
            if [ "$load" = loaded ]; then
                for ((i = 0; i < busy; ++i)); do
                    (while :; do :; done) &
                    busy_pids+=($!)
                done
            fi
            run_modes "$name" "$load"
            stop_busy
            echo "uptime after $name $load: $(uptime)" | tee -a "$work/runs.txt" >&2
        ) 9>"${lock:-/dev/null}"
    done
done

echo
grep '^uptime' "$work/runs.txt"
echo
awk -v busy="$busy" '
$1 == "best" {
    d = $4; o = $5; a = $6; b = (o < a) ? o : a
    printf "%-15s %-7s %10.3f %10.3f %10.3f %8.2f  %s\n", $2, $3, d, o, a, d / b, (d <= 1.1 * b) ? "ok" : "MISSED"
}
BEGIN { printf "%-15s %-7s %10s %10s %10s %8s\n", "target", "load", "default_s", "one_s", "all_s", "ratio" }
END { printf "ratio: default over the better of one and all (target <= 1.10); loaded: %d busy loops\n", busy }' "$work/runs.txt"
