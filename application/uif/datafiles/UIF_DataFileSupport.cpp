// Shared pieces of the data-file readers and writers.
#include "application/uif/datafiles/UIF_DataFileSupport.h"

#include "application/uif/datafiles/UIF2_c.h"
#include "toolbox/utilities/UTI_ReplacedFiles_c.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sys/stat.h>

// These helpers read Vista files into an owned attribute list, take texts and images from it,
// choose unit factors and sample windows, derive companion file names and explain failed opens.
// uif_readVistaImage joins several of them: it checks the file, takes its last image and copies
// the patient texts into the layer. The image belongs to the list, so the UIF_VistaFile must
// outlive it. For output, uif_finiteResult refuses bad values, and uif_writeVistaFileSafely
// replaces the old file only on commit.
UIF_VistaFile::UIF_VistaFile(const std::string& name)
{
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return;
    m_opened = true;
    m_list = VReadFile(f, nullptr);
    std::fclose(f);
}

UIF_VistaFile::~UIF_VistaFile()
{
    if (m_list) VDestroyAttrList(m_list);
}

VPointer UIF_VistaFile::last(VRepnCode repn) const
{
    if (!m_list) return nullptr;
    VPointer found = nullptr;
    VAttrCursor cursor;
    // The loop does not stop at a match, so with two images in the file the second one is
    // returned.
    for (VAttrCursorFirst(m_list, &cursor); VAttrCursorValid(&cursor); VAttrCursorNext(&cursor))
        if (VAttrCursorRepn(&cursor) == repn) found = cursor.ptr->value;
    return found;
}

bool uif_textAttribute(VAttrList list, const std::string& name, std::string& value)
{
    VStringConst text = nullptr;
    // value is written only on success; on false the caller keeps what it had.
    if (!list || VGetAttr(list, name.c_str(), nullptr, VStringRepn, &text) != VAttrFound || !text) return false;
    value = text;
    return true;
}

void uif_readPatientAttributes(VAttrList list, UIF2_c& layer)
{
    struct Item {
        const char* name;
        std::string UIF2_c::*field;
        const char* format;
    };
    // "patient" and "patientName" fill the same field, so when a file holds both, the later entry
    // "patientName" wins, although both lines are printed.
    static const Item items[] = {{"patient", &UIF2_c::m_PatientName, "Patient: %s\n"},
                                 {"patientName", &UIF2_c::m_PatientName, "PatientName: %s\n"},
                                 {"birth", &UIF2_c::m_PatientBirthDate, "Birth Date: %s\n"},
                                 {"sex", &UIF2_c::m_PatientSex, "Sex: %s\n"}};
    for (const Item& item : items) {
        std::string value;
        // A missing attribute leaves the field alone, so a text set earlier survives.
        if (!uif_textAttribute(list, item.name, value)) continue;
        layer.*item.field = value;
        std::printf(item.format, value.c_str());
    }
}

void uif_writePatientAttributes(VAttrList list, const UIF2_c& layer)
{
    const std::pair<const char*, const std::string*> items[] = {{"patient", &layer.m_PatientName},
                                                                {"birth", &layer.m_PatientBirthDate},
                                                                {"sex", &layer.m_PatientSex},
                                                                {"date", &layer.m_ExaminationDate}};
    // An empty text is still written, as an empty attribute; one of 70 characters is stored as its
    // first 63.
    for (const auto& item : items)
        VSetAttr(list, item.first, nullptr, VStringRepn, item.second->substr(0, kPatientTextLimit).c_str());
}

