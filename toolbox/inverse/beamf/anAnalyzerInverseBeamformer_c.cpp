/*
 * Scans a source grid and writes one beamformer value per node into a 1 x N result. A run reads
 * its settings from a work file, builds the covariances and inverses from the reference data, then
 * visits the nodes in ascending order. Node lead fields come either from a stored matrix,
 * multiplied with the inverse covariance in blocks for the coefficient classes, or from the
 * simulator one node at a time. The working folder and stored matrix must be set before the run.
 * The execution state is false from the start of a run and turns true at a completed scan or an
 * unknown variant.
 */
#include "toolbox/inverse/beamf/anAnalyzerInverseBeamformer_c.h"

#include "toolbox/container/CON_MatrixArithmetic.h"
#include "toolbox/container/CON_VectorArithmetic.h"
#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "toolbox/inverse/beamf/INV_BeamfCoeffs.h"
#include "toolbox/linearalgebra/LIN_BlasCalls.h"
#include "toolbox/inverse/beamf/INV_DataCov_c.h"
#include "toolbox/inverse/beamf/INV_WorkFiles.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"
#include "toolbox/utilities/UTI_ProgressLine_c.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <sys/stat.h>

namespace {

/// floor(x + 0.5); -1 (no variant, flag set) for a value that is not a number or does not
/// fit an int.
int rounded(double x)
{
    // Halves go up: 2.5 gives 3 and -0.5 gives 0.
    const double r = std::floor(x + 0.5);
    // The comparison is written in the negated form so that a NaN, for which both tests are false,
    // also ends here and never reaches the cast.
    if (!(r > -2147483648.0 && r < 2147483647.0)) return -1;
    return static_cast<int>(r);
}

// Copies p[first] to p[first + 2]; the caller must have checked that p is long enough.
CON_Vector_t<double> triple(const CON_Vector_t<double>& p, int first)
{
    CON_Vector_t<double> v(3, 0.0);
    for (int k = 0; k < 3; ++k) v[k] = p[first + k];
    return v;
}

// Reallocates only on a change of shape, so the node loop can reuse its buffers. A matrix that
// already fits keeps its old values, so callers must write every element.
void ensureShape(CON_Matrix_t<double>& M, int rows, int columns)
{
    if (static_cast<int>(M.height()) != rows || static_cast<int>(M.length()) != columns) M.allocate(rows, columns);
}

/// Rt := Lt M for the symmetric M (n x n) and Lt (m x n): (M L)^T in one BLAS-3 product.
void symmetricProduct(const CON_Matrix_t<double>& M, const CON_Matrix_t<double>& Lt, CON_Matrix_t<double>& Rt)
{
    const int m = static_cast<int>(Lt.height()), n = static_cast<int>(Lt.length());
    ensureShape(Rt, m, n);
    // Column-major, the row-major Lt is L (n x m) and Rt is M L.
    const double one = 1.0, zero = 0.0;
    // M is applied from the left, and just one triangle of it is read, which is why it must be
    // symmetric and n x n. With beta zero the old contents of Rt do not matter. The two trailing
    // ones are the Fortran lengths of the character arguments.
    lin_dsymm("L", "L", &n, &m, &one, M.getdata(), &n, Lt.getdata(), &n, &zero, Rt.getdata(), &n, 1, 1);
}

/// L (sensors x 3) := columns node, N + node, 2N + node of the grouped lead field G.
void gatherNode(const CON_Matrix_t<double>& G, long node, long N, CON_Matrix_t<double>& L)
{
    // With N = 8196, node 5 takes columns 5, 8201 and 16397 of G.
    ensureShape(L, static_cast<int>(G.height()), 3);
    for (unsigned r = 0; r < G.height(); ++r) {
        const double* g = G.rowdata(static_cast<int>(r));
        double* l = L.rowdata(static_cast<int>(r));
        for (int k = 0; k < 3; ++k) l[k] = g[k * N + node];
    }
}

/// L (sensors x 3) := rows 3 j, 3 j + 1, 3 j + 2 of a block in node-major order.
void nodeOfBlock(const CON_Matrix_t<double>& block, int j, CON_Matrix_t<double>& L)
{
    // The block stores one lead-field column per row, so its length is the number of sensors. The
    // copy transposes it back to one row per sensor, and serves the product blocks as well as the
    // lead fields.
    const int n = static_cast<int>(block.length());
    ensureShape(L, n, 3);
    double* l = L.getdata();
    for (int k = 0; k < 3; ++k) {
        const double* b = block.rowdata(3 * j + k);
        for (int r = 0; r < n; ++r) l[3 * r + k] = b[r];
    }
}

/// The lead fields of a block of nodes of the grouped G in node-major order (row 3 j + k:
/// orientation k of node first + j) and their products with the inverse covariance (and
/// its square): one BLAS-3 product per block instead of one product per node.
struct LeadFieldBlocks {
    // Nodes per block; a full block has 768 rows, three for each node.
    static constexpr long size = 256;
    // Loads the nodes from first onward and computes their products. Without inv2 the squared
    // product is left as it was, so Cinv2L may be read only if inv2 was given.
    void fill(const CON_Matrix_t<double>& G, long N, long first, const CON_Matrix_t<double>& inv,
              const CON_Matrix_t<double>* inv2)
    {
        const int n = static_cast<int>(G.height());
        // The last block may be short: with N = 8196 and first = 8192 it holds 4 nodes in 12 rows.
        const long count = std::min(size, N - first);
        ensureShape(L, static_cast<int>(3 * count), n);
        for (int r = 0; r < n; ++r) {
            const double* g = G.rowdata(r);
            // Reads G along its rows and scatters into the columns of L. For j = 2 and k = 1, the
            // value at N + first + 2 goes to row 7.
            for (int k = 0; k < 3; ++k)
                for (long j = 0; j < count; ++j) L.rowdata(static_cast<int>(3 * j + k))[r] = g[k * N + first + j];
        }
        symmetricProduct(inv, L, CinvL);
        if (inv2) symmetricProduct(*inv2, L, Cinv2L);
        start = first;
    }
    // Tests against the full size even for a short block. That suffices because callers ask only
    // for nodes below N, where a short block ends.
    bool holds(long node) const { return start >= 0 && node >= start && node < start + size; }
    // First node of the loaded block, which callers subtract to get the index within it; -1 until
    // the first fill.
    long start = -1;
    CON_Matrix_t<double> L, CinvL, Cinv2L;
};

// A 3 x 1 matrix from a 3-vector, the form that the matrix products and the simulator call take.
CON_Matrix_t<double> column(const CON_Vector_t<double>& v)
{
    CON_Matrix_t<double> m(3, 1, 0.0);
    for (int k = 0; k < 3; ++k) m[k][0] = v[k];
    return m;
}

}  // namespace

