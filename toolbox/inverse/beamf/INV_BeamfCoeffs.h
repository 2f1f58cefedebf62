// Linearly constrained minimum-variance beamformer quantities of ONE grid node:
// the holder of the node's lead field (sensors x 3), the vector beamformer matrices
// Q = L^T C^-1 L, Q2 = L^T C^-2 L and Q^-1, the scalar beamformer along one orientation
// (power, weights, projected noise, source time course) and the orientation of largest
// source-to-noise power. Every result is computed on first request and cached until the
// lead field or the orientation is replaced. Contract violations end the program;
// numerical trouble gives zero results and a numeric-error flag.
#ifndef INVERSE_BEAMF_INV_BEAMFCOEFFS_H
#define INVERSE_BEAMF_INV_BEAMFCOEFFS_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"
#include "toolbox/inverse/beamf/INV_DataCov_c.h"

/// "\aFatal error in <function>:", a line end, a tab, the message and a line end on the
/// error stream; exit status 1.
[[noreturn]] void INV_BeamfFatalError(const char* function, const char* message);

class INV_SingleLeadFieldManager_c {
public:
    INV_SingleLeadFieldManager_c() = default;
    INV_SingleLeadFieldManager_c(const INV_SingleLeadFieldManager_c& other);
    INV_SingleLeadFieldManager_c& operator=(const INV_SingleLeadFieldManager_c& other);

    /// Keeps a pointer to lf (3 columns, at least 3 rows, stored in one block).
    void set(const CON_Matrix_t<double>& lf);
    /// The lead field to use: the given one, or its rank-2 projection when the smallest
    /// singular value is at or below the rank threshold.
    const CON_Matrix_t<double>& lf();
    /// Singular values and orientation vectors (rows 0..2 of the buffer) of the given lead field.
    void calc_svd();
    /// C^-1 L and C^-2 L (sensors x 3) of the current lead field and the covariance cov,
    /// computed by the caller for many nodes at once; coefficient objects on cov then form
    /// their quadratic forms from them. Not copied; cleared by set.
    void set_products(const INV_DataCov_c* cov, const CON_Matrix_t<double>* CinvL, const CON_Matrix_t<double>* Cinv2L);
    /// C^-1 L (power 1) or C^-2 L (power 2) for cov; null when none was given.
    const CON_Matrix_t<double>* product(const INV_DataCov_c* cov, int power) const;
    const CON_Matrix_t<double>& given() const { return *lfGiven; }
    const CON_Matrix_t<double>& orientations() const { return svdBuffer; }
    int number_of_sensors() const { return nSensors; }
    [[noreturn]] static void fatalError(const char* function, const char* message) { INV_BeamfFatalError(function, message); }

private:
    int nSensors = 0;
    const CON_Matrix_t<double>* lfUsed = nullptr;
    const CON_Matrix_t<double>* lfGiven = nullptr;
    CON_Vector_t<double> singularValues;
    bool svd_isUpToDate = false;
    CON_Matrix_t<double> svdBuffer;
    double rankThreshold = -1.0;
    bool lfUsed_isUpToDate = true;
    CON_Matrix_t<double> lfReduced;
    CON_Vector_t<double> svdWork;
    int svdWorkSize = 0;
    const INV_DataCov_c* productCov = nullptr;
    const CON_Matrix_t<double>* productInv = nullptr;
    const CON_Matrix_t<double>* productInv2 = nullptr;
};

class INV_VecBeamfCoeffs_c {
public:
    explicit INV_VecBeamfCoeffs_c(INV_DataCov_c& cov) : dataCov(&cov) {}
    INV_VecBeamfCoeffs_c(const INV_VecBeamfCoeffs_c& other);
    INV_VecBeamfCoeffs_c& operator=(const INV_VecBeamfCoeffs_c& other);

    void set_leadField(INV_SingleLeadFieldManager_c& lfm);
    const CON_Matrix_t<double>& Q();
    void calc_Q();
    const CON_Matrix_t<double>& Q2();
    void calc_invQ();
    const CON_Matrix_t<double>& invQ();
    double trace_invQ();
    bool numeric_error() const { return numericError; }
    INV_DataCov_c& covariance() { return *dataCov; }
    INV_SingleLeadFieldManager_c* leadFieldManager() { return lfManager; }
    [[noreturn]] static void fatalError(const char* function, const char* message) { INV_BeamfFatalError(function, message); }

private:
    /// R := L^T M L from the diagonal and upper triangle of the symmetric M, or from the
    /// holder's product M L when it has one for this covariance (power 1: C^-1, 2: C^-2).
    void quadraticForm(const CON_Matrix_t<double>& M, int power, CON_Matrix_t<double>& R);
    static void quadraticFormLoop(const CON_Matrix_t<double>& L, const CON_Matrix_t<double>& M,
                                  CON_Matrix_t<double>& R);
    void checkBound(const char* function) const;

