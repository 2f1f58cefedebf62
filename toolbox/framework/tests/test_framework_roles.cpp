/*
 * Tests the abstract bases for analyzers, goal functions and optimizers through small concrete
 * fakes that implement the pure virtual parts and expose inherited state. The analyzers hold
 * references to collaborators owned by the test, so each collaborator is declared before the
 * analyzer that uses it. The discrete analyzer keeps its own reference data and result, while the
 * continuous one passes reference data through its optimizer to the goal function. The main
 * concern throughout is ownership: what is copied, in which direction, and which object a later
 * change can still reach.
 */
#include "toolbox/framework/DV_INV_AbstractAnalyzerInverseContinuous_c.h"
#include "toolbox/framework/DV_INV_AbstractAnalyzerInverseDiscrete_c.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CON_Vector_t<double> vec3(double x, double y, double z)
{
    CON_Vector_t<double> v(3, 0.0);
    v[0] = x;
    v[1] = y;
    v[2] = z;
    return v;
}

// Flattens row by row, so a 2x2 matrix gives (0,0), (0,1), (1,0), (1,1). The shape is lost: a 1x4
// matrix with the same numbers would compare equal.
std::vector<double> entries(const CON_Matrix_t<double>& m)
{
    std::vector<double> out;
    for (unsigned r = 0; r < m.height(); ++r)
        for (unsigned c = 0; c < m.length(); ++c) out.push_back(m[static_cast<int>(r)][static_cast<int>(c)]);
    return out;
}

std::vector<double> entries(const CON_Vector_t<double>& v)
{
    std::vector<double> out;
    for (unsigned i = 0; i < v.length(); ++i) out.push_back(v[static_cast<int>(i)]);
    return out;
}

// The simulation methods do nothing, since the analyzer tests need a simulator merely to bind to
// and to carry a parameter list.
class FakeSimulator : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    bool isValidSimulator() override { return true; }
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>&) override {}
    bool DoSetParameterValues() override { return true; }
    void computeGainMatrix(int, const CON_Matrix_t<double>&, const CON_Matrix_t<double>&, CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}

    // Hands out the inherited list by reference, so a test can fill it and later see what the
    // analyzer did to it.
    std::vector<DV_SIM_ParameterSimulator_c>& parameters() { return m_Parameters; }
};

/// A generator with a member of its own, as file-based generators have.
class FileGenerator : public DV_GRI_AbstractGridGenerator_c {
public:
    bool isValidGridGenerator() override { return true; }
    // Nothing is generated; the inherited grids are returned as they are, so whatever a test finds
    // in them was put there by copying.
    Grid_c& generateGrid() override { return m_Grid; }
    Grid_c& getGrid() override { return m_Grid; }
    std::vector<Grid_c>& generate_n_Grids() override { return m_Grids; }
    // Has no counterpart in the base class or in the generator it is copied from, so it shows
    // whether setGridGenerator leaves the derived part alone.
    std::string fileName = "head.geo";
};

class ScanAnalyzer : public DV_INV_AbstractAnalyzerInverseDiscreteScan_c {
public:
    using DV_INV_AbstractAnalyzerInverseDiscreteScan_c::DV_INV_AbstractAnalyzerInverseDiscreteScan_c;
    /// The result is the reference data scaled by 2.
    void run() override
    {
        m_Result = m_ReferenceData * 2.0;
        // getResult answers according to this state, so a run that stored a result without setting
        // it would still be reported as having none.
        setExecutionState(true);
    }
};