anAnalyzerInverseBeamformer_c::anAnalyzerInverseBeamformer_c(const CON_Matrix_t<double>& referenceData,
                                                             DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                                             DV_GRI_AbstractGridGenerator_c& gridGenerator)
    : DV_INV_AbstractAnalyzerInverseDiscreteScan_c(referenceData, simulator, gridGenerator)
{
}

anAnalyzerInverseBeamformer_c::~anAnalyzerInverseBeamformer_c()
{
    outputMatrices.clear();
}

// Both bounds belong to the box. The negated test rejects a NaN coordinate, and a box whose start
// exceeds its end on some axis contains nothing.
bool anAnalyzerInverseBeamformer_c::inside(const CON_Vector_t<double>& start, const CON_Vector_t<double>& end,
                                           const CON_Vector_t<double>& position)
{
    for (int k = 0; k < 3; ++k)
        if (!(start[k] <= position[k] && position[k] <= end[k])) return false;
    return true;
}

void anAnalyzerInverseBeamformer_c::run()
{
    std::ostream& out = std::cout;
    // A failed save is reported but does not stop the run, since the scan does not read these
    // files back.
    auto save = [&](const auto& object, const char* name) {
        const std::string path = INV_workFile(m_WorkingFolder, name);
        if (!INV_saveWorkFile(object, path)) std::cerr << "ERROR: Cannot save '" << path << "'." << std::endl;
    };

    // 1. Run parameters.
    m_bExecutionState = false;
    const std::string paramsPath = INV_workFile(m_WorkingFolder, "PARAMS");
    CON_Vector_t<double> params;
    // What a user must write into PARAMS, told with every refusal of it.
    static const char* const content =
        "PARAMS must hold 9 doubles, or 15 with a field of view: the variant (0 to 4), 1 to invert the covariance "
        "by a pseudo-inverse (else 0), the expected dipole position x y z (m), its direction x y z, 1 to scan a field "
        "of view only (else 0), then the field of view's lower and upper corner x y z (m)";
    if (!INV_loadWorkFile(params, paramsPath)) {
        struct stat st {};
        // Looked up only to word the message: a missing file and an unreadable one need different
        // advice.
        const bool exists = stat(paramsPath.c_str(), &st) == 0;
        std::cerr << "ERROR: Cannot read the beamformer parameters from '" << paramsPath
                  << "' (a one-row or one-column matrix file). "
                  << (exists ? "It is no matrix file of one row or one column of doubles. "
                             : "It does not exist: the beamformer reads its settings from PARAMS in the folder of the "
                               "result file, not from the parameter file. ")
                  << content << "." << std::endl;
        return;
    }
    const int nParams = static_cast<int>(params.length());
    // The length test comes first so that params[8] is read only if it exists. A file of 12 values
    // is therefore accepted with the flag at 0, its extra values ignored, and refused with the
    // flag at 1.
    const bool fieldOfView = nParams >= 9 && rounded(params[8]) != 0;
    const int needed = fieldOfView ? 15 : 9;
    if (nParams < needed) {
        std::cerr << "ERROR: '" << paramsPath << "' holds " << nParams << " values; " << needed
                  << " are needed. " << content << "." << std::endl;
        return;
    }
    const int variant = rounded(params[0]);
    const bool pseudoInverse = rounded(params[1]) != 0;
    // Position is in entries 2 to 4 and direction in 5 to 7; the flag in entry 8 separates them
    // from the corners at 9 to 11 and 12 to 14.
    const CON_Vector_t<double> expectedPos = triple(params, 2), expectedDir = triple(params, 5);
    out << "expected dipole position: " << expectedPos << std::endl;
    out << "expected dipole direction: " << expectedDir << std::endl;
    CON_Vector_t<double> fovStart, fovEnd;
    if (fieldOfView) {
        fovStart = triple(params, 9);
        fovEnd = triple(params, 12);
        out << "FOV: start:" << fovStart << std::endl;
        out << "       end:" << fovEnd << std::endl;
    }

    // 2. Grid and result.
    Grid_c grid = m_GridGenerator.generateGrid();
    const long N = grid.getNumberofGridNodes();
    // Sized before the data checks, so a run refused below still leaves a 1 x N result; the
    // execution state tells whether it was filled.
    m_Result.allocate_or_clear(1, N);
    const int nChannels = static_cast<int>(m_ReferenceData.height());
    const int T = static_cast<int>(m_ReferenceData.length());
    // Guards the division by T - 1 in the sample covariance.
    if (T < 2) {
        std::cerr << "ERROR: the beamformer needs reference data of at least 2 samples." << std::endl;
        return;
    }
    // Later steps index the stored matrix without further checks. For 306 channels and 8196 nodes
    // it must be 306 x 24588.
    if (m_LeadField && (static_cast<long>(m_LeadField->length()) != 3 * N ||
                        static_cast<int>(m_LeadField->height()) != nChannels)) {
        std::cerr << "ERROR: the lead field (" << m_LeadField->height() << " x " << m_LeadField->length()
                  << ") does not match " << nChannels << " channels and 3 x " << N << " grid nodes." << std::endl;
        return;
    }
    save(m_ReferenceData, "R");

    // 3. Sample covariance of the mean-removed data and its pseudo-inverse.
    CON_Matrix_t<double> X(m_ReferenceData);
    // Removes each channel's own mean from the copy; the reference data stay unchanged for the
    // second moment and for the source time course.
    for (int i = 0; i < nChannels; ++i) {
        double* row = X.rowdata(i);
        double mean = 0.0;
        for (int t = 0; t < T; ++t) mean += row[t];
        mean /= T;
        for (int t = 0; t < T; ++t) row[t] -= mean;
    }
    // transpose() works in place, so a copy is transposed and X remains usable as the left factor.
    CON_Matrix_t<double> Xt(X);
    Xt.transpose();
    CON_Matrix_t<double> C1 = (X * Xt) * (1.0 / (T - 1));
    save(C1, "C1");
    CON_Matrix_t<double> invC1;
    PseudoInverse(C1, invC1, 1e-6);
    save(invC1, "invC1");

    // 4. Second moment with its inverse on the numerical range. A map from a covariance
    // without inverse would be all zeros (or infinite): the run stops instead.
    out << "Covariance type: 2nd moment" << std::endl;
    INV_DataCov_c dataCov(INV_DataCov_c::second_moment);
    dataCov.add_data(m_ReferenceData);
    save(dataCov.cov(), "C2");
    // Variants 2 to 4 work on dataCov whatever the pseudo-inverse flag says. Variants 0 and 1 need
    // its inverse only with the flag off, as they otherwise use invC1.
    const bool needsInverse = (variant >= 2 && variant <= 4) || ((variant == 0 || variant == 1) && !pseudoInverse);
    if (needsInverse && !dataCov.inv_valid()) {
        std::cerr << "ERROR: the data covariance cannot be inverted: it has no positive eigenvalue (are the "
                     "reference data all zero?). No beamformer map is computed."
                  << std::endl;
        return;
    }
    save(dataCov.inv(), "invC2");
    // Used by variants 0 and 1 only. The flag changes more than the inversion method: invC1 comes
    // from the mean-removed covariance, the other inverse from the second moment.
    const CON_Matrix_t<double>& invC = pseudoInverse ? invC1 : dataCov.inv();

    // 5. Variant line and working objects.
    const double step = (N - 1) / 100.0;
    double percent = 0.0;
    long threshold = 0;
    out << "beamformer calculation:" << std::endl;
    switch (variant) {
    case 0:
        out << (pseudoInverse ? "   vector beamformer (old implementation) with C^-1 ~ PseudoInverse(C)"
                              : "   vector beamformer (old implementation)")
            << std::endl;
        break;
    case 1:
        out << (pseudoInverse ? "scalar beamformer (old implementation) with C^-1 ~ PseudoInverse(C), expected "
                                "dipol orientation: "
                              : "scalar beamformer (old implementation), expected dipol orientation: ")
            << column(expectedDir) << std::endl;
        break;
    case 2: out << "   vector beamformer" << std::endl; break;
    case 3: out << "   scalar beamformer, expected dipol orientation: " << expectedDir << std::endl; break;
    case 4: out << "   SAM beamformer" << std::endl; break;
    // Any other number, including the -1 from rounded(), ends the run as done without visiting a
    // node; the covariance files are already written by then.
    default: m_bExecutionState = true; return;
    }
    INV_SingleLeadFieldManager_c holder;
    // Only the objects the variant needs are created, the others stay null, so the cases below
    // must match these conditions. They are declared after dataCov and so are destroyed before it.
    std::unique_ptr<INV_VecBeamfCoeffs_c> vec;
    std::unique_ptr<INV_ScalarBeamfCoeffs_c> scalar;
    std::unique_ptr<INV_BeamfEstimateDipDir_c> estimator;
    if (variant == 2 || variant == 4) vec.reset(new INV_VecBeamfCoeffs_c(dataCov));
    if (variant == 3 || variant == 4) scalar.reset(new INV_ScalarBeamfCoeffs_c(dataCov));
    if (variant == 4) estimator.reset(new INV_BeamfEstimateDipDir_c());
    // The fixed orientation is set once for the scan; variant 4 sets a new one at each node
    // instead.
    if (variant == 3) scalar->set_dipoleDir(expectedDir);
    // With a stored lead field the products of the inverse covariance (and of its square,
    // for the orientation estimate) with every node's lead field are one BLAS-3 product each.
    LeadFieldBlocks blocks;
    CON_Matrix_t<double> CinvL, Cinv2L;
    // Variants 0 and 1 form their own products with invC, so blocks would be wasted on them.
    const bool products = m_LeadField && variant >= 2 && dataCov.inv_valid();

    // 6. Node loop.
    const CON_Matrix_t<double> noDirection;
    const CON_Matrix_t<double> dirColumn = column(expectedDir);
    CON_Matrix_t<double> L, l, posMat(3, 1, 0.0);
    UTI_ProgressLine_c progress("Beamformer scan (grid nodes)", static_cast<double>(N));
    // Progress advances in the loop header, so nodes outside the field of view count too.
    for (long n = 0; n < N; ++n, progress.advance()) {
        const CON_Vector_t<double> pos = grid.getNodePosition(static_cast<int>(n));
        if (!fieldOfView || inside(fovStart, fovEnd, pos)) {
            if (products) {
                // A block starts at the first node needed, not at a multiple of 256. If the field
                // of view begins at node 300, the block covers 300 to 555; if the next node inside
                // is 700, a new block starts there. This relies on n only growing.
                if (!blocks.holds(n))
                    blocks.fill(*m_LeadField, N, n, dataCov.inv(), variant == 4 ? &dataCov.inv2() : nullptr);
                nodeOfBlock(blocks.L, static_cast<int>(n - blocks.start), L);
            } else if (m_LeadField) {
                gatherNode(*m_LeadField, n, N, L);
                // Projects the three columns on the expected direction, giving the single column
                // that the simulator branch requests directly.
                if (variant == 1) l = L * dirColumn;
            } else {
                for (int k = 0; k < 3; ++k) posMat[k][0] = pos[k];
                if (variant == 1) m_Simulator.computeGainMatrix(1, posMat, dirColumn, l);
                else m_Simulator.computeGainMatrix(1, posMat, noDirection, L);
            }
            // Hands the node's lead field to the holder, and its precomputed products if there are
            // blocks. It must run before set_leadField(holder), or the coefficients would belong
            // to the previous node. CinvL and Cinv2L are declared outside the loop because the
            // holder is given their addresses.
            auto bindNode = [&] {
                holder.set(L);
                if (!products) return;
                nodeOfBlock(blocks.CinvL, static_cast<int>(n - blocks.start), CinvL);
                if (variant == 4) nodeOfBlock(blocks.Cinv2L, static_cast<int>(n - blocks.start), Cinv2L);
                holder.set_products(&dataCov, &CinvL, variant == 4 ? &Cinv2L : nullptr);
            };
            double value = 0.0;
            switch (variant) {
            case 0: {
                CON_Matrix_t<double> Lt(L);
                Lt.transpose();
                // M is the 3 x 3 matrix L^T C^-1 L, and the trace of its inverse sums the power
                // over the three orientations. The pseudo-inverse copes with an orientation the
                // sensors hardly see, which makes M nearly singular.
                CON_Matrix_t<double> M = Lt * invC * L, P;
                PseudoInverse(M, P, 1e-6);
                value = P[0][0] + P[1][1] + P[2][2];
                break;
            }
            case 1: {
                CON_Matrix_t<double> lt(l);
                lt.transpose();
                // With one fixed orientation the product is 1 x 1, so a plain reciprocal replaces
                // the matrix inverse.
                value = 1.0 / (lt * invC * l)[0][0];
                break;
            }
            case 2:
                bindNode();
                vec->set_leadField(holder);
                value = vec->trace_invQ();
                break;
            case 3:
                bindNode();
                scalar->set_leadField(holder);
                value = scalar->invQ();
                break;
            // Only variant 4 gets here, the other numbers having returned earlier. The order
            // matters: the estimator reads the vector coefficients of this node, and its direction
            // must reach the scalar coefficients before invQ() is taken.
            default: {
                bindNode();
                vec->set_leadField(holder);
                estimator->estimate(*vec);
                scalar->set_leadField(holder);
                scalar->set_dipoleDir(estimator->get_dipDir());
                value = scalar->invQ();
            }
            }
            m_Result[0][static_cast<int>(n)] = value;
            // Strictly within 1 mm for positions in metres. On a finer grid several nodes can
            // match, and each saves under the same names. Variants 0 and 1 have no coefficient
            // objects to save from.
            if (variant >= 2 && (pos - expectedPos).norm() < 0.001) {
                out << "    at " << pos << std::endl;
                if (variant == 2) save(vec->invQ(), "sourceCov");
                if (variant == 3) save(expectedPos, "dipDir");
                if (variant == 4) {
                    save(vec->invQ(), "sourceCov");
                    save(estimator->get_dipDir(), "dipDir");
                    // Computed here because the scalar coefficients still describe this node; the
                    // next one replaces them.
                    CON_Vector_t<double> swf;
                    scalar->mapAccu(m_ReferenceData, swf);
                    save(swf, "swf");
                }
            }
        }
        if (n >= threshold) {
            out << "\t" << percent << "% done" << std::endl;
            percent += 1.0;
            threshold = static_cast<long>(std::floor(percent * step + 0.5));
        }
    }
    m_bExecutionState = true;
}
