// QORVEN direct-access files: record lengths in bytes, creating, opening and writing
// fixed-length records, and deleting a file by its exact name.
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyIo.h"

#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What a direct-access open left on a unit. The unit's file is remembered so that a later
// sequential open of the same unit is not taken for a direct-access file.
struct DirectUnit {
    std::FILE* file = nullptr;
    int32_t recordLength = 0;
    bool formatted = false;
    int64_t nextRecord = 1;
};

std::map<int32_t, DirectUnit> directUnits;

// The name up to its last non-blank character; false for a name with a zero byte, which
// would address another file.
bool exactName(const char* name, int32_t length, std::string& path)
{
    path = fek::meaningfulText(name, length);
    return path.find('\0') == std::string::npos;
}

// Whether some unit of this program has the file open.
bool openInThisProgram(const struct stat& target)
{
    for (int32_t unit = 1; unit <= fek::highestUnit; ++unit) {
        std::FILE* file = fek::unitFile(unit);
        struct stat info {};
        if (file && fstat(fileno(file), &info) == 0 && info.st_dev == target.st_dev && info.st_ino == target.st_ino)
            return true;
    }
    return false;
}

}  // namespace

namespace fel {

void resetDirectAccess() { directUnits.clear(); }

bool readDirectRecord(int32_t unit, int32_t irec, void* buffer, int32_t nbytes)
{
    const auto found = directUnits.find(unit);
    if (found == directUnits.end() || irec < 1 || nbytes < 0) return false;
    const DirectUnit& direct = found->second;
    std::FILE* file = fek::unitFile(unit);
    if (!file || file != direct.file || direct.formatted || nbytes > direct.recordLength) return false;
    if (fseeko(file, static_cast<off_t>(irec - 1) * direct.recordLength, SEEK_SET) != 0) return false;
    const bool whole = std::fread(buffer, 1, static_cast<size_t>(nbytes), file) == static_cast<size_t>(nbytes);
    std::clearerr(file);
    return whole;
}

}  // namespace fel

extern "C" {

int32_t qfrecl_(const int32_t* nint, const int32_t* ndouble, const int32_t* nchar)
{
    return 4 * (*nint + 2 * *ndouble + *nchar);
}

void qfsize_(const int32_t* size) { fek::setFileSizeWord(*size); }

void qfdel_(const char* name, int32_t* status, int32_t nameLength)
{
    *status = 0;
    std::string path;
    struct stat info {};
    if (!exactName(name, nameLength, path) || path.empty() || ::stat(path.c_str(), &info) != 0) {
        *status = -1;
        return;
    }
    if (openInThisProgram(info)) {
        *status = 1;
        return;
    }
    ::unlink(path.c_str());  // a file-system call on the name itself; a directory stays
}

void qfopdi_(const int32_t* unit, const char* name, const char* status, const char* form, const int32_t* reclen,
             int32_t* ierr, int32_t nameLength, int32_t statusLength, int32_t formLength)
{
    // A status letter outside N, O, S, U opens as UNKNOWN and a form outside FO, UN as
    // UNFORMATTED: the defaults of a direct-access open.
    fek::OpenStatus openStatus = fek::OpenStatus::Unknown;
    switch (statusLength > 0 ? status[0] : ' ') {
    case 'N': case 'n': openStatus = fek::OpenStatus::New; break;
    case 'O': case 'o': openStatus = fek::OpenStatus::Old; break;
    case 'S': case 's': openStatus = fek::OpenStatus::Scratch; break;
    default: break;
    }
    const std::string formText(form, static_cast<size_t>(formLength >= 2 ? 2 : 0));
    const bool formatted = formText == "FO" || formText == "fo";
    std::string path;
    int error = 0;
    if (*reclen <= 0) error = EINVAL;
    else if (!exactName(name, nameLength, path) || (path.empty() && openStatus != fek::OpenStatus::Scratch))
        error = ENOENT;
    else error = fek::connectUnit(*unit, path, openStatus, formatted, fek::OpenAccess::ReadWrite);
    if (error != 0) {
        fek::reportQorvenOpenFailure("QFOPDI", error);
        *ierr = 1;
        return;
    }
    directUnits[*unit] = DirectUnit{fek::unitFile(*unit), *reclen, formatted, 1};
    fek::markUnitOpen(*unit);
    *ierr = 0;
}

void qfcrdi_(const int32_t* unit, const char* name, const char* form, const int32_t* reclen, int32_t* ierr,
             int32_t nameLength, int32_t formLength)
{
    int32_t status = 0;
    qfdel_(name, &status, nameLength);
    if (status == 1) {
        *ierr = 1;
        return;
    }
    qfopdi_(unit, name, "NEW", form, reclen, ierr, nameLength, 3, formLength);
}

void qfwrdi_(const int32_t* unit, const int32_t* irec, const void* buffer, const int32_t* nbytes, int32_t* ierr)
{
    *ierr = 1;
    const auto found = directUnits.find(*unit);
    if (found == directUnits.end()) return;
    DirectUnit& direct = found->second;
    std::FILE* file = fek::unitFile(*unit);
    if (!file || file != direct.file || direct.formatted) return;
    if (*nbytes < 0 || *nbytes > direct.recordLength || *irec < 0) return;
    const int64_t record = *irec != 0 ? *irec : direct.nextRecord;
    // A record is always written whole: the bytes past nbytes are zeros.
    std::vector<unsigned char> bytes(static_cast<size_t>(direct.recordLength), 0);
    if (*nbytes > 0) std::copy_n(static_cast<const unsigned char*>(buffer), *nbytes, bytes.begin());
    if (fseeko(file, static_cast<off_t>((record - 1) * direct.recordLength), SEEK_SET) != 0) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) return;
    direct.nextRecord = record + 1;
    *ierr = 0;
}
}
