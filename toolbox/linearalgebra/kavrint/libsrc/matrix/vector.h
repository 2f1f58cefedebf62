// Dense vectors of the multigrid library, stored 1-based (element 0 unused): the scalar
// vectors SparseVector and FullVector and the block vector BlockVector.
#ifndef KAVRINT_MATRIX_VECTOR_H
#define KAVRINT_MATRIX_VECTOR_H

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/amg_state.h"

namespace QV_PAR {
class AccessBaseVector;
}

namespace RS_AMG {

/// Abstract vector; the preconditioners and iteration drivers combine vectors only
/// through these operations.
class Vector {
public:
    Vector() = default;
    explicit Vector(Integer s) : size(s) {}
    Vector(Integer s, Integer t) : size(s), bsize(t) {}
    virtual ~Vector() = default;
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;

    virtual void Init() = 0;
    /// this = x * u + y * w
    virtual void Add(Vector& u, Double x, Vector& w, Double y) = 0;
    /// this += x * u
    virtual void Add(Vector& u, Double x) = 0;
    /// Largest absolute value; 0 for an empty vector.
    virtual Double Max() const = 0;
    virtual Double L2Norm() const = 0;
    virtual Double Inner(const Vector& u) const = 0;
    /// Re-seeds drand48 with 1 and fills the vector with its values.
    virtual void Rand() = 0;
    virtual void Print() const = 0;
    virtual const Vector& GetVector() const { return *this; }
    virtual Vector& GetVector() { return *this; }
    /// Writes "Vector CreateAccessVector NOT implemented !" and returns null.
    virtual QV_PAR::AccessBaseVector* CreateAccessVector() const;
    virtual QV_PAR::AccessBaseVector* CreateAccessVector();

    Integer GetSize() const { return size; }

protected:
    Integer size = 0;
    Integer bsize = 0;
    Integer nsize = 0;
};

/// Owned storage of Count() + 1 doubles, element i at v[i]; the common part of every
/// concrete vector. The operands of Add and Inner must be stored vectors at least as long.
class StoredVector : public Vector {
public:
    ~StoredVector() override;

    void Init() override;
    void Add(Vector& u, Double x, Vector& w, Double y) override;
    void Add(Vector& u, Double x) override;
    Double Max() const override;
    Double L2Norm() const override;
    Double Inner(const Vector& u) const override;
    void Rand() override;

    Double Get(Integer i) const { return v[i]; }
    Double& Elem(Integer i) { return v[i]; }
    void Set(Integer i, Double x) { v[i] = x; }
    Double L1Norm() const;
    /// Smallest element (signed); 0 for an empty vector.
    Double Min() const;
    /// Number of stored values (size, or size * bsize for a block vector).
    Integer Count() const { return count_; }
    Double* Data() { return v; }
    const Double* Data() const { return v; }

    /// The storage of u, which must be a stored vector of at least `needed` values.
    static const Double* StorageOf(const Vector& u, Integer needed, const char* where);
    static Double* StorageOf(Vector& u, Integer needed, const char* where);

protected:
    StoredVector(Integer s, Integer t, Integer count, const char* className);
    const char* ClassName() const { return className_; }
    /// New zeroed storage of count values; allocation failure ends the process.
    void Allocate(Integer count, const char* operation);

    Double* v = nullptr;

private:
    Integer count_ = 0;
    const char* className_;
};

/// Scalar vector (sparse and dense matrices share its behaviour).
class ScalarVector : public StoredVector {
public:
    void SetSize(Integer p);
    void ScalAdd(Double x);
    void ScalMult(Double x);
    Double Sum() const;
    /// Elements separated by "," on one line of the output log.
    void Print() const override;
    /// Writes the vector as a square grid to kavrint.dat in the file folder.
    void GnuFile() const;

protected:
    ScalarVector(Integer s, const char* className);
};

class SparseVector : public ScalarVector {
public:
    SparseVector();
    explicit SparseVector(Integer s);
    QV_PAR::AccessBaseVector* CreateAccessVector() const override;
    QV_PAR::AccessBaseVector* CreateAccessVector() override;
};

class FullVector : public ScalarVector {
public:
    FullVector();
    explicit FullVector(Integer s);
};

/// size blocks of bsize values; block k at v[(k - 1) * bsize + 1 .. k * bsize].
class BlockVector : public StoredVector {
public:
    BlockVector();
    BlockVector(Integer s, Integer t);
    void SetSize(Integer s, Integer t);
    Integer GetBlockSize() const { return bsize; }
    /// One line per block, the values separated by ",".
    void Print() const override;
};

}  // namespace RS_AMG

#endif
