// Selection of a source, the buffer and its refills, the file and program sources, and
// the reports. The generators are in STA_RndNumGenerators.cpp; the program is started by
// STA_ProgramRunner.cpp.
#include "toolbox/statistics/STA_RndNumGen_c.h"

#include "toolbox/statistics/STA_ProgramRunner.h"
#include "toolbox/statistics/STA_RndNumGenerators.h"
#include "toolbox/utilities/UTI_FatalExit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Prints the message with a bell and ends the program with status 1, whatever terminateOnIOError
// says. Because it is marked noreturn, functions with a return value may end in a call to it.
[[noreturn]] void fatal(const char* message)
{
    UTI_fatalExit(1, std::string("Fatal error: ") + message + "\a\n");
}

// Returns a copy made with new[], terminator included, that the caller must free with delete[];
// null stays null.
char* duplicate(const char* text)
{
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

/// "program file" for the reports, cut to 255 characters.
std::string commandLine(const char* program, const char* file)
{
    // Used for messages only, since the program gets the file name as a separate argument. The cut
    // keeps the text within the 512-byte message buffer of fill_file().
    std::string line = std::string(program) + " " + file;
    if (line.size() > 255) line.resize(255);
    return line;
}

}  // namespace

STA_RndNumGen_c::STA_RndNumGen_c(long seed, int bufferSize, bool terminate)
    : terminateOnIOError(terminate)
{
    // The release inside use_c() works on a new object because the default member values are null
    // pointers and rndGen_c, so there is nothing to free or remove.
    use_c(seed, bufferSize);
}

STA_RndNumGen_c::STA_RndNumGen_c(const char* name, long seed, int bufferSize, bool terminate)
    : terminateOnIOError(terminate)
{
    // The result is dropped here, so with terminateOnIOError off a failure to open shows only
    // later.
    use_file(name, seed, bufferSize);
}

STA_RndNumGen_c::~STA_RndNumGen_c()
{
    del_file_and_program();
    deleteBuffer();
}

// ---- selecting a source ------------------------------------------------------------

void STA_RndNumGen_c::releaseForSelection(rndGenType_e next, int bufferSize)
{
    // This must run while rndGen still names the old source, because that value decides whether
    // fileName is removed from disk. If rndGen were set first, going from a file source to a
    // program source would delete the user's own data file.
    del_file_and_program();
    deleteBuffer();
    rndGen = next;
    // A size of 0 or -5 becomes 1, so a refill has room for at least one number.
    bufferMaxSize = bufferSize < 1 ? 1 : bufferSize;
}

void STA_RndNumGen_c::use_c(long seed, int bufferSize)
{
    releaseForSelection(rndGen_c, bufferSize);
    if (seed < -2) fatal("STA_RndNumGen_c::use_c(): seed must not be less than -2.");
    // The time replaces -1 before it is stored, so get_seed() reports the value really used. A
    // seed of -2 is stored as it is and skips srandom() below.
    if (seed == -1) seed = static_cast<long>(std::time(nullptr));
    sequenceSeed = seed;
    if (seed >= 0) srandom(static_cast<unsigned>(seed));
}

void STA_RndNumGen_c::use_ran(int ran, long seed, int bufferSize)
{
    // ran0 is only a placeholder until the range check has passed.
    releaseForSelection(rndGen_ran0, bufferSize);
    if (ran < 0 || ran > 3) fatal("STA_RndNumGen_c::use_ran(): ran not in {0, 1, 2, 3}.");
    // Relies on the four enumerators being consecutive: ran = 2 gives 3 + 2 = 5, which is
    // rndGen_ran2.
    rndGen = static_cast<rndGenType_e>(rndGen_ran0 + ran);
    if (seed > 1) fatal("STA_RndNumGen_c::use_ran(): seed must not be bigger than 1.");
    if (seed < 0) {
        idum = seed;
    } else {
        if (seed == 1) srandom(static_cast<unsigned>(std::time(nullptr)));
        // rand() may return 0, and the loop then draws again, so idum starts negative. A negative
        // state makes ran1, ran2 and ran3 rebuild their shared tables instead of going on from
        // what an earlier user left there.
        do {
            idum = -static_cast<int64_t>(rand());
        } while (idum == 0);
    }
    // Kept separately because idum changes with each number drawn.
    sequenceSeed = idum;
}

