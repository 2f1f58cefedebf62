/*
 * Computes a SAM beamformer image on a source grid from the trials of a data file, for one active
 * time window or for an active and a control window. run() drives everything: calc_covs() turns
 * the trials into one covariance per window plus a combined one, then the grid is generated, the
 * lead field is checked against it, and the node calculation is started for the chosen unit and
 * noise correction. get_leadfield() supplies one node's lead field from a simulator, a matrix in
 * memory or a file, as lfSource says (0, 1, 2). All output goes through the file set m_files,
 * which is committed only after every stream has been flushed and closed. Errors end the program
 * through the two noreturn helpers or UTI_fatalExit().
 */
#include "toolbox/inverse/beamf/INV_AnalyzerInverseSAM_c.h"

#include "toolbox/inverse/beamf/INV_SamFuncObjs_c.h"
#include "toolbox/inverse/beamf/INV_SamImage.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c.h"
#include "toolbox/utilities/UTI_DebugFuncs_c.h"
#include "toolbox/utilities/UTI_FatalExit.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <typeinfo>

const CON_Matrix_t<double> INV_AnalyzerInverseSAM_c::dirMat;

namespace {

const char* const sourceName = "../toolbox/inverse/beamf/INV_AnalyzerInverseSAM_c";

[[noreturn]] void fatal(const char* function, const std::string& message, int line)
{
    UTI_DebugFuncs_c::fatalError(function, message, sourceName, line);
}

/// The report of a file that could not be written, and the system's reason when known.
[[noreturn]] void fileFailure(const char* what, const std::string& name, const std::string& reason = "")
{
    // The caller's text ends with the opening quote and the closing one is added here, so "ERROR:
    // Cannot save '" and "x.Ca" give "ERROR: Cannot save 'x.Ca'."
    UTI_fatalExit(1, what + name + "'.\n" + (reason.empty() ? "" : reason + "\n"));
}

/// [first, last] of a window clipped to the samples 0 ... S - 1 ([0, -1] when empty).
DAT_IndexInterval_c clipped(const DAT_IndexInterval_c& w, long S)
{
    DAT_IndexInterval_c c(w);
    // With S = 600 a window of 500 ... 700 becomes 500 ... 599. An empty window skips the
    // intersection and is returned as it came.
    if (!w.empty()) c.replaceByIntersection(DAT_IndexInterval_c(0, S - 1));
    return c;
}

/// The reader holds trial k over samples covering window (as far as the trial has them).
bool holds(const FIL_RefDataReader_c& reader, long k, const DAT_IndexInterval_c& window)
{
    if (reader.currentTrial != k || reader.trialData.length() == 0) return false;
    // The window is clipped first so that one reaching past the trial's end still counts as held:
    // with 600 samples, 500 ... 700 is covered by loaded samples 500 ... 599. A window that is
    // empty after clipping is never held, so the caller loads again.
    const DAT_IndexInterval_c w = clipped(window, reader.numberOfSamples);
    return !w.empty() && reader.firstSample <= w.first() && w.last() <= reader.lastSample;
}

// Gives the name for a code, or the number itself when it lies outside the table, so that messages
// about invalid settings can still be built: with 4 names, 7 gives "#7".
template <class Name>
std::string nameOf(const Name* names, int count, int value)
{
    if (value >= 0 && value < count) return names[value];
    return "#" + std::to_string(value);
}

}  // namespace

// The common part, to which the other three constructors delegate before they set their own
// lead-field source. The suppression mask is kept as a pointer and not deleted by the destructor,
// so it has to outlive the object.
INV_AnalyzerInverseSAM_c::INV_AnalyzerInverseSAM_c(FIL_RefDataReader_c& reader,
                                                   DV_GRI_AbstractGridGenerator_c& generator,
                                                   const INV_DataCovParams_c& covParams,
                                                   const INV_SamParams_c& sam, std::string base,
                                                   const CON_Vector_t<double>* suppressionMask)
    : lfSource(0), gridGenerator(generator), mask(suppressionMask), refDataReader(reader), dataCovParams(covParams),
      samParams(sam), baseName(std::move(base)), posMat(3, 1, 0.0)
{
    refDataReader.fatalErrors = true;
}

