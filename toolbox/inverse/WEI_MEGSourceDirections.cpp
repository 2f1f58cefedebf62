/*
 * Judges from an MEG lead field how many source directions of a node matter, and projects a lead
 * field through a transformation. The two functions are independent and keep no state.
 */
#include "toolbox/inverse/WEI_MEGSourceDirections.h"

#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <cmath>

int significantSourceDirections(const CON_Matrix_t<double>& leadfield, int nodes, int node, double tolerance,
                                CON_Matrix_t<double>* directions)
{
    CON_Matrix_t<double> gram(3, 3, 0.0);
    for (unsigned r = 0; r < leadfield.height(); ++r) {
        const double* row = leadfield.rowdata(static_cast<int>(r));
        const double v[3] = {row[node], row[nodes + node], row[2L * nodes + node]};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) gram[a][b] += v[a] * v[b];
    }
    CON_Matrix_t<double> U, V;
    CON_Vector_t<double> s;
    svd_lapack(gram, U, s, V, nullptr);
    // Gram singular values are squares of those of the node's columns, so tolerance acts on
    // squared strengths. Values 10, 1 and 0.001 with tolerance 0.01 give a threshold near 0.1 and
    // a count of 2. The strict comparison makes an all-zero node count 0.
    const double norm = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    int count = 0;
    for (int j = 0; j < 3; ++j)
        if (s[j] > tolerance * norm) ++count;
    if (directions) *directions = V;
    return count;
}

void projectLeadfield(const CON_Matrix_t<double>& leadfield, const CON_SparseMatrix_t<float>& transformation,
                      CON_Matrix_t<double>& result)
{
    CON_SparseMatrix_t<float> product;
    transformation.A_AT(product);
    CON_SparseMatrix_t<double> P;
    P.allocate(product.height(), product.length());
    for (unsigned i = 0; i < product.height(); ++i) {
        const CON_SparseVector_t<float>& row = product[i];
        for (unsigned k = 0; k < row.nonZeros(); ++k)
            if (row.getNonZeroEntry(k) != 0.0f) P.insert(i, row.getNonZeroIndex(k), row.getNonZeroEntry(k));
    }
    P.validate();
    // P is symmetric, so multiplying by its transpose gives the same as L P.
    CON_SparseMatrix_t<double>::A_BT(leadfield, P, result);
}
