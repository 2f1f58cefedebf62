// Dense vector with an unsigned 32-bit length: owning, a row view of a matrix, or a
// hand-over source whose storage the next copy takes over. Arithmetic, file forms and
// keyword-file readers are declared elsewhere; this file is the life cycle.
#ifndef CONTAINER_CON_VECTOR_T_H
#define CONTAINER_CON_VECTOR_T_H

#include "toolbox/utilities/ContractCheck.h"
#include "toolbox/utilities/Error.h"
#include "toolbox/container/CON_LargeBlock.h"
#include "toolbox/container/CON_PersistentClass_t.h"

#include <cstdlib>
#include <cstring>
#include <iosfwd>
#include <new>
#include <set>

template <class T> class CON_Matrix_t;

template <class T>
class CON_Vector_t : public CON_PersistentClass_t<CON_Vector_t<T>> {
    template <class U> friend class CON_Matrix_t;

public:
    CON_Vector_t() : size(0), data(nullptr), ownmem(false), reset_ownmem(true) {}
    /// n zeroed elements, then each set to fill.
    CON_Vector_t(int n, T fill);
    CON_Vector_t(const CON_Vector_t<T>& other);
    /// Takes owned or handed-over storage without copying; a row view is copied.
    CON_Vector_t(CON_Vector_t<T>&& other) noexcept;
    virtual ~CON_Vector_t() { clear(); }

    CON_Vector_t<T>& operator=(const CON_Vector_t<T>& other)
    {
        copy(other);
        return *this;
    }
    CON_Vector_t<T>& operator=(CON_Vector_t<T>&& other);

    /// n zeroed elements; the storage is reused when n equals the current length.
    void allocate(int n);
    void allocate_or_clear(int n)
    {
        if (n > 0) allocate(n);
        else clear();
    }
    /// Releases owned storage; a view's borrowed storage is left alone.
    void clear();
    /// Independent copy of other, or the take-over of a hand-over source's storage.
    void copy(const CON_Vector_t<T>& other);

    T& operator[](int i)
    {
        WQ_CHECK(i >= 0 && static_cast<unsigned>(i) < size);
        return data[i];
    }
    const T& operator[](int i) const
    {
        WQ_CHECK(i >= 0 && static_cast<unsigned>(i) < size);
        return data[i];
    }

    unsigned length() const { return size; }
    /// Raw storage for inner loops; valid until the next allocate, copy or clear.
    T* getdata() { return data; }
    const T* getdata() const { return data; }
    bool exist() const { return data != nullptr; }
    bool owns_storage() const { return ownmem; }
    /// Turns an owning vector into a hand-over source: the next copy takes its storage
    /// and owns it. The source must then be discarded without being copied again.
    void mark_handover()
    {
        ownmem = false;
        reset_ownmem = true;
    }

    // Arithmetic, concatenation and removal; defined in CON_VectorArithmetic.h.
    /// Sets every element to value; an empty vector is left unchanged.
    CON_Vector_t<T>& operator=(const T& value);
    /// Euclidean norm summed in index order; 0 when the sum is not greater than 0 (or NaN).
    T norm() const;
    /// Dot product accumulated in T from 0 in index order. Equal lengths, both with data.
    T operator*(const CON_Vector_t<T>& v) const;
    /// Cross product of two 3-vectors, this x v.
    CON_Vector_t<T> operator/(const CON_Vector_t<T>& v) const;
    CON_Vector_t<T>& operator+=(const CON_Vector_t<T>& v);
    CON_Vector_t<T> operator+(const CON_Vector_t<T>& v) const;
    CON_Vector_t<T> operator-(const CON_Vector_t<T>& v) const;
    /// Concatenation: this vector's elements, then v's; empty operands contribute nothing.
    CON_Vector_t<T> operator|(const CON_Vector_t<T>& v) const;
    /// Removes count elements from start; the vector gets a new owned array.
    void removeblock(int start, int count);

    // wqMatrix file forms, element type double only (container/CON_MatrixFile.cpp).
    /// Writes a 1 x length file; false for a null name, an unwritable file, a failed
    /// write or close, or a length that does not fit the header's 32-bit count.
    bool save(const char* filename) const;
    /// Reads a 1 x n, n x 1 or empty "d" file of this host's order; any failure
    /// (open, header, shape, body shorter than the header says) empties the vector.
    bool load(const char* filename);
    /// Opens filename and checks its code; the stream's state tells the outcome and
    /// rows/columns are set only when it is good. Never null; the caller deletes it.
    static std::ifstream* read_header(const char* filename, char& type, int& rows, int& columns);
    /// Reads count raw doubles (type 'd') into elements start.. from f's position.
    void rawread(std::ifstream& f, char type, int start, int count);

protected:
    unsigned size;
    T* data;
    bool ownmem;
    bool reset_ownmem;

private:
    static T* obtain_zeroed(unsigned n);
    void release_owned()
    {
        if (ownmem && data) std::free(data);
    }
    void set_empty()
    {
        data = nullptr;
        size = 0;
        ownmem = false;
        reset_ownmem = true;
    }
};

template <class T>
T* CON_Vector_t<T>::obtain_zeroed(unsigned n)
{
    return static_cast<T*>(con_calloc(n, sizeof(T)));
}

template <class T>
CON_Vector_t<T>::CON_Vector_t(int n, T fill) : CON_Vector_t()
{
    allocate(n);
    for (unsigned i = 0; i < size; ++i) data[i] = fill;
}

