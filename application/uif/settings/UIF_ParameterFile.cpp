// The parameter-file reader: the value reads that report configuration errors, the
// order of the sections, and the general sections up to [MUSIC] and [SearchVolume].
#include "application/uif/settings/UIF_ParameterFile.h"

#include "application/uif/settings/UIF_ParameterFileReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

// ---- value reads ------------------------------------------------------------------

UIF_ParameterFileReader_c::UIF_ParameterFileReader_c(const std::string& name) : m_name(name), m_file(name) {}

// Has to succeed before any list is read, because it sets m_fileBytes, the limit that readList
// checks counts against. When the size is not known, the limit is 1 << 20, that is 1048576 values.
bool UIF_ParameterFileReader_c::open()
{
    // A folder opens for reading but yields no line: it is no parameter file.
    struct stat st {};
    // A failed stat does not end the opening by itself: openToRead decides, and the size then
    // counts as unknown.
    const bool known = stat(m_name.c_str(), &st) == 0;
    if (known && S_ISDIR(st.st_mode)) return false;
    if (!m_file.openToRead()) return false;
    // Lists are bounded by what the file can hold; a stream of unknown size by a
    // generous fixed number of values.
    m_fileBytes = known && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 1u << 20;
    return true;
}

// Does not return: the throw leaves the whole reading procedure, so callers need no return or
// fallback value after it.
void UIF_ParameterFileReader_c::configurationError(const std::string& text, const char* mark)
{
    // Standard output is flushed first, so that notices written before the error also appear
    // before it when both streams go to one place.
    std::cout << std::flush;
    std::cerr << "\aError:" << std::endl << "Parameter file: " << m_name << std::endl << mark << text << std::endl;
    throw UIF_ParameterFileStop{1};
}

// Reduces the three outcomes of the word read to two: true for a word that was read, false for a
// missing key. An overlong word ends the run's reading through configurationError.
bool UIF_ParameterFileReader_c::readWord(const std::string& key, std::string& value)
{
    const UIF_WordRead result = uif_readWord(m_file, key, value);
    if (result == UIF_WordRead::overlong) configurationError(uif_overlongWordText(key));
    return result == UIF_WordRead::read;
}

// The flag is set before any key is looked up, so a section counts as present even when it names
// no usable value.
void UIF_ParameterFileReader_c::enterSection(bool& flag, const char* notice)
{
    flag = true;
    std::printf("%s", notice);
}

// Each target points to an integer, a real or a word; the word is used when the other two pointers
// are null. The results of the reads are not looked at, so a missing key is no error here.
void UIF_ParameterFileReader_c::readValues(std::initializer_list<UIF_KeyTarget> targets)
{
    for (const UIF_KeyTarget& t : targets) {
        if (t.integer) readInt(t.key, *t.integer);
        else if (t.real) readReal(t.key, *t.real);
        else readWord(t.key, *t.word);
    }
}

// Reads count values into working. The count comes from the parameter file itself, so it is
// checked before it decides the size of an allocation; a negative or too large one ends the
// reading with an error.
template <class T>
bool UIF_ParameterFileReader_c::readList(const std::string& key, long count, CON_Vector_t<T>& working)
{
    const UIF_ListKey where = uif_findList(m_file, key);
    // A value written as text takes at least one byte, so the file size is an upper limit for the
    // count. A list in a binary file is limited by its own size: 400 bytes hold 100 floats. The
    // larger limit applies.
    const uint64_t capacity = std::max(m_fileBytes, where.fileBytes / sizeof(T));
    if (count < 0 || static_cast<uint64_t>(count) > capacity)
        configurationError("Error in parameter file: '" + key + "': " + std::to_string(count) +
                           " values are more than the file can hold.");
    // The comparison with length() is unsigned, which is sound because negative counts were turned
    // away above.
    if (working.length() != static_cast<unsigned>(count)) working.allocate(static_cast<int>(count));
    return uif_readListValues(m_file, where, working);
}

// This and readRealList are the plain entry points to the template, whose body can therefore stay
// in this source file.
bool UIF_ParameterFileReader_c::readIntList(const std::string& key, long count, CON_Vector_t<int>& working)
{
    return readList(key, count, working);
}