INV_AnalyzerInverseSAM_c::INV_AnalyzerInverseSAM_c(FIL_RefDataReader_c& reader, const CON_Matrix_t<double>& leadField,
                                                   DV_GRI_AbstractGridGenerator_c& generator,
                                                   const INV_DataCovParams_c& covParams, const INV_SamParams_c& sam,
                                                   std::string base, const CON_Vector_t<double>* suppressionMask)
    : INV_AnalyzerInverseSAM_c(reader, generator, covParams, sam, std::move(base), suppressionMask)
{
    lfSource = 1;
    // Only the address is kept: the caller's matrix must stay alive and unchanged in shape until
    // run() has finished.
    lfMatrix = &leadField;
}

INV_AnalyzerInverseSAM_c::INV_AnalyzerInverseSAM_c(FIL_RefDataReader_c& reader, const std::string& leadFieldFileName,
                                                   DV_GRI_AbstractGridGenerator_c& generator,
                                                   const INV_DataCovParams_c& covParams, const INV_SamParams_c& sam,
                                                   std::string base, const CON_Vector_t<double>* suppressionMask)
    : INV_AnalyzerInverseSAM_c(reader, generator, covParams, sam, std::move(base), suppressionMask)
{
    lfSource = 2;
    // The stream belongs to this object and is deleted in the destructor. Its state is not tested
    // here; run() stops with an error if the file is not open.
    lfInStream = new CON_MatrixInStream_t<double>(leadFieldFileName, 300);
}

INV_AnalyzerInverseSAM_c::INV_AnalyzerInverseSAM_c(FIL_RefDataReader_c& reader,
                                                   DV_SIM_AbstractSimulatorEEGMEG_c& sim,
                                                   DV_GRI_AbstractGridGenerator_c& generator,
                                                   const INV_DataCovParams_c& covParams, const INV_SamParams_c& sam,
                                                   std::string base, const CON_Vector_t<double>* suppressionMask)
    : INV_AnalyzerInverseSAM_c(reader, generator, covParams, sam, std::move(base), suppressionMask)
{
    // typeid compares the exact dynamic type, so the test applies to this class itself and not to
    // classes derived from it.
    if (typeid(sim) == typeid(DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c)) {
        UTI_fatalExit(1, "INV_AnalyzerInverseSAM_c::INV_AnalyzerInverseSAM_c: "
                         "DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c object cannot be used here.\n");
    }
    lfSource = 0;
    simulator = &sim;
}

INV_AnalyzerInverseSAM_c::~INV_AnalyzerInverseSAM_c()
{
    gridStream.close();
    samStream.close();
    WaStream.close();
    WcStream.close();
    dirStream.close();
    delete lfInStream;
}

