/*
 * Defines the library's global state and the functions that set, open, size and release it.
 * Control values get their defaults during static initialisation and can be reset later. The file
 * folder has to be set before the logs are opened, because paths are built at that moment.
 * Failures end in Fatal, which writes to errfile, so the text is kept only while that stream is
 * open.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/amg_state.h"

#include "toolbox/utilities/UTI_FatalExit.h"

#include <iostream>
#include <new>
#include <sstream>

namespace RS_AMG {

// None of these has an initialiser here, so no later step of static initialisation overwrites the
// defaults that defaultsSet puts in.
Double EPS_PCG;
Double EPS_ITER;
Double EPS_INT;
Double EPS_MAT;
Double ALPHA;
Double BETA;
Integer SOLVER;
Integer SOLUTION_STRATEGY;
Integer PRECOND_STEP;
Integer COARSE_SYSTEM;
Integer COARSE_SOLVER;
Integer MAX_NUMBER_ITER;
Integer MAX_NUMBER_SIZE;
Integer MAX_NEIGHBOUR;
Integer COARSENING;
Integer INTERPOLATION;
Integer NORM;
Integer CYCLE;
Integer SMOOTHING_TYPE;
Integer SMOOTHING_STEP;
Integer ELEMENT_PRECOND;
Double ELEMENT_KAPPA;
Double MATRIX_DIFF;
Integer SHOW_DISPLAY;
Integer CONV_FACTOR;
Double EPS;
Double COARSE_FACT;
Integer MAX_LEVEL;
Integer NULLSPACE;
Integer MATRIX_TYPE;
Integer SYMMETRIC;
Integer DEFINITE;
Integer DIFFMAT;
Integer AUXMAT;
Integer ASSMAT;

void ResetControlValues()
{
    EPS_PCG = 1e-6;
    EPS_ITER = 1e-6;
    EPS_INT = 1e-12;
    EPS_MAT = 1e-12;
    ALPHA = 0.25;
    BETA = 0;
    SOLVER = 1;
    SOLUTION_STRATEGY = 2;
    PRECOND_STEP = 1;
    COARSE_SYSTEM = 500;
    COARSE_SOLVER = 1;
    MAX_NUMBER_ITER = 100;
    MAX_NUMBER_SIZE = 1000000;
    MAX_NEIGHBOUR = 100;
    COARSENING = 1;
    INTERPOLATION = 1;
    NORM = 1;
    CYCLE = 1;
    SMOOTHING_TYPE = 1;
    SMOOTHING_STEP = 1;
    ELEMENT_PRECOND = 1;
    ELEMENT_KAPPA = 5;
    MATRIX_DIFF = 0.001;
    SHOW_DISPLAY = 0;
    CONV_FACTOR = 0;
    EPS = 1e-32;
    COARSE_FACT = 1.0;
    MAX_LEVEL = 20;
    NULLSPACE = 1;
    MATRIX_TYPE = 1;
    SYMMETRIC = 1;
    DEFINITE = 0;
    DIFFMAT = 0;
    AUXMAT = 0;
    ASSMAT = 1;
}

namespace {
// Sets the defaults before main, whatever the order of static initialisation elsewhere.
const bool defaultsSet = (ResetControlValues(), true);

// A local static is built on first use, so the folder can be set or read even from another file's
// static initialiser.
std::string& fileFolder()
{
    static std::string folder;
    return folder;
}
}  // namespace

bool LogStream::Open(const std::string& path)
{
    auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
    if (!*file) {
        // A failed open also drops the file that was open before, so later output is discarded
        // instead of going to the old file.
        file_.reset();
        return false;
    }
    file_ = std::move(file);
    return true;
}

void LogStream::Close()
{
    file_.reset();
}

LogStream logfile;
LogStream errfile;
LogStream outfile;
LogStream statfile;

void SetFileFolder(const std::string& folder)
{
    fileFolder() = folder;
}

const std::string& GetFileFolder()
{
    return fileFolder();
}

// With folder "run" or "run/", "kavrint.log" becomes "run/kavrint.log"; with no folder the name
// stays relative to the working folder.
std::string FilePath(const std::string& name)
{
    const std::string& folder = fileFolder();
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

void OpenLogFiles()
{
    struct LogFile {
        LogStream* stream;
        const char* name;
        const char* header;
    };
    const LogFile files[] = {
        {&logfile, "kavrint.log", "LOG-FILE for KAVRINT"},
        {&errfile, "kavrint.err", "ERROR-FILE for KAVRINT"},
        {&outfile, "kavrint.out", "OUTPUT-FILE for KAVRINT"},
        {&statfile, "kavrint.stat", "STATISTIC-FILE for KAVRINT"},
    };
    for (const LogFile& f : files) {
        if (!f.stream->Open(FilePath(f.name))) {
            std::cout << "... " << f.name << " can't be opened" << std::endl;
            // The files are independent: one that fails does not keep the others from being
            // opened.
            continue;
        }
        *f.stream << f.header << "\n \n" << std::flush;
    }
}

void CloseLogFiles()
{
    logfile.Close();
    errfile.Close();
    outfile.Close();
    statfile.Close();
}

Double TIME[11];

std::vector<Double> DARRAY;
std::vector<Integer> IARRAY;

void AllocateWorkArrays(Integer size, Integer bsize)
{
    // The product is formed in 64 bits, since two Integers can exceed 32. Size 10 and bsize 3 give
    // 31 doubles and 11 integers: the extra entry lets callers index from 1. A negative size
    // counts as 0 and a bsize below 1 as 1. A count beyond what a vector can hold raises
    // length_error, handled like lack of memory.
    long long count = static_cast<long long>(size > 0 ? size : 0) * (bsize > 0 ? bsize : 1);
    try {
        DARRAY.assign(static_cast<size_t>(count) + 1, 0.0);
        IARRAY.assign(static_cast<size_t>(size > 0 ? size : 0) + 1, 0);
    } catch (const std::bad_alloc&) {
        FatalMemory("RS_AMG::OutBack::Init");
    } catch (const std::length_error&) {
        FatalMemory("RS_AMG::OutBack::Init");
    }
}

void ReleaseWorkArrays()
{
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<Double>().swap(DARRAY);
    std::vector<Integer>().swap(IARRAY);
}

namespace {
// v with at least count + 1 entries.
template <class T>
T* grownTo(std::vector<T>& v, Integer count, const char* where)
{
    const size_t needed = static_cast<size_t>(count > 0 ? count : 0) + 1;
    if (v.size() < needed) {
        try {
            // Old entries keep their values and new ones are zero. Growing may move the storage,
            // so pointers from earlier WorkDoubles or WorkIntegers calls on the same array must
            // not be used afterwards.
            v.resize(needed);
        } catch (const std::bad_alloc&) {
            FatalMemory(where);
        }
    }
    return v.data();
}
}  // namespace

Double* WorkDoubles(Integer count)
{
    return grownTo(DARRAY, count, "RS_AMG::WorkDoubles");
}

Integer* WorkIntegers(Integer count)
{
    return grownTo(IARRAY, count, "RS_AMG::WorkIntegers");
}

void Fatal(std::initializer_list<std::string> lines)
{
    for (const std::string& line : lines) errfile << line << "\n";
    // Both streams are flushed first, so the text is written out before UTI_fatalExit is called.
    errfile << std::flush;
    std::cout << std::flush;
    UTI_fatalExit(1);
}

void FatalMemory(const std::string& where)
{
    Fatal({"... error in memory allocation", "... exit in " + where});
}

void FatalRange(const std::string& what, long long value, long long low, long long high,
                const std::string& where)
{
    // A node number of 0 reads "... node number 0 outside 1..2147483647".
    std::ostringstream line;
    line << "... " << what << " " << value << " outside " << low << ".." << high;
    Fatal({line.str(), "... exit in " + where});
}

}  // namespace RS_AMG
