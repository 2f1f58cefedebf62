/*
 * Implements the dense vectors on one shared storage class. Constructors and SetSize pass their
 * element count through checkedCount and then Allocate, which supplies zeroed memory with one
 * spare element so that loops can run from 1 to Count(). Operations taking another Vector obtain
 * its memory through StorageOf, which ends the process if the operand has no such storage or is
 * too short. SparseVector additionally hands out access adapters that refer back to the vector.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/vector.h"

#include "toolbox/linearalgebra/kavrint/libsrc/parallel/access_vector.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <new>

namespace RS_AMG {

namespace {
// Takes a long long so that a product of block count and block size is tested before it is
// narrowed. The upper limit is one below the largest 32-bit signed value because Allocate adds an
// element and the 1-based loops step one past the count.
Integer checkedCount(long long count, const char* className, const char* operation)
{
    if (count < 0 || count > 0x7ffffffeLL)
        FatalMemory(std::string("RS_AMG::") + className + "::" + operation);
    return static_cast<Integer>(count);
}
}  // namespace

QV_PAR::AccessBaseVector* Vector::CreateAccessVector() const
{
    std::cout << "Vector CreateAccessVector NOT implemented !" << std::endl;
    return nullptr;
}

QV_PAR::AccessBaseVector* Vector::CreateAccessVector()
{
    std::cout << "Vector CreateAccessVector NOT implemented !" << std::endl;
    return nullptr;
}

// className is kept as a pointer and used in later error messages, so it must outlive the vector;
// the classes here pass string literals.
StoredVector::StoredVector(Integer s, Integer t, Integer count, const char* className)
    : Vector(s, t), className_(className)
{
    Allocate(count, className);
}

StoredVector::~StoredVector()
{
    delete[] v;
}

void StoredVector::Allocate(Integer count, const char* operation)
{
    // The trailing () zeroes all elements, and nothrow turns a failure into a null pointer so that
    // FatalMemory can name the operation. Old contents are not carried over.
    Double* fresh = new (std::nothrow) Double[static_cast<size_t>(count) + 1]();
    if (!fresh) FatalMemory(std::string("RS_AMG::") + className_ + "::" + operation);
    delete[] v;
    v = fresh;
    count_ = count;
}

// Compares the number of stored values, not the shape, so a 2 by 3 block vector can be combined
// with a scalar vector of 6. Longer operands are accepted and their tail is ignored.
const Double* StoredVector::StorageOf(const Vector& u, Integer needed, const char* where)
{
    const auto* stored = dynamic_cast<const StoredVector*>(&u);
    if (!stored || stored->count_ < needed)
        Fatal({"... vector operand of the wrong kind or too short", std::string("... exit in ") + where});
    return stored->v;
}

Double* StoredVector::StorageOf(Vector& u, Integer needed, const char* where)
{
    // The static_cast selects the const overload; without it this function would call itself.
    // Dropping const again is legitimate because u came in as non-const.
    return const_cast<Double*>(StorageOf(static_cast<const Vector&>(u), needed, where));
}

void StoredVector::Init()
{
    for (Integer i = 1; i <= count_; ++i) v[i] = 0;
}

// Both operands are verified before the first write. Either may be this vector itself, since
// element i is read before it is overwritten and no other element is involved.
void StoredVector::Add(Vector& u, Double x, Vector& w, Double y)
{
    const Double* a = StorageOf(u, count_, "RS_AMG::Vector::Add");
    const Double* b = StorageOf(w, count_, "RS_AMG::Vector::Add");
    for (Integer i = 1; i <= count_; ++i) v[i] = x * a[i] + y * b[i];
}

void StoredVector::Add(Vector& u, Double x)
{
    const Double* a = StorageOf(u, count_, "RS_AMG::Vector::Add");
    for (Integer i = 1; i <= count_; ++i) v[i] += x * a[i];
}

Double StoredVector::Max() const
{
    if (count_ < 1) return 0;
    Double m = std::fabs(v[1]);
    for (Integer i = 2; i <= count_; ++i)
        if (std::fabs(v[i]) > m) m = std::fabs(v[i]);
    return m;
}

Double StoredVector::Min() const
{
    if (count_ < 1) return 0;
    Double m = v[1];
    for (Integer i = 2; i <= count_; ++i)
        if (v[i] < m) m = v[i];
    return m;
}

Double StoredVector::L2Norm() const
{
    Double s = 0;
    for (Integer i = 1; i <= count_; ++i) s += v[i] * v[i];
    return std::sqrt(s);
}

Double StoredVector::L1Norm() const
{
    Double s = 0;
    for (Integer i = 1; i <= count_; ++i) s += std::fabs(v[i]);
    return s;
}

// The sum covers this vector's length, so a shorter vector can take a longer operand but not the
// other way round.
Double StoredVector::Inner(const Vector& u) const
{
    const Double* a = StorageOf(u, count_, "RS_AMG::Vector::Inner");
    Double s = 0;
    for (Integer i = 1; i <= count_; ++i) s += v[i] * a[i];
    return s;
}

void StoredVector::Rand()
{
    // Resets the process-wide drand48 sequence, so every call yields the same values and later
    // users of drand48 continue from here.
    srand48(1);
    for (Integer i = 1; i <= count_; ++i) v[i] = drand48();
}

ScalarVector::ScalarVector(Integer s, const char* className)
    : StoredVector(s, 0, checkedCount(s, className, className), className)
{
}

void ScalarVector::SetSize(Integer p)
{
    // Allocation precedes the change of size, and the previous values are lost even if the length
    // stays the same.
    Allocate(checkedCount(p, ClassName(), "SetSize"), "SetSize");
    size = p;
}

void ScalarVector::ScalAdd(Double x)
{
    for (Integer i = 1; i <= Count(); ++i) v[i] += x;
}

void ScalarVector::ScalMult(Double x)
{
    for (Integer i = 1; i <= Count(); ++i) v[i] *= x;
}

Double ScalarVector::Sum() const
{
    Double s = 0;
    for (Integer i = 1; i <= Count(); ++i) s += v[i];
    return s;
}

void ScalarVector::Print() const
{
    for (Integer i = 1; i <= Count(); ++i) {
        if (i > 1) outfile << ",";
        outfile << v[i];
    }
    outfile << std::endl;
}

void ScalarVector::GnuFile() const
{
    std::ofstream file(FilePath("kavrint.dat"), std::ios::out | std::ios::trunc);
    if (!file) {
        errfile << "... kavrint.dat can't be opened" << "\n";
        return;
    }
    file << "# kavrint.dat file for GNU PLOT\n\n";
    // The side is the square root rounded down, and values beyond n * n are not written. With 12
    // values n is 3, and the point j = 2, i = 3 takes v[8]. An empty vector yields just the
    // header.
    const Integer n = static_cast<Integer>(std::sqrt(static_cast<double>(Count())));
    for (Integer i = 1; i <= n; ++i)
        for (Integer j = 1; j <= n; ++j) file << j << " " << i << " " << v[(i - 1) * n + j] << "\n";
}

SparseVector::SparseVector() : ScalarVector(0, "SparseVector") {}
SparseVector::SparseVector(Integer s) : ScalarVector(s, "SparseVector") {}

QV_PAR::AccessBaseVector* SparseVector::CreateAccessVector() const
{
    // The new adapter belongs to the caller and keeps a reference to this vector, so it must be
    // deleted or abandoned before the vector goes. A const vector gets the read-only kind.
    return new ConstAccessScalVector(*this);
}

QV_PAR::AccessBaseVector* SparseVector::CreateAccessVector()
{
    return new FixAccessScalVector(*this);
}

FullVector::FullVector() : ScalarVector(0, "FullVector") {}
FullVector::FullVector(Integer s) : ScalarVector(s, "FullVector") {}

BlockVector::BlockVector() : StoredVector(0, 0, 0, "BlockVector") {}

BlockVector::BlockVector(Integer s, Integer t)
    : StoredVector(s, t, checkedCount(static_cast<long long>(s) * t, "BlockVector", "BlockVector"),
                   "BlockVector")
{
    // The base initialiser has already checked this product in long long, so it fits here.
    nsize = s * t;
}

void BlockVector::SetSize(Integer s, Integer t)
{
    // Must come first: it validates s * t before the narrower product below is formed.
    Allocate(checkedCount(static_cast<long long>(s) * t, "BlockVector", "SetSize"), "SetSize");
    size = s;
    bsize = t;
    nsize = s * t;
}

void BlockVector::Print() const
{
    for (Integer k = 1; k <= size; ++k) {
        for (Integer l = 1; l <= bsize; ++l) {
            if (l > 1) outfile << ",";
            // Blocks lie one after another: with bsize 3, block 2 starts at v[4].
            outfile << v[(k - 1) * bsize + l];
        }
        outfile << "\n";
    }
    outfile << std::flush;
}

}  // namespace RS_AMG