// Reads every trial, builds the covariances, saves them with the channel lists and returns the
// text of the settings for run() to print. The three objects are handed over as raw pointers which
// the caller must delete; control and combined are null when there is no control window.
std::string INV_AnalyzerInverseSAM_c::calc_covs(INV_DataCov_c*& active, INV_DataCov_c*& control,
                                                INV_DataCov_c*& combined)
{
    const char* function = "INV_AnalyzerInverseSAM_c::calc_cov()";
    FIL_RefDataReader_c& reader = refDataReader;
    if (!reader.connected)
        fatal(function, "Invalid reference data reader (class FIL_RefDataReader_c): No file connection.", __LINE__);

    // Channel selection.
    FIL_ChannelList_c selection =
        dataCovParams.good_channels.empty() ? reader.channelList : dataCovParams.good_channels;
    if (!dataCovParams.bad_channels.empty()) selection.remove(dataCovParams.bad_channels);
    if (selection.empty()) fatal(function, "Invalid channel selection: List of selected channels is empty.", __LINE__);
    std::string referenceName;
    if (reader.eegChannels && dataCovParams.eeg_reference_channel_included) {
        // The reference is the first channel left after the bad ones are removed, so the order of
        // the list matters: from A, B, C with A bad, B is taken as the reference and only C
        // remains.
        referenceName = selection[0];
        selection.remove(referenceName);
        if (selection.empty())
            fatal(function,
                  "Invalid channel selection: List of selected channels is empty after removal of the reference "
                  "channel.",
                  __LINE__);
    }
    reader.selectChannelNames(selection, +1);

    // Windows and load intervals.
    const DAT_IndexInterval_c& aw = dataCovParams.active_time_win;
    const DAT_IndexInterval_c& cw = dataCovParams.control_time_win;
    const bool hasControl = !cw.empty();
    if (aw.empty()) fatal(function, "Active time window is empty.", __LINE__);
    // Two closed intervals share a sample exactly when the later start is not after the earlier
    // end: 0 ... 99 and 99 ... 200 overlap in sample 99, while 0 ... 99 and 100 ... 200 pass.
    if (hasControl && std::max(aw.first(), cw.first()) <= std::min(aw.last(), cw.last()))
        fatal(function, "Overlap between active and control time window.", __LINE__);
    DAT_IndexInterval_c hull(aw);
    if (hasControl) hull.replaceBycovering(cw);
    DAT_IndexInterval_c activeLoad(aw), controlLoad(cw);
    // One load of the covering interval serves both windows when they fill more than a third of
    // it, or when maxReadinSize is negative. Windows 0 ... 99 and 200 ... 299 give 3 x 200 > 300
    // and are read together; 0 ... 9 and 500 ... 509 give 60 against 510 and are read separately.
    if (hasControl && (reader.maxReadinSize < 0 || 3 * (aw.size() + cw.size()) > hull.size())) {
        activeLoad = hull;
        controlLoad = hull;
    } else if (!hasControl) {
        activeLoad = hull;
    }

    // Covariance objects.
    const char* typeName = nullptr;
    INV_DataCov_c::covTypeT type = INV_DataCov_c::covariance;
    switch (dataCovParams.cov_calc_type) {
    case INV_DataCovParams_c::Cmean: typeName = "mean covariance"; break;
    case INV_DataCovParams_c::Caccu: typeName = "global covariance"; break;
    case INV_DataCovParams_c::secMoment:
        typeName = "second moment";
        type = INV_DataCov_c::second_moment;
        break;
    default: fatal(function, "Unkown type of covariance calculation.", __LINE__);
    }
    // Cmean and Caccu use the same covariance type; they differ only in the begin() and end()
    // calls placed around the trial loop for Caccu.
    const bool accumulate = dataCovParams.cov_calc_type == INV_DataCovParams_c::Caccu;
    std::unique_ptr<INV_DataCov_c> a(new INV_DataCov_c(type)), c;
    if (hasControl) c.reset(new INV_DataCov_c(type));

    // Report.
    const long K = reader.numberOfTrials, S = reader.numberOfSamples;
    std::ostringstream report;
    report << "\t" << typeName << " (" << K << " trial" << (K > 1 ? "s" : "") << ", active: " << clipped(aw, S);
    if (hasControl) report << ", control: " << clipped(cw, S);
    const std::string pad(std::string(typeName).size(), ' ');
    const int nSelected = reader.selectedChannels.numberOfChannels();
    const int nFile = reader.channelList.numberOfChannels();
    if (nSelected != nFile) {
        report << "," << std::endl
               << "\t" << pad << "  channel selection: " << nSelected << " of " << nFile << " channels selected";
        if (!referenceName.empty()) report << " ('" << referenceName << "' as reference channel removed)";
    }
    if (dataCovParams.reg_value > 0)
        report << "," << std::endl
               << "\t" << pad << "  regularization: " << dataCovParams.reg_value << " "
               << (dataCovParams.reg_noiseCtrl ? "* (smallest singular value of covariance matrix)" : " [absolute]");
    report << "," << std::endl
           << "\t" << pad << "  noise calculation: active time window: "
           << nameOf(INV_DataCov_c::noiseTypeNames, INV_DataCov_c::noiseTypeNames_len, dataCovParams.noiseTypeActive);
    if (dataCovParams.noiseTypeActive == INV_DataCov_c::predetermined_value)
        report << " [" << dataCovParams.noiseValueActive << "]";
    if (hasControl) {
        report << std::endl
               << "\t" << pad << "  " << "                   control time window: "
               << nameOf(INV_DataCov_c::noiseTypeNames, INV_DataCov_c::noiseTypeNames_len,
                         dataCovParams.noiseTypeControl);
        if (dataCovParams.noiseTypeControl == INV_DataCov_c::predetermined_value)
            report << " [" << dataCovParams.noiseValueControl << "]";
    }
    // The closing bracket goes to the console only. The report itself stays open, because the
    // regularisation values are known only after the trials have been read and are appended
    // further down.
    std::cout << "Covariance calculation:" << std::endl << report.str() << ")" << std::endl;

    // Trial loop.
    std::cout << std::fixed << std::setprecision(1);
    UTI_Progress_c progress(0.0, static_cast<double>(K), 20.0, 10);
    if (accumulate) {
        a->begin();
        if (c) c->begin();
    }
    CON_Matrix_t<double> data, restricted;
    // Adds one window of trial k to a covariance. A trial whose samples already cover the window
    // is not loaded again, which is how the second window profits from a shared load interval.
    auto addWindow = [&](long k, const DAT_IndexInterval_c& window, const DAT_IndexInterval_c& load,
                         INV_DataCov_c& cov) {
        if (!holds(reader, k, window)) reader.loadTrial(k, load);
        // A copy is reduced to the selected channels, so the reader's own trial data stays as
        // loaded for the other window. The reduction is skipped when the data has no more rows
        // than the selection.
        data = reader.trialData;
        if (static_cast<int>(data.height()) > nSelected) reader.dataReduction(data);
        // Column 0 of the data is sample firstSample and not sample 0, so the window has to be
        // shifted: with firstSample = 150, sample 200 is in column 50.
        cov.add_data(*window.dataRestrictionPtr(data, restricted, reader.firstSample));
    };
    for (long k = 0; k < K; ++k) {
        if (progress.poll(static_cast<double>(k))) std::cout << progress.progressText() << std::endl;
        addWindow(k, aw, activeLoad, *a);
        if (c) addWindow(k, cw, controlLoad, *c);
    }
    std::cout << "\t\t" << std::setw(5) << 100.0 << "% done" << std::endl;
    if (accumulate) {
        a->end();
        if (c) c->end();
    }
    // std::cout keeps its format for the whole program; without this reset, later numbers would
    // still be printed with the one fixed decimal of the progress lines.
    std::cout.unsetf(std::ios::floatfield);
    std::cout << std::setprecision(6);

    // Combined covariance of both states.
    std::unique_ptr<INV_DataCov_c> ac;
    // The combination is formed before any regularisation is set, so the parts enter without it
    // and the combined covariance receives its own value once, below.
    if (c) {
        ac.reset(new INV_DataCov_c(a->get_covType()));
        for (INV_DataCov_c* state : {a.get(), c.get()})
            ac->add_cov(&state->cov(), true, state->number_of_datasets(), state->min_number_of_samples(),
                        state->max_number_of_samples());
    }

    // Regularisation and noise.
    if (dataCovParams.reg_value > 0) {
        if (!dataCovParams.reg_noiseCtrl) {
            for (INV_DataCov_c* cov : {a.get(), c.get(), ac.get()})
                if (cov) cov->set_regularization(dataCovParams.reg_value);
        } else {
            report << ":";
            const char* separator = " ";
            for (INV_DataCov_c* cov : {a.get(), c.get(), ac.get()}) {
                if (!cov) continue;
                // Here reg_value is a factor, and each covariance gets its own amount: a factor of
                // 4 and a smallest singular value of 0.5 give 2. The amounts are appended to the
                // report in the order active, control, combined.
                const double value = dataCovParams.reg_value * cov->get_smallest_singular_value();
                cov->set_regularization(value);
                report << separator << value;
                separator = ", ";
            }
        }
    }
    // Noise settings are made for the two states only. The combined covariance gets none here;
    // run() uses it just for the vector beamformer coefficients.
    a->set_noise_variance_type(dataCovParams.noiseTypeActive, dataCovParams.noiseValueActive);
    if (c) c->set_noise_variance_type(dataCovParams.noiseTypeControl, dataCovParams.noiseValueControl);
    report << ")";

    // Files.
    // Files of the run's set: they replace the old ones with the image, at the end of run().
    auto saved = [&](bool ok, const char* extension) {
        if (!ok) fileFailure("ERROR: Cannot save '", baseName + extension, m_files.failure());
    };
    // The two lists differ on purpose of use: .LfSens holds all channels of the data file, which
    // the lead field must match, and .DataSens the selected ones, without bad channels and without
    // a removed reference.
    saved(reader.channelList.save(baseName + ".LfSens", m_files), ".LfSens");
    saved(reader.selectedChannels.save(baseName + ".DataSens", m_files), ".DataSens");
    saved(a->cov().save((baseName + ".Ca").c_str(), m_files), ".Ca");
    saved(a->cov0().save((baseName + ".C0a").c_str(), m_files), ".C0a");
    if (c) {
        saved(c->cov().save((baseName + ".Cc").c_str(), m_files), ".Cc");
        saved(c->cov0().save((baseName + ".C0c").c_str(), m_files), ".C0c");
        saved(ac->cov().save((baseName + ".Cac").c_str(), m_files), ".Cac");
        saved(ac->cov0().save((baseName + ".C0ac").c_str(), m_files), ".C0ac");
    }
    // Ownership leaves the smart pointers only after all saving is done; run() puts the raw
    // pointers into new ones at once.
    active = a.release();
    control = c.release();
    combined = ac.release();
    return report.str();
}

