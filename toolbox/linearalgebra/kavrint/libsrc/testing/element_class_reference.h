// The classes of the element preconditioning by their rule, tried class by class in order,
// and a check of a preconditioned store against it: the reference of the tests of the
// element classes, here and in the FEM simulator's.
#ifndef KAVRINT_TESTS_ELEMENT_CLASS_REFERENCE_H
#define KAVRINT_TESTS_ELEMENT_CLASS_REFERENCE_H

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_precond.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace element_reference {

using RS_AMG::Double;
using RS_AMG::Integer;

/// An element as given to the store: n x n matrix v (row-major), its nodes and codes.
struct ReferenceElement {
    Integer n;
    std::vector<Double> v;
    std::vector<Integer> nodes;
    Integer code, nullspace;
};

/// The store of elements with their codes (node numbers within nodes).
inline std::unique_ptr<RS_AMG::ElementMatrix> storeOf(const std::vector<ReferenceElement>& elements, Integer nodes)
{
    const Integer count = static_cast<Integer>(elements.size());
    auto store = std::make_unique<RS_AMG::ElementMatrix>(count, nodes, 1, 0);
    for (Integer l = 1; l <= count; ++l) {
        ReferenceElement e = elements[static_cast<size_t>(l - 1)];
        store->SetElement(e.v.data(), e.nodes.data(), l, e.n, e.code, e.nullspace, 1);
    }
    return store;
}

/// Equal values, NaN equal to NaN.
inline bool same(Double a, Double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

/// The classes by the rule: the elements that are not M-matrices and have a positive
/// diagonal entry, in order, each in the first class whose representative has its size and
/// null-space code and, normalised by the largest diagonal entry, every compared row within
/// the tolerance in the sum of absolute differences.
inline std::vector<Integer> referenceClasses(const std::vector<ReferenceElement>& elements, Double tolerance,
                                                     Integer nullspace)
{
    std::vector<std::vector<Double>> normalised(elements.size());
    std::vector<Integer> classOf(elements.size(), 0), representative;
    for (size_t l = 0; l < elements.size(); ++l) {
        const ReferenceElement& e = elements[l];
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


/// After Calc on the store of elements (MATRIX_DIFF tolerance and NULLSPACE nullspace at its
/// start): the classes are those of the rule; a class whose representative carries code 2
/// holds its start matrix, scaled by the ratio of the largest diagonal entries, any other
/// class and every other element its matrices. Returns the number of classes.
inline Integer expectClassesByTheRule(const std::vector<ReferenceElement>& elements, const RS_AMG::ElementMatrix& store,
                                      RS_AMG::ElementPrecond& precond, Double tolerance, Integer nullspace)
{
    const std::vector<Integer> expected = referenceClasses(elements, tolerance, nullspace);
    const Integer count = static_cast<Integer>(elements.size());
    Integer classes = 0;
    for (Integer l = 1; l <= count; ++l) {
        EXPECT_EQ(precond.ClassOf(l), expected[static_cast<size_t>(l - 1)]) << "element " << l;
        if (precond.ClassOf(l) != expected[static_cast<size_t>(l - 1)]) return 0;
        classes = std::max(classes, precond.ClassOf(l));
    }
    for (Integer l = 1; l <= count; ++l) {
        const Integer k = precond.ClassOf(l);
        const ReferenceElement& e = elements[static_cast<size_t>(l - 1)];
        const Double* got = store.Element(l).mat->GetPointer() + 1;
        const Integer r = k == 0 ? 0 : precond.Representative(k);
        bool equal = true;
        if (k == 0 || elements[static_cast<size_t>(r - 1)].code != 2) {
            for (size_t j = 0; j < e.v.size(); ++j) equal = equal && same(got[j], e.v[j]);
        } else {
            const ReferenceElement& rep = elements[static_cast<size_t>(r - 1)];
            RS_AMG::FullMatrix f(rep.n, rep.n, 0), s(rep.n, rep.n, 0);
            std::copy(rep.v.begin(), rep.v.end(), f.GetPointer() + 1);
            const Integer before = RS_AMG::NULLSPACE;
            RS_AMG::NULLSPACE = rep.nullspace;
            precond.StartMatrix(f, s);
            RS_AMG::NULLSPACE = before;
            const Double ratio = store.Element(l).weight / store.Element(r).weight;
            for (size_t j = 0; j < e.v.size(); ++j)
                equal = equal && same(got[j], l == r ? s.GetPointer()[j + 1] : s.GetPointer()[j + 1] * ratio);
        }
        EXPECT_TRUE(equal) << "matrix of element " << l;
        if (!equal) return 0;
    }
    return classes;
}

}  // namespace element_reference

#endif
