#!/usr/bin/env bash
# Builds dorvane and runs one of the shipped examples (examples/README.md describes them):
#   scripts/run-example.sh [sphere|bem|fem]      sphere when no name is given
# Each example simulates dipoles (sourcesimulation) and fits them back (rotatingdipolefit);
# the script prints the simulated and fitted positions, the distance between them and the
# goodness of fit per sample, and keeps the files and logs in build/example/<name>/.
set -euo pipefail
example=${1:-sphere}
case "$example" in
  sphere) folder=sphere_eeg; dipoles=2; files=(sphere.par electrodes64.elc two_dipoles.dip noise.bin) ;;
  bem)    folder=bem_eeg;    dipoles=1; files=(bem.par head.txt scalp.txt skull.txt brain.txt electrodes64.elc one_dipole.dip) ;;
  fem)    folder=fem_eeg;    dipoles=1; files=(fem.par head.v electrodes64.elc one_dipole.dip) ;;
  *) echo "usage: $0 [sphere|bem|fem]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target dorvane
dorvane="$PWD/build/application/uif/dorvane"

run="$PWD/build/example/$example"
rm -rf "$run" && mkdir -p "$run"
for f in "${files[@]}"; do cp "examples/$folder/$f" "$run"; done
cd "$run"

case "$example" in
  sphere)
    model=(-fwd Sphere -h sphere.par -p sphere.par); source=two_dipoles.dip ;;
  bem)
    model=(-fwd BEM -h head.txt -p bem.par); source=one_dipole.dip
    echo "== Computing the BEM system matrix of head.txt (log: $run/matrix.log)"
    "$dorvane" -i BEMsystemmatrix -h head.txt -p bem.par >matrix.log ;;
  fem)
    model=(-fwd FEM -h head.v -p fem.par); source=one_dipole.dip ;;
esac

echo "== Simulating the dipoles of $source (log: $run/simulation.log)"
"$dorvane" -i sourcesimulation -sens EEG "${model[@]}" -s electrodes64.elc -dip "$source" -o simulated >simulation.log
echo "== Fitting $dipoles rotating dipole(s) to simulated.msr (log: $run/fit.log)"
"$dorvane" -i rotatingdipolefit -sens EEG -ndip "$dipoles" "${model[@]}" -r simulated.msr -s electrodes64.elc \
  -o fitted >fit.log

echo
sed -n '/^PositionsFixed/,/^MomentsFixed/p' "$source" | sed '1d;$d' | sed 's/^[0-9]*: *//' >simulated.txt
od -An -v -f -w12 fitted.pos >fitted.txt
echo "Simulated positions (mm):"
cat simulated.txt
echo "Fitted positions (mm):"
cat fitted.txt
echo "Distance of each simulated dipole to the nearest fitted one (mm):"
awk 'NR == FNR { fx[NR] = $1; fy[NR] = $2; fz[NR] = $3; n = NR; next }
     { best = -1
       for (i = 1; i <= n; ++i) {
         d = sqrt(($1 - fx[i])^2 + ($2 - fy[i])^2 + ($3 - fz[i])^2)
         if (best < 0 || d < best) best = d
       }
       printf "%.2f\n", best }' fitted.txt simulated.txt
sed -n '/^GOF for each column/,/^$/p' fit.log | sed '/^$/d' | sed 's/(timesteps): /(timesteps, %):/'
