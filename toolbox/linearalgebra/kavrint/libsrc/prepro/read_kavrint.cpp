/*
 * Fills the library's global control values from the text of kavrint.inp, then replaces the ones
 * that are out of range. A table pairs a label with the address of its global, and the stream
 * reader walks that table in step with the text, so position alone decides where a value goes. The
 * first value that can't be read ends the reading and is reported by pair number and line. The
 * checks work on the globals themselves, whether or not the reading finished, and their order
 * matters because some rules read what earlier ones have replaced.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/read_kavrint.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace RS_AMG {

namespace {

// Ties a label to the global it fills; the label here serves only for reports. The pointer that is
// set also chooses between real and integer extraction.
struct ControlEntry {
    const char* label;
    Double* real;      // exactly one of real and integer is set
    Integer* integer;
};

// The file order of the 25 values.
const ControlEntry kEntries[] = {
    {"EPS_PCG", &EPS_PCG, nullptr},
    {"EPS_ITER", &EPS_ITER, nullptr},
    {"EPS_INT", &EPS_INT, nullptr},
    {"EPS_MAT", &EPS_MAT, nullptr},
    {"ALPHA", &ALPHA, nullptr},
    {"BETA", &BETA, nullptr},
    {"SOLVER", nullptr, &SOLVER},
    {"SOLUTION_STRATEGY", nullptr, &SOLUTION_STRATEGY},
    {"PRECOND_STEP", nullptr, &PRECOND_STEP},
    {"COARSE_SYSTEM", nullptr, &COARSE_SYSTEM},
    {"COARSE_SOLVER", nullptr, &COARSE_SOLVER},
    {"MAX_NUMBER_ITER", nullptr, &MAX_NUMBER_ITER},
    {"MAX_NUMBER_SIZE", nullptr, &MAX_NUMBER_SIZE},
    {"MAX_NEIGHBOUR", nullptr, &MAX_NEIGHBOUR},
    {"COARSENING", nullptr, &COARSENING},
    {"INTERPOLATION", nullptr, &INTERPOLATION},
    {"NORM", nullptr, &NORM},
    {"CYCLE", nullptr, &CYCLE},
    {"SMOOTHING_TYPE", nullptr, &SMOOTHING_TYPE},
    {"SMOOTHING_STEP", nullptr, &SMOOTHING_STEP},
    {"ELEMENT_PRECOND", nullptr, &ELEMENT_PRECOND},
    {"ELEMENT_KAPPA", &ELEMENT_KAPPA, nullptr},
    {"MATRIX_DIFF", &MATRIX_DIFF, nullptr},
    {"SHOW_DISPLAY", nullptr, &SHOW_DISPLAY},
    {"CONV_FACTOR", nullptr, &CONV_FACTOR},
};

// 1-based line of the character at offset in text.
long lineAt(const std::string& text, std::streamoff offset)
{
    long line = 1;
    for (std::streamoff i = 0; i < offset && i < static_cast<std::streamoff>(text.size()); ++i)
        if (text[static_cast<size_t>(i)] == '\n') ++line;
    return line;
}

// Sends the same two lines to standard output and to the error log. The offset is used only when
// atEnd is false, since a missing value has no line to name.
void reportUnreadable(const std::string& text, std::streamoff offset, int pair, const char* name,
                      bool atEnd)
{
    std::ostringstream line;
    line << "... kavrint.inp: value " << pair << " (" << name << ")";
    if (atEnd) line << " missing at the end of the file";
    else line << " can't be read at line " << lineAt(text, offset);
    const std::string first = line.str();
    const std::string second = "... KAVRINT keeps the values from " + std::string(name) + " on";
    std::cout << first << "\n" << second << std::endl;
    errfile << first << "\n" << second << "\n";
}

}  // namespace

void ReadKavrint::ReadFlags()
{
    std::ifstream file(FilePath("kavrint.inp"));
    if (!file) {
        std::cout << "... kavrint.inp can't be opened" << std::endl;
        return;
    }
    ReadFlags(file);
}

void ReadKavrint::ReadFlags(std::istream& in)
{
    // The whole text is kept so that a failure can be reported with its line.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream stream(text);
    int pair = 0;
    for (const ControlEntry& entry : kEntries) {
        ++pair;
        std::string label;  // grows with the token, whatever its length
        // The label is read only to step over it: the value goes to the entry of this turn
        // whatever the text calls it.
        stream >> label;
        // Skipping the blanks first puts offset on the value itself, so a value standing one line
        // below its label is reported with its own line.
        stream >> std::ws;
        // At the end of the text tellg would give -1, so the text size is taken as the position.
        const std::streamoff offset = stream.eof() ? static_cast<std::streamoff>(text.size())
                                                   : static_cast<std::streamoff>(stream.tellg());
        // Reaching the end here means that no character of a value is left. A last value without a
        // newline after it still counts, because the end is then met only while reading it.
        bool atEnd = !stream || stream.eof();
        bool read = false;
        if (!atEnd) {
            if (entry.real) {
                // A failed extraction can overwrite its target, so the number goes to a local
                // first and the global changes only on success.
                Double value;
                if (stream >> value) {
                    *entry.real = value;
                    read = true;
                }
            } else {
                Integer value;
                // Integer extraction stops at the first character that can't continue the number:
                // 2.5 gives 2 and leaves .5, which the next turn takes as its label. A number
                // beyond the range of Integer fails.
                if (stream >> value) {
                    *entry.integer = value;
                    read = true;
                }
            }
        }
        // The stream stays failed after a malformed value, so no later pair could be read either.
        // Values stored on earlier turns remain.
        if (!read) {
            reportUnreadable(text, offset, pair, entry.label, atEnd);
            return;
        }
    }
}

namespace {

// Only logs the two lines; the caller assigns the fallback itself.
void replaced(const char* first, const char* second)
{
    errfile << first << "\n" << second << "\n";
}

// Both bounds belong to the range: with 1 and 6, the value 6 passes and 7 is outside.
bool outside(Integer value, Integer low, Integer high)
{
    return value < low || value > high;
}

}  // namespace

Boolean ReadKavrint::CheckFlags()
{
    if (MAX_NUMBER_SIZE < 1) {
        replaced("... MAX_NUMBER_SIZE: should be greater 0", "... KAVRINT takes 100000");
        MAX_NUMBER_SIZE = 100000;
    }
    // The matrix type has no fallback, so the checks end here and the values handled further down
    // stay unchecked.
    if (outside(MATRIX_TYPE, 1, 4)) {
        errfile << "... MATRIX_TYPE: not available" << "\n";
        return 0;
    }
    // Settled before the strategy, norm and element rules, which read SYMMETRIC.
    if (SYMMETRIC != 0 && SYMMETRIC != 1) {
        replaced("... SYMMETRIC: should be 0 or 1", "... KAVRINT assumes the matrix to be not symmetric");
        SYMMETRIC = 0;
    }
    if (DEFINITE != 0 && DEFINITE != 1) {
        replaced("... DEFINITE: should be greater 0", "... KAVRINT assumes the matrix to be positive definite");
        DEFINITE = 0;
    }
    // Strategy 2 needs a symmetric matrix, so SYMMETRIC 0 with strategy 2 becomes strategy 3
    // although 2 is within the range.
    if (outside(SOLUTION_STRATEGY, 1, 3) || (SOLUTION_STRATEGY == 2 && SYMMETRIC == 0)) {
        replaced("... SOLUTION_STRATEGY: not available", "... KAVRINT takes preconditioned BiCGStab");
        SOLUTION_STRATEGY = 3;
    }
    // Must precede the rules that ask for SOLVER == 1: a solver replaced here becomes 1, and those
    // rules then apply to it.
    if (outside(SOLVER, 1, 3)) {
        replaced("... SOLVER: not available", "... KAVRINT takes AMG");
        SOLVER = 1;
    }
    if (MAX_NUMBER_ITER < 0) {
        replaced("... MAX_NUMBER_ITER: should be greater 0", "... KAVRINT takes 100");
        MAX_NUMBER_ITER = 100;
    }
    if (outside(NORM, 1, 3)) {
        replaced("... NORM: not available", "... KAVRINT takes energy norm");
        NORM = 1;
    }
    // Comes after the range rule, whose fallback 1 isn't allowed with strategy 3. NORM 7 with
    // strategy 3 first becomes 1 and then 2, with four lines in the log.
    if (SOLUTION_STRATEGY == 3 && NORM == 1) {
        replaced("... BiCGStab needs L2 or Max Norm", "... KAVRINT takes L2 Norm");
        NORM = 2;
    }
    // A non-symmetric problem has strategy 1 or 3 by now, and strategy 3 has lost norm 1 just
    // above, so this rule acts only for strategy 1.
    if (SYMMETRIC == 0 && NORM == 1) {
        replaced("... NORM: problem is non-symmetric", "... KAVRINT takes L2 norm");
        NORM = 2;
    }
    if (EPS_PCG < 0 && SOLUTION_STRATEGY == 2) {
        replaced("... EPS_PCG: should be greater 0", "... KAVRINT takes 1e-4");
        EPS_PCG = 1e-4;
    }
    if (EPS_ITER < 0 && SOLUTION_STRATEGY == 1) {
        replaced("... EPS_ITER: should be greater 0", "... KAVRINT takes 1e-4");
        EPS_ITER = 1e-4;
    }
    if (outside(SMOOTHING_TYPE, 1, 6) && SOLUTION_STRATEGY > 1) {
        replaced("... SMOOTHING_TYPE: should be greater 0 and smaller 5", "... KAVRINT takes GAUSS-SEIDEL=1");
        SMOOTHING_TYPE = 1;
    }
    if (outside(PRECOND_STEP, 1, 10) && SOLUTION_STRATEGY > 1) {
        replaced("... PRECOND_STEP: should be greater 0 and smaller 10", "... KAVRINT takes 1");
        PRECOND_STEP = 1;
    }
    // From here to the ELEMENT_PRECOND range check the rules apply only to SOLVER 1; with another
    // solver these values stay as they are, even out of range.
    if (EPS_INT < 0 && SOLVER == 1) {
        replaced("... EPS_INT: should be greater 0", "... KAVRINT takes 1e-6");
        EPS_INT = 1e-6;
    }
    if (EPS_MAT < 0 && SOLVER == 1) {
        replaced("... EPS_MAT: should be greater 0", "... KAVRINT takes 1e-6");
        EPS_MAT = 1e-6;
    }
    if ((ALPHA < 0 || ALPHA > 1) && SOLVER == 1) {
        replaced("... ALPHA: should be greater 0 and smaller 1", "... KAVRINT takes 0.25");
        ALPHA = 0.25;
    }
    if ((BETA < 0 || BETA > 1) && SOLVER == 1) {
        replaced("... BETA: should be greater 0 and smaller 1", "... KAVRINT takes 0.35");
        BETA = 0.35;
    }
    if (COARSE_SYSTEM < 1 && SOLVER == 1) {
        replaced("... COARSE_SYSTEM: should be greater 0", "... KAVRINT takes 100");
        COARSE_SYSTEM = 100;
    }
    if (outside(COARSE_SOLVER, 1, 6) && SOLVER == 1) {
        replaced("... COARSE_SOLVER: not available", "... KAVRINT takes LR factorization");
        COARSE_SOLVER = 2;
    }
    if (outside(COARSENING, 1, 3) && SOLVER == 1) {
        replaced("... COARSENING: not available", "... KAVRINT takes easy coarsening");
        COARSENING = 2;
    }
    if (outside(INTERPOLATION, 1, 5) && SOLVER == 1) {
        replaced("... INTERPOLATION: not available", "... KAVRINT takes easy prolongation");
        INTERPOLATION = 2;
    }
    if (outside(CYCLE, 1, 4) && SOLVER == 1) {
        replaced("... CYCLE: not available", "... KAVRINT takes V-cycle");
        CYCLE = 1;
    }
    if (SMOOTHING_STEP < 1 && SOLVER == 1) {
        replaced("... SMOOTHING_STEP: should be greater 0", "... KAVRINT takes 1");
        SMOOTHING_STEP = 1;
    }
    if (MAX_NEIGHBOUR < 1 && SOLVER == 1) {
        replaced("... MAX_NEIGHBOUR: should be greater 0", "... KAVRINT takes 100");
        MAX_NEIGHBOUR = 100;
    }
    if (ELEMENT_PRECOND != 0 && ELEMENT_PRECOND != 1 && SOLVER == 1) {
        replaced("... ELEMENT_PRECOND: should be 0 or 1", "... KAVRINT takes 0");
        ELEMENT_PRECOND = 0;
    }
    if (SYMMETRIC == 0 && ELEMENT_PRECOND == 1) {
        replaced("... ELEMENT_PRECOND: not available for non-symmetric problems",
                 "... KAVRINT takes no ELEMENT_PRECOND");
        ELEMENT_PRECOND = 0;
    }
    if (MATRIX_TYPE != 1 && ELEMENT_PRECOND == 1) {
        replaced("... ELEMENT_PRECOND: not available for this MATRIX_TYPE", "... KAVRINT takes no ELEMENT_PRECOND");
        ELEMENT_PRECOND = 0;
    }
    // Stands after the rules that switch ELEMENT_PRECOND off for the matrix, so that ELEMENT_KAPPA
    // isn't reported when one of them did.
    if (ELEMENT_KAPPA < 1 && ELEMENT_PRECOND == 1 && SOLVER == 1) {
        replaced("... ELEMENT_KAPPA: should be greater equal 1", "... KAVRINT takes 5");
        ELEMENT_KAPPA = 5;
    }
    // Solver 1 keeps element preconditioning with each strategy, the other solvers only with
    // strategy 2.
    if (SOLVER != 1 && SOLUTION_STRATEGY != 2 && ELEMENT_PRECOND == 1) {
        replaced("ELEMENT_PRECOND: not applicable to block system or normal iteration", "... KAVRINT takes 0");
        ELEMENT_PRECOND = 0;
    }
    if (outside(SHOW_DISPLAY, 0, 2)) {
        replaced("... SHOW_DISPLAY: should be 0, 1 or 2", "... KAVRINT takes 1");
        SHOW_DISPLAY = 1;
    }
    if (CONV_FACTOR != 0 && CONV_FACTOR != 1) {
        replaced("... CONV_FACTOR: should be 0 or 1", "... KAVRINT takes 0");
        CONV_FACTOR = 0;
    }
    return 1;
}

}  // namespace RS_AMG
