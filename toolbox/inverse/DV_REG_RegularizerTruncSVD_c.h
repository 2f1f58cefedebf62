// Truncated-SVD regularisation: singular values below a threshold are discarded, and the
// result is either the truncated reconstruction of the matrix or its truncated
// pseudo-inverse. The threshold is absolute (mode 1) or relative to the largest singular
// value (mode 2, the default).
#ifndef INVERSE_DV_REG_REGULARIZERTRUNCSVD_C_H
#define INVERSE_DV_REG_REGULARIZERTRUNCSVD_C_H

#include "toolbox/framework/DV_REG_AbstractRegularizer_c.h"

#include <cstdint>

class DV_REG_RegularizerTruncSVD_c : public DV_REG_AbstractRegularizer_c {
public:
    DV_REG_RegularizerTruncSVD_c() = default;

    bool isValidRegularizer() override { return true; }
    /// A (r x c) is read only. With the singular values w sorted descending and t the
    /// threshold, every w_k < t (and every zero w_k) is dropped. Invert flag off: R (r x c)
    /// = U diag(w) Vᵀ over the kept values; on: R (c x r) = V diag(1/w) Uᵀ over them.
    void run(CON_Matrix_t<double>& A, CON_Matrix_t<double>& R) override;
    /// Takes (mode, absolute cut-off, relative cut-off) with mode exactly 1 or 2 and both
    /// cut-offs >= 0; anything else is refused with false and changes nothing.
    bool setSettings(const CON_Vector_t<double>& settings) override;
    void setInvertFlag(bool invert) override { m_bInvertFlag = invert; }

    /// sqrt(a² + b²) without overflow (0 when both are 0).
    static double Pythag(double a, double b);

private:
    int32_t m_CutoffMode = 2;
    double m_AbsCutoff = 1e-25;
    double m_RelCutoff = 1e-6;
    bool m_bInvertFlag = false;
};

#endif
