// The classes of the element preconditioning against the rule they follow, tried class by
// class in order: elements equal up to scale within MATRIX_DIFF, with entries placed on
// both sides of the tolerance and of the hash grid's cell borders; and the replaced
// matrices that follow from the classes.
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/element_class_reference.h"
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_classes.h"
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_precond.h"

#include <cmath>
#include <limits>
#include <random>

using namespace RS_AMG;
using element_reference::ReferenceElement;

namespace {

// Three non-M-matrix shapes of two sizes; an M-matrix takes no part.
const std::vector<Double> kTriangle = {1.5, 0.25, -1.75, 0.25, 0.5, -0.75, -1.75, -0.75, 2.5};
const std::vector<Double> kStretched = {1.0, -0.2, -0.9, 0.1, -0.2, 1.2, 0.3, -1.3,
                                        -0.9, 0.3, 1.4, -0.8, 0.1, -1.3, -0.8, 2.0};
const std::vector<Double> kQuad = {4, 0.5, -1, -2, 0.5, 4, -2, -1, -1, -2, 4, 0.5, -2, -1, 0.5, 4};
const std::vector<Double> kMMatrix = {2, -1, -1, -1, 1, 0, -1, 0, 1};

/// count elements: each a shape, scaled, with a few entries moved by multiples of the
/// tolerance (before scaling) that straddle it, and now and then a second null-space code,
/// code 0 instead of 2, a copy of an earlier element or a non-finite entry.
std::vector<ReferenceElement> perturbedElements(Integer count, Double tolerance, unsigned seed)
{
    std::mt19937 random(seed);
    auto uniform = [&](Double a, Double b) { return std::uniform_real_distribution<Double>(a, b)(random); };
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const Double steps[] = {0.2, 0.45, 0.55, 0.9, 1.1, 0.3};
    std::vector<ReferenceElement> elements;
    for (Integer k = 0; k < count; ++k) {
        if (k > 0 && pick(8) == 0) {
            // Scaled by 2 the normalised matrix is the same bit for bit, by 3 nearly.
            ReferenceElement copy = elements[static_cast<size_t>(pick(k))];
            const Double scale = pick(2) ? 2 : 3;
            for (Double& x : copy.v) x *= scale;
            elements.push_back(copy);
            continue;
        }
        const int shape = pick(4);
        const std::vector<Double>& base = shape == 0 ? kTriangle : shape == 1 ? kStretched : shape == 2 ? kQuad : kMMatrix;
        const Integer n = static_cast<Integer>(std::lround(std::sqrt(static_cast<double>(base.size()))));
        ReferenceElement e{n, base, {}, pick(6) == 0 ? 0 : 2, pick(5) == 0 ? 0 : 1};
        const Double weight = *std::max_element(base.begin(), base.end());  // the largest entry is diagonal
        for (int moved = pick(4); moved > 0; --moved)
            e.v[static_cast<size_t>(pick(n * n))] += (pick(2) ? 1 : -1) * steps[pick(6)] * tolerance * weight;
        if (shape != 3 && pick(40) == 0) e.v[static_cast<size_t>(1)] = std::numeric_limits<Double>::quiet_NaN();
        const Double scale = uniform(0.5, 4);
        for (Double& x : e.v) x *= scale;
        for (Integer i = 0; i < n; ++i) e.nodes.push_back(1 + pick(20));
        // Distinct nodes: the element keeps all its rows.
        for (Integer i = 0; i < n; ++i) e.nodes[static_cast<size_t>(i)] = 1 + (e.nodes[static_cast<size_t>(i)] + 5 * i) % 20;
        elements.push_back(e);
    }
    return elements;
}

class ElementClassesTest : public AmgTest {};

TEST_F(ElementClassesTest, ClassesAndReplacedMatricesFollowTheOrderedRule)
{
    // huge: one more element whose row sums overflow (the classes are then tried in order).
    struct Case {
        Double tolerance;
        Integer nullspace;
        bool huge;
    };
    const Double infinity = std::numeric_limits<Double>::infinity();
    const Case cases[] = {{1e-3, 1, false}, {1e-3, 0, false}, {0.05, 1, false}, {2e-9, 0, false}, {0, 1, false},
                          {-1, 1, false},   {infinity, 1, false}, {1e-3, 2, false}, {1e-3, 1, true}};
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << "tolerance " << c.tolerance << " nullspace " << c.nullspace << " huge " << c.huge
                                             << " seed " << seed);
            std::vector<ReferenceElement> elements =
                perturbedElements(400, c.tolerance > 0 && c.tolerance < 1 ? c.tolerance : 1e-3, seed);
            if (c.huge)
                elements.insert(elements.begin() + 200, {4, {1, 1.5e308, 1.5e308, -1, 1.5e308, 1, -1, -1, 1.5e308, -1, 1, -1, -1, -1, -1, 1},
                                                         {1, 2, 3, 4}, 2, 1});
            auto store = element_reference::storeOf(elements, 20);
            MATRIX_DIFF = c.tolerance;
            NULLSPACE = c.nullspace;
            ElementPrecond precond(static_cast<Integer>(elements.size()));
            precond.Calc(*store);
            EXPECT_GT(element_reference::expectClassesByTheRule(elements, *store, precond, c.tolerance, c.nullspace), 2);
        }
    }
}

TEST_F(ElementClassesTest, NoClassesWhereNoElementAsksForAReplacement)
{
    // Element 2 is element 1 scaled; element 3 an M-matrix. Codes (0, 0) form no class;
    // with a representative of code 0 the class keeps its matrices even where a member asks
    // (0, 2); a member of code 0 takes its representative's replacement (2, 0).
    struct Case {
        Integer first, second, display;
        Integer classOfBoth;
        bool replaced;
    };
    for (const Case& c : {Case{0, 0, 0, 0, false}, Case{4, -1, 0, 0, false}, Case{0, 0, 1, 1, false},
                          Case{0, 2, 0, 1, false}, Case{2, 0, 0, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second << " " << c.display);
        ElementMatrix store(3, 5, 1, 0);
        std::vector<Double> a = kTriangle, b = kTriangle, m = kMMatrix;
        for (Double& x : b) x *= 2;
        Integer p1[3] = {1, 2, 3}, p2[3] = {2, 3, 4}, p3[3] = {3, 4, 5};
        store.SetElement(a.data(), p1, 1, 3, c.first, 1, 1);
        store.SetElement(b.data(), p2, 2, 3, c.second, 1, 1);
        store.SetElement(m.data(), p3, 3, 3, 2, 1, 1);
        SHOW_DISPLAY = c.display;
        ElementPrecond precond(3);
        precond.Calc(store);
        EXPECT_EQ(precond.ClassOf(1), c.classOfBoth);
        EXPECT_EQ(precond.ClassOf(2), c.classOfBoth);
        EXPECT_EQ(precond.ClassOf(3), 0);
        EXPECT_EQ(store.Element(2).weight, 5.0);
        bool changed = false;
        for (int k = 0; k < 9; ++k) changed = changed || store.Element(2).mat->GetPointer()[k + 1] != 2 * kTriangle[static_cast<size_t>(k)];
        EXPECT_EQ(changed, c.replaced);
        for (int k = 0; k < 9; ++k) EXPECT_EQ(store.Element(3).mat->GetPointer()[k + 1], kMMatrix[static_cast<size_t>(k)]);
    }
}

}  // namespace