bool UIF_ParameterFileReader_c::readRealList(const std::string& key, long count, CON_Vector_t<float>& working)
{
    return readList(key, count, working);
}

// Replaces the target, length included. Widening is exact but does not bring back digits lost in
// single precision: 0.33 read as a float becomes about 0.330000013, not the double 0.33 of the
// built-in defaults.
void uif_widen(const CON_Vector_t<float>& values, CON_Vector_t<double>& target)
{
    const int n = static_cast<int>(values.length());
    target.allocate(n);
    for (int i = 0; i < n; ++i) target[i] = static_cast<double>(values[i]);
}

// ---- the reading procedure --------------------------------------------------------

namespace {

/// The three settings objects of one run that the sections fill.
struct RunSettings {
    // References to the caller's objects: what a section reader stores is visible to the caller at
    // once, even if a later section stops the reading.
    ReferenceDataSettings_c& refData;
    FileFormatSettings_c& fileFormats;
    InverseParameters_c& parameters;
};

/// A section heading of the parameter file with the reader that fills its settings; no
/// reader for a heading that another section's reader looks for ([CTFBalancing], read
/// with [VorlixSimulator]) or that no run reads ([Errors], the records of failed runs).
struct Section {
    const char* heading;
    // A plain function pointer, to which the lambdas of the table convert because they capture
    // nothing. Whatever a reader needs must come through the two arguments.
    void (*read)(UIF_ParameterFileReader_c& reader, RunSettings& settings);
};

using Reader = UIF_ParameterFileReader_c;

/// Every heading the reader knows, in the order the sections are read.
const Section kSections[] = {
    {"[FIF]", [](Reader& r, RunSettings& s) { r.readFIF(s.refData); }},
    {"[ReferenceData]", [](Reader& r, RunSettings& s) { r.readReferenceData(s.refData); }},
    {"[SphereSimulator]", [](Reader& r, RunSettings& s) { r.readSphereSimulator(s.parameters.m_SpheresSettings); }},
    {"[EEGBEMSimulator]", [](Reader& r, RunSettings& s) { r.readEEGBEMSimulator(s.parameters.m_BEMSettings); }},
    {"[Optimizer]", [](Reader& r, RunSettings& s) { r.readOptimizer(s.parameters.m_OptimizerSettings); }},
    {"[InitialGuess]", [](Reader& r, RunSettings& s) { r.readInitialGuess(s.parameters.m_InitialGuessSettings); }},
    {"[RegularizationTSVD]", [](Reader& r, RunSettings& s) { r.readRegularizationTSVD(s.parameters.m_TSVDSettings); }},
    {"[STR]", [](Reader& r, RunSettings& s) { r.readSTR(s.parameters.m_STRSettings); }},
    {"[RegularizationTikhonov]",
     [](Reader& r, RunSettings& s) { r.readRegularizationTikhonov(s.parameters.m_TikhonovSettings); }},
    {"[MUSIC]", [](Reader& r, RunSettings& s) { r.readMUSIC(s.parameters.m_MUSICSettings); }},
    {"[Cov]", [](Reader& r, RunSettings& s) { r.readCov(s.parameters.m_dataCovParams, s.refData); }},
    {"[SAM]", [](Reader& r, RunSettings& s) { r.readSAM(s.parameters.m_samParams); }},
    {"[SearchVolume]", [](Reader& r, RunSettings& s) { r.readSearchVolume(s.parameters.m_SearchVolumeSettings); }},
    {"[VorlixSimulator]", [](Reader& r, RunSettings& s) { r.readVorlixSimulator(s.parameters.m_VorlixSimSettings); }},
    {"[CTFBalancing]", nullptr},
    {"[VorlixGridGenerator]",
     [](Reader& r, RunSettings& s) { r.readVorlixGridGenerator(s.parameters.m_VorlixGridSettings); }},
    {"[VorlixInverseGeneral]",
     [](Reader& r, RunSettings& s) { r.readVorlixInverseGeneral(s.parameters.m_VorlixInversGeneralSettings); }},
    {"[VorlixAnnealing]",
     [](Reader& r, RunSettings& s) { r.readVorlixAnnealing(s.parameters.m_VorlixAnnealingSettings); }},
    {"[ConductivityEstimation]",
     [](Reader& r, RunSettings& s) { r.readConductivityEstimation(s.parameters.m_VorlixCondEstimateSettings); }},
    {"[VorlixRegularization]",
     [](Reader& r, RunSettings& s) { r.readVorlixRegularization(s.parameters.m_VorlixRegularizationSettings); }},
    {"[VorlixTSVD]", [](Reader& r, RunSettings& s) { r.readVorlixTSVD(s.parameters.m_VorlixTSVDSettings); }},
    {"[FileFormats]", [](Reader& r, RunSettings& s) { r.readFileFormats(s.fileFormats); }},
    {"[Errors]", nullptr},
};

// Compares the whole word, brackets and letter case included: [Optimizer] is known, [optimizer] is
// not.
bool knownHeading(const std::string& word)
{
    for (const Section& section : kSections)
        if (word == section.heading) return true;
    return false;
}

}  // namespace