std::string uif_descriptorLabel(const std::string& descriptor)
{
    // For "  A1 ref" begin is 2, end is 4 and the label is "A1". Blanks alone separate words, so a
    // tab stays part of the label.
    const std::string text = descriptor.substr(0, 63);
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return std::string();
    const size_t end = text.find(' ', begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string uif_channelAttributeName(int i)
{
    char name[32];
    // The width pads but does not cut: 5 gives chan05 and 123 gives chan123. The buffer has room
    // for the longest int.
    std::snprintf(name, sizeof name, "chan%02d", i);
    return name;
}

double uif_unitScalingFactor(const std::string& unit, bool present, bool ezu)
{
    // A missing unit and an unknown word both end at this factor.
    const double fallback = ezu ? 1e-6 : 1.0;
    if (!present) return fallback;
    struct Unit {
        const char* text;
        double factor;
        bool ezuOnly;
        bool wide;      // factor printed with "%1.15f"
        bool wideInEzu; // ... only in Ezu files
    };
    // The escape \x91 ends before the V, which is no hexadecimal digit, so that text is two bytes
    // long.
    static const Unit units[] = {{"V", 1.0, false, false, false},           {"mV", 0.001, false, false, false},
                                 {"uV", 1e-6, false, false, false},         {"\x91V", 1e-6, true, false, false},
                                 {"microV", 1e-6, true, false, false},      {"microVolt", 1e-6, true, false, false},
                                 {"T", 1.0, false, false, true},            {"pT", 1e-12, false, true, true},
                                 {"fT", 1e-15, false, true, true}};
    if (!ezu) std::printf("Physical Dimension: %s\n", unit.c_str());
    for (const Unit& u : units) {
        // The comparison is exact, including case. "microV" outside an Ezu file is skipped here
        // and gets the fallback 1.0.
        if (unit != u.text || (u.ezuOnly && !ezu)) continue;
        // Ezu files print the unit only once it is recognised; for the others it was printed above
        // in either case.
        if (ezu) std::printf("Physical Dimension: %s\n", unit.c_str());
        const bool wide = u.wide || (ezu && u.wideInEzu);
        // Plain %f shows six decimals, which is enough for 1e-6 but would print 1e-12 as 0.000000;
        // the wide form shows fifteen.
        std::printf(wide ? "Scaling Factor: %1.15f\n" : "Scaling Factor: %f\n", u.factor);
        return u.factor;
    }
    return fallback;
}

void uif_sampleWindow(long startSample, long stopSample, long samples, long& start, long& stop)
{
    start = startSample > 0 ? startSample : 0;
    // With 100 samples, a stop of 50 is kept, while 0, -1 and 200 all give 100. start is not
    // compared with stop, so a start of 150 gives an empty window that callers must expect.
    stop = stopSample > 0 && stopSample < samples ? stopSample : samples;
}

namespace {

/// Position of the last "." of the final path component, or npos.
size_t extensionDot(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    const size_t separator = name.find_last_of("/\\");
    // A dot before the last separator belongs to a folder: in "../head" the dot is at 1 and the
    // separator at 2, so the name has no extension.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return std::string::npos;
    return dot;
}

}  // namespace

std::string uif_overwriteExtension(const std::string& name, const std::string& extension)
{
    const size_t dot = extensionDot(name);
    if (dot == std::string::npos) return name + extension;
    std::string result = name;
    // Only as many characters as the extension has are replaced. In grid.vista the dot is at 4 and
    // min(4, 6) removes ".vis", so "ta" stays; the bound matters for short endings such as ".v".
    result.replace(dot, std::min<size_t>(extension.size(), result.size() - dot), extension);
    return result;
}

std::string uif_swapExtension(const std::string& name, const std::string& extension)
{
    const size_t dot = extensionDot(name);
    // Unlike uif_overwriteExtension, this drops the whole old ending: grid.vista becomes grid.mat.
    return (dot == std::string::npos ? name : name.substr(0, dot)) + extension;
}

std::string uif_folderOf(const std::string& name)
{
    const size_t separator = name.find_last_of("/\\");
    // The separator stays in the result, so folder and file name join without adding one, and
    // uif_withoutFolder can cut by its length.
    return separator == std::string::npos ? std::string() : name.substr(0, separator + 1);
}

std::string uif_withoutFolder(const std::string& name) { return name.substr(uif_folderOf(name).size()); }

long long uif_fileBytes(const std::string& name)
{
    struct stat st {};
    // -1 keeps a folder, a device or a missing file apart from an empty file, which gives 0.
    if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

bool uif_writeVistaFileSafely(const std::string& name, VAttrList list, UIF_FailureNote& failure)
{
    UTI_ReplacedFiles_c out;
    std::FILE* f = out.open(name);
    if (!f) return failure.noteWrite(name, out.failure());
    // Returning before commit leaves the old file in place, whatever was written to the temporary
    // one.
    if (!VWriteFile(f, list)) return failure.noteWrite(name, out.failure());
    return out.commit() || failure.noteWrite(name, out.failure());
}

bool uif_finiteResult(unsigned rows, unsigned columns, bool single, const std::function<double(unsigned, unsigned)>& value,
                      const std::function<std::string(unsigned, unsigned)>& entry, UIF_FailureNote& failure)
{
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c) {
            const double v = value(r, c);
            // Beyond the largest float a single-precision file holds an infinity.
            const double stored = single && std::fabs(v) > FLT_MAX && std::isfinite(v) ? v * HUGE_VAL : v;
            if (std::isfinite(stored)) continue;
            return failure.note(entry(r, c) + " is " + (std::isnan(stored) ? "nan" : stored > 0 ? "inf" : "-inf") +
                                ": results must be finite numbers, nothing was written");
        }
    return true;
}

void uif_formatNotSupported() { std::printf("format not supported\n"); }

bool uif_vistaFileOpened(const UIF_VistaFile& file, const std::string& name, UIF_FailureNote& failure)
{
    if (file.opened()) return true;
    const std::string why = uif_openFailure(name);
    return failure.note(why.empty() ? "not a readable Vista file" : why);
}

VImage uif_readVistaImage(const UIF_VistaFile& file, const std::string& name, UIF2_c& layer)
{
    if (!uif_vistaFileOpened(file, name, layer.failure())) return nullptr;
    VImage image = static_cast<VImage>(file.last(VImageRepn));
    if (!image) {
        layer.failure().note("the Vista file holds no image");
        return nullptr;
    }
    // The patient texts come from the image's own attributes, not from the top level of the file.
    uif_readPatientAttributes(image->attributes, layer);
    return image;
}

bool uif_isVistaFile(const std::string& name)
{
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    char magic[6] = {};
    // All six bytes must arrive, so a shorter file is no Vista file. memcmp needs no terminating
    // zero in magic.
    const bool vista = std::fread(magic, 1, sizeof magic, f) == sizeof magic && std::memcmp(magic, "V-data", 6) == 0;
    std::fclose(f);
    return vista;
}

std::string uif_openFailure(const std::string& name)
{
    struct stat st {};
    if (stat(name.c_str(), &st) != 0)
        return errno == ENOENT ? "no such file" : std::string("cannot be opened: ") + std::strerror(errno);
    // This test comes before fopen because opening a folder for reading can succeed on some
    // systems.
    if (S_ISDIR(st.st_mode)) return "a folder, not a file";
    // stat works without read permission, so only a real open shows whether the file can be read.
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (!f) return std::string("cannot be opened: ") + std::strerror(errno);
    std::fclose(f);
    return "";
}
