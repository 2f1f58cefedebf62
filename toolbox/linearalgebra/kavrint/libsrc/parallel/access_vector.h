// Element-wise access to a vector through an abstract handle (namespace QV_PAR), and the
// two adapters that present a SparseVector through it. Indices are 1-based.
#ifndef KAVRINT_PARALLEL_ACCESS_VECTOR_H
#define KAVRINT_PARALLEL_ACCESS_VECTOR_H

namespace RS_AMG {
class SparseVector;
}

namespace QV_PAR {

class AccessBaseVector {
public:
    // Virtual: SparseVector::CreateAccessVector hands adapters out as AccessBaseVector*
    // for the caller to delete.
    virtual ~AccessBaseVector() = default;
    int Size() const { return size; }
    int BlockSize() const { return bs; }
    virtual double DotProduct(const AccessBaseVector& w) const = 0;

protected:
    int size = 0;
    int bs = 0;
};

class AccessScalVector : public AccessBaseVector {
public:
    virtual double Get(int i) const = 0;
};

class ConstAccessScalVector : public AccessScalVector {};

class VarAccessScalVector : public AccessScalVector {
public:
    virtual double& Elem(int i) = 0;
    /// element i = val * w.Get(i)
    virtual void AssignEntries(const AccessScalVector& w, double val) = 0;
    virtual void AssignEntries(double val) = 0;
};

class FixAccessScalVector : public VarAccessScalVector {};

/// An access vector with its own storage of size values.
class FlexAccessScalVector : public VarAccessScalVector {
public:
    FlexAccessScalVector() = default;
    explicit FlexAccessScalVector(int n);
    ~FlexAccessScalVector() override;
    FlexAccessScalVector(const FlexAccessScalVector&) = delete;
    FlexAccessScalVector& operator=(const FlexAccessScalVector&) = delete;

    double DotProduct(const AccessBaseVector& w) const override;
    double Get(int i) const override { return data[i - 1]; }
    double& Elem(int i) override { return data[i - 1]; }
    void AssignEntries(const AccessScalVector& w, double val) override;
    void AssignEntries(double val) override;
    /// element i += val * w.Get(i)
    virtual void AddEntries(const AccessScalVector& w, double val);
    /// The Euclidean norm.
    virtual double L2Norm() const;
    virtual void Mult(double val);
    /// Successive drand48 values, without re-seeding.
    virtual void SetRandom();
    /// New zeroed storage of n values (none for n <= 0).
    void SetSize(int n);

private:
    double* data = nullptr;
};

class AccessSystemVector : public AccessBaseVector {
public:
    virtual double Get(int i, int j) const = 0;
    virtual int SystemDim() = 0;
};

class ConstAccessSystemVector : public AccessSystemVector {};

class VarAccessSystemVector : public AccessSystemVector {
public:
    virtual double& Elem(int i, int j) = 0;
    virtual void AssignEntries(const AccessSystemVector& w, double val) = 0;
    virtual void AssignEntries(double val) = 0;
};

class FixAccessSystemVector : public VarAccessSystemVector {};

}  // namespace QV_PAR

namespace RS_AMG {

/// Read-only access to a SparseVector; the vector must outlive the adapter.
class ConstAccessScalVector : public QV_PAR::ConstAccessScalVector {
public:
    explicit ConstAccessScalVector(const SparseVector& v);
    /// Inner product with the vector behind w, which must be one of the two adapters.
    double DotProduct(const QV_PAR::AccessBaseVector& w) const override;
    double Get(int i) const override;
    virtual const SparseVector& GetVector() const { return vector; }

private:
    const SparseVector& vector;
};

/// Read-write access to a SparseVector; the vector must outlive the adapter.
class FixAccessScalVector : public QV_PAR::FixAccessScalVector {
public:
    explicit FixAccessScalVector(SparseVector& v);
    double DotProduct(const QV_PAR::AccessBaseVector& w) const override;
    double Get(int i) const override;
    double& Elem(int i) override;
    void AssignEntries(const QV_PAR::AccessScalVector& w, double val) override;
    void AssignEntries(double val) override;
    virtual const SparseVector& GetVector() const { return vector; }
    virtual SparseVector& GetVector() { return vector; }

private:
    SparseVector& vector;
};

}  // namespace RS_AMG

#endif
