// Process-wide state of the algebraic multigrid library: scalar types, control values,
// matrix flags, the four log streams, the shared work arrays and the timing record.
// One front end is active at a time, in one thread.
#ifndef KAVRINT_PREPRO_AMG_STATE_H
#define KAVRINT_PREPRO_AMG_STATE_H

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace RS_AMG {

using Integer = std::int32_t;
using Double = double;
using Boolean = std::int32_t;

// Control values, read from the control file kavrint.inp (see read_kavrint.h).
extern Double EPS_PCG;
extern Double EPS_ITER;
extern Double EPS_INT;
extern Double EPS_MAT;
extern Double ALPHA;
extern Double BETA;
extern Integer SOLVER;
extern Integer SOLUTION_STRATEGY;
extern Integer PRECOND_STEP;
extern Integer COARSE_SYSTEM;
extern Integer COARSE_SOLVER;
extern Integer MAX_NUMBER_ITER;
extern Integer MAX_NUMBER_SIZE;
extern Integer MAX_NEIGHBOUR;
extern Integer COARSENING;
extern Integer INTERPOLATION;
extern Integer NORM;
extern Integer CYCLE;
extern Integer SMOOTHING_TYPE;
extern Integer SMOOTHING_STEP;
extern Integer ELEMENT_PRECOND;
extern Double ELEMENT_KAPPA;
extern Double MATRIX_DIFF;
extern Integer SHOW_DISPLAY;
extern Integer CONV_FACTOR;

// Fixed values the control file does not set.
extern Double EPS;
extern Double COARSE_FACT;
extern Integer MAX_LEVEL;
extern Integer NULLSPACE;

// Matrix flags, set by the front ends.
extern Integer MATRIX_TYPE;
extern Integer SYMMETRIC;
extern Integer DEFINITE;
extern Integer DIFFMAT;
extern Integer AUXMAT;
extern Integer ASSMAT;

/// Puts every control value and matrix flag back to its built-in default.
void ResetControlValues();

/// A log stream: an output file, or absent. Writing to an absent stream writes nothing.
class LogStream {
public:
    bool IsOpen() const { return file_ != nullptr; }
    /// Opens path for writing (truncated); false and absent when it cannot be opened.
    bool Open(const std::string& path);
    void Close();
    template <class T>
    LogStream& operator<<(const T& x)
    {
        if (file_) *file_ << x;
        return *this;
    }
    LogStream& operator<<(std::ostream& (*manip)(std::ostream&))
    {
        if (file_) manip(*file_);
        return *this;
    }

private:
    std::unique_ptr<std::ofstream> file_;
};

extern LogStream logfile;
extern LogStream errfile;
extern LogStream outfile;
extern LogStream statfile;

/// The folder where the library reads kavrint.inp and writes its files; empty means the
/// working folder.
void SetFileFolder(const std::string& folder);
const std::string& GetFileFolder();
/// name inside the file folder.
std::string FilePath(const std::string& name);

/// Opens kavrint.log, kavrint.err, kavrint.out and kavrint.stat in the file folder, each
/// with its header line and a line holding one blank. A file that cannot be opened is
/// reported on standard output and stays absent.
void OpenLogFiles();
/// Closes the four log files; they are absent afterwards.
void CloseLogFiles();

/// CPU seconds of the phases of the last setup and solve.
extern Double TIME[11];

/// Work arrays shared by the library's classes.
extern std::vector<Double> DARRAY;
extern std::vector<Integer> IARRAY;
/// Allocates DARRAY with size * bsize and IARRAY with size entries (at least one each).
void AllocateWorkArrays(Integer size, Integer bsize);
void ReleaseWorkArrays();
/// DARRAY with at least count + 1 entries (indices 0..count), grown when smaller.
Double* WorkDoubles(Integer count);
/// IARRAY with at least count + 1 entries, grown when smaller.
Integer* WorkIntegers(Integer count);

/// Writes each line to the error log and ends the process with status 1.
[[noreturn]] void Fatal(std::initializer_list<std::string> lines);
/// Allocation failure in the named operation ("RS_AMG::X::Y").
[[noreturn]] void FatalMemory(const std::string& where);
/// An argument outside its range at an entry point of the library.
[[noreturn]] void FatalRange(const std::string& what, long long value, long long low, long long high,
                             const std::string& where);

}  // namespace RS_AMG

#endif