// Returns false when the file cannot be opened. A bad value instead leaves by the exception of
// configurationError, and the settings may by then be partly filled.
bool uif_readParameterFile(const std::string& name, ReferenceDataSettings_c& refData,
                           FileFormatSettings_c& fileFormats, InverseParameters_c& parameters)
{
    std::cout << std::endl << "Read parameter file: " << name << std::endl;
    UIF_ParameterFileReader_c reader(name);
    if (!reader.open()) return false;
    RunSettings settings{refData, fileFormats, parameters};
    // The order of the table decides, not the order in the file. So [ReferenceData] is read before
    // [Cov], whose reader is also given the reference data.
    for (const Section& section : kSections)
        if (section.read && reader.hasSection(section.heading)) section.read(reader, settings);
    // Comes last, so these warnings do not appear when an error in a known section has already
    // ended the reading.
    uif_reportUnknownSections(name);
    return true;
}

namespace {

/// The word as it can be shown in a message: bytes outside printable ASCII as \xNN.
std::string printable(const std::string& word)
{
    std::string shown;
    // Taken as unsigned char, so that bytes from 0x80 up stay positive in the range test and print
    // as two hex digits: the byte 0xC3 becomes the four characters \xC3.
    for (unsigned char c : word) {
        if (c >= 0x20 && c < 0x7f) {
            shown += static_cast<char>(c);
            continue;
        }
        // Room for the backslash, the x, two digits and the closing null.
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", c);
        shown += escape;
    }
    return shown;
}

/// True when the line, whose first word is first, reads as a section heading: a '[' in its
/// first word followed, after any blanks, by a letter ("[Optimizer]", "[ Optimizer ]"),
/// not a list value in brackets ("[0.02 -0.02]").
bool namesSection(const std::string& line, const std::string& first)
{
    // The first word must have been taken from this line, because it is searched for there again
    // below.
    const size_t bracket = first.find('[');
    if (bracket == std::string::npos) return false;
    // The search goes on in the line, not in the word, since the letter may stand after a blank.
    // In "[ Optimizer ]" the first word is just "[", so at starts at 1, skips the blank and finds
    // the O.
    size_t at = line.find(first) + bracket + 1;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    // The cast is needed because isalpha is not defined for negative char values. A bracket with
    // nothing but blanks after it is no heading.
    return at < line.size() && std::isalpha(static_cast<unsigned char>(line[at]));
}

/// The heading as written: the first word, up to a ']' later on the line when the word
/// itself has none ("[Sphere Simulator]").
std::string headingText(const std::string& line, const std::string& first)
{
    const size_t start = line.find(first);
    if (first.find(']') != std::string::npos) return first;
    // For "[Sphere Simulator]" the first word is "[Sphere", start is 0 and the closing bracket is
    // at 17, so 18 characters are taken. Without a closing bracket the first word alone is shown.
    const size_t close = line.find(']', start);
    return close == std::string::npos ? first : line.substr(start, close + 1 - start);
}

}  // namespace

