// Reading the result matrix of a fit, scan or distributed inverse: n sources, T time
// steps, column t * n + i for source i at step t, positions in metres, moments in
// ampere-metres; the rows of each model.
#ifndef UIF_DATAFILES_UIF_RESULTLAYOUT_H
#define UIF_DATAFILES_UIF_RESULTLAYOUT_H

#include "application/uif/settings/UIF_FileTypes.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "application/uif/datafiles/UIF_FailureNote.h"

#include <array>

class UIF_ResultLayout {
public:
    UIF_ResultLayout(const CON_Matrix_t<double>& result, ModelType_e model, int sources)
        : m(result), model(model), n(sources), T(sources > 0 ? static_cast<int>(result.length()) / sources : 0)
    {
    }

    /// Rows the model needs: 7 (moving, rotating), 6 (fixed), 4 (scalar).
    int neededRows() const;
    /// False, with a message, for a matrix that the model cannot read.
    bool valid() const;
    /// False, with the reason noted in failure (uif_finiteResult), when a position,
    /// direction or magnitude that the files would hold in single precision is no finite
    /// number.
    bool finite(UIF_FailureNote& failure) const;

    int column(int i, int t) const { return t * n + i; }
    /// Position of source i at step t in millimetres (fixed models: column i).
    std::array<double, 3> positionMm(int i, int t) const;
    /// Unit moment direction (moving and rotating: rows 3..5; fixed: from the angles).
    std::array<double, 3> direction(int i, int t) const;
    /// Magnitude in nanoampere-metres (scalar model: the value, unscaled).
    double magnitude(int i, int t) const;

    // A dipole fit's rows after its dipole rows (neededRows() of them): four values of the
    // fit's run, its goodness of fit (percent) first and the optimizer's evaluation count
    // last, then each sample's goodness of fit (percent) and RMS residual. A column's run
    // values are those of the fit that the column's sample belongs to.
    int rows() const { return static_cast<int>(m.height()); }
    /// One past the last of the four run rows.
    int runRowsEnd() const { return rows() - 2; }
    double runGoodness(int column) const { return m[rows() - 6][column]; }
    /// As the optimizer stored it (the Marquardt optimizer stores its count plus one).
    double runEvaluations(int column) const { return m[rows() - 3][column]; }
    double sampleGoodness(int column) const { return m[rows() - 2][column]; }
    double sampleRms(int column) const { return m[rows() - 1][column]; }

    const CON_Matrix_t<double>& m;
    const ModelType_e model;
    const int n, T;
};

#endif
