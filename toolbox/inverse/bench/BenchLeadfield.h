// Inputs of the linear-inverse benchmarks: seeded normal random matrices and a simulator
// that hands out one stored lead field.
#ifndef INVERSE_BENCH_BENCHLEADFIELD_H
#define INVERSE_BENCH_BENCHLEADFIELD_H

#include "toolbox/container/CON_Matrix_t.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

#include <random>
#include <utility>

namespace benchlead {

inline CON_Matrix_t<double> randomMatrix(int rows, int columns, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal;
    CON_Matrix_t<double> M(rows, columns, 0.0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) M[i][j] = normal(generator);
    return M;
}

/// Hands out one stored lead field, whatever the dipoles.
class StoredLeadfield : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    explicit StoredLeadfield(CON_Matrix_t<double> L) : leadField(std::move(L)) {}
    bool isValidSimulator() override { return true; }
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>&) override {}
    bool DoSetParameterValues() override { return true; }
    void computeGainMatrix(int, const CON_Matrix_t<double>&, const CON_Matrix_t<double>&,
                           CON_Matrix_t<double>& gain) override
    {
        gain = leadField;
    }
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}
    CON_Matrix_t<double> leadField;
};

}  // namespace benchlead

#endif