bool STA_RndNumGen_c::use_file(const char* name, long seed, int bufferSize)
{
    // The name is copied before the old source is released: it may be our own get_filename().
    const std::string wanted = name ? name : "";
    releaseForSelection(rndGen_file, bufferSize);
    if (!name) fatal("STA_RndNumGen_c::use_file(): filename == NULL.");
    set_fileName(wanted.c_str());
    // On failure rndGen stays rndGen_file and the stream keeps its failbit, which is what makes
    // later get() calls return 0.0.
    if (!connect()) return false;
    if (seed < -2) fatal("STA_RndNumGen_c::use_file(): seed must not be less than -2.");
    if (seed == -2) srandom(static_cast<unsigned>(std::time(nullptr)));
    // Both -2 and -1 end up here; -2 has merely reseeded rand() first.
    if (seed < 0) seed = rand();
    // connect() has made sure that fileSize is at least 1, so the modulo is defined. Seed 12 in a
    // file of 10 numbers starts at index 2.
    sequenceSeed = seed % fileSize;
    if (fileSize < bufferMaxSize) bufferMaxSize = static_cast<int>(fileSize);
    return true;
}

bool STA_RndNumGen_c::use_program(const char* program, int bufferSize)
{
    const std::string wanted = program ? program : "";
    releaseForSelection(rndGen_program, bufferSize);
    if (!program) fatal("STA_RndNumGen_c::use_program(): program == NULL.");
    set_programName(wanted.c_str());
    sequenceSeed = -1;
    // rndGen is already rndGen_program here, so the file created now is removed by the next
    // selection, the destructor or a fatal I/O report.
    if (!gen_tmpFile()) {
        fatalIOerror(true, "Cannot generate temporary file.");
        return false;
    }
    // The first run happens at selection, not at the first get(), so a failing program is noticed
    // at once and the count is known for the buffer limit below.
    if (!fill_file()) return false;
    if (fileSize < bufferMaxSize) bufferMaxSize = static_cast<int>(fileSize);
    return true;
}

// ---- drawing -----------------------------------------------------------------------

const float& STA_RndNumGen_c::get()
{
    // A new selection leaves both values at 0, so the first call fills the buffer. After a failed
    // refill the buffer still holds one zero, so the read below stays in range.
    if (bufferPos >= bufferCurrentSize) refillBuffer();
    return buffer[bufferPos++];
}

bool STA_RndNumGen_c::refillBuffer()
{
    bufferPos = 0;
    // A null buffer marks the first refill after a selection. Only then is the file moved to its
    // start index; later refills go on from the stream's position.
    if (!buffer) {
        buffer = new float[bufferMaxSize]();
        if (rndGen == rndGen_file) {
            bool usable = file.is_open() && !file.fail();
            if (usable) {
                // The index becomes a byte offset: index 7 starts at byte 28.
                file.seekg(static_cast<std::streamoff>(4 * sequenceSeed), std::ios::beg);
                usable = !file.fail();
            }
            if (!usable) {
                // The error state below leaves a buffer that is not null, so this branch is not
                // entered again. The failbit makes fillFromStream() refuse the later refills.
                file.setstate(std::ios::failbit);
                fatalIOerror(true, "Cannot access.");
                refillBufferErrorState();
                return false;
            }
        }
    }
    bool filled = true;
    switch (rndGen) {
    case rndGen_file: filled = fillBuffer_file(); break;
    case rndGen_program: filled = fillBuffer_program(); break;
    case rndGen_c:
    case rndGen_ran0:
    case rndGen_ran1:
    case rndGen_ran2:
    case rndGen_ran3: fillBuffer_rand(); return true;
    default: fatal("Internal error in STA_RndNumGen_c::refillBuffer().");
    }
    if (!filled) {
        refillBufferErrorState();
        fatalIOerror(true, "Cannot access.");
        return false;
    }
    return true;
}

// Swaps the buffer for a single zero. With a length of one, each further get() tries a refill
// again, and bufferMaxSize stays 1 until the next selection.
void STA_RndNumGen_c::refillBufferErrorState()
{
    delete[] buffer;
    buffer = new float[1]();
    bufferMaxSize = 1;
    bufferCurrentSize = 1;
    bufferPos = 0;
}

// Needs an allocated buffer of bufferMaxSize elements and always fills it whole, so the generator
// runs ahead of the numbers handed out.
void STA_RndNumGen_c::fillBuffer_rand()
{
    bufferCurrentSize = bufferMaxSize;
    for (int i = 0; i < bufferCurrentSize; ++i) {
        switch (rndGen) {
        case rndGen_c: buffer[i] = static_cast<float>(rand()); break;
        case rndGen_ran0: buffer[i] = ran0(); break;
        case rndGen_ran1: buffer[i] = ran1(); break;
        case rndGen_ran2: buffer[i] = ran2(); break;
        case rndGen_ran3: buffer[i] = ran3(); break;
        default: fatal("Internal error in STA_RndNumGen_c::fillBuffer_rand().");
        }
    }
}

bool STA_RndNumGen_c::fillBuffer_file() { return fillFromStream(false); }

bool STA_RndNumGen_c::fillBuffer_program() { return fillFromStream(true); }