template <class T>
CON_Vector_t<T>::CON_Vector_t(const CON_Vector_t<T>& other) : CON_Vector_t()
{
    copy(other);
}

template <class T>
CON_Vector_t<T>::CON_Vector_t(CON_Vector_t<T>&& other) noexcept : CON_Vector_t()
{
    if (other.ownmem) {
        size = other.size;
        data = other.data;
        ownmem = true;
        other.set_empty();
    } else {
        copy(other);
    }
}

template <class T>
CON_Vector_t<T>& CON_Vector_t<T>::operator=(CON_Vector_t<T>&& other)
{
    if (this == &other) return *this;
    if (!other.ownmem) {
        copy(other);
        return *this;
    }
    release_owned();
    size = other.size;
    data = other.data;
    ownmem = true;
    reset_ownmem = true;
    other.set_empty();
    return *this;
}

template <class T>
void CON_Vector_t<T>::allocate(int i)
{
    WQ_CHECK(i >= 0);
    const unsigned count = static_cast<unsigned>(i);
    if (count == size && ownmem && data) {
        std::memset(static_cast<void*>(data), 0, sizeof(T) * count);
        return;
    }
    release_owned();
    set_empty();
    if (count > 0) {
        data = obtain_zeroed(count);
        // Lengths come from files too: storage that cannot be had is an ordinary failure.
        if (!data) throw Error("CON_Vector_t::allocate()", "Memory could not be allocated.", wq_error_array_alloc);
        ownmem = true;
    }
    size = count;
}

template <class T>
void CON_Vector_t<T>::clear()
{
    release_owned();
    set_empty();
}

template <class T>
void CON_Vector_t<T>::copy(const CON_Vector_t<T>& other)
{
    if (this == &other) return;
    // The new storage is built before the old is released, so a source that shares
    // storage with this vector is read intact.
    if (other.ownmem || !other.reset_ownmem) {
        T* fresh = nullptr;
        if (other.size > 0) {
            fresh = static_cast<T*>(con_malloc(sizeof(T) * other.size));
            if (!fresh) throw Error("CON_Vector_t::copy()", "Memory could not be allocated.", wq_error_array_alloc);
            std::memcpy(static_cast<void*>(fresh), other.data, sizeof(T) * other.size);
        }
        release_owned();
        data = fresh;
    } else {
        release_owned();
        data = other.data;
    }
    size = other.size;
    ownmem = true;
    reset_ownmem = true;
}

template <> bool CON_Vector_t<double>::save(const char* filename) const;
template <> bool CON_Vector_t<double>::load(const char* filename);
template <>
std::ifstream* CON_Vector_t<double>::read_header(const char* filename, char& type, int& rows, int& columns);
template <> void CON_Vector_t<double>::rawread(std::ifstream& f, char type, int start, int count);

/// The same vector for elements that are objects (sets of node numbers).
template <class T>
class CON_Vector_td : public CON_PersistentClass_t<CON_Vector_td<T>> {
public:
    CON_Vector_td() : size(0), data(nullptr), ownmem(false), reset_ownmem(true) {}
    CON_Vector_td(const CON_Vector_td<T>& other) : CON_Vector_td() { copy(other); }
    CON_Vector_td<T>& operator=(const CON_Vector_td<T>& other)
    {
        copy(other);
        return *this;
    }
    virtual ~CON_Vector_td() { clear(); }

    /// n empty elements; with the current length the elements keep their contents.
    void allocate(int n);
    void clear();
    void copy(const CON_Vector_td<T>& other);

    T& operator[](int i)
    {
        WQ_CHECK(i >= 0 && static_cast<unsigned>(i) < size);
        return data[i];
    }
    const T& operator[](int i) const
    {
        WQ_CHECK(i >= 0 && static_cast<unsigned>(i) < size);
        return data[i];
    }
    unsigned length() const { return size; }
    T* getdata() { return data; }
    bool exist() const { return data != nullptr; }

protected:
    unsigned size;
    T* data;
    bool ownmem;
    bool reset_ownmem;
};

template <class T>
void CON_Vector_td<T>::allocate(int i)
{
    WQ_CHECK(i >= 0);
    const unsigned count = static_cast<unsigned>(i);
    if (count == size && ownmem && data) return;
    clear();
    if (count > 0) {
        data = new (std::nothrow) T[count];
        if (!data) throw Error("CON_Vector_td::allocate()", "Memory could not be allocated.", wq_error_array_alloc);
        ownmem = true;
    }
    size = count;
}

template <class T>
void CON_Vector_td<T>::clear()
{
    if (ownmem && data) delete[] data;  // destroys the elements last to first
    data = nullptr;
    size = 0;
    ownmem = false;
    reset_ownmem = true;
}

template <class T>
void CON_Vector_td<T>::copy(const CON_Vector_td<T>& other)
{
    if (this == &other) return;
    T* fresh = nullptr;
    if (other.size > 0) {
        fresh = new (std::nothrow) T[other.size];
        if (!fresh) throw Error("CON_Vector_td::copy()", "Memory could not be allocated.", wq_error_array_alloc);
        for (unsigned i = 0; i < other.size; ++i) fresh[i] = other.data[i];
    }
    clear();
    data = fresh;
    size = other.size;
    ownmem = true;
}

#include "toolbox/container/CON_VectorArithmetic.h"

#endif
