// Buffered source of float random numbers: the C library's rand(), one of ran0..ran3,
// a raw binary file of native 4-byte floats, or an external program that writes such a
// file. The generators themselves are in STA_RndNumGenerators.h; how the external program
// is started is in STA_ProgramRunner.h.
#ifndef STATISTICS_STA_RNDNUMGEN_C_H
#define STATISTICS_STA_RNDNUMGEN_C_H

#include <cstdint>
#include <fstream>

enum rndGenType_e {
    rndGen_c = 0,
    rndGen_file = 1,
    rndGen_program = 2,
    rndGen_ran0 = 3,
    rndGen_ran1 = 4,
    rndGen_ran2 = 5,
    rndGen_ran3 = 6
};

/// Failures: a bad seed, a null name or a generator number outside 0..3 writes
/// "Fatal error: ..." on standard error and exits with status 1. An I/O failure
/// (file or program) exits with status 1 after an "\aI/O error: " report when
/// terminateOnIOError is set; otherwise the selecting call returns false and the source
/// hands out 0.0 until another source is selected (error() then says true).
/// Not copyable: it owns an open file and, for the program source, a temporary file.
class STA_RndNumGen_c {
public:
    /// Library generator (use_c with seed and buffer size).
    STA_RndNumGen_c(long seed, int bufferSize, bool terminateOnIOError);
    /// File source (use_file); a failure to open it shows through error() and zeros.
    STA_RndNumGen_c(const char* fileName, long seed, int bufferSize, bool terminateOnIOError);
    ~STA_RndNumGen_c();
    STA_RndNumGen_c(const STA_RndNumGen_c&) = delete;
    STA_RndNumGen_c& operator=(const STA_RndNumGen_c&) = delete;

    /// seed -2: go on from rand()'s present state; -1: seed with the time in seconds;
    /// >= 0: srandom(seed); below -2: fatal. Numbers are rand() as float, unscaled.
    void use_c(long seed, int bufferSize);
    /// ran 0..3 (else fatal). seed < 0: the state word; 0: -rand(); 1: srandom(time)
    /// then -rand(); above 1: fatal. Numbers are uniform in (0, 1).
    void use_ran(int ran, long seed, int bufferSize);
    void use_ran0(long seed, int bufferSize) { use_ran(0, seed, bufferSize); }
    void use_ran1(long seed, int bufferSize) { use_ran(1, seed, bufferSize); }
    void use_ran2(long seed, int bufferSize) { use_ran(2, seed, bufferSize); }
    void use_ran3(long seed, int bufferSize) { use_ran(3, seed, bufferSize); }
    /// The file's numbers from index seed modulo the count, wrapping around at its end.
    /// seed -2: srandom(time) then rand(); -1: rand(); below -2: fatal (checked only
    /// once the file is open). The buffer is lowered to the file's count when larger.
    bool use_file(const char* fileName, long seed, int bufferSize);
    /// Runs `program` with one argument, a fresh temporary file (mkstemp, /tmp), and hands
    /// out the floats it wrote there; runs it again whenever they are used up. The program
    /// is started directly, without a shell: the name is one path (searched in PATH when it
    /// has no slash), never a command line. It must exit with status 0.
    bool use_program(const char* program, int bufferSize);

    /// The next number; the reference is valid until the next get() or selection.
    const float& get();
    /// Whether the file or program source is unusable (an I/O error report).
    bool error();

    long get_seed() const { return static_cast<long>(sequenceSeed); }
    long get_filesize() const { return static_cast<long>(fileSize); }
    /// Not owned by the caller; null when none. Valid until the next selection.
    const char* get_filename() const { return fileName; }
    const char* get_program() const { return programName; }
    rndGenType_e get_generatorType() const { return rndGen; }
    /// "c", "file", "program", "ran0" .. "ran3".
    const char* get_generatorTypeString() const;
    void print_internalState() const;

protected:
    bool connect();
    void disconnect();
    void set_fileName(const char* name);
    void set_programName(const char* name);
    bool gen_tmpFile();
    void del_file_and_program();
    bool fill_file();
    bool fatalIOerror(bool flag, const char* message);
    void deleteBuffer();
    bool refillBuffer();
    void refillBufferErrorState();
    void fillBuffer_rand();
    bool fillBuffer_file();
    bool fillBuffer_program();
    float ran0();
    float ran1();
    float ran2();
    float ran3();

    rndGenType_e rndGen = rndGen_c;
    char* fileName = nullptr;      // owned
    std::ifstream file;
    int64_t fileSize = 0;          // whole 4-byte numbers in the file
    char* programName = nullptr;   // owned
    int bufferMaxSize = 1;
    int bufferCurrentSize = 0;
    int bufferPos = 0;
    float* buffer = nullptr;       // owned, bufferMaxSize elements once allocated
    int64_t sequenceSeed = 0;
    int64_t idum = 0;

public:
    bool terminateOnIOError;

private:
    void releaseForSelection(rndGenType_e next, int bufferSize);
    bool fillFromStream(bool rerunWhenUsedUp);
};

#endif