// Goes through the file a second time with its own stream and only reports: no setting changes and
// nothing is returned. If the file cannot be opened again, the loop does not run.
void uif_reportUnknownSections(const std::string& name)
{
    std::ifstream in(name);
    std::string line;
    // The number is advanced in the loop header, so comment lines and other skipped lines are
    // counted too and the reported number fits an editor's.
    for (long number = 1; std::getline(in, line); ++number) {
        // The reader passes over a byte-order mark at the start of the file.
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        // Comment marks count at the very start of the line. The byte-order mark has to be gone by
        // now, or a comment on the first line would not be recognised.
        if (line.compare(0, 1, "#") == 0 || line.compare(0, 2, "//") == 0) continue;
        std::istringstream words(line);
        std::string first;
        // The tests run from left to right: a blank line has no first word and ends here, before
        // the other two look at it.
        if (!(words >> first) || knownHeading(first) || !namesSection(line, first)) continue;
        std::cout << std::flush;
        std::cerr << "dorvane: parameter file " << name << ", line " << number << ": ";
        // Tells two cases apart: a well-formed heading that is not in the table, such as [Foo],
        // and one that is badly written, such as [Sphere Simulator], whose first word has no
        // closing bracket.
        if (first.size() >= 3 && first.front() == '[' && first.back() == ']')
            std::cerr << "unknown section " << first << " (skipped)" << std::endl;
        else
            std::cerr << "section heading '" << printable(headingText(line, first))
                      << "' cannot be read: a heading is a section's name in brackets, first on its line and "
                         "without blanks (skipped)"
                      << std::endl;
    }
}

// ---- general sections -------------------------------------------------------------

void UIF_ParameterFileReader_c::readFIF(ReferenceDataSettings_c& r)
{
    // Every integer here counts as 0 when its key is missing.
    const auto readOrZero = [this](const char* key) {
        int value = 0;
        if (!readInt(key, value)) value = 0;
        return value;
    };
    // 1 switches on, 0 or a missing key switches off, and any other number leaves the target as it
    // was.
    const auto readSwitch = [&](const char* key, bool& target) {
        const int value = readOrZero(key);
        if (value == 1) target = true;
        else if (value == 0) target = false;
    };
    // A missing count, zero or a negative one leaves the target list untouched. Otherwise the
    // values are read into a new vector, which then replaces the old list as a whole.
    const auto readCountedList = [&](const char* countKey, const char* listKey, CON_Vector_t<int>& target) {
        const int n = readOrZero(countKey);
        if (n <= 0) return;
        CON_Vector_t<int> working;
        readIntList(listKey, n, working);
        target = working;
    };
    readSwitch("Use_All_Magnetometers=", r.use_all_magnetometer);
    readSwitch("Use_All_Gradiometers=", r.use_all_gradiometer);
    readCountedList("Number_Magnetometer_SSPs=", "Use_Number_Magnetometer_SSPs=", r.use_magnetometer_SSPs);
    readCountedList("Number_Gradiometer_SSPs=", "Use_Number_Gradiometer_SSPs=", r.use_gradiometer_SSPs);
    const int dataset = readOrZero("Use_Dataset_Number=");
    // Negative numbers are stored as 0, the same as a missing key.
    r.use_Dataset_number = dataset > 0 ? dataset : 0;
    readCountedList("Number_of_bad_channels=", "Bad_Channels=", r.badchannels);
}

void UIF_ParameterFileReader_c::readReferenceData(ReferenceDataSettings_c& r)
{
    // readFIF fills the same object but leaves this flag alone.
    enterSection(r.m_bUpdatedSettings, "ReferenceData Section present\n");
    // The keys are read into locals that start at -1, so a missing or non-positive value does not
    // replace a member's default.
    int numchan = -1, numsamples = -1, startsample = -1, stopsample = -1;
    readInt("numchan=", numchan);
    readInt("numsamples=", numsamples);
    readInt("startsample=", startsample);
    readInt("stopsample=", stopsample);
    if (numchan > 0) {
        r.m_numchan = numchan;
        std::printf("Number of Channels: %d\n", numchan);
    }
    if (numsamples > 0) r.m_numsamples = numsamples;
    if (startsample > 0) r.m_startsample = startsample;
    if (stopsample > 0) r.m_stopsample = stopsample;

    // The window is completed in 64 bits: start + count cannot overflow.
    long start = startsample, stop = stopsample, count = numsamples;
    // A count and a start give the end: numsamples 100 with startsample 50 makes stop 150,
    // exclusive, in place of any stopsample in the file. Without a count, start 50 and stop 150
    // give 100 samples.
    if (count > 0) {
        if (start > 0) {
            stop = start + count;
            r.m_stopsample = stop;
        }
        std::printf("Number of Samples: %ld\n", count);
    } else if (start > 0 && stop > 0) {
        count = stop - start;
        r.m_numsamples = count;
        if (count > 0) std::printf("Number of Samples: %ld\n", count);
    }
    if (start > 0) std::printf("Startsample: %ld\n", start);
    if (stop > 0) std::printf("Stopsample: %ld\n", stop);
}

