// The BEM program's driver: command line, the prompts for the model, sources and data,
// and the forward run (BEM matrix, LU factors, transfer matrix, output).
#pragma once

#include <cstddef>

namespace tesdak {

constexpr int kRunSaveInverse = 0;  // -i: build, invert and save the A matrix
constexpr int kRunLoadInverse = 1;  // a file of an inverted A matrix was named
constexpr int kRunFactors = 2;      // build the BEM matrix and solve with its LU factors

/// Reads the options and the answers to the prompts; returns the run mode.
int get_input_tesdak(int argc, char** argv);

/// The usage text on standard output, then the process ends with status 1.
[[noreturn]] void print_help();

/// The transfer-matrix header: compartments with names and conductivities, the source
/// and the electrode file.
void fill_extra(char* text, size_t size);

/// The inverse job after the transfer matrix: linear solution, report and output
/// files; returns the exit status.
int inverse_run();

/// The whole program; returns the exit status.
int tesdak_main(int argc, char** argv);

}  // namespace tesdak
