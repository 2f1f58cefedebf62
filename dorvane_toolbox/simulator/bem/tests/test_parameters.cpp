/*
 * Exercises a simulator's parameter records and their setters through a small model defined here.
 * The model fills m_Parameters with alpha, beta and a second alpha; setters called by index or by
 * name change those records, and some then call DoSetParameterValues, which counts the call and
 * copies record 0 into modelAlpha. Comparing record, copy and counter tells a value that was
 * merely stored from one that reached the model. Each test builds its own objects, so no state
 * passes between them.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// A model with three parameters that counts how often the values were applied and
/// answers what the test asks.
class CountingSimulator : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    explicit CountingSimulator(bool answer = true) : answer(answer)
    {
        // The numbers are minimum, maximum, standard, deviant and current value, so alpha ranges
        // over 0 to 1 with standard 0.5, deviant 0.45 and value 0.5.
        m_Parameters.emplace_back("alpha", "S/m", 0.0, 1.0, 0.5, 0.45, 0.5);
        m_Parameters.emplace_back("beta", "mm", -1.0, 2.0, 1.5, 1.0, 1.25);
        // Repeats the name alpha with different numbers, so a lookup by name that reaches the
        // wrong record shows up.
        m_Parameters.emplace_back("alpha", "S/m", 0.0, 1.0, 0.7, 0.6, 0.7);
    }
    bool isValidSimulator() override { return true; }
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>&) override {}
    // Copies the value even when the answer is false, so a failed result does not mean that the
    // model kept its old value.
    bool DoSetParameterValues() override
    {
        ++applied;
        modelAlpha = m_Parameters[0].m_Value;
        return answer;
    }
    void computeGainMatrix(int, const CON_Matrix_t<double>&, const CON_Matrix_t<double>&,
                           CON_Matrix_t<double>&) override
    {
    }
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}

    bool answer;
    int applied = 0;
    double modelAlpha = 0.5;
};

} // namespace

TEST(SimulatorParameters, RecordStartsActiveAndCopiesEveryField)
{
    // Five different numbers, so two swapped fields cannot go unnoticed.
    DV_SIM_ParameterSimulator_c p("name", "unit", 1, 2, 3, 4, 5);
    EXPECT_TRUE(p.m_bActive);
    // Moves the flag off its initial true; a copy that reset it instead of copying it would fail
    // below.
    p.m_bActive = false;
    DV_SIM_ParameterSimulator_c copy(p);
    EXPECT_EQ(copy.getParameterName(), "name");
    EXPECT_EQ(copy.getParameterUnits(), "unit");
    EXPECT_EQ(copy.getMinimum(), 1);
    EXPECT_EQ(copy.getMaximum(), 2);
    EXPECT_EQ(copy.getStandard(), 3);
    EXPECT_EQ(copy.getDeviant(), 4);
    EXPECT_EQ(copy.getValue(), 5);
    EXPECT_FALSE(copy.m_bActive);
    EXPECT_TRUE(copy.setValueToDeviant());
    EXPECT_EQ(copy.getValue(), 4);
    EXPECT_TRUE(copy.setValueToStandard());
    EXPECT_EQ(copy.getValue(), 3);
    std::string n = "other", u = "V";
    EXPECT_TRUE(copy.setParamterName(n) && copy.setParameterUnits(u));
    EXPECT_EQ(copy.getParameterName() + copy.getParameterUnits(), "otherV");
}

TEST(SimulatorParameters, BadIndicesAnswerFalseAndChangeNothing)
{
    CountingSimulator sim;
    // With three records the valid indices are 0 to 2: -1 lies just below, 3 just past the end and
    // 50 far outside.
    for (int bad : {-1, 3, 50}) {
        // Neither 42.0 nor "keep" occurs in a record, so a getter that wrote its output before
        // refusing the index would be caught.
        double out = 42.0;
        std::string text = "keep";
        EXPECT_FALSE(sim.ParameterNgetValue(bad, out));
        EXPECT_FALSE(sim.ParameterNgetStandard(bad, out));
        EXPECT_FALSE(sim.ParameterNgetDeviant(bad, out));
        EXPECT_FALSE(sim.ParameterNgetMinimum(bad, out));
        EXPECT_FALSE(sim.ParameterNgetMaximum(bad, out));
        EXPECT_FALSE(sim.ParameterNgetName(bad, text));
        EXPECT_FALSE(sim.ParameterNgetUnit(bad, text));
        EXPECT_FALSE(sim.ParameterNsetValue(bad, 1.0));
        EXPECT_FALSE(sim.ParameterNsetToStandard(bad));
        EXPECT_FALSE(sim.ParameterNsetToDeviant(bad));
        EXPECT_FALSE(sim.ParameterNsetStandard(bad, 1.0));
        EXPECT_FALSE(sim.ParameterNsetDeviant(bad, 1.0));
        EXPECT_EQ(out, 42.0);
        EXPECT_EQ(text, "keep");
    }
    EXPECT_EQ(sim.applied, 0);
    // "alph" is the start of an existing name: the lookup must compare whole names.
    std::string unknown = "gamma", prefix = "alph";
    for (std::string* name : {&unknown, &prefix}) {
        EXPECT_FALSE(sim.ParameterNsetValue(*name, 1.0));
        EXPECT_FALSE(sim.ParameterNsetToStandard(*name));
        EXPECT_FALSE(sim.ParameterNsetToDeviant(*name));
        EXPECT_FALSE(sim.ParameterNsetStandard(*name, 1.0));
        EXPECT_FALSE(sim.ParameterNsetDeviant(*name, 1.0));
        EXPECT_FALSE(sim.ParameterNactivate(*name));
        EXPECT_FALSE(sim.ParameterNdeactivate(*name));
    }
    EXPECT_EQ(sim.applied, 0);
}

TEST(SimulatorParameters, ByNameActsOnTheFirstRecordOnly)
{
    CountingSimulator sim;
    std::string alpha = "alpha";
    EXPECT_TRUE(sim.ParameterNsetValue(alpha, 0.9));
    EXPECT_EQ(sim.m_Parameters[0].m_Value, 0.9);
    EXPECT_EQ(sim.m_Parameters[2].m_Value, 0.7);
    EXPECT_EQ(sim.applied, 1);
    EXPECT_TRUE(sim.ParameterNsetStandard(alpha, 0.1));
    EXPECT_TRUE(sim.ParameterNsetDeviant(alpha, 0.2));
    EXPECT_EQ(sim.m_Parameters[2].m_Standard, 0.7);
    EXPECT_EQ(sim.m_Parameters[2].m_Deviant, 0.6);
    EXPECT_TRUE(sim.ParameterNdeactivate(alpha));
    EXPECT_FALSE(sim.m_Parameters[0].m_bActive);
    EXPECT_TRUE(sim.m_Parameters[2].m_bActive);
}

TEST(SimulatorParameters, ValueSettersApplyTheModelAndAnswerItsResult)
{
    struct Case {
        const char* what;
        bool (*call)(CountingSimulator&);
        double value;
    };
    // The values -5.0 and 3.0 lie outside alpha's range, while 0.5 and 0.45 are its standard and
    // deviant.
    const Case cases[] = {
        {"set value", [](CountingSimulator& s) { return s.ParameterNsetValue(0, -5.0); }, -5.0},
        {"to standard", [](CountingSimulator& s) { return s.ParameterNsetToStandard(0); }, 0.5},
        {"to deviant", [](CountingSimulator& s) { return s.ParameterNsetToDeviant(0); }, 0.45},
        {"by name", [](CountingSimulator& s) { std::string n = "alpha"; return s.ParameterNsetValue(n, 3.0); }, 3.0},
    };
    for (bool answer : {true, false}) {
        for (const Case& c : cases) {
            CountingSimulator sim(answer);
            // Moves the record off its initial 0.5, which is also the standard; otherwise the "to
            // standard" case would pass without writing anything.
            sim.m_Parameters[0].m_Value = 0.0;
            // With answer false the setter reports failure, yet the checks below still expect the
            // new value in both record and model: nothing is rolled back.
            EXPECT_EQ(c.call(sim), answer) << c.what;
            EXPECT_EQ(sim.m_Parameters[0].m_Value, c.value) << c.what; // bounds are not enforced
            EXPECT_EQ(sim.modelAlpha, c.value) << c.what;
            EXPECT_EQ(sim.applied, 1) << c.what;
        }
    }
}

TEST(SimulatorParameters, ByNameStandardAndDeviantDoNotApplyTheModel)
{
    CountingSimulator sim;
    std::string beta = "beta", alpha = "alpha";
    // Unlike the same calls by index, these change the record without calling
    // DoSetParameterValues.
    EXPECT_TRUE(sim.ParameterNsetToStandard(beta));
    EXPECT_EQ(sim.m_Parameters[1].m_Value, 1.5);
    EXPECT_TRUE(sim.ParameterNsetToDeviant(alpha));
    EXPECT_EQ(sim.m_Parameters[0].m_Value, 0.45);
    EXPECT_EQ(sim.applied, 0);
    // Record 0 now holds 0.45 while the model still works with 0.5, so the two disagree until the
    // values are applied.
    EXPECT_EQ(sim.modelAlpha, 0.5);
    // Changing a standard or deviant leaves the current value alone, so even the calls by index
    // apply nothing.
    EXPECT_TRUE(sim.ParameterNsetStandard(0, 0.25));
    EXPECT_TRUE(sim.ParameterNsetDeviant(1, 0.75));
    EXPECT_EQ(sim.applied, 0);
}

TEST(SimulatorParameters, ActiveCountAndWholeListCopies)
{
    CountingSimulator sim;
    EXPECT_EQ(sim.getNumberofParameters(), 3);
    std::string beta = "beta";
    sim.ParameterNdeactivate(beta);
    EXPECT_EQ(sim.getNumberofParameters(), 2);
    double out = 0.0;
    // Index 2 still means the second alpha although beta is inactive: indices run over all
    // records, while getNumberofParameters counts the active ones.
    EXPECT_TRUE(sim.ParameterNgetValue(2, out));
    EXPECT_EQ(out, 0.7);

    CountingSimulator other;
    // Shortens the list to two records, so the assignment has to grow it as well as overwrite it.
    other.m_Parameters.pop_back();
    other.m_Parameters = sim.m_Parameters;
    ASSERT_EQ(other.m_Parameters.size(), 3u);
    EXPECT_FALSE(other.m_Parameters[1].m_bActive);
    EXPECT_EQ(other.getNumberofParameters(), 2);

    EXPECT_TRUE(sim.ParameterNdeactivateAll());
    EXPECT_EQ(sim.getNumberofParameters(), 0);
    // Brings back beta too, which was switched off by name earlier, hence 3 and not 2.
    EXPECT_TRUE(sim.ParameterNactivateAll());
    EXPECT_EQ(sim.getNumberofParameters(), 3);

    std::string text;
    EXPECT_TRUE(sim.ParameterNgetName(1, text));
    EXPECT_EQ(text, "beta");
    EXPECT_TRUE(sim.ParameterNgetUnit(1, text));
    EXPECT_EQ(text, "mm");
    EXPECT_TRUE(sim.ParameterNgetMinimum(1, out));
    EXPECT_EQ(out, -1.0);
    EXPECT_TRUE(sim.ParameterNgetMaximum(1, out));
    EXPECT_EQ(out, 2.0);
}
