// Why an operation failed, as far as the inputs that the driver frame read show it: the
// cause and its fix, for the line on standard error after the failed operation's record.
// The operations themselves stay silent about these inputs; nothing here changes a result.
#include "application/uif/procedures/UIF2_DriverFrame.h"

#include "application/uif/procedures/UIF1_Selection.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "application/uif/datafiles/UIF_GradiometerFile.h"

#include <string>

namespace {

/// The format of a grid file as a reader sees it, and its number in [FileFormats].
struct GridFormat {
    // The phrase carries its own article because it is put straight after "read as " or " as " in
    // the messages.
    const char* reading;
    // Printed after SourceSpaceIn= or HeadGridIn=, so it must be the number a user would write in
    // the parameter file.
    int key;
};

// Any file type other than the three named cases is told as FIFF with number 0, so a new format
// needs its own case here or its messages will name the wrong one.
GridFormat sourceSpaceFormat(GridFileType_e format)
{
    switch (format) {
    case VistaGrid: return {"a Vista file", 1};
    case EzuGrid: return {"an Ezu source-space file", 2};
    case VorlixGrid: return {"a Morvak (Vorlix) source space", 3};
    default: return {"a FIFF file", 0};
    }
}

// Kept apart from the source-space table because the wording differs and the FIFF fallback has
// number 4 here, not 0.
GridFormat headGridFormat(GridFileType_e format)
{
    switch (format) {
    case VistaGrid: return {"a Vista BEM file", 1};
    case EzuGrid: return {"an Ezu head-model file", 2};
    case VorlixGrid: return {"Morvak (Vorlix) files", 3};
    default: return {"a FIFF BEM file", 4};
    }
}

}  // namespace

// Tests the possible causes in a fixed order and returns the first that applies: refused option,
// empty data window, channel mismatch, missing magnetic matrix, empty source space, unusable BEM
// head model. Some returned texts lead with the noted reason when there is one, others with the
// description.
std::string UIF2_DriverFrame::knownCause(const std::string& description, const std::string& noted)
{
    // An option the operation refused ("-ndip 0: ...") is refused before any input is
    // used: an input that was never read (a BEM head model is read by the operation) is
    // not its cause.
    if (noted.compare(0, 1, "-") == 0) return "";
    // The matrix is channels x samples, so a length of 0 means no samples. The name test keeps a
    // run that never read measured data from being told about its window.
    if (!m_DataFileName.empty() && inReferenceData.length() == 0)
        return (noted.empty() ? description : noted) + ": " + emptyWindowCause();
    if (m_SensorType == sensortype_MEG && m_ForwardType != forwardtype_FEM) {
        // The FEM model takes its coils from its own MEG files, not from the sensor file.
        const int channels = inMEGSensorConfiguration.getNumberOfChannels();
        // The height of the data matrix is its channel count.
        const int rows = static_cast<int>(inReferenceData.height());
        // A count of 0 on either side says nothing about a mismatch, so both must be positive.
        // Data of 64 rows against a sensor file of 151 channels is reported.
        if (!m_DataFileName.empty() && rows > 0 && channels > 0 && rows != channels)
            return (noted.empty() ? description : noted) + ": the data of " + m_DataFileName + " hold " +
                   std::to_string(rows) + " channels and the MEG sensor file " + m_SensorFileName + " " +
                   std::to_string(channels) +
                   ": MEG data are taken row by row, one row for each channel of the sensor file in its order "
                   "(give the sensor file of the recording; EEG data are read with -sens EEG)";
        // An empty matrix alone is not yet a cause; megMatrixCause() has to find out why it is
        // empty.
        if (m_ForwardType == forwardtype_BEM && MEGBEMSystemMatrix.height() == 0) {
            const std::string cause = megMatrixCause(description);
            // An empty text falls through, so the source space and head model are still examined.
            if (!cause.empty()) return cause;
        }
    }
    // The operations note an empty source space once they generated it.
    if (inSourceSpaceGridGenerator && noted == kNoSourceSpaceNodes) return sourceSpaceCause();
    // The operation has had its chance to read the head model by now, so the generator's surfaces
    // show what it found.
    if (m_BEMHeadModel && inHeadGridGenerator) return bemHeadModelCause(description);
    // The empty text tells the caller that the inputs do not explain the failure.
    return "";
}

// Lists the window keys that were set, so the user sees which settings to change, or blames the
// file when none was.
std::string UIF2_DriverFrame::emptyWindowCause() const
{
    const ReferenceDataSettings_c& r = ReferenceDataSettings;
    std::string keys;
    // Only positive values are listed, and the separator is added from the second one on. A start
    // of 500 and a stop of 400 give "startsample= 500, stopsample= 400".
    auto key = [&](const char* name, long value) {
        if (value > 0) keys += (keys.empty() ? "" : ", ") + std::string(name) + std::to_string(value);
    };
    key("startsample= ", r.m_startsample);
    key("stopsample= ", r.m_stopsample);
    key("numsamples= ", r.m_numsamples);
    const std::string window = "the data window of " + m_DataFileName + " holds no samples";
    // With no positive key to point at, the emptiness is put down to the file itself.
    if (keys.empty()) return window + ": the file holds none";
    return window + " (" + keys + " of [ReferenceData] in " + m_ParameterFileName +
           "; samples are counted from 0 and stopsample= is the first sample after the window): give a window of at "
           "least one sample of the file";
}

