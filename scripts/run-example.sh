#!/usr/bin/env bash
# Builds dorvane and runs the example shipped in examples/sphere_eeg: two dipoles on a
# 3-shell sphere model with 64 electrodes are simulated (sourcesimulation), then fitted
# back (rotatingdipolefit); the fitted positions and the goodness of fit are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target dorvane
dorvane="$PWD/build/application/uif/dorvane"

run="$PWD/build/example"
rm -rf "$run" && mkdir -p "$run"
cp examples/sphere_eeg/sphere.par examples/sphere_eeg/electrodes64.elc examples/sphere_eeg/two_dipoles.dip "$run"
cd "$run"

echo "== Simulating the dipoles of two_dipoles.dip (log: $run/simulation.log)"
"$dorvane" -i sourcesimulation -fwd Sphere -sens EEG -h sphere.par -s electrodes64.elc -p sphere.par \
  -dip two_dipoles.dip -o simulated >simulation.log
echo "== Fitting two rotating dipoles to simulated.msr (log: $run/fit.log)"
"$dorvane" -i rotatingdipolefit -fwd Sphere -sens EEG -ndip 2 -r simulated.msr -h sphere.par \
  -s electrodes64.elc -p sphere.par -o fitted >fit.log

echo
echo "Simulated positions (mm):"
sed -n '/^PositionsFixed/,/^MomentsFixed/p' two_dipoles.dip | sed '1d;$d'
echo "Fitted positions (mm):"
od -An -v -f -w12 fitted.pos
sed -n '/^GOF for each column/,/^$/p' fit.log | sed '/^$/d' | sed 's/(timesteps): /(timesteps, %):/'