// Fills the buffer from the current position. With 10 numbers, a buffer of 4 and start index 7,
// the position is 28 and 3 numbers are left, so 3 are read; the next call finds 0 left, returns to
// the start and reads 4.
bool STA_RndNumGen_c::fillFromStream(bool rerunWhenUsedUp)
{
    if (fatalIOerror(!file.is_open() || file.fail(), "Cannot access.")) return false;
    const std::streamoff position = file.tellg();
    if (fatalIOerror(position < 0, "Cannot access.")) return false;
    int64_t left = fileSize - position / 4;
    if (left <= 0) {
        if (rerunWhenUsedUp) {
            // fill_file() reconnects, which puts the stream at byte 0 and sets fileSize anew, as a
            // run may write a different count.
            if (!fill_file()) return false;
        } else {
            file.seekg(0, std::ios::beg);
            if (fatalIOerror(file.fail(), "Cannot access.")) return false;
        }
        left = fileSize;
    }
    // A fill never crosses the end of the file, and never the end of the buffer.
    bufferCurrentSize = static_cast<int>(left < bufferMaxSize ? left : bufferMaxSize);
    // The bytes are taken as floats without conversion. Asking only for whole numbers known to
    // exist keeps read() from hitting the end; if the file has shrunk meanwhile, read() sets
    // failbit and the source stays in error.
    file.read(reinterpret_cast<char*>(buffer),
              static_cast<std::streamsize>(bufferCurrentSize) * 4);
    if (fatalIOerror(file.fail(), "Cannot read from file.")) return false;
    return true;
}

// The state word belongs to this object, but the tables of ran1 to ran3 belong to the process, so
// two objects using the same one of these disturb each other's sequences.
float STA_RndNumGen_c::ran0() { return sta_generators::ran0(idum); }
float STA_RndNumGen_c::ran1() { return sta_generators::ran1(idum); }
float STA_RndNumGen_c::ran2() { return sta_generators::ran2(idum); }
float STA_RndNumGen_c::ran3() { return sta_generators::ran3(idum); }

// ---- files, names and the external program ------------------------------------------

