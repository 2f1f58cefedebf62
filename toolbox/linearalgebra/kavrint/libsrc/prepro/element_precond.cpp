#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_precond.h"

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_classes.h"

#include <new>

namespace RS_AMG {

ElementPrecond::ElementPrecond(Integer s) : size(s)
{
    if (s < 0) FatalMemory("RS_AMG::ElementPrecond::ElementPrecond");
    try {
        cf1.assign(static_cast<size_t>(s) + 1, 0);
        cf2.assign(static_cast<size_t>(s) + 1, 0);
    } catch (const std::bad_alloc&) {
        FatalMemory("RS_AMG::ElementPrecond::ElementPrecond");
    }
}

namespace {
void multiplyAll(FullMatrix& m, Double x)
{
    Double* v = m.GetPointer();
    for (Integer k = 1; k <= m.GetFullSize(); ++k) v[k] *= x;
}
}  // namespace

void ElementPrecond::Calc(ElementMatrix& emat)
{
    const Integer elements = emat.GetElemSize() < size ? emat.GetElemSize() : size;
    // 1. The weights, and the elements that take part: those that are not M-matrices and
    // have a positive diagonal entry. Only a class whose representative carries code 1, 2
    // or 3 is replaced, so where no such element takes part nothing changes and the
    // classes are formed only to be logged.
    replacedClasses_ = 0;
    std::vector<Integer> candidates;
    bool replacing = false;
    for (Integer w = 1; w <= elements; ++w) {
        EElementRow& e = emat.Element(w);
        if (!e.mat) continue;
        e.weight = e.mat->GetMaxDiag();
        if (e.weight <= 0 || e.mat->IsMMatrix()) continue;
        candidates.push_back(w);
        replacing = replacing || (e.elempre >= 1 && e.elempre <= 3);
    }
    if (!replacing && SHOW_DISPLAY <= 0) return;
    // 2. Classify, in order: each element, normalised for the moment, joins the first class
    // whose representative matches it or opens a new one. Its exact values are kept aside,
    // so that undoing the scale restores them bit for bit; the index keeps its own copy of
    // each representative.
    Integer classes = 0;
    {
        ElementClassIndex index(emat, candidates);
        std::vector<Double> original;
        for (Integer l : candidates) {
            EElementRow& e = emat.Element(l);
            FullMatrix& f = *e.mat;
            original.assign(f.GetPointer(), f.GetPointer() + f.GetFullSize() + 1);
            f.Scal(e.weight);
            Integer c = index.FirstMatch(l);
            if (c == 0) {
                c = ++classes;
                cf2[static_cast<size_t>(c)] = l;
                index.Add(l, c);
            }
            cf1[static_cast<size_t>(l)] = c;
            std::copy(original.begin(), original.end(), f.GetPointer());
        }
    }
    // 3. Replace every representative.
    std::vector<bool> replaced(static_cast<size_t>(classes) + 1, false);
    for (Integer c = 1; c <= classes; ++c) {
        const Integer r = cf2[static_cast<size_t>(c)];
        EElementRow& e = emat.Element(r);
        FullMatrix& f = *e.mat;
        const Integer n = f.GetSize();
        if (SHOW_DISPLAY > 0) logfile << "... element precond: " << c << "," << r << "\n";
        NULLSPACE = e.nullspace;
        FullMatrix s(n, n, 0);
        switch (e.elempre) {
        case 1:
            if (SHOW_DISPLAY > 0) logfile << "... take the full optimized matrix" << "\n";
            StartMatrix(f, s);
            if (NULLSPACE == 1) {
                Double total = 0;
                for (Integer i = 1; i < n; ++i) {
                    Double vi = 0;
                    for (Integer j = 1; j < n; ++j) vi += s.Get(i, j);
                    s.SetValue(i, n, -vi);
                    s.SetValue(n, i, -vi);
                    total += vi;
                }
                s.SetValue(n, n, total);
            } else if (NULLSPACE == 2) {
                Fatal({"... no implementation for such nullspace", "... exit in RS_AMG::ElementPrecond::Calc"});
            }
            break;
        case 2:
            if (SHOW_DISPLAY > 0) logfile << "... take the start matrix" << "\n";
            StartMatrix(f, s);
            break;
        case 3:
            if (SHOW_DISPLAY > 0) logfile << "... take the rectangular matrix" << "\n";
            RectMatrix(f, s);
            break;
        default:
            // No preconditioning asked for: the class keeps its true element matrices.
            continue;
        }
        s.CopyMatrix(f);
        replaced[static_cast<size_t>(c)] = true;
        ++replacedClasses_;
    }
    // 4. Spread each replacement over its class.
    for (Integer l = 1; l <= elements; ++l) {
        const Integer c = cf1[static_cast<size_t>(l)];
        if (c == 0 || !replaced[static_cast<size_t>(c)]) continue;
        const Integer r = cf2[static_cast<size_t>(c)];
        if (r == l) continue;
        EElementRow& e = emat.Element(l);
        const EElementRow& rep = emat.Element(r);
        rep.mat->CopyMatrix(*e.mat);
        multiplyAll(*e.mat, e.weight / rep.weight);
    }
}

void ElementPrecond::StartMatrix(FullMatrix& f, FullMatrix& s)
{
    const Integer n = f.GetSize();
    if (NULLSPACE == 0) {
        for (Integer i = 1; i <= n; ++i) s.SetValue(i, i, f.Get(i, i));
        for (Integer i = 1; i <= n; ++i)
            for (Integer j = 1; j <= n; ++j) {
                if (i == j) continue;
                if (f.Get(i, j) > 0) {
                    s.AddValue(i, i, 0.5 * f.Get(i, j));
                    s.AddValue(j, j, 0.5 * f.Get(i, j));
                    s.SetValue(i, j, 0);
                } else {
                    s.SetValue(i, j, f.Get(i, j));
                }
            }
        return;
    }
    if (NULLSPACE == 1) {
        for (Integer i = 1; i <= n; ++i)
            for (Integer j = i + 1; j <= n; ++j) {
                Double c;
                if (n == 2) {
                    c = f.Get(i, i);
                } else {
                    FullMatrix m1(2, 2, 0), m2(2, n - 2, 0), m3(n - 2, n - 2, 1);
                    f.GetSubPatch2(m1, m2, m3, i, j);
                    m3.Inverse();
                    m1.CalcSchur(m2, m3);
                    c = m1.Get(1, 1);
                }
                s.AddValue(i, i, c);
                s.AddValue(j, j, c);
                s.AddValue(i, j, -c);
                s.AddValue(j, i, -c);
            }
        if (n >= 1 && s.Get(1, 1) != 0) {
            const Double scale = f.Get(1, 1) / s.Get(1, 1);
            multiplyAll(s, scale);
        }
        return;
    }
    if (NULLSPACE == 2)
        errfile << "... no implementation for problems with special nullspace" << "\n"
                << "... there is no element preconditioning done" << "\n";
}

namespace {
// The rectangle matrix with the kept edges (i, j) and (k, l) of values fij and fkl, the
// value d on the edges (i, k) and (j, l) and zero on the diagonals (i, l) and (k, j).
void rectangle(FullMatrix& s, const Integer (&n)[4], Double fij, Double fkl, Double d)
{
    const Integer i = n[0], j = n[1], k = n[2], l = n[3];
    auto pair = [&s](Integer a, Integer b, Double x) {
        s.SetValue(a, b, x);
        s.SetValue(b, a, x);
    };
    s.SetValue(i, i, -(fij + d));
    s.SetValue(j, j, -(fij + d));
    s.SetValue(k, k, -(fkl + d));
    s.SetValue(l, l, -(fkl + d));
    pair(i, j, fij);
    pair(k, l, fkl);
    pair(i, k, d);
    pair(j, l, d);
    pair(i, l, 0);
    pair(k, j, 0);
}
}  // namespace

void ElementPrecond::RectMatrix(FullMatrix& f, FullMatrix& s)
{
    if (f.GetSize() != 4) {
        errfile << "... element preconditioning RS_AMG::ElementPrecond::RectMatrix" << "\n"
                << "... is not applicable - no element preconditioning is done" << "\n";
        return;
    }
    auto F = [&f](Integer i, Integer j) { return f.Get(i, j); };
    if (F(1, 2) > 0 || F(3, 4) > 0)
        rectangle(s, {1, 3, 2, 4}, F(1, 3), F(2, 4), (F(1, 2) + F(1, 4) + F(2, 3) + F(4, 3)) / 2);
    else if (F(1, 3) > 0 || F(2, 4) > 0)
        rectangle(s, {1, 2, 3, 4}, F(1, 2), F(3, 4), (F(1, 4) + F(1, 3) + F(2, 4) + F(2, 3)) / 2);
}

}  // namespace RS_AMG
