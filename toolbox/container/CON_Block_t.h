// Three-dimensional array: layers x rows x columns in one block, layer by layer and row
// by row, each layer reachable as a matrix that adopts its part of the block. Unlike the
// vector and the matrix, bad sizes, failed allocation and bad layer indices throw Error.
#ifndef CONTAINER_CON_BLOCK_T_H
#define CONTAINER_CON_BLOCK_T_H

#include "toolbox/container/CON_LargeBlock.h"
#include "toolbox/utilities/Error.h"
#include "toolbox/container/CON_Matrix_t.h"

#include <cstdint>

template <class T>
class CON_Block_t : public CON_PersistentClass_t<CON_Block_t<T>> {
public:
    CON_Block_t()
        : layers(0), rows(0), columns(0), size(0), datalayers(nullptr), data(nullptr), ownmem(false),
          reset_ownmem(false)
    {
    }
    /// layers x rows x columns, each element set to fill.
    CON_Block_t(int layers, int rows, int columns, T fill);
    CON_Block_t(const CON_Block_t<T>& other) : CON_Block_t() { copy(other); }
    CON_Block_t<T>& operator=(const CON_Block_t<T>& other)
    {
        if (this != &other) copy(other);
        return *this;
    }
    virtual ~CON_Block_t() { clear(); }

    /// An own block of that shape, elements not initialised. Any negative size throws
    /// Error code 3 (block unchanged); any size 0 leaves the block as it is; storage that
    /// cannot be obtained clears the block and throws Error code 2.
    void allocate(int layers, int rows, int columns);
    void clear();
    /// Deep copy; Error code 2 (block cleared) when storage cannot be obtained.
    void copy(const CON_Block_t<T>& other);

    /// Layer k as a matrix view; an index outside [0, layers) throws Error code 1.
    CON_Matrix_t<T>& operator[](int k)
    {
        if (k < 0 || static_cast<unsigned>(k) >= layers)
            throw Error("CON_Block_t::operator[]", "Index out of range.", wq_error_array_range);
        return datalayers[k];
    }
    const CON_Matrix_t<T>& operator[](int k) const
    {
        return const_cast<CON_Block_t<T>*>(this)->operator[](k);
    }

    unsigned getLayers() const { return layers; }
    unsigned height() const { return rows; }
    unsigned length() const { return columns; }
    T* getdata() { return data; }
    const T* getdata() const { return data; }
    unsigned size_of_data() const { return size; }
    bool exist() const { return data != nullptr; }

protected:
    unsigned layers;
    unsigned rows;
    unsigned columns;
    unsigned size;
    CON_Matrix_t<T>* datalayers;
    T* data;
    bool ownmem;
    bool reset_ownmem;
    CON_Vector_t<unsigned int> hashtable;

private:
    /// Layer views adopting rows x columns elements at data + offsets[k].
    bool build_layers(const unsigned* offsets);
};

template <class T>
CON_Block_t<T>::CON_Block_t(int l, int r, int c, T fill) : CON_Block_t()
{
    allocate(l, r, c);
    if (layers && data && datalayers)
        for (unsigned i = 0; i < size; ++i) data[i] = fill;
}

template <class T>
bool CON_Block_t<T>::build_layers(const unsigned* offsets)
{
    if (layers == 0) return true;
    datalayers = new (std::nothrow) CON_Matrix_t<T>[layers];
    if (!datalayers) return false;
    if (rows && columns)
        for (unsigned k = 0; k < layers; ++k)
            datalayers[k].assign(static_cast<int>(rows), static_cast<int>(columns), data + offsets[k]);
    return true;
}

template <class T>
void CON_Block_t<T>::allocate(int l, int r, int c)
{
    static const char* const where = "CON_Block_t::allocate(...)";
    if (l < 0 || r < 0 || c < 0) throw Error(where, "Only positive dimensions allowed.", wq_error_array_index);
    if (l == 0 || r == 0 || c == 0) return;
    clear();
    const uint64_t count = static_cast<uint64_t>(l) * static_cast<uint64_t>(r) * static_cast<uint64_t>(c);
    // The element count is kept in a 32-bit field: a larger block cannot be represented.
    if (count > UINT32_MAX) throw Error(where, "Memory could not be allocated.", wq_error_array_alloc);
    data = static_cast<T*>(con_malloc(sizeof(T) * count));
    if (!data) {
        clear();
        throw Error(where, "Memory could not be allocated.", wq_error_array_alloc);
    }
    ownmem = true;
    layers = static_cast<unsigned>(l);
    rows = static_cast<unsigned>(r);
    columns = static_cast<unsigned>(c);
    size = static_cast<unsigned>(count);
    hashtable.allocate(l);
    unsigned* offsets = hashtable.getdata();
    for (unsigned k = 0; k < layers; ++k) offsets[k] = k * rows * columns;
    if (!build_layers(offsets)) {
        clear();
        throw Error(where, "Memory could not be allocated.", wq_error_array_alloc);
    }
}

template <class T>
void CON_Block_t<T>::clear()
{
    delete[] datalayers;  // layer views are destroyed last to first
    datalayers = nullptr;
    if (data && ownmem) std::free(data);
    data = nullptr;
    layers = rows = columns = size = 0;
    ownmem = false;
    reset_ownmem = false;
}

template <class T>
void CON_Block_t<T>::copy(const CON_Block_t<T>& other)
{
    static const char* const where = "CON_Block_t::copy()";
    if (this == &other) return;
    const size_t count = static_cast<size_t>(other.layers) * other.rows * other.columns;
    T* fresh = nullptr;
    if (count > 0) {
        fresh = static_cast<T*>(con_malloc(sizeof(T) * count));
        if (!fresh) {
            clear();
            throw Error(where, "Memory could not be allocated.", wq_error_array_alloc);
        }
        std::memcpy(static_cast<void*>(fresh), other.data, sizeof(T) * count);
    }
    CON_Vector_t<unsigned int> offsets(other.hashtable);
    clear();
    data = fresh;
    layers = other.layers;
    rows = other.rows;
    columns = other.columns;
    size = other.size;
    ownmem = true;
    reset_ownmem = false;
    hashtable = std::move(offsets);
    if (!build_layers(hashtable.getdata())) {
        clear();
        throw Error(where, "Memory could not be allocated.", wq_error_array_alloc);
    }
}

#endif