// Tells three states apart: no matrix named, a named file that cannot be opened, and a named file
// without a node count. Each ends with the command that computes the matrix.
std::string UIF2_DriverFrame::megMatrixCause(const std::string& description) const
{
    const UIF_NamedMegMatrix named = uif_namedMegMatrix(m_SensorFileName, m_Layer.failure());
    const std::string& sensors = m_SensorFileName;
    // The path that the suggested command will write. Starting from the named path means the
    // sensor file already points at the new matrix.
    std::string state, output = named.path;
    if (named.path.empty()) {
        output = "mag.bin";
        state = "the MEG sensor file " + sensors + " names none (no line begins with 'MagMatrix')";
    } else if (!uif_openFailure(named.path).empty()) {
        // The comparison below relies on the exact text that uif_openFailure() returns. If that
        // wording changes, a missing file is told as "cannot be read" instead of "does not exist
        // yet".
        const std::string why = uif_openFailure(named.path);
        state = "the MEG sensor file " + sensors + " names " + named.path + ", which " +
                (why == "no such file" ? std::string("does not exist yet") : "cannot be read (" + why + ")");
    } else if (named.vertices <= 0) {
        state = "the MEG sensor file " + sensors + " names " + named.path +
                " but no NumberVertices= (the number of nodes of all surfaces of the head model)";
    } else {
        // The file is named, opens and has a positive node count, so the empty matrix has no cause
        // to tell here.
        return "";
    }
    // Built from the file names of this run so that the command can be copied as it stands.
    std::string fix = "; compute it first: dorvane -i BEMmagsystemmatrix -h " + m_HeadFileName + " -s " + sensors +
                      " -p " + m_ParameterFileName + " -o " + output;
    // Only a sensor file without a matrix entry needs these extra lines. The name mag.bin must
    // stay the same as the default output chosen above.
    if (named.path.empty())
        fix += ", then name it in " + sensors + " with the lines 'MagMatrix\tmag.bin' and 'NumberVertices=\t' and the "
               "number of nodes of the head model's surfaces";
    return description + ": the MEG BEM model needs the magnetic BEM matrix of its sensors, and " + state + fix;
}

// Goes from the plainest cause to the least specific: the file cannot be opened, its format and
// the setting disagree about Vista, or it simply yielded no nodes.
std::string UIF2_DriverFrame::sourceSpaceCause() const
{
    const std::string& name = m_SourceSpaceFileName;
    const GridFormat format = sourceSpaceFormat(FileFormats.m_eSourceSpaceGridFileType);
    // For an Ezu source space this reads "SourceSpaceIn= 2".
    const std::string setting = "SourceSpaceIn= " + std::to_string(format.key);
    // Empty when the file can be opened; the branches below then fill it.
    std::string why = uif_openFailure(name);
    if (!why.empty()) {
        // The reader's reason stands.
    } else if (uif_isVistaFile(name) && FileFormats.m_eSourceSpaceGridFileType != VistaGrid) {
        why = std::string("it is a Vista file, read as ") + format.reading + " (" + setting +
              ", the default): a Vista source space needs [FileFormats] SourceSpaceIn= 1 in the parameter file";
    } else if (FileFormats.m_eSourceSpaceGridFileType == VistaGrid && !uif_isVistaFile(name)) {
        why = "it was read as a Vista file (SourceSpaceIn= 1) but is none: give the SourceSpaceIn= of its format "
              "(2 Ezu source space, 3 Morvak)";
    } else {
        // Reached when the file and the setting agree on being Vista or not. A mix-up between two
        // other formats, such as a FIFF file read as Ezu, also ends here.
        why = std::string("it holds no source nodes as ") + format.reading + " (" + setting + ")";
    }
    return "No source space nodes in " + name + ": " + why;
}

// Covers two cases, no surface at all and surfaces with elements that are not triangles, and gives
// the empty text when neither holds.
std::string UIF2_DriverFrame::bemHeadModelCause(const std::string& description)
{
    const std::string& name = m_HeadFileName;
    const std::vector<Grid_c>& surfaces = inHeadGridGenerator->getGrids();
    const GridFormat format = headGridFormat(FileFormats.m_eHeadGridFileType);
    const std::string volumeMesh = "a volume mesh is an FE head model, used with -fwd FEM";
    if (surfaces.empty()) {
        // Each branch brings its own leading ": " or " as ", because the text is joined directly
        // to the file name.
        std::string why = uif_openFailure(name);
        if (!why.empty()) why = ": " + why;
        else if (uif_isVistaFile(name) && FileFormats.m_eHeadGridFileType != VistaGrid)
            why = std::string(": it is a Vista file, read as ") + format.reading + " (HeadGridIn= " +
                  std::to_string(format.key) +
                  ", the default): a Vista BEM file needs [FileFormats] HeadGridIn= 1 in the parameter file, and " +
                  volumeMesh;
        else why = std::string(" as ") + format.reading + " (HeadGridIn= " + std::to_string(format.key) + ")";
        return description + ": no BEM surface could be read from " + name + why;
    }
    // Stops at the first element that is not a triangle. A tetrahedral mesh is therefore told as
    // "holds elements of 4 nodes" without scanning the rest.
    for (const Grid_c& surface : surfaces)
        for (long e = 0; e < surface.getNumberofGridElements(); ++e) {
            const int nodes = surface.getNumberNodesOfElement(static_cast<int>(e));
            if (nodes == 3) continue;
            return description + ": " + name + " holds elements of " + std::to_string(nodes) +
                   " nodes, not the triangulated surfaces of a BEM model: " + volumeMesh +
                   "; the BEM procedures need the triangulated boundaries of the compartments (an Ezu head model, "
                   "HeadGridIn= 2, or a Vista file of triangle layers, HeadGridIn= 1)";
        }
    // Every element is a triangle, so the surfaces do not explain the failure.
    return "";
}
