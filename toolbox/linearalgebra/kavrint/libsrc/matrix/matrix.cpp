/*
 * Holds the state and helpers that the concrete matrices share. SetConstraint loads the constraint
 * table, and MapNode then turns the negative node entries of an element into real node numbers
 * during assembly. SmootherSolve builds an approximate solve from the virtual SmoothF and SmoothB,
 * so the derived class supplies the sweeps.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/matrix.h"

#include <new>

namespace RS_AMG {

Matrix::Matrix(Integer s, Integer t, Integer e)
{
    if (e != 0) {
        esize = s;
        size = t;
    } else {
        size = s;
        bsize = t == 0 ? 1 : t;
    }
}

void Matrix::SetConstraint(Integer* com, Double* cof, Integer cs, Integer z)
{
    if (cs < 0) FatalRange("constraint count", cs, 0, 0x7ffffffe, "RS_AMG::Matrix::SetConstraint");
    try {
        cm.assign(static_cast<size_t>(cs) + 1, 0);
        cf.assign(static_cast<size_t>(cs) + 1, 0.0);
    } catch (const std::bad_alloc&) {
        FatalMemory("RS_AMG::Matrix::SetConstraint");
    }
    for (Integer k = 1; k <= cs; ++k) {
        cm[static_cast<size_t>(k)] = com[k - z];
        cf[static_cast<size_t>(k)] = cof[k - z];
    }
}

void Matrix::SmootherSolve(Vector& u, const Vector& f)
{
    if (COARSE_SOLVER < 5) return;
    Vector& rhs = const_cast<Vector&>(f);
    for (int k = 0; k < 100; ++k) {
        SmoothF(u, rhs);
        SmoothB(u, rhs);
    }
}

Integer Matrix::MapNode(Integer entry, Integer nodes, const char* where) const
{
    if (entry < 0) {
        const Integer constraints = ConstraintCount();
        // Widened before the negation, so that the smallest 32-bit value cannot overflow. With
        // cm[2] = 7 the entry -2 becomes node 7; with no table loaded a negative entry is a range
        // error.
        if (-static_cast<long long>(entry) > constraints)
            FatalRange("constraint index", -static_cast<long long>(entry), 1, constraints, where);
        entry = cm[static_cast<size_t>(-entry)];
    }
    if (entry < 1 || entry > nodes) FatalRange("node number", entry, 1, nodes, where);
    return entry;
}

}  // namespace RS_AMG
