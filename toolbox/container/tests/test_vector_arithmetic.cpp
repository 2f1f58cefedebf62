/*
 * Checks the vector operators, norm, block removal and text output against values worked out by
 * hand. vec() and elements() convert between standard vectors and the container, so each case can
 * be written as plain lists. Shape errors abort and are therefore observed in a child process.
 * Empty operands get their own cases because the operators treat them differently: joining accepts
 * them, while the dot product and the sum stop the process.
 */
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

#include "testsupport/RunInChild.h"

#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <vector>

namespace {

// An empty list gives a vector of length 0. The zero fill is only a start value, as each element
// is then overwritten.
template <class T>
CON_Vector_t<T> vec(const std::vector<T>& values)
{
    CON_Vector_t<T> v(static_cast<int>(values.size()), T(0));
    for (size_t i = 0; i < values.size(); ++i) v[static_cast<int>(i)] = values[i];
    return v;
}

template <class T>
std::vector<T> elements(const CON_Vector_t<T>& v)
{
    std::vector<T> out;
    for (unsigned i = 0; i < v.length(); ++i) out.push_back(v[static_cast<int>(i)]);
    return out;
}

/// Runs body in a child and expects an abort whose diagnostic names the condition text.
void expectContractFailure(const std::function<void()>& body, const std::string& text)
{
    ChildOutcome outcome = runInChild(body);
    EXPECT_FALSE(outcome.exited);
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.err.find("Assertion `" + text + "' failed."), std::string::npos) << outcome.err;
}

}  // namespace

TEST(VectorArithmetic, FillSetsEveryElementAndLeavesAnEmptyVector)
{
    CON_Vector_t<double> v = vec<double>({1, 2, 3});
    v = 4.5;
    EXPECT_EQ(elements(v), (std::vector<double>{4.5, 4.5, 4.5}));
    CON_Vector_t<double> empty;
    // Filling never allocates, so an empty vector stays empty.
    empty = 1.0;
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_FALSE(empty.exist());
}