bool STA_RndNumGen_c::connect()
{
    disconnect();
    // Only a regular file has a count of numbers: a folder reads nothing, a device or a
    // pipe has no length (and a pipe would hold the open until a writer comes).
    struct stat info {};
    if (fileName && stat(fileName, &info) == 0 && S_ISREG(info.st_mode))
        file.open(fileName, std::ios::in | std::ios::binary);
    if (fatalIOerror(!file.is_open(), "Cannot open file.")) {
        // Needed when the open was skipped, since the stream would otherwise still look good.
        file.setstate(std::ios::failbit);
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff bytes = file.fail() ? -1 : static_cast<std::streamoff>(file.tellg());
    if (fatalIOerror(bytes < 0, "Cannot get filesize.")) {
        file.setstate(std::ios::failbit);
        return false;
    }
    // 10 bytes give 2 numbers, while 3 bytes give 0 and are reported as empty.
    fileSize = bytes / 4;  // a trailing part shorter than one number is ignored
    file.seekg(0, std::ios::beg);
    if (fatalIOerror(file.fail(), "Cannot get filesize.")) return false;
    if (fatalIOerror(fileSize < 1, "Empty file.")) {
        file.setstate(std::ios::failbit);
        return false;
    }
    return true;
}

void STA_RndNumGen_c::disconnect()
{
    if (file.is_open()) file.close();
    // Drops the error flags of the previous source so that they do not carry over to the next one.
    file.clear();
    fileSize = 0;
}

void STA_RndNumGen_c::set_fileName(const char* name)
{
    // Copying before freeing lets name point to the present fileName.
    char* copy = duplicate(name);
    delete[] fileName;
    fileName = copy;
}

void STA_RndNumGen_c::set_programName(const char* name)
{
    char* copy = duplicate(name);
    delete[] programName;
    programName = copy;
}

bool STA_RndNumGen_c::gen_tmpFile()
{
    char name[] = "/tmp/STA_RndNumGen_c-XXXXXX";
    // mkstemp() fills in the X characters and creates the file. Only the path is needed
    // afterwards, so the descriptor is closed.
    const int fd = mkstemp(name);
    if (fd < 0) return false;
    close(fd);
    set_fileName(name);
    return true;
}

void STA_RndNumGen_c::del_file_and_program()
{
    disconnect();
    // Only the program source owns its file; a file chosen through use_file() is left on disk.
    // Clearing the name afterwards makes a second call harmless.
    if (rndGen == rndGen_program && fileName) std::remove(fileName);
    set_fileName(nullptr);
    set_programName(nullptr);
}

void STA_RndNumGen_c::deleteBuffer()
{
    delete[] buffer;
    // The null pointer also tells refillBuffer() to allocate and position anew.
    buffer = nullptr;
    bufferCurrentSize = 0;
    bufferPos = 0;
}

bool STA_RndNumGen_c::fill_file()
{
    if (!programName || !fileName) {
        fatalIOerror(true, "Program name or file name not specified.");
        return false;
    }
    disconnect();
    // Without this, a program that writes nothing would leave the previous run's numbers to be
    // handed out again. An emptied file makes connect() report a failure instead.
    if (truncate(fileName, 0) != 0) {
        fatalIOerror(true, "Cannot truncate file to 0");
        return false;
    }
    const STA_ProgramOutcome_s outcome = sta_runProgram(programName, fileName);
    const std::string command = commandLine(programName, fileName);
    char message[512];
    if (!outcome.started) {
        std::snprintf(message, sizeof message, "Cannot execute '%s'.", command.c_str());
        fatalIOerror(true, message);
        return false;
    }
    // A program ended by signal 9 arrives here as 137.
    if (outcome.exitStatus != 0) {
        std::snprintf(message, sizeof message, "Execution of '%s' failed. Return value %d.",
                      command.c_str(), outcome.exitStatus);
        fatalIOerror(true, message);
        return false;
    }
    if (!connect()) {
        fatalIOerror(true, "Cannot access.");
        return false;
    }
    return true;
}

// ---- reports -----------------------------------------------------------------------

bool STA_RndNumGen_c::fatalIOerror(bool flag, const char* message)
{
    // With terminateOnIOError off, nothing is printed and the flag is passed back, so callers can
    // test the condition and report it in one expression.
    if (flag && terminateOnIOError) {
        // The report is built first because the clean-up below frees both names. That clean-up is
        // done here because exiting the process does not run the destructors of local or heap
        // objects.
        std::string report = std::string("\aI/O error: ") + message + '\n';
        if (programName) report += std::string("           program: ") + programName + '\n';
        if (fileName) report += std::string("           file: ") + fileName + '\n';
        del_file_and_program();
        UTI_fatalExit(1, report);
    }
    return flag;
}

// With terminateOnIOError set, a failed source ends the program here instead of returning true.
bool STA_RndNumGen_c::error()
{
    switch (rndGen) {
    case rndGen_c:
    case rndGen_ran0:
    case rndGen_ran1:
    case rndGen_ran2:
    case rndGen_ran3: return false;
    case rndGen_file:
        return fatalIOerror(!fileName || fileSize <= 0 || file.fail(), "Cannot access.");
    case rndGen_program:
        return fatalIOerror(!fileName || !programName || fileSize <= 0 || file.fail(),
                            "Cannot access.");
    }
    fatal("Internal error in STA_RndNumGen_c::error().");
}

const char* STA_RndNumGen_c::get_generatorTypeString() const
{
    switch (rndGen) {
    case rndGen_c: return "c";
    case rndGen_file: return "file";
    case rndGen_program: return "program";
    case rndGen_ran0: return "ran0";
    case rndGen_ran1: return "ran1";
    case rndGen_ran2: return "ran2";
    case rndGen_ran3: return "ran3";
    }
    fatal("Internal error in STA_RndNumGen_c::get_generatorTypeString().");
}

void STA_RndNumGen_c::print_internalState() const
{
    std::ostream& out = std::cout;
    out << "Generator Type:" << std::endl;
    out << "   rndGen = " << get_generatorTypeString() << std::endl;
    out << "File / program access:" << std::endl;
    out << "   fileName    = " << (fileName ? fileName : "NULL") << std::endl;
    out << "   file        = good(" << file.good() << "), fail(" << file.fail() << "), bad("
        << file.bad() << "), eof(" << file.eof() << ")" << std::endl;
    out << "   fileSize    = " << fileSize << std::endl;
    out << "   programName = " << (programName ? programName : "NULL") << std::endl;
    out << "Random numbers:" << std::endl;
    out << "   bufferMaxSize     = " << bufferMaxSize << std::endl;
    out << "   bufferCurrentSize = " << bufferCurrentSize << std::endl;
    out << "   bufferPos         = " << bufferPos << std::endl;
    out << "   buffer            = ";
    if (!buffer) {
        out << "NULL";
    } else {
        out << "[ ";
        // Shows the buffer from its first element, not from bufferPos. Elements beyond
        // bufferCurrentSize may be zeros or left from an earlier fill.
        const int shown = bufferMaxSize < 10 ? bufferMaxSize : 10;
        for (int i = 0; i < shown; ++i) out << buffer[i] << ' ';
        if (bufferMaxSize > 10) out << "... ";
        out << "]";
    }
    out << std::endl;
    out << "   sequenceSeed      = " << sequenceSeed << std::endl;
    // This is the state after the whole buffer was filled, not after the last number handed out.
    out << "   idum              = " << idum << std::endl;
    out << "Parameter:" << std::endl;
    out << "   terminateOnIOError = " << terminateOnIOError << std::endl;
}