// Compares the lead field's shape with the channels and the grid before get_leadfield() indexes
// into it. For 64 channels and 1000 nodes the matrix must be exactly 64 x 3000, while the file is
// stored transposed and needs 64 columns and at least 3000 rows. A simulator's result is checked
// node by node in get_leadfield() instead.
void INV_AnalyzerInverseSAM_c::checkLeadField(long N)
{
    const char* function = "INV_AnalyzerInverseSAM_c::run()";
    const long channels = refDataReader.channelList.numberOfChannels();
    std::ostringstream message;
    if (lfSource == 1 && (static_cast<long>(lfMatrix->length()) != 3 * N ||
                          static_cast<long>(lfMatrix->height()) != channels))
        message << "Lead field matrix (" << lfMatrix->height() << " x " << lfMatrix->length() << ") does not match "
                << channels << " channels of the data file and 3 x " << N << " grid nodes.";
    if (lfSource == 2) {
        const CON_MatrixHeader_c& h = lfInStream->get_header();
        if (h.get_numberOfColumns() != channels || static_cast<long>(h.get_numberOfRows()) < 3 * N)
            message << "Lead field file (" << h.get_numberOfRows() << " x " << h.get_numberOfColumns()
                    << ") does not match " << channels << " channels of the data file and 3 x " << N
                    << " grid nodes.";
    }
    if (!message.str().empty()) fatal(function, message.str(), __LINE__);
}

