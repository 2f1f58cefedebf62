// Simulator and regularizer selection of the operations.
#include "application/uif/procedures/UIF1_Selection.h"
#include "application/uif/procedures/UIF1_BoundaryOrientation.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "toolbox/simulator/fem/simulator/SIM_SimulatorEEGMEGVorlixKavrint_c.h"
#include "toolbox/inverse/DV_REG_RegularizerTikhonov_c.h"
#include "toolbox/inverse/DV_REG_RegularizerTruncSVD_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGBEM_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGSpheres_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGBEM_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGSpheres_c.h"
#include "application/uif/procedures/UIF1_HeadOutline.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "toolbox/utilities/Error.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"

#include <cstdio>

namespace {

// Decides both whether a BEM simulator may be given its matrix and, in refuseSimulator, which
// reason is told, so the two cannot disagree about what an absent matrix is.
template <class T>
bool hasStorage(const CON_Matrix_t<T>& m)
{
    return m.height() > 0 && m.length() > 0 && m.exist();
}

}  // namespace

/// Hands a BEM simulator its matrix; false (simulator dropped) for an empty matrix or a
/// simulator that is not valid with it.
template <class Matrix>
bool withSystemMatrix(UIF1_Simulator& out, const Matrix& matrix)
{
    // out.sim must already hold the simulator, as it is dereferenced below. On each false return
    // it is emptied, so a caller cannot pick up a simulator without a usable matrix.
    if (!hasStorage(matrix)) {
        out.sim.reset();
        return false;
    }
    // The matrix goes in before the validity test, because the test is meant to judge the
    // simulator together with it.
    out.sim->setSystemMatrix(matrix);
    if (out.sim->isValidSimulator()) return true;
    out.sim.reset();
    return false;
}

namespace {

// Picks the simulator by sensor type first and forward type second. Sphere and FEM models are
// complete once constructed; BEM models still pass through withSystemMatrix, which may drop them
// again. A combination without a case falls through to false.
bool buildSimulator(UIF1_Simulator& out, const UIF1_ForwardModel& model)
{
    spheres_c& spheres = model.p.m_SpheresSettings;
    // Sized for every combination, though just the MEG BEM case below writes values; its loop runs
    // over this length and so stays within the sphere settings' list.
    out.Conductivities.allocate_or_clear(static_cast<int>(spheres.m_Conductivities.length()));
    if (model.sensorType == sensortype_EEG) {
        switch (model.forwardType) {
        case forwardtype_Sphere:
            out.sim.reset(new DV_SIM_SimulatorEEGSpheres_c(model.eeg, spheres.m_Radii, spheres.m_Center,
                                                           spheres.m_Conductivities));
            return true;
        case forwardtype_BEM:
            // The copy comes first because the simulator is constructed on out.electrodes, not on
            // model.eeg. Passing model.eeg instead would let the shift to the scalp reach the
            // positions that uif1_selectSimulator checks afterwards.
            out.electrodes = model.eeg;
            out.sim.reset(new DV_SIM_SimulatorEEGBEM_c(out.electrodes, model.head));
            return withSystemMatrix(out, model.bem);
        case forwardtype_FEM:
            // The constructor builds the mesh and the solver; it throws on a model it refuses.
            out.sim.reset(new SIM_SimulatorEEGMEGVorlixKavrint_c(model.eeg, model.head, model.p.m_VorlixSimSettings));
            return true;
        }
        return false;
    }
    if (model.sensorType == sensortype_MEG) {
        switch (model.forwardType) {
        case forwardtype_Sphere:
            out.sim.reset(new DV_SIM_SimulatorMEGSpheres_c(model.meg, spheres.m_Center));
            return true;
        case forwardtype_BEM:
            // Narrowed to float, the element type of the member, and filled before the constructor
            // below receives it.
            for (unsigned i = 0; i < out.Conductivities.length(); ++i)
                out.Conductivities[i] = static_cast<float>(spheres.m_Conductivities[i]);
            out.sim.reset(new DV_SIM_SimulatorMEGBEM_c(model.meg, model.head, out.Conductivities));
            return withSystemMatrix(out, model.magBem);
        case forwardtype_FEM:
            // The MEG system comes from the FEM model's MEG files; the MEG sensor set is not read.
            out.sim.reset(
                new SIM_SimulatorEEGMEGVorlixKavrint_c(model.eeg, model.meg, model.head, model.p.m_VorlixSimSettings));
            return true;
        }
    }
    return false;
}

/// Why no simulator was built, for the line on standard error.
bool refuseSimulator(sensortype_e sensorType, forwardtype_e forwardType, const CON_Matrix_t<float>& bem,
                     const CON_Matrix_t<double>& magBem, UIF_FailureNote& failure)
{
    // Tests the same matrix again to tell two failures apart: with storage, the simulator was
    // built but found invalid; without, there was no matrix to give it. The result of note() is
    // passed on as this function's false.
    if (forwardType == forwardtype_BEM && sensorType == sensortype_EEG)
        return failure.note(
            hasStorage(bem) ? "the EEG BEM simulator cannot be built: the head model's surfaces cannot be used, the "
                              "stored BEM system matrix does not fit them (it was computed for another head model), "
                              "or no electrode lies near the scalp; compute the matrix again with dorvane -i "
                              "BEMsystemmatrix on this head model"
                            : "no EEG BEM system matrix was read: compute it with dorvane -i BEMsystemmatrix on the "
                              "head model");
    if (forwardType == forwardtype_BEM && sensorType == sensortype_MEG)
        return failure.note(
            hasStorage(magBem) ? "the MEG BEM simulator cannot be built: the magnetic BEM matrix does not fit the head "
                              "model or the MEG sensors; compute it again with dorvane -i BEMmagsystemmatrix"
                            : "the MEG BEM model has no magnetic BEM matrix: compute it with dorvane -i "
                              "BEMmagsystemmatrix and name it in the MEG sensor file (MagMatrix)");
    return failure.note("no forward simulator for this sensor type and forward type");
}

}  // namespace

