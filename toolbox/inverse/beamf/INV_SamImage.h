// The SAM image scan over the grid nodes (member templates of INV_AnalyzerInverseSAM_c):
// per node the lead field, the direction of largest source-to-noise power, the scalar
// beamformer weights of each state and the node value of the chosen noise correction
// and unit; one row per node in .grid, .dir, .Wa (.Wc) and .sam. Included by the
// analyzer's source file only.
//
// Units: as INV_AnalyzerInverseSAM_c.h.
#ifndef INVERSE_BEAMF_INV_SAMIMAGE_H
#define INVERSE_BEAMF_INV_SAMIMAGE_H

#include "toolbox/container/CON_VectorArithmetic.h"
#include "toolbox/inverse/beamf/INV_AnalyzerInverseSAM_c.h"
#include "toolbox/utilities/UTI_DebugFuncs_c.h"
#include "toolbox/utilities/UTI_ProgressLine_c.h"

#include <iomanip>
#include <iostream>
#include <sstream>

// The unit argument serves only for its type's text() in the heading; the values come from the
// mapper alone. The null control pointer tells scan() to run with one state and to leave WcStream
// untouched.
template <class M, class U>
void INV_AnalyzerInverseSAM_c::calcSingleStateSAM(const M& mapper, const U&, UTI_Progress_c& progress, Grid_c& grid,
                                                  INV_SingleLeadFieldManager_c& lfm, INV_VecBeamfCoeffs_c& vec,
                                                  INV_BeamfEstimateDipDir_c& estimator,
                                                  INV_ScalarBeamfCoeffs_c& active)
{
    scan("INV_AnalyzerInverseSAM_c::calcSingleStateSAM()", std::string(M::text()) + ", " + U::text(),
         [&](INV_ScalarBeamfCoeffs_c& a, INV_ScalarBeamfCoeffs_c*) { return mapper(a); }, progress, grid, lfm, vec,
         estimator, active, nullptr);
}

template <class M, class U>
void INV_AnalyzerInverseSAM_c::calcDualStateSAM(const M& mapper, const U&, UTI_Progress_c& progress, Grid_c& grid,
                                                INV_SingleLeadFieldManager_c& lfm, INV_VecBeamfCoeffs_c& vec,
                                                INV_BeamfEstimateDipDir_c& estimator, INV_ScalarBeamfCoeffs_c& active,
                                                INV_ScalarBeamfCoeffs_c& control)
{
    // The lambda may dereference c because scan() passes on the address of control given here. As
    // an example, pseudo-T in source moment with powers 9 and 4 and noise 1 in both states gives
    // (3 - 2) / (1 + 1) = 0.5.
    scan("INV_AnalyzerInverseSAM_c::calcDualStateSAM()", std::string(M::text()) + ", " + U::text(),
         [&](INV_ScalarBeamfCoeffs_c& a, INV_ScalarBeamfCoeffs_c* c) { return mapper(a, *c); }, progress, grid,
         lfm, vec, estimator, active, &control);
}