// Fills lf with the lead field of one 0-based node, one row per channel of the data file. Position
// is used only by the simulator, node and numberOfNodes only by the stored lead fields. lf is
// reallocated there only when its shape differs, so passing the same matrix for each node saves
// allocations.
void INV_AnalyzerInverseSAM_c::get_leadfield(const CON_Vector_t<double>& position, const long& node,
                                             const long& numberOfNodes, CON_Matrix_t<double>& lf)
{
    switch (lfSource) {
    case 0:
        for (int k = 0; k < 3; ++k) posMat[k][0] = position[k];
        simulator->computeGainMatrix(1, posMat, dirMat, lf);
        if (static_cast<int>(lf.height()) != refDataReader.channelList.numberOfChannels())
            fatal("INV_AnalyzerInverseSAM_c::get_leadfield()",
                  "The simulator's gain matrix does not have one row per channel of the data file.", __LINE__);
        break;
    case 1: {
        const CON_Matrix_t<double>& M = *lfMatrix;
        if (lf.height() != M.height() || lf.length() != 3) lf.allocate(M.height(), 3);
        for (unsigned r = 0; r < M.height(); ++r) {
            const double* row = M.rowdata(static_cast<int>(r));
            // Components are stored in blocks of all nodes: with 1000 nodes, node 4 is read from
            // columns 4, 1004 and 2004.
            for (int k = 0; k < 3; ++k) lf[r][k] = row[node + k * numberOfNodes];
        }
        break;
    }
    default: {
        if (!lfInStream || !*lfInStream || !lfInStream->is_open())
            fatal("INV_AnalyzerInverseSAM_c::get_leadfield()", "I/O error. Cannot read from lead field file.",
                  __LINE__);
        const int columns = lfInStream->get_header().get_numberOfColumns();
        if (static_cast<int>(lf.height()) != columns || lf.length() != 3) lf.allocate(columns, 3);
        // In the file the three components of a node are neighbouring rows, unlike the matrix
        // layout above: node 4 starts at row 12 and takes rows 12 to 14. After checkLeadField()
        // the upper limit is not reached for nodes of the grid.
        const int row = static_cast<int>(std::min<long>(3 * node, lfInStream->get_header().get_numberOfRows()));
        // Reading nodes in ascending order needs no repositioning; the seek is for a caller that
        // skips nodes or goes back.
        if (lfInStream->tell() != row) lfInStream->seek(row);
        // The rows read are source components and the columns channels, so they are transposed
        // into the channels x 3 form that the other two sources deliver.
        lfInStream->read_and_transpose(lf, 0, 2);
    }
    }
}

