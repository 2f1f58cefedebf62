/*
 * Implements a vector access handle with its own storage and two adapters that forward to a
 * SparseVector. Callers use indices from 1; the owning class shifts them to its 0-based array,
 * while the adapters pass them on unchanged. Dot products differ in what they accept: the owning
 * class works with any scalar access vector through Get, whereas an adapter needs another adapter
 * so that it can unwrap both sides and use the vectors' own Inner.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/parallel/access_vector.h"

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/vector.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace QV_PAR {

FlexAccessScalVector::FlexAccessScalVector(int n)
{
    SetSize(n);
}

FlexAccessScalVector::~FlexAccessScalVector()
{
    delete[] data;
}

void FlexAccessScalVector::SetSize(int n)
{
    // Pointer and size are cleared before the early return, so n <= 0 leaves a consistent empty
    // vector that can be resized or destroyed.
    delete[] data;
    data = nullptr;
    size = 0;
    if (n <= 0) return;
    data = new (std::nothrow) double[static_cast<size_t>(n)]();
    if (!data) RS_AMG::FatalMemory("QV_PAR::FlexAccessScalVector::SetSize");
    size = n;
}

double FlexAccessScalVector::DotProduct(const AccessBaseVector& w) const
{
    const auto* scalar = dynamic_cast<const AccessScalVector*>(&w);
    // A longer operand is accepted and only its first size elements enter the sum.
    if (!scalar || scalar->Size() < size)
        RS_AMG::Fatal({"... access vector of the wrong kind or too short",
                       "... exit in QV_PAR::FlexAccessScalVector::DotProduct"});
    const AccessScalVector& other = *scalar;
    double s = 0;
    for (int i = 1; i <= size; ++i) s += data[i - 1] * other.Get(i);
    return s;
}

// The loop follows this vector's length, so w must provide at least that many elements.
void FlexAccessScalVector::AssignEntries(const AccessScalVector& w, double val)
{
    for (int i = 1; i <= size; ++i) data[i - 1] = val * w.Get(i);
}

void FlexAccessScalVector::AssignEntries(double val)
{
    for (int i = 1; i <= size; ++i) data[i - 1] = val;
}

void FlexAccessScalVector::AddEntries(const AccessScalVector& w, double val)
{
    for (int i = 1; i <= size; ++i) data[i - 1] += val * w.Get(i);
}

double FlexAccessScalVector::L2Norm() const
{
    double s = 0;
    for (int i = 1; i <= size; ++i) s += data[i - 1] * data[i - 1];
    return std::sqrt(s);
}

void FlexAccessScalVector::Mult(double val)
{
    for (int i = 1; i <= size; ++i) data[i - 1] *= val;
}

void FlexAccessScalVector::SetRandom()
{
    // Continues the process-wide drand48 sequence, so two calls in a row give different values,
    // unlike StoredVector::Rand, which restarts it.
    for (int i = 1; i <= size; ++i) data[i - 1] = drand48();
}

}  // namespace QV_PAR

namespace RS_AMG {

namespace {
// The sparse vector behind one of the two adapters.
const SparseVector& adapted(const QV_PAR::AccessBaseVector& w)
{
    // The two adapters are unrelated by inheritance, so each has to be tried. Any other handle,
    // including a FlexAccessScalVector, ends in Fatal, which does not return.
    if (const auto* c = dynamic_cast<const ConstAccessScalVector*>(&w)) return c->GetVector();
    if (const auto* f = dynamic_cast<const FixAccessScalVector*>(&w)) return f->GetVector();
    Fatal({"... access vector is not an adapter of a SparseVector", "... exit in RS_AMG::AccessScalVector::DotProduct"});
}
}  // namespace

ConstAccessScalVector::ConstAccessScalVector(const SparseVector& v) : vector(v)
{
    // The length is copied once; resizing the vector later does not update Size(), so the adapter
    // should then be created anew.
    size = v.GetSize();
}

double ConstAccessScalVector::DotProduct(const QV_PAR::AccessBaseVector& w) const
{
    // Inner verifies that the other vector is long enough.
    return vector.Inner(adapted(w));
}

double ConstAccessScalVector::Get(int i) const
{
    return vector.Get(i);
}

FixAccessScalVector::FixAccessScalVector(SparseVector& v) : vector(v)
{
    size = v.GetSize();
}

double FixAccessScalVector::DotProduct(const QV_PAR::AccessBaseVector& w) const
{
    return vector.Inner(adapted(w));
}

double FixAccessScalVector::Get(int i) const
{
    return vector.Get(i);
}

double& FixAccessScalVector::Elem(int i)
{
    return vector.Elem(i);
}

void FixAccessScalVector::AssignEntries(const QV_PAR::AccessScalVector& w, double val)
{
    // Writes straight into the adapted vector. w is read through Get, so unlike in DotProduct it
    // may be any scalar access vector.
    for (int i = 1; i <= size; ++i) vector.Elem(i) = val * w.Get(i);
}

void FixAccessScalVector::AssignEntries(double val)
{
    for (int i = 1; i <= size; ++i) vector.Elem(i) = val;
}

}  // namespace RS_AMG