TEST(AnalyzerBase, ResultOnlyAfterASuccessfulRun)
{
    FakeSimulator simulator;
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    CON_Matrix_t<double> data(2, 2, 1.5);
    ScanAnalyzer analyzer(data, simulator, generator);
    data[0][0] = 99;  // the analyzer keeps its own copy

    // Filled with 7 and given another shape than the result, so that a failed getResult can be
    // seen to leave the caller's matrix alone and a successful one to resize it.
    CON_Matrix_t<double> target(1, 3, 7.0);
    EXPECT_FALSE(analyzer.getExecutionState());
    EXPECT_FALSE(analyzer.getResult(target));
    EXPECT_EQ(entries(target), (std::vector<double>{7, 7, 7}));

    analyzer.run();
    ASSERT_TRUE(analyzer.getResult(target));
    // The data were 1.5 in all four places when the analyzer was built, and the run doubles them
    // to 3. The 99 written afterwards would have shown up as 198 in the first entry.
    EXPECT_EQ(entries(target), (std::vector<double>{3, 3, 3, 3}));
    target[1][1] = -1;  // a deep copy: the result is unchanged
    CON_Matrix_t<double> again;
    analyzer.getResult(again);
    EXPECT_EQ(entries(again), (std::vector<double>{3, 3, 3, 3}));

    // The stored result is not touched here; clearing the state is enough to make getResult refuse
    // again and leave its argument as it was.
    analyzer.setExecutionState(false);
    CON_Matrix_t<double> untouched(1, 1, 5.0);
    EXPECT_FALSE(analyzer.getResult(untouched));
    EXPECT_EQ(entries(untouched), (std::vector<double>{5}));
}

TEST(AnalyzerBase, ReferenceDataIsCopiedBothWays)
{
    FakeSimulator simulator;
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    // The initial data are a 1x2 matrix of ones and the replacement a 2x1 matrix of fours, so the
    // later reads prove that the old values are gone.
    ScanAnalyzer analyzer(CON_Matrix_t<double>(1, 2, 1.0), simulator, generator);
    CON_Matrix_t<double> data(2, 1, 4.0);
    analyzer.setReferenceData(data);
    data[0][0] = 0;
    CON_Matrix_t<double> read;
    analyzer.getReferenceData(read);
    EXPECT_EQ(entries(read), (std::vector<double>{4, 4}));
    // Changing the matrix that was read out and reading again shows that the getter gives a copy,
    // just as the change to data above shows that the setter took one.
    read[1][0] = 0;
    analyzer.getReferenceData(read);
    EXPECT_EQ(entries(read), (std::vector<double>{4, 4}));
}

// The analyzer is bound to one simulator by reference and stays bound to it. setSimulator writes
// the other simulator's parameters into that bound object, so whoever owns the bound simulator
// sees its list change.
TEST(AnalyzerBase, SetSimulatorCopiesTheParameterList)
{
    FakeSimulator bound, other;
    // The bound list starts with one entry and must end with exactly the two of the other
    // simulator, which separates replacing the list from appending to it.
    bound.parameters().emplace_back("Old", "x", 0, 1, 0.5, 0.6, 0.5);
    other.parameters().emplace_back("Conductivity Skull: ", "S/m", 0, 1e36, 0.0042, 0.022, 0.0042);
    other.parameters().emplace_back("Conductivity Sphere: 1", "S/m", 0, 1e36, 0.33, 0.297, 0.4);
    // One parameter is made inactive so that the comparison of the flags below also covers a value
    // of false.
    other.parameters()[1].setActive(false);
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    ScanAnalyzer analyzer(CON_Matrix_t<double>(), bound, generator);

    EXPECT_TRUE(analyzer.setSimulator(other));
    EXPECT_EQ(&analyzer.getSimulator(), &bound);
    ASSERT_EQ(bound.parameters().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const DV_SIM_ParameterSimulator_c& a = bound.parameters()[i];
        const DV_SIM_ParameterSimulator_c& b = other.parameters()[i];
        EXPECT_EQ(a.getParameterName(), b.getParameterName());
        EXPECT_EQ(a.getParameterUnits(), b.getParameterUnits());
        // Packs the five numbers of a parameter into one vector for a single comparison, which
        // prints them together on failure.
        EXPECT_EQ((std::vector<double>{a.getMinimum(), a.getMaximum(), a.getStandard(), a.getDeviant(), a.getValue()}),
                  (std::vector<double>{b.getMinimum(), b.getMaximum(), b.getStandard(), b.getDeviant(), b.getValue()}));
        EXPECT_EQ(a.isActive(), b.isActive());
    }
    bound.parameters()[0].setValue(1);  // a copy: other keeps its values
    EXPECT_EQ(other.parameters()[0].getValue(), 0.0042);
    EXPECT_EQ(other.parameters().size(), 2u);
}

