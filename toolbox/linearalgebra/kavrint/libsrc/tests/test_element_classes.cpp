// The classes of the element preconditioning against the rule they follow, tried class by
// class in order: elements equal up to scale within MATRIX_DIFF, with entries placed on
// both sides of the tolerance and of the hash grid's cell borders; and the replaced
// matrices that follow from the classes.
#include "amg_test_support.h"
#include "prepro/element_classes.h"
#include "prepro/element_matrix.h"
#include "prepro/element_precond.h"

#include <cmath>
#include <limits>
#include <random>

using namespace RS_AMG;

namespace {

struct Element {
    Integer n;
    std::vector<Double> v;  // row-major
    std::vector<Integer> nodes;
    Integer code, nullspace;
};

// Three non-M-matrix shapes of two sizes; an M-matrix takes no part.
const std::vector<Double> kTriangle = {1.5, 0.25, -1.75, 0.25, 0.5, -0.75, -1.75, -0.75, 2.5};
const std::vector<Double> kStretched = {1.0, -0.2, -0.9, 0.1, -0.2, 1.2, 0.3, -1.3,
                                        -0.9, 0.3, 1.4, -0.8, 0.1, -1.3, -0.8, 2.0};
const std::vector<Double> kQuad = {4, 0.5, -1, -2, 0.5, 4, -2, -1, -1, -2, 4, 0.5, -2, -1, 0.5, 4};
const std::vector<Double> kMMatrix = {2, -1, -1, -1, 1, 0, -1, 0, 1};

/// count elements: each a shape, scaled, with a few entries moved by multiples of the
/// tolerance (before scaling) that straddle it, and now and then a second null-space code,
/// code 0 instead of 2, a copy of an earlier element or a non-finite entry.
std::vector<Element> perturbedElements(Integer count, Double tolerance, unsigned seed)
{
    std::mt19937 random(seed);
    auto uniform = [&](Double a, Double b) { return std::uniform_real_distribution<Double>(a, b)(random); };
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const Double steps[] = {0.2, 0.45, 0.55, 0.9, 1.1, 0.3};
    std::vector<Element> elements;
    for (Integer k = 0; k < count; ++k) {
        if (k > 0 && pick(8) == 0) {
            // Scaled by 2 the normalised matrix is the same bit for bit, by 3 nearly.
            Element copy = elements[static_cast<size_t>(pick(k))];
            const Double scale = pick(2) ? 2 : 3;
            for (Double& x : copy.v) x *= scale;
            elements.push_back(copy);
            continue;
        }
        const int shape = pick(4);
        const std::vector<Double>& base = shape == 0 ? kTriangle : shape == 1 ? kStretched : shape == 2 ? kQuad : kMMatrix;
        const Integer n = static_cast<Integer>(std::lround(std::sqrt(static_cast<double>(base.size()))));
        Element e{n, base, {}, pick(6) == 0 ? 0 : 2, pick(5) == 0 ? 0 : 1};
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

/// Equal values, NaN equal to NaN.
bool same(Double a, Double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

/// The classes by the rule: the elements that are not M-matrices and have a positive
/// diagonal entry, in order, each in the first class whose representative has its size and
/// null-space code and, normalised by the largest diagonal entry, every compared row within
/// the tolerance in the sum of absolute differences.
std::vector<Integer> referenceClasses(const std::vector<Element>& elements, Double tolerance, Integer nullspace)
{
    std::vector<std::vector<Double>> normalised(elements.size());
    std::vector<Integer> classOf(elements.size(), 0), representative;
    for (size_t l = 0; l < elements.size(); ++l) {
        const Element& e = elements[l];
        Double weight = 0;
        bool mmatrix = true;
        for (Integer i = 0; i < e.n; ++i) {
            weight = std::max(weight, e.v[static_cast<size_t>(i * e.n + i)]);
            for (Integer j = 0; j < e.n; ++j) {
                const Double x = e.v[static_cast<size_t>(i * e.n + j)];
                if ((i == j && !(x > 0)) || (i != j && x > 0)) mmatrix = false;
            }
        }
        if (!(weight > 0) || mmatrix) continue;
        for (Double x : e.v) normalised[l].push_back(x / weight);
        const Integer compared = nullspace == 0 ? e.n : nullspace == 1 && e.n > 1 ? e.n - 1 : 0;
        auto matches = [&](size_t r) {
            if (elements[r].n != e.n || elements[r].nullspace != e.nullspace) return false;
            for (Integer i = 0; i < compared; ++i) {
                Double s = 0;
                for (Integer j = 0; j < compared; ++j)
                    s += std::fabs(normalised[r][static_cast<size_t>(i * e.n + j)] - normalised[l][static_cast<size_t>(i * e.n + j)]);
                if (!(s <= tolerance)) return false;
            }
            return true;
        };
        for (size_t c = 0; c < representative.size() && classOf[l] == 0; ++c)
            if (matches(static_cast<size_t>(representative[c]))) classOf[l] = static_cast<Integer>(c + 1);
        if (classOf[l] == 0) {
            representative.push_back(static_cast<Integer>(l));
            classOf[l] = static_cast<Integer>(representative.size());
        }
    }
    return classOf;
}

class ElementClassesTest : public AmgTest {};

TEST_F(ElementClassesTest, ClassesAndReplacedMatricesFollowTheOrderedRule)
{
    struct Case {
        Double tolerance;
        Integer nullspace;
    };
    const Double infinity = std::numeric_limits<Double>::infinity();
    const Case cases[] = {{1e-3, 1}, {1e-3, 0}, {0.05, 1}, {2e-9, 0}, {0, 1}, {-1, 1}, {infinity, 1}, {1e-3, 2}};
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << "tolerance " << c.tolerance << " nullspace " << c.nullspace << " seed " << seed);
            const std::vector<Element> elements = perturbedElements(400, c.tolerance > 0 && c.tolerance < 1 ? c.tolerance : 1e-3, seed);
            const Integer count = static_cast<Integer>(elements.size());
            ElementMatrix store(count, 20, 1, 0);
            for (Integer l = 1; l <= count; ++l) {
                Element e = elements[static_cast<size_t>(l - 1)];
                store.SetElement(e.v.data(), e.nodes.data(), l, e.n, e.code, e.nullspace, 1);
            }
            MATRIX_DIFF = c.tolerance;
            NULLSPACE = c.nullspace;
            ElementPrecond precond(count);
            precond.Calc(store);
            const std::vector<Integer> expected = referenceClasses(elements, c.tolerance, c.nullspace);
            Integer classes = 0;
            for (Integer l = 1; l <= count; ++l) {
                ASSERT_EQ(precond.ClassOf(l), expected[static_cast<size_t>(l - 1)]) << "element " << l;
                classes = std::max(classes, precond.ClassOf(l));
            }
            EXPECT_GT(classes, 2);
            // A class whose representative carries code 2 takes its start matrix, scaled by
            // the ratio of the largest diagonal entries; any other class keeps its matrices.
            for (Integer l = 1; l <= count; ++l) {
                const Integer k = precond.ClassOf(l);
                const Element& e = elements[static_cast<size_t>(l - 1)];
                const Double* got = store.Element(l).mat->GetPointer() + 1;
                const Integer r = k == 0 ? 0 : precond.Representative(k);
                if (k == 0 || elements[static_cast<size_t>(r - 1)].code != 2) {
                    for (size_t j = 0; j < e.v.size(); ++j) ASSERT_TRUE(same(got[j], e.v[j])) << "element " << l;
                    continue;
                }
                const Element& rep = elements[static_cast<size_t>(r - 1)];
                FullMatrix f(rep.n, rep.n, 0), s(rep.n, rep.n, 0);
                std::copy(rep.v.begin(), rep.v.end(), f.GetPointer() + 1);
                NULLSPACE = rep.nullspace;
                precond.StartMatrix(f, s);
                const Double ratio = store.Element(l).weight / store.Element(r).weight;
                for (size_t j = 0; j < e.v.size(); ++j)
                    ASSERT_TRUE(same(got[j], l == r ? s.GetPointer()[j + 1] : s.GetPointer()[j + 1] * ratio)) << "element " << l;
            }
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