TEST(VectorArithmetic, NormIsZeroForEmptyAndNaNInput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> x;
        double norm;
    };
    // A norm of 0 does not prove that all elements are zero. NaN input gives 0, and so does
    // 1e-200, whose square of 1e-400 is below the range of double and becomes 0.
    const std::vector<Case> cases = {
        {{3, 4}, 5.0}, {{}, 0.0}, {{0, 0}, 0.0}, {{1, nan}, 0.0}, {{-2}, 2.0}, {{1e-200, 1e-200}, 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(vec(c.x).norm(), c.norm);
}

TEST(VectorArithmetic, DotCrossSumAndDifferenceMatchHandComputedValues)
{
    const CON_Vector_t<double> a = vec<double>({1, 2, 3});
    const CON_Vector_t<double> b = vec<double>({4, -5, 6});
    // The dot product is 4 - 10 + 18 = 12.
    EXPECT_EQ(a * b, 12.0);
    // Between vectors, / is the cross product: (2*6 - 3*(-5), 3*4 - 1*6, 1*(-5) - 2*4) = (27, 6,
    // -13). Swapping the operands flips each sign.
    EXPECT_EQ(elements(a / b), (std::vector<double>{27, 6, -13}));
    EXPECT_EQ(elements(b / a), (std::vector<double>{-27, -6, 13}));
    EXPECT_EQ(elements(a - b), (std::vector<double>{-3, 7, -3}));

    // These fractions are exact in binary, so the float results can be compared without a
    // tolerance.
    const CON_Vector_t<float> fa = vec<float>({1.5f, 2, 0}), fb = vec<float>({0.5f, -2, 1});
    EXPECT_EQ(elements(fa + fb), (std::vector<float>{2, 0, 1}));
    CON_Vector_t<float> acc = fa;
    // Adding twice shows that += builds on its previous result: 1.5 + 0.5 + 0.5 = 2.5.
    acc += fb;
    acc += fb;
    EXPECT_EQ(elements(acc), (std::vector<float>{2.5f, -2, 2}));
    EXPECT_EQ(elements(fa / fb), (std::vector<float>{2, -1.5f, -4}));
}

TEST(VectorArithmetic, ShapeViolationsStopTheProcess)
{
    // The asserted expression is a bare 0, so the message does not tell which rule was broken.
    // Each body therefore breaks just one: empty operands, unequal lengths, or a cross product of
    // vectors that do not have three elements.
    expectContractFailure([] { (void)(CON_Vector_t<double>() * CON_Vector_t<double>()); }, "0");
    expectContractFailure([] { (void)(vec<double>({1, 2}) * vec<double>({1, 2, 3})); }, "0");
    expectContractFailure([] { (void)(vec<double>({1, 2}) / vec<double>({1, 2})); }, "0");
    expectContractFailure([] { (void)(vec<double>({1, 2}) - vec<double>({1})); }, "0");
    expectContractFailure([] { (void)(vec<float>({1}) + CON_Vector_t<float>()); }, "0");
}

TEST(VectorArithmetic, ConcatenationSkipsEmptyOperands)
{
    struct Case {
        std::vector<int> a, b, joined;
    };
    const std::vector<Case> cases = {
        {{1, 2}, {3}, {1, 2, 3}}, {{}, {3, 4}, {3, 4}}, {{5}, {}, {5}}, {{}, {}, {}},
    };
    for (const Case& c : cases) {
        CON_Vector_t<int> joined = vec(c.a) | vec(c.b);
        EXPECT_EQ(elements(joined), c.joined);
        // Joining two empty vectors gives an empty vector without storage.
        EXPECT_EQ(joined.exist(), !c.joined.empty());
    }
    const CON_Vector_t<double> d = vec<double>({1.5}) | vec<double>({2.5, 3.5});
    EXPECT_EQ(elements(d), (std::vector<double>{1.5, 2.5, 3.5}));
}

TEST(VectorArithmetic, RemoveBlockKeepsTheElementsAroundTheBlock)
{
    struct Case {
        int start, count;
        std::vector<int> kept;
    };
    // Each pair is a start index and a count: (1, 2) drops 20 and 30. A start equal to the length,
    // as in (5, 0), is allowed as long as nothing is removed.
    const std::vector<Case> cases = {
        {1, 2, {10, 40, 50}}, {3, 2, {10, 20, 30}}, {0, 0, {10, 20, 30, 40, 50}},
        {0, 5, {}},           {0, 1, {20, 30, 40, 50}}, {5, 0, {10, 20, 30, 40, 50}},
    };
    for (const Case& c : cases) {
        CON_Vector_t<int> v = vec<int>({10, 20, 30, 40, 50});
        const int* before = v.getdata();
        v.removeblock(c.start, c.count);
        EXPECT_EQ(elements(v), c.kept) << c.start << "+" << c.count;
        if (!c.kept.empty()) {
            // Even a count of 0 moves the elements to a new array, so pointers taken before the
            // call must not be used afterwards.
            EXPECT_NE(v.getdata(), before);  // a new owned array
            EXPECT_TRUE(v.owns_storage());
        }
    }
    // The block would end at 2 + 2 = 4, past the length of 3.
    expectContractFailure([] { vec<int>({1, 2, 3}).removeblock(2, 2); }, "false");
    expectContractFailure([] { vec<int>({1, 2, 3}).removeblock(-1, 1); }, "false");
    expectContractFailure([] { vec<int>({1, 2, 3}).removeblock(1, -1); }, "false");
}

TEST(VectorArithmetic, RemoveBlockOnARowLeavesTheMatrixAlone)
{
    CON_Matrix_t<int> m(2, 3, 7);
    // The shortened row moves to an array of its own, so m[1] has two elements while rowdata(1)
    // still reaches the three in the matrix's block.
    m[1].removeblock(0, 1);
    EXPECT_EQ(m[1].length(), 2u);
    EXPECT_EQ(m.rowdata(1)[0], 7);
    EXPECT_EQ(m.rowdata(1)[2], 7);
}

TEST(VectorArithmetic, StreamFormIsBracketedAndBlankSeparated)
{
    std::ostringstream os;
    // Blanks stand only between elements, and an empty vector still prints its brackets.
    os << vec<double>({1, 2.5}) << CON_Vector_t<double>() << vec<double>({-3});
    EXPECT_EQ(os.str(), "[1 2.5][][-3]");
    std::ostringstream fixed;
    // The numbers follow the format flags and precision already set on the stream.
    fixed.setf(std::ios::fixed);
    fixed.precision(2);
    fixed << vec<double>({1, 2.5});
    EXPECT_EQ(fixed.str(), "[1.00 2.50]");
}
