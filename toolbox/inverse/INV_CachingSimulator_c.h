// A forward simulator that keeps the gain of every dipole it has computed: searches that
// return to the same grid nodes again and again (simulated annealing) then compute each
// node's lead field once. The gain of several dipoles is assembled from the dipoles' own
// gains in the layout of DV_SIM_AbstractSimulatorEEGMEG_c; the first such assembly is
// compared with the wrapped simulator's own result and, unless they are bitwise equal,
// gains of several dipoles are no longer assembled but computed by the wrapped simulator.
// Results are therefore those of the wrapped simulator, bit for bit.
//
// Units: those of the wrapped simulator (DV_SIM_AbstractSimulatorEEGMEG_c.h); positions are
// compared exactly, unconverted.
#ifndef INVERSE_INV_CACHINGSIMULATOR_C_H
#define INVERSE_INV_CACHINGSIMULATOR_C_H

#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

#include <array>
#include <map>

class INV_CachingSimulator_c : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    /// Wraps `inner` (not owned), copying its parameter list. At most `budgetBytes` of
    /// gains are kept; dipoles beyond are computed each time.
    explicit INV_CachingSimulator_c(DV_SIM_AbstractSimulatorEEGMEG_c& inner, size_t budgetBytes = size_t(512) << 20);

    bool isValidSimulator() override { return m_Inner.isValidSimulator(); }
    void computeGainMatrix(const CON_Vector_t<double>& parameters, CON_Matrix_t<double>& gain) override
    {
        m_Inner.computeGainMatrix(parameters, gain);
    }
    /// Hands the parameter list to the wrapped simulator, forgets every gain, and applies it.
    bool DoSetParameterValues() override;
    /// Directions of 0 rows, or of 3, 6 or 9 rows with one column per dipole, are served
    /// from the kept gains; any other form goes to the wrapped simulator.
    void computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                           const CON_Matrix_t<double>& directions, CON_Matrix_t<double>& gain) override;
    /// Forgets every gain and hands the matrix on.
    void setSystemMatrix(const CON_Matrix_t<double>& matrix) override;
    void setSystemMatrix(const CON_Matrix_t<float>& matrix) override;

private:
    using Key = std::array<double, 13>;  // direction rows, position, up to three directions
    /// The kept gain of dipole j (computed now when missing); null beyond the budget.
    const CON_Matrix_t<double>* dipoleGain(const CON_Matrix_t<double>& positions, const CON_Matrix_t<double>& directions,
                                           int j, CON_Matrix_t<double>& uncached);
    void forget();

    DV_SIM_AbstractSimulatorEEGMEG_c& m_Inner;
    size_t m_Budget, m_Used = 0;
    std::map<Key, CON_Matrix_t<double>> m_Gains;
    enum class Assembly { Unchecked, Exact, Refused } m_Assembly = Assembly::Unchecked;
};

#endif
