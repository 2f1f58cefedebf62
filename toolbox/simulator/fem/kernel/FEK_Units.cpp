/*
 * Maps unit numbers onto C files through one process-wide table, which the reading and writing
 * functions consult by way of unitFile. Connecting a unit first clears its slot, then opens a
 * descriptor, wraps it in a stream and stores it; disconnecting closes that stream and empties the
 * slot. Units 5 and 6 pick up the standard streams on lookup when nothing else is connected.
 * Unformatted records are framed by length markers that the writer and reader must treat alike.
 * The table has no locking, so callers must not change connections concurrently.
 */
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fek {

namespace {

// The default state means "not connected". An empty path marks a scratch file, which has no name
// to remove.
struct Connection {
    std::FILE* file = nullptr;
    bool owned = false;  // false for the standard streams
    bool formatted = true;
    std::string path;
};

// Indexed directly by unit number, so slot 0 exists but is refused by validUnit.
Connection connections[highestUnit + 1];

bool validUnit(int32_t unit) { return unit >= 1 && unit <= highestUnit; }

Connection* connectionOf(int32_t unit)
{
    if (!validUnit(unit)) return nullptr;
    Connection& c = connections[unit];
    // The standard streams are bound on first use, not at start-up, so a slot emptied by
    // disconnectUnit gets them back at the next lookup.
    if (!c.file && !c.owned) {
        if (unit == keyboardUnit) c.file = stdin;
        if (unit == terminalUnit) c.file = stdout;
    }
    return &c;
}

// The largest part of a record that gfortran writes under one length marker.
constexpr uint32_t largestSubrecord = 2147483639u;

void putMarker(std::FILE* f, int32_t value)
{
    unsigned char bytes[4];
    const uint32_t u = static_cast<uint32_t>(value);
    // Shifting fixes the byte order whatever the host's: -8 is written as F8 FF FF FF.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(u >> (8 * i));
    std::fwrite(bytes, 1, 4, f);
}

bool getMarker(std::FILE* f, int32_t& value, bool& atEnd)
{
    unsigned char bytes[4];
    const size_t got = std::fread(bytes, 1, 4, f);
    // Only a read of zero bytes counts as the end; one to three bytes are a truncated marker,
    // which the caller reports as corrupt.
    atEnd = got == 0;
    if (got != 4) return false;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(bytes[i]) << (8 * i);
    value = static_cast<int32_t>(u);
    return true;
}

}  // namespace

int connectUnit(int32_t unit, const std::string& path, OpenStatus status, bool formatted, OpenAccess access)
{
    if (!validUnit(unit)) return EBADF;
    // This happens before the open is tried, so after a failed open the previous file is closed
    // too.
    disconnectUnit(unit, false);
    std::FILE* file = nullptr;
    if (status == OpenStatus::Scratch) {
        file = std::tmpfile();
        if (!file) return errno ? errno : EIO;
    } else {
        int fd = -1;
        bool readOnly = access == OpenAccess::ReadOnly;
        if (readOnly) {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } else {
            int flags = O_RDWR | O_CLOEXEC;
            // O_EXCL makes New fail when the path exists; Old adds no creation flag and so fails
            // when it is missing.
            if (status == OpenStatus::New) flags |= O_CREAT | O_EXCL;
            if (status == OpenStatus::Unknown) flags |= O_CREAT;
            fd = ::open(path.c_str(), flags, 0666);
            // A file that cannot be opened for writing is tried again read only. A directory also
            // takes this route, and the read-only open may succeed, which is why the descriptor is
            // checked below.
            if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR) && status != OpenStatus::New) {
                fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                readOnly = true;
            }
        }
        if (fd < 0) return errno;
        struct stat info {};
        if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            ::close(fd);
            return EISDIR;
        }
        // The mode must agree with the descriptor's access. Neither mode truncates, so an existing
        // file keeps its contents and the position starts at its first byte.
        file = fdopen(fd, readOnly ? "r" : "r+");
        if (!file) {
            // close may change errno, so the reason is saved first.
            const int error = errno;
            ::close(fd);
            return error;
        }
    }
    Connection& c = connections[unit];
    c.file = file;
    c.owned = true;
    c.formatted = formatted;
    c.path = status == OpenStatus::Scratch ? std::string() : path;
    return 0;
}