// As with the simulator, the analyzer keeps its bound generator and receives the contents of the
// other one. The two have different concrete types, so what is passed over is the grid data they
// share through the base: the main grid, the surface grid and the list of grids.
TEST(AnalyzerBase, SetGridGeneratorCopiesAllGridsDeeply)
{
    FakeSimulator simulator;
    FileGenerator bound;
    ScanAnalyzer analyzer(CON_Matrix_t<double>(), simulator, bound);

    DV_GRI_GridGeneratorSingleDipoles_c local;
    local.addSourceSpaceNode(vec3(0.01, 0.02, 0.03), CON_Vector_t<double>());
    local.addSourceSpaceNode(vec3(0.04, 0.05, 0.06), vec3(0, 0, 1));
    local.getSurfaceGrid().addGridNode(vec3(1, 1, 1), CON_Vector_t<double>());
    // Only the second grid gets a node, so the list is checked for its length and also for each
    // grid staying at its own index.
    local.getGrids().resize(2);
    local.getGrids()[1].addGridNode(vec3(2, 2, 2), CON_Vector_t<double>());

    EXPECT_TRUE(analyzer.setGridGenerator(local));
    EXPECT_EQ(&analyzer.getGridGenerator(), &bound);
    EXPECT_EQ(bound.fileName, "head.geo");
    EXPECT_EQ(bound.getGrid().getNumberofGridNodes(), 2);
    // The matrix has a row per coordinate and a column per node, so the flattened form lists both
    // x values first, then both y values, then both z values.
    EXPECT_EQ(entries(bound.getGrid().extractSourceSpaceNodePositionMatrix()),
              (std::vector<double>{0.01, 0.04, 0.02, 0.05, 0.03, 0.06}));
    EXPECT_EQ(bound.getSurfaceGrid().getNumberofGridNodes(), 1);
    ASSERT_EQ(bound.getGrids().size(), 2u);
    // The first argument is the coordinate and the second the node: this grid has one node, so (2,
    // 0) is the z value of node 0.
    EXPECT_EQ(bound.getGrids()[1].getNodePositionComp(2, 0), 2.0);

    local.getGrid().changeNodePosition(0, vec3(9, 9, 9));
    local.getSurfaceGrid().addGridNode(vec3(3, 3, 3), CON_Vector_t<double>());
    local.getGrids()[1].changeNodePosition(0, vec3(8, 8, 8));
    // Clearing comes last because it destroys the grid that was edited just before. The bound
    // generator must still have two grids, with the value 2 in the second.
    local.getGrids().clear();
    EXPECT_EQ(bound.getGrid().getNodePositionComp(0, 0), 0.01);
    EXPECT_EQ(bound.getSurfaceGrid().getNumberofGridNodes(), 1);
    ASSERT_EQ(bound.getGrids().size(), 2u);
    EXPECT_EQ(bound.getGrids()[1].getNodePositionComp(2, 0), 2.0);
}

