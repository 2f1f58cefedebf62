// AMG transfer rows solved together in blocks, on one or several threads: each row equals
// the one-thread solve of its unit load exactly, file-backed and in-memory rows agree, and a
// missed accuracy fails.
#include "toolbox/simulator/fem/simulator/tests/SimulatorTestSupport.h"

#include "toolbox/utilities/Error.h"

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/amg_state.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

/// OMP_NUM_THREADS set to the value (unset for null) while the object lives; the value
/// before is put back.
class ScopedThreadLimit {
public:
    explicit ScopedThreadLimit(const char* value)
    {
        const char* old = std::getenv("OMP_NUM_THREADS");
        if (old) before_ = old;
        hadValue_ = old != nullptr;
        if (value) setenv("OMP_NUM_THREADS", value, 1);
        else unsetenv("OMP_NUM_THREADS");
    }
    ~ScopedThreadLimit()
    {
        if (hadValue_) setenv("OMP_NUM_THREADS", before_.c_str(), 1);
        else unsetenv("OMP_NUM_THREADS");
    }
    ScopedThreadLimit(const ScopedThreadLimit&) = delete;
    ScopedThreadLimit& operator=(const ScopedThreadLimit&) = delete;

private:
    std::string before_;
    bool hadValue_ = false;
};

VorlixSim_c amgSettings(int associativity)
{
    VorlixSim_c s;
    s.m_SolverMethod = 3;
    s.m_Associativity = associativity;
    return s;
}

}  // namespace

TEST_F(FemSimulatorTest, AmgTransferRowsEqualTheOneThreadSolvesAndTheInMemoryRows)
{
    // The ten rows go in two blocks of five: on one thread, and on two of three threads or
    // of all the processors.
    for (const char* threads : {"1", "3", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(threads ? threads : "unset");
        const ScopedThreadLimit limit(threads);
        const int n = 11;
        SphereModel model(12.0, n, amgSettings(1));
        const int nodes = model.generator.getGrid().n_GridNodes;
        CON_FileMatrix_t<double> transfer(0.0, n, nodes);
        testing::internal::CaptureStdout();
        model.sim->computeElectricTransferMatrix(transfer);
        testing::internal::GetCapturedStdout();
        const CON_Matrix_t<double>& memory = model.sim->electricLeadField();
        for (int i = 1; i < n; ++i) {
            SCOPED_TRACE(i);
            // The one-thread solve of the same unit load through the dipole path (no reference
            // shift or average correction with these settings).
            std::vector<double>& rhs = model.sim->rhs();
            std::fill(rhs.begin(), rhs.end(), 0.0);
            rhs[static_cast<size_t>(model.sim->evaluationNodes()[i])] = -1.0;
            testing::internal::CaptureStdout();
            model.sim->forwardSimulation(nullptr, 0, nullptr, nullptr, nullptr);
            testing::internal::GetCapturedStdout();
            const std::vector<double>& single = model.sim->solution();
            const double* row = transfer[i - 1];
            int differing = 0;
            for (int j = 0; j < nodes; ++j)
                if (row[j] != single[static_cast<size_t>(j)] || memory[i - 1][j] != row[j]) ++differing;
            EXPECT_EQ(differing, 0);
            EXPECT_GT(row[model.sim->evaluationNodes()[i]], 0.0);
        }
        for (int j = 0; j < nodes; ++j) ASSERT_EQ(transfer[n - 1][j], 0.0);  // the reference channel has no row
        fek::resetKernelState();
    }
}

TEST_F(FemSimulatorTest, AnAmgTransferRowThatMissesItsAccuracyFailsTheTransferMatrix)
{
    // Multigrid-PCG to 1e-14 with a single iteration allowed, block smoothing (the AMG
    // library reads its control file from the working folder, a fresh one for each test).
    std::ofstream("kavrint.inp") << amgControlAllowingOneIteration(1);
    struct Case {
        const char* name;
        int associativity;
    };
    for (const Case& c : {Case{"file-backed rows", 0}, Case{"in-memory rows at construction", 1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(electricTransferMatrixFails(6, amgSettings(c.associativity)));
        fek::resetKernelState();
    }
    RS_AMG::ResetControlValues();
}