void UIF_ParameterFileReader_c::readSphereSimulator(spheres_c& s)
{
    enterSection(s.m_bUpdatedSettings, "SphereSimulator Section present\n");
    int n = -1;
    readInt("numspheres=", n);
    // The count and both lists are replaced together, so the radii and conductivities have one
    // entry per shell. Without a positive numspheres the default three shells stay, and the two
    // list keys are not read.
    if (n > 0) {
        s.m_NumSpheres = n;
        CON_Vector_t<float> radii, conductivities;
        readRealList("radii=", n, radii);
        readRealList("conductivities=", n, conductivities);
        uif_widen(radii, s.m_Radii);
        uif_widen(conductivities, s.m_Conductivities);
    }
    const char* const keys[3] = {"centerx=", "centery=", "centerz="};
    const char* const echoes[3] = {"centerx: %f\n", "centery: %f\n", "centerz: %f\n"};
    // Each coordinate is read on its own, straight into an entry the constructor allocated; one
    // whose key is missing keeps its default and is not echoed.
    for (int i = 0; i < 3; ++i)
        if (readReal(keys[i], s.m_Center[i])) std::printf(echoes[i], s.m_Center[i]);
}

void UIF_ParameterFileReader_c::readEEGBEMSimulator(eegbem_c& b)
{
    enterSection(b.m_bUpdatedSettings, "EEGBEMSimulator Section present\n");
    readValues({{"systemmatrixfilename=", b.m_MatrixFileName}});
}

void UIF_ParameterFileReader_c::readOptimizer(optimizer_c& o)
{
    enterSection(o.m_bUpdatedSettings, "Optimizer Section present\n");
    readValues({{"goodnessoffit=", o.m_goodnessoffit},
                {"minimaldescent=", o.m_minimaldescent},
                {"maximumnumberofiterations=", o.m_maximumnumberofiterations},
                {"minimumshift=", o.m_minimumshift},
                {"minimumrotation=", o.m_minimumrotation}});
}