// Keeps the last reference data and a changeable type name, which is all the tests look at; the
// computing methods return fixed answers or do nothing.
class FakeGoalFunction : public DV_GOA_AbstractGoalFunction_c {
public:
    explicit FakeGoalFunction(std::string name) : m_name(std::move(name)) {}
    bool isValidGoalFunction() override { return true; }
    const std::string& getTypeName() const override { return m_name; }
    double computeGoalFunction(CON_Matrix_t<double>&) override { return 0; }
    void linearEstimation(CON_Matrix_t<double>&, CON_Matrix_t<double>&) override {}
    bool hasJacobiMatrix() override { return false; }
    bool computeJacobiMatrix(CON_Matrix_t<double>&, CON_Matrix_t<double>&, CON_Vector_t<double>&,
                             CON_Matrix_t<bool>) override
    {
        return false;
    }
    void setReferenceData(CON_Matrix_t<double>& data) override { reference = data; }
    // Counts columns, since length() is the second dimension of a matrix, as the loops in entries
    // show.
    int GetReferenceDataLength() override { return static_cast<int>(reference.length()); }
    int GetNumberOfParametersPerDip() override { return 6; }

    // Writes the inherited member that getAdditionalGoalFunctionValues reads, standing in for a
    // computation that would fill it.
    void storeAdditionalValues(const CON_Vector_t<double>& v) { m_AdditionalGoalFunctionValues = v; }
    CON_Matrix_t<double> reference;
    std::string m_name;
};

// Passes the goal function to the base by reference; the base uses that link to name the goal
// function and to forward reference data to it. Settings and stop criteria are merely stored,
// without a check.
class FakeOptimizer : public DV_OPT_AbstractOptimizerContinuous_c {
public:
    FakeOptimizer(DV_GOA_AbstractGoalFunction_c& goal, std::string name)
        : DV_OPT_AbstractOptimizerContinuous_c(goal), m_name(std::move(name))
    {
    }
    bool isValidOptimizer() override { return true; }
    const std::string& getTypeName() const override { return m_name; }
    bool setSettings(CON_Vector_t<double> s) override
    {
        m_settings = s;
        return true;
    }
    CON_Vector_t<double>& getSettings() override { return m_settings; }
    bool setStopCriteria(CON_Vector_t<double> s) override
    {
        m_stop = s;
        return true;
    }
    CON_Vector_t<double>& getStopCriteria() override { return m_stop; }
    using DV_OPT_AbstractOptimizerContinuous_c::run;
    // This override would hide other run overloads of the base; the using declaration keeps them
    // callable on this class.
    void run(CON_Matrix_t<double>&, CON_Matrix_t<double>&) override {}
    void linearEstimation(CON_Matrix_t<double>&, CON_Matrix_t<double>&) override {}

    std::string m_name;
    CON_Vector_t<double> m_settings, m_stop;
};

// Offers a zero matrix with one row per parameter and one column per dipole, and accepts positions
// and directions without keeping them.
class FakeInitialGuess : public DV_INI_AbstractInitialGuess_c {
public:
    bool isValidInitialGuess() override { return true; }
    CON_Matrix_t<double> getInitialGuessParameters(int perDipole, int dipoles) override
    {
        return CON_Matrix_t<double>(perDipole, dipoles, 0.0);
    }
    bool setInitialGuessPositions(CON_Matrix_t<double>&) override { return true; }
    bool setInitialGuessDirections(CON_Matrix_t<double>&) override { return true; }
};

class FitAnalyzer : public DV_INV_AbstractAnalyzerInverseContinuous_c {
public:
    using DV_INV_AbstractAnalyzerInverseContinuous_c::DV_INV_AbstractAnalyzerInverseContinuous_c;
    // Marks the run as done without calling the optimizer.
    void run() override { setExecutionState(true); }
};