// Builds first and warns second, since the outline is read from grids that the build fills. A
// plain refusal returns its reason without these warnings, while an Error from a constructor still
// gets them.
bool uif1_selectSimulator(UIF1_Simulator& out, const UIF1_ForwardModel& model, UIF_FailureNote& failure)
{
    // The BEM and FE generators hold their grids once the simulator is built; an FE model
    // may refuse electrodes that its mesh reads far off (several on one surface node)
    // after it generated the mesh. The electrodes are checked at the positions of the file.
    auto warn = [&] {
        if (model.forwardType == forwardtype_BEM) uif1_warnClockwiseBoundaries(model.head.getGrids());
        // MEG models have no electrodes to place, so the outline is derived for EEG alone.
        if (model.sensorType == sensortype_EEG)
            uif1_warnElectrodesOffHead(
                UIF1_HeadOutline::ofModel(model.forwardType, model.head, model.p.m_SpheresSettings), model.eeg);
    };
    try {
        if (!buildSimulator(out, model))
            return refuseSimulator(model.sensorType, model.forwardType, model.bem, model.magBem, failure);
    } catch (const Error&) {
        // Warning before the rethrow lets the user see misplaced electrodes, a likely cause, ahead
        // of the error itself. The bare throw passes the same exception on to the caller.
        warn();
        throw;
    }
    warn();
    return true;
}

std::unique_ptr<DV_REG_AbstractRegularizer_c> uif1_selectRegularizer(const CON_Matrix_t<double>& inReferenceData,
                                                                     InverseParameters_c& inParameters,
                                                                     invertertype_e inInverterType)
{
    if (inInverterType == invertertype_Tikhonow)
        return std::unique_ptr<DV_REG_AbstractRegularizer_c>(
            new DV_REG_RegularizerTikhonov_c(inReferenceData, inParameters.m_TikhonovSettings.m_SNR));
    // An empty pointer is a regular answer here; the annealing operations test for it and give up
    // before any search.
    if (inInverterType != invertertype_TruncatedSVD) return nullptr;
    std::unique_ptr<DV_REG_AbstractRegularizer_c> reg(new DV_REG_RegularizerTruncSVD_c());
    const tsvd_c& tsvd = inParameters.m_TSVDSettings;
    // Without a section that was read, setSettings is not called and the regularizer keeps its own
    // defaults.
    if (tsvd.m_bUpdatedSettings) {
        CON_Vector_t<double> settings(3, 0.0);
        // The three values go by position: criterion, absolute cutoff, relative cutoff. The
        // criterion travels as a double because the vector has one element type.
        settings[0] = static_cast<double>(tsvd.m_cutoffcriterium);
        settings[1] = tsvd.m_abscutoff;
        settings[2] = tsvd.m_relcutoff;
        reg->setSettings(settings);
    }
    return reg;
}

// Returns what note() gives, so an operation can note the reason and fail in a single return
// statement, as the annealing operations do after a failed search with nDipoles below 1.
bool uif1_refuseDipoleCount(int nDipoles, const std::string& who, UIF_FailureNote& failure)
{
    return failure.note("-ndip " + std::to_string(nDipoles) + ": " + who +
                        " needs at least one dipole (give -ndip 1 or more)");
}

void uif1_tellRegularisation(const DV_REG_AbstractRegularizer_c& regularizer, const InverseParameters_c& inParameters)
{
    // The pointer form of the cast yields null for another regularizer type instead of throwing,
    // which makes the function silent for truncated SVD.
    const auto* tikhonov = dynamic_cast<const DV_REG_RegularizerTikhonov_c*>(&regularizer);
    if (!tikhonov) return;
    const DV_REG_RegularizerTikhonov_c::UsedLambdas& used = tikhonov->usedLambdas();
    const double given = inParameters.m_TikhonovSettings.m_SNR;
    char snr[160];
    // A given SNR of 0 stands for no usable value, so the line also tells the one the regularizer
    // took in its place.
    if (given == 0.0)
        std::snprintf(snr, sizeof snr, "estimatedSNR= 0 of [RegularizationTikhonov], taken as %g", tikhonov->usedSnr());
    else
        std::snprintf(snr, sizeof snr, "estimatedSNR= %g of [RegularizationTikhonov]", given);
    // Room for the longest case: about 143 fixed characters plus up to 159 from snr and the
    // ending. Longer wording needs a larger buffer, or snprintf cuts off the end with its newline.
    char text[320];
    // Checked first, so that lowest and highest are read only after at least one run has set them.
    if (used.runs == 0)
        std::snprintf(text, sizeof text,
                      "dorvane: Tikhonov regularisation: no lambda was used: the moments were estimated by least squares, "
                      "whose systems Tikhonov does not regularise (%s)\n",
                      snr);
    else if (used.lowest == used.highest)
        std::snprintf(text, sizeof text, "dorvane: Tikhonov regularisation: lambda %.6g (%s)\n", used.lowest, snr);
    else
        std::snprintf(text, sizeof text, "dorvane: Tikhonov regularisation: lambda %.6g to %.6g over %ld systems (%s)\n",
                      used.lowest, used.highest, used.runs, snr);
    // Standard output is usually buffered and standard error is not; flushing first keeps this
    // line after the operation's own output when both go to one terminal or file.
    std::fflush(stdout);
    std::fputs(text, stderr);
}