// Runs both kinds of scan; a non-null control adds the second state. Row i of each output stream
// belongs to node i, so a node must write one row to each stream in use, whether it is computed or
// masked.
template <class Value>
void INV_AnalyzerInverseSAM_c::scan(const char* function, const std::string& settings, const Value& value,
                                    UTI_Progress_c& progress, Grid_c& grid, INV_SingleLeadFieldManager_c& lfm,
                                    INV_VecBeamfCoeffs_c& vec, INV_BeamfEstimateDipDir_c& estimator,
                                    INV_ScalarBeamfCoeffs_c& active, INV_ScalarBeamfCoeffs_c* control)
{
    const char* const source = "../toolbox/inverse/beamf/INV_AnalyzerInverseSAM_c";
    const bool dual = control != nullptr;
    std::ostream& out = std::cout;
    out << "\t" << settings << std::endl;
    // Takes its width from the header of WaStream, so the rows of masked nodes are as long as
    // those with real weights.
    const CON_Vector_t<double> zeroWeights(WaStream.get_header().get_numberOfColumns(), 0.0);
    const CON_Vector_t<double> zeroDirection(3, 0.0);
    long suppressed = 0;
    const long n = grid.getNumberofGridNodes();
    // A longer mask is refused too, since its entries are matched to the nodes by index.
    if (mask && static_cast<long>(mask->length()) != n) {
        std::ostringstream message;
        message << "Calculation suppression mask exist but with less entries (" << mask->length()
                << ") than nodes in the scanning grid (" << n << ").";
        UTI_DebugFuncs_c::fatalError(function, message.str(), source, __LINE__);
    }
    // The argument from is the number of nodes passed so far, which puts the count of suppressed
    // ones in relation to it.
    auto progressLine = [&](double percent, long from) {
        out << "\t\t" << std::setw(5) << percent << "% done";
        if (suppressed != 0)
            out << " (" << suppressed << " calculation" << (suppressed == 1 ? "" : "s") << " (from " << from << ")"
                << " suppressed by mask)";
        out << std::endl;
    };
    auto nodeFailure = [&](const char* what, long i, const CON_Vector_t<double>& p) {
        std::ostringstream message;
        message << what << "#" << i << ": " << p << ".";
        UTI_DebugFuncs_c::fatalError(function, message.str(), source, __LINE__);
    };
    out << std::fixed << std::setprecision(1);
    CON_Matrix_t<double> L;
    UTI_ProgressLine_c terminalLine("SAM scan (grid nodes)", static_cast<double>(n));
    for (long i = 0; i < n; ++i) {
        terminalLine.reach(static_cast<double>(i));
        if (progress.poll(static_cast<double>(i))) progressLine(progress.getPercentage(), i);
        const CON_Vector_t<double> p = grid.getNodePosition(static_cast<int>(i));
        gridStream.write(p);
        // Written as a negated comparison so that NaN suppresses the node as well as 0 and
        // negative entries; 0.5 lets it be computed. The position was written before this test and
        // must not be written again here.
        if (mask && !((*mask)[static_cast<int>(i)] > 0.0)) {
            dirStream.write(zeroDirection);
            WaStream.write(zeroWeights);
            if (dual) WcStream.write(zeroWeights);
            samStream.write(0.0);
            ++suppressed;
            continue;
        }
        get_leadfield(p, i, n, L);
        // The lead field gets its reduction before lfm takes it, because the direction estimate
        // and the weights of both states read it from there.
        refDataReader.dataReduction(L);
        lfm.set(L);
        vec.set_leadField(lfm);
        if (!estimator.estimate(vec) || vec.numeric_error())
            nodeFailure(dual ? "Numeric error in estimating dipole direction "
                             : "Numeric error in estimating dipole direction at node ",
                        i, p);
        // One direction is used for both states, so their powers are compared along the same axis.
        const CON_Vector_t<double>& d = estimator.get_dipDir();
        dirStream.write(d);
        // Lead field and direction of this node must both be set before get_W(), or the weights
        // would belong to the node before.
        active.set_leadField(lfm);
        active.set_dipoleDir(d);
        WaStream.write(active.get_W());
        if (dual) {
            control->set_leadField(lfm);
            control->set_dipoleDir(d);
            WcStream.write(control->get_W());
        }
        // The numeric checks follow the mapper so that errors raised while it evaluates the state
        // are seen too. The rows of a failing node have been handed to the streams by then.
        samStream.write(value(active, control));
        if (active.numeric_error())
            nodeFailure(dual ? "Numeric error in calculating scalar beamformer (active state) "
                             : "Numeric error in calculating scalar beamformer ",
                        i, p);
        if (dual && control->numeric_error())
            nodeFailure("Numeric error in calculating scalar beamformer (control state) ", i, p);
    }
    progressLine(100.0, n);
    // std::cout is shared with the rest of the program, so the fixed one-decimal format is taken
    // back to the stream defaults.
    out.unsetf(std::ios::floatfield);
    out << std::setprecision(6);
}

#endif