void disconnectUnit(int32_t unit, bool deleteFile)
{
    if (!validUnit(unit)) return;
    Connection& c = connections[unit];
    // Standard streams are not owned and so stay open here.
    if (c.owned && c.file) {
        std::fclose(c.file);
        if (deleteFile && !c.path.empty()) std::remove(c.path.c_str());
    }
    c = Connection();
}

std::FILE* unitFile(int32_t unit)
{
    Connection* c = connectionOf(unit);
    return c ? c->file : nullptr;
}

bool readRecord(int32_t unit, std::string& record)
{
    std::FILE* f = unitFile(unit);
    if (!f) return false;
    record.clear();
    int ch;
    bool any = false;
    while ((ch = std::fgetc(f)) != EOF) {
        any = true;
        if (ch == '\n') break;
        record.push_back(static_cast<char>(ch));
    }
    // Tells an empty line (true, empty record) from the end of the file. A last line without a
    // line end still counts as a record.
    if (!any) return false;
    if (ch == '\n' && !record.empty() && record.back() == '\r') record.pop_back();
    return true;
}

void writeText(int32_t unit, std::string_view text, bool endRecord)
{
    std::FILE* f = unitFile(unit);
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    if (endRecord) std::fputc('\n', f);
}

void say(const std::string& line) { writeText(terminalUnit, line); }

bool writeUnformattedRecord(int32_t unit, const void* data, size_t size)
{
    std::FILE* f = unitFile(unit);
    if (!f) return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    size_t done = 0;
    // The body runs at least once, so an empty record is still written, as two zero markers. For
    // 2147483649 bytes the markers are -2147483639 and 2147483639 around the first part, then 10
    // and -10 around the second.
    do {
        const size_t part = std::min<size_t>(size - done, largestSubrecord);
        const bool more = done + part < size;
        // A negative leading marker says that more subrecords follow; a negative
        // trailing marker that more came before.
        putMarker(f, more ? -int32_t(part) : int32_t(part));
        if (part) std::fwrite(bytes + done, 1, part, f);
        putMarker(f, done > 0 ? -int32_t(part) : int32_t(part));
        done += part;
    } while (done < size);
    return std::ferror(f) == 0;
}

RecordRead readUnformattedRecord(int32_t unit, std::vector<unsigned char>& data)
{
    std::FILE* f = unitFile(unit);
    if (!f) return RecordRead::Corrupt;
    data.clear();
    bool first = true;
    for (;;) {
        int32_t head = 0, tail = 0;
        bool atEnd = false;
        // The end of the file is regular only before the first subrecord; after that a
        // continuation was promised.
        if (!getMarker(f, head, atEnd)) return first && atEnd ? RecordRead::EndOfFile : RecordRead::Corrupt;
        // This value has no positive counterpart in 32 bits, so negating it below would overflow.
        if (head == std::numeric_limits<int32_t>::min()) return RecordRead::Corrupt;
        const size_t part = static_cast<size_t>(head < 0 ? -head : head);
        // Grow with what the file delivers (doubling from 64 KiB), so that a corrupt
        // marker cannot demand memory the file lacks.
        size_t got = 0;
        while (got < part) {
            // A part of 200000 bytes is read in steps of 65536, 65536 and 68928.
            const size_t step = std::min<size_t>(part - got, std::max<size_t>(size_t(1) << 16, got));
            const size_t old = data.size();
            data.resize(old + step);
            if (std::fread(data.data() + old, 1, step, f) != step) return RecordRead::Corrupt;
            got += step;
        }
        if (!getMarker(f, tail, atEnd)) return RecordRead::Corrupt;
        // Only the length is compared; the trailing sign is not checked.
        if ((tail < 0 ? -int64_t(tail) : int64_t(tail)) != int64_t(part)) return RecordRead::Corrupt;
        first = false;
        if (head >= 0) return RecordRead::Record;
    }
}

void resetUnits()
{
    for (int32_t unit = 1; unit <= highestUnit; ++unit) disconnectUnit(unit, false);
    // Standard output is not closed by the loop, so its buffered text is pushed out here.
    std::fflush(stdout);
}

}  // namespace fek