    INV_DataCov_c* dataCov;
    INV_SingleLeadFieldManager_c* lfManager = nullptr;
    CON_Matrix_t<double> Q_matrix;
    bool Q_isUpToDate = false;
    CON_Matrix_t<double> invQ_matrix;
    bool invQ_isUpToDate = false;
    bool invQ_isValid = false;
    CON_Matrix_t<double> Q2_matrix;
    bool Q2_isUpToDate = false;
    double traceInvQ = 0.0;
    bool traceInvQ_isUpToDate = false;
    bool numericError = false;
};

class INV_ScalarBeamfCoeffs_c {
public:
    /// The covariance must already hold its data: its sensor count is fixed here.
    explicit INV_ScalarBeamfCoeffs_c(INV_DataCov_c& cov);
    INV_ScalarBeamfCoeffs_c(const INV_ScalarBeamfCoeffs_c& other);
    INV_ScalarBeamfCoeffs_c& operator=(const INV_ScalarBeamfCoeffs_c& other);

    void set_leadField(INV_SingleLeadFieldManager_c& lfm);
    /// The orientation, taken as it is (not normalised).
    void set_dipoleDir(const CON_Vector_t<double>& d);
    void calc_h();
    void calc_Q();
    void calc_invQ();
    double invQ();
    const double& calc_Q2();
    void calc_W();
    const CON_Vector_t<double>& get_W();
    const CON_Vector_t<double>& get_h();
    double get_Q();
    /// out[t] = sum_i W[i] sensorData[i][t].
    void mapAccu(const CON_Matrix_t<double>& sensorData, CON_Vector_t<double>& out);
    bool numeric_error() const { return numericError; }
    [[noreturn]] static void fatalError(const char* function, const char* message) { INV_BeamfFatalError(function, message); }

private:
    /// h^T M h from the diagonal and upper triangle of M, or h^T (M L) eta from the
    /// holder's product (power 1: C^-1, 2: C^-2); y receives M h when it is not null.
    double quadraticForm(const CON_Matrix_t<double>& M, int power, CON_Vector_t<double>* y);
    void clearFlags();

    INV_DataCov_c* dataCov;
    int nSensors;
    int nSensorBytes;
    INV_SingleLeadFieldManager_c* lfManager = nullptr;
    CON_Vector_t<double> dipDir;
    CON_Vector_t<double> work;
    CON_Vector_t<double> h;
    bool h_isUpToDate = false;
    double Q_value = 0.0;
    bool Q_isUpToDate = false;
    double invQ_value = 0.0;
    bool invQ_isUpToDate = false;
    double hC2h = 0.0;
    bool hC2h_isUpToDate = false;
    double Q2_value = 0.0;
    bool Q2_isUpToDate = false;
    CON_Vector_t<double> W;
    bool W_isUpToDate = false;
    bool numericError = false;
    CON_Vector_t<double> Cinvh;  // C^-1 h, when it came from the holder's product
    bool Cinvh_isUpToDate = false;
};

class INV_BeamfEstimateDipDir_c {
public:
    INV_BeamfEstimateDipDir_c();
    /// The unit orientation maximising (v^T Q v) / (v^T Q2 v) for the node bound to
    /// coeffs; false (and a zero direction) when the covariance inverse is not valid or
    /// the generalised eigenproblem fails.
    bool estimate(INV_VecBeamfCoeffs_c& coeffs);
    const CON_Vector_t<double>& get_dipDir() const { return direction; }
    bool is_valid() const { return isValid; }

private:
    CON_Vector_t<double> direction;
    CON_Matrix_t<double> eigenvectors;
    CON_Vector_t<double> eigenvalues;
    bool isValid = false;
    CON_Vector_t<double> eigWork;
    int eigWorkSize = 0;
    CON_Matrix_t<double> rightMatrix;
};

#endif