void UIF_ParameterFileReader_c::readInitialGuess(initialguess_c& g)
{
    enterSection(g.m_bUpdatedSettings, "InitialGuess Section present\n");
    // Stays 0 when the key is missing, so the default start position is kept while the line below
    // still prints the default count of 1.
    int n = 0;
    if (readInt("numinitialguesspos=", n)) g.m_numinitialguesspos = n;
    std::printf("Number initial guess positions %d\n", g.m_numinitialguesspos);
    // The three lists are read with the same count, so the loop can index them together. They pass
    // through single precision and are widened afterwards.
    if (n > 0) {
        CON_Vector_t<float> x, y, z;
        readRealList("posx=", n, x);
        readRealList("posy=", n, y);
        readRealList("posz=", n, z);
        uif_widen(x, g.posx);
        uif_widen(y, g.posy);
        uif_widen(z, g.posz);
        for (int i = 0; i < n; ++i)
            std::printf("Initial guess: x %f y %f z %f\n", g.posx[i], g.posy[i], g.posz[i]);
    }

    int m = 0;
    if (readInt("numinitialguessdir=", m)) g.m_numinitialguessdir = m;
    // Directions are optional: the default is none, and without a positive count dirx, diry and
    // dirz are left as they were.
    if (m <= 0) return;
    std::printf("Number of initial guess directions %d\n", g.m_numinitialguessdir);
    CON_Vector_t<float> x, y, z;
    readRealList("dirx=", m, x);
    readRealList("diry=", m, y);
    readRealList("dirz=", m, z);
    g.dirx.allocate(m);
    g.diry.allocate(m);
    g.dirz.allocate(m);
    for (int i = 0; i < m; ++i) {
        // The squares are summed in single precision, the root is taken in double.
        const float squares = (x[i] * x[i] + y[i] * y[i]) + z[i] * z[i];
        // For the direction 3 0 4 the squares sum to 25 and the length is 5, giving 0.6 0 0.8.
        // Because the sum is a float, components of 1e20 overflow to infinity and are refused, and
        // components of 1e-30 underflow and are reported as length zero. A NaN fails the first
        // comparison and is refused too.
        const double length = std::sqrt(static_cast<double>(squares));
        // A direction without a finite length cannot be made a unit vector.
        if (!(length > 0.0) || !std::isfinite(length))
            configurationError("Error in parameter file: initial guess direction " + std::to_string(i + 1) +
                               " ('dirx=', 'diry=', 'dirz=') has " +
                               (length == 0.0 ? "length zero." : "no finite length."));
        // The division is safe from zero and infinity here, because configurationError does not
        // return.
        g.dirx[i] = static_cast<double>(x[i]) / length;
        g.diry[i] = static_cast<double>(y[i]) / length;
        g.dirz[i] = static_cast<double>(z[i]) / length;
        std::printf("Initial guess direction: x %f y %f z %f\n", g.dirx[i], g.diry[i], g.dirz[i]);
    }
}

void UIF_ParameterFileReader_c::readRegularizationTSVD(tsvd_c& t)
{
    enterSection(t.m_bUpdatedSettings, "Regularization TSVD Section present\n");
    int criterion = 0;
    // Read into a local first, so that a number other than 1 or 2 leaves the default criterion in
    // place.
    if (readInt("cutoffcriterium=", criterion) && (criterion == 1 || criterion == 2)) t.m_cutoffcriterium = criterion;
    readValues({{"abscutoff=", t.m_abscutoff}, {"relcutoff=", t.m_relcutoff}});
}

void UIF_ParameterFileReader_c::readSTR(str_c& s)
{
    enterSection(s.m_bUpdatedSettings, "\nSTR Section present\n");
    readValues({{"lambda=", s.m_lambda}, {"mue=", s.m_mue}, {"degree=", s.m_degree}});
    // Read as an integer because readValues has no target for a bool. A positive number turns the
    // fast mode on, zero or a negative one turns it off, and a missing key keeps the default,
    // which is on.
    int fast = 0;
    if (readInt("fast=", fast)) s.m_fastModus = fast > 0;
}

void UIF_ParameterFileReader_c::readRegularizationTikhonov(tikhonov_c& t)
{
    enterSection(t.m_bUpdatedSettings, "Regularization Tikhonov Section present\n");
    readValues({{"estimatedSNR=", t.m_SNR}});
}

void UIF_ParameterFileReader_c::readMUSIC(music_c& m)
{
    enterSection(m.m_bUpdatedSettings, "MUSIC Section present\n");
    int value = 0;
    // The local is shared by both integer keys. That works because each test looks at it only
    // after its own read has succeeded.
    if (readInt("signalsubspaceseparation=", value) && (value == 1 || value == 2))
        m.m_nSignalSubSpaceSeparationMode = value;
    readReal("limit=", m.m_dLimit);
    // At least one component is required; zero or a negative number keeps the former value.
    if (readInt("numbercomponents=", value) && value > 0) m.m_nNumberOfComponents = value;
}

void UIF_ParameterFileReader_c::readSearchVolume(searchvolume_c& v)
{
    enterSection(v.m_bUpdatedSettings, "SearchVolume Section present\n");
    // The targets refer to single elements of m_center, so the vector must already have its three
    // entries; the constructor of searchvolume_c allocates them.
    readValues({{"searchvolumeradius=", v.m_radius},
                {"searchvolumecenterx=", v.m_center[0]},
                {"searchvolumecentery=", v.m_center[1]},
                {"searchvolumecenterz=", v.m_center[2]}});
}