void INV_AnalyzerInverseSAM_c::run()
{
    INV_DataCov_c *activeRaw = nullptr, *controlRaw = nullptr, *combinedRaw = nullptr;
    const std::string report = calc_covs(activeRaw, controlRaw, combinedRaw);
    std::unique_ptr<INV_DataCov_c> active(activeRaw), control(controlRaw), combined(combinedRaw);
    // A control covariance exists exactly when the control window is not empty; this decides on
    // the .Wc file and on single or dual state calculation.
    const bool dual = control != nullptr;

    // Opens a stream within the file set m_files, so that its file takes part in the commit at the
    // end. The column count is fixed here: 3 for positions and directions, 1 for the image, and
    // the number of sensors for the weights.
    auto open = [&](CON_MatrixOutStream_t<double>& stream, const char* extension, int columns) {
        stream.set_buffer_size(1000);
        stream.open(baseName + extension, columns, m_files);
        if (!stream) fileFailure("ERROR: Cannot open '", baseName + extension, m_files.failure());
    };
    open(gridStream, ".grid", 3);
    open(samStream, ".sam", 1);
    open(WaStream, ".Wa", active->number_of_sensors());
    if (dual) open(WcStream, ".Wc", control->number_of_sensors());
    open(dirStream, ".dir", 3);

    if (lfSource == 2) {
        if (!lfInStream || !*lfInStream || !lfInStream->is_open())
            fatal("INV_AnalyzerInverseSAM_c::run()", "I/O error. Cannot read from lead field file.", __LINE__);
        lfInStream->seek(0);
    }
    Grid_c grid = gridGenerator.generateGrid();
    const long N = grid.getNumberofGridNodes();
    // This needs the node count, so it can only follow the grid generation, and it must precede
    // the node loop, where columns are addressed by node + k N without a further check.
    checkLeadField(N);
    UTI_Progress_c progress(0.0, static_cast<double>(N), 5.0, 10);
    std::cout << "SAM calculation:" << std::endl << report << "," << std::endl;

    const int correction = samParams.noise_correction;
    const int unit = samParams.sam_unit;
    // Both settings are range-checked before the dispatch because its last branches take whatever
    // is left: an unknown correction would run as pseudo-F or, with one state, as pseudo-Z, and an
    // unknown unit as power.
    if (correction < 0 || correction >= INV_SamParams_c::noiseCorrectionNames_len)
        fatal("INV_AnalyzerInverseSAM_c::run()",
              "Sorry, noise correction method '" +
                  nameOf(INV_SamParams_c::noiseCorrectionNames, INV_SamParams_c::noiseCorrectionNames_len,
                         correction) +
                  "' not yet implemented.",
              __LINE__);
    if (unit < 0 || unit >= INV_SamParams_c::samUnitNames_len)
        fatal("INV_AnalyzerInverseSAM_c::run()",
              "Sorry, calculation of SAM images of type '" +
                  nameOf(INV_SamParams_c::samUnitNames, INV_SamParams_c::samUnitNames_len, unit) +
                  "' not yet implemented.",
              __LINE__);

    INV_SingleLeadFieldManager_c lfm;
    INV_BeamfEstimateDipDir_c estimator;
    // With two states the vector coefficients come from the combined covariance and are shared by
    // both, while the scalar coefficients are built from each state's own covariance.
    INV_VecBeamfCoeffs_c vec(dual ? *combined : *active);
    INV_ScalarBeamfCoeffs_c scalarA(*active);
    using F = INV_SamFuncObjs_c;
    // Turns the settings known at run time into template arguments: the type of the unit mapper
    // passed in selects U, and the branches select the state mapper built on it.
    auto dispatch = [&](auto unitMapper) {
        using U = decltype(unitMapper);
        if (!dual) {
            // With a single state there is no control to compare with, so every correction other
            // than none uses the pseudo-Z mapper.
            if (correction == INV_SamParams_c::noNoiseCorrection)
                calcSingleStateSAM(F::singleStateMapperT::noNoiseCorrectionT<U>(), unitMapper, progress, grid, lfm,
                                   vec, estimator, scalarA);
            else
                calcSingleStateSAM(F::singleStateMapperT::pseudoZT<U>(), unitMapper, progress, grid, lfm, vec,
                                   estimator, scalarA);
            return;
        }
        // Created only past the single-state return, since control is null there and must not be
        // dereferenced.
        INV_ScalarBeamfCoeffs_c scalarC(*control);
        switch (correction) {
        case INV_SamParams_c::noNoiseCorrection:
            calcDualStateSAM(F::dualStateMapperT::noNoiseCorrectionT<U>(), unitMapper, progress, grid, lfm, vec,
                             estimator, scalarA, scalarC);
            break;
        case INV_SamParams_c::pseudoZ:
            calcDualStateSAM(F::dualStateMapperT::pseudoZT<U>(), unitMapper, progress, grid, lfm, vec, estimator,
                             scalarA, scalarC);
            break;
        case INV_SamParams_c::pseudoT:
            calcDualStateSAM(F::dualStateMapperT::pseudoTT<U>(), unitMapper, progress, grid, lfm, vec, estimator,
                             scalarA, scalarC);
            break;
        default:
            calcDualStateSAM(F::dualStateMapperT::pseudoFT<U>(), unitMapper, progress, grid, lfm, vec, estimator,
                             scalarA, scalarC);
        }
    };
    if (unit == INV_SamParams_c::sourceMoment) dispatch(F::unitMapperT::momentT());
    else dispatch(F::unitMapperT::powerT());

    auto finish = [&](CON_MatrixOutStream_t<double>& stream, const char* extension) {
        // strerror() is meaningful only if errno was set by this flush, so it is cleared first; a
        // value left by an earlier call would give a false reason.
        errno = 0;
        stream.flush();
        if (!stream) fileFailure("ERROR: i/o error detected: '", baseName + extension, errno ? std::strerror(errno) : "");
        // The close is tested separately from the flush because it can fail on its own.
        stream.close();
        if (!stream) fileFailure("ERROR: i/o error detected: '", baseName + extension);
    };
    // All streams must be flushed and closed before the commit below. A failure in one of them
    // ends the program first, so no file of the set is committed.
    finish(gridStream, ".grid");
    finish(samStream, ".sam");
    finish(WaStream, ".Wa");
    if (dual) finish(WcStream, ".Wc");
    finish(dirStream, ".dir");
    // Every file of the run replaces its old version now, in one commit.
    if (!m_files.commit()) fileFailure("ERROR: i/o error detected: '", m_files.failedFile(), m_files.failure());
}
