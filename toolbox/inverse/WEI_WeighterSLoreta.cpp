// The two sLORETA unit weighters.
#include "toolbox/inverse/WEI_LoretaWeighting.h"
#include "toolbox/inverse/WEI_MEGSourceDirections.h"
#include "toolbox/inverse/WEI_WeighterSLoretaEEG_c.h"
#include "toolbox/inverse/WEI_WeighterSLoretaMEG_c.h"

#include <cstdio>
#include <iostream>

void unitColumnWeights(const CON_Matrix_t<double>& leadfield, CON_Vector_t<double>& weights)
{
    const int columns = static_cast<int>(leadfield.length());
    // Storage is replaced only when the length differs. The loop overwrites every entry, so old
    // values in a reused vector do not matter.
    if (static_cast<int>(weights.length()) != columns) weights.allocate_or_clear(columns);
    for (int j = 0; j < columns; ++j) weights[j] = 1.0;
}

bool WEI_WeighterSLoretaEEG_c::computeWeights(Grid_c&, CON_Vector_t<double>& weights, CON_Matrix_t<double>&,
                                              CON_Matrix_t<double>& leadfield)
{
    std::cout << "sloreta eeg started. " << std::endl;
    unitColumnWeights(leadfield, weights);
    return true;
}

bool WEI_WeighterSLoretaMEG_c::computeWeights(Grid_c& grid, CON_Vector_t<double>& weights, CON_Matrix_t<double>&,
                                              CON_Matrix_t<double>& leadfield)
{
    (void)grid.getGridNodeSourceDirections(0);
    (void)grid.getNumberofGridNodes();
    std::cout << "sLoreta MEG started ...  " << std::endl;
    unitColumnWeights(leadfield, weights);
    return true;
}

void WEI_WeighterSLoretaMEG_c::transformLeadfield(const CON_Matrix_t<double>& leadfield,
                                                  const CON_SparseMatrix_t<float>& transformation,
                                                  CON_Matrix_t<double>& result)
{
    projectLeadfield(leadfield, transformation, result);
}

void WEI_WeighterSLoretaMEG_c::calcMEGTransformationMatrix(int nodes, int components, CON_Matrix_t<double>& leadfield,
                                                           CON_SparseMatrix_t<float>&, double tolerance)
{
    std::fputs("sLoreta MEG started ... eliminate radial component part \n", stdout);
    if (components != 3) {
        std::fputs("no 3d source space\n", stdout);
        return;
    }
    // The loop below reaches columns up to 3 nodes - 1 through raw row pointers, so the shape is
    // checked before the first row is touched.
    requireComponentColumns("WEI_WeighterSLoretaMEG_c::calcMEGTransformationMatrix()", leadfield, nodes, 3);
    int excluded = 0;
    for (int i = nodes - 1; i >= 0; --i) {
        CON_Matrix_t<double> V;
        // Only a count of exactly 2 makes rows 0 and 1 of V the complete basis used below; with
        // any other count the node's columns stay unprojected.
        if (significantSourceDirections(leadfield, nodes, i, tolerance, &V) != 2) {
            std::printf("%d ", i + 1);
            ++excluded;
            continue;
        }
        for (unsigned r = 0; r < leadfield.height(); ++r) {
            double* row = leadfield.rowdata(static_cast<int>(r));
            // The node's components lie one block of nodes apart: with 100 nodes, i = 4 gives
            // columns 4, 104 and 204.
            double* v[3] = {&row[i], &row[nodes + i], &row[2L * nodes + i]};
            // The sum is collected apart because both directions need the old row values; writing
            // back after d = 0 would change the second dot product. With V rows (1,0,0) and
            // (0,1,0), the row (3,4,5) becomes (3,4,0).
            double projected[3] = {0.0, 0.0, 0.0};
            for (int d = 0; d < 2; ++d) {
                const double along = *v[0] * V[d][0] + *v[1] * V[d][1] + *v[2] * V[d][2];
                for (int c = 0; c < 3; ++c) projected[c] += along * V[d][c];
            }
            for (int c = 0; c < 3; ++c) *v[c] = projected[c];
        }
    }
    std::printf("\nexcluded nodes=%d \n", excluded);
    // The matrix keeps its 3 N columns; a projected node's three columns now span at most two
    // dimensions.
    std::fputs("\nremaining nodes have just 2 components ... \n", stdout);
    std::fflush(stdout);
}