TEST(GoalFunctionAndOptimizerBases, StoredValuesAreHandedOutAsCopies)
{
    FakeGoalFunction goal("Goal_Function_Dipole_Fixed");
    CON_Vector_t<double> target(2, 8.0);
    // With no additional values stored the answer is false and the target keeps its two eights.
    // After storing, the answer is true and the target grows from two entries to three.
    EXPECT_FALSE(goal.getAdditionalGoalFunctionValues(target));
    EXPECT_EQ(entries(target), (std::vector<double>{8, 8}));
    goal.storeAdditionalValues(CON_Vector_t<double>(3, 0.25));
    EXPECT_TRUE(goal.getAdditionalGoalFunctionValues(target));
    EXPECT_EQ(entries(target), (std::vector<double>{0.25, 0.25, 0.25}));

    FakeOptimizer optimizer(goal, "Optimizer_Marquardt");
    CON_Vector_t<double> quality(4, 1.0);
    // Unlike the additional values above, an optimizer with no quality values still answers true
    // and empties the vector. A caller therefore has to look at the length, not at the return
    // value.
    EXPECT_TRUE(optimizer.getOptimizeQuality(quality));
    EXPECT_EQ(quality.length(), 0u);
}

TEST(GoalFunctionAndOptimizerBases, OptimizerNamesItsGoalFunction)
{
    FakeGoalFunction goal("Goal_Function_Dipole_Rotating");
    FakeOptimizer optimizer(goal, "Optimizer_Simplex");
    EXPECT_EQ(optimizer.getGoalFunctionTypeName(), "Goal_Function_Dipole_Rotating");
    EXPECT_EQ(optimizer.getTypeName(), "Optimizer_Simplex");
}

TEST(ContinuousAnalyzerBase, ReferenceDataGoToTheOptimizersGoalFunction)
{
    // The chain is analyzer to optimizer to goal function, each holding a reference to the next,
    // so they are declared in the reverse of that order.
    FakeGoalFunction goal("Goal_Function_Dipole_Fixed");
    FakeOptimizer optimizer(goal, "Optimizer_Marquardt");
    FakeInitialGuess guess;
    FitAnalyzer analyzer(guess, optimizer);
    EXPECT_EQ(&analyzer.getOptimizer(), &optimizer);
    EXPECT_EQ(&analyzer.getInitialGuess(), &guess);

    CON_Matrix_t<double> data(3, 2, 2.5);
    analyzer.setReferenceData(data);
    // The 3x2 matrix arrives complete, as six entries of 2.5, although the analyzer was never
    // given the goal function directly.
    EXPECT_EQ(entries(goal.reference), std::vector<double>(6, 2.5));
    CON_Matrix_t<double> result(1, 1, 6.0);
    EXPECT_FALSE(analyzer.getResult(result));  // nothing kept in the analyzer itself
    EXPECT_EQ(entries(result), (std::vector<double>{6}));
}

// Two analyzers with different optimizers live at the same time, so a name kept in storage common
// to the class would make one of them report the other's.
TEST(ContinuousAnalyzerBase, TypeNamesAreKeptPerAnalyzer)
{
    FakeGoalFunction fixed("Goal_Function_Dipole_Fixed"), moving("Goal_Function_Dipole_Moving");
    FakeOptimizer marquardt(fixed, "Optimizer_Marquardt"), simplex(moving, "Optimizer_Simplex");
    FakeInitialGuess guess;
    FitAnalyzer first(guess, marquardt), second(guess, simplex);

    EXPECT_EQ(first.getOptimizerTypeName(), "Optimizer_Marquardt");
    EXPECT_EQ(first.getGoalFunctionTypeName(), "Goal_Function_Dipole_Fixed");
    EXPECT_EQ(second.getOptimizerTypeName(), "Optimizer_Simplex");
    EXPECT_EQ(second.getGoalFunctionTypeName(), "Goal_Function_Dipole_Moving");

    // The first answer stays with the analyzer.
    marquardt.m_name = "renamed";
    // getTypeName returns a reference to m_name, so a name held by reference would now read
    // "renamed". The old answers show that the analyzer holds its own text.
    fixed.m_name = "renamed";
    EXPECT_EQ(first.getOptimizerTypeName(), "Optimizer_Marquardt");
    EXPECT_EQ(first.getGoalFunctionTypeName(), "Goal_Function_Dipole_Fixed");
}

}  // namespace
