// Conversion between Octave's arrays and the plain values of the byte stream
// (byte_stream.h), for bytewrap and byteunwrap. Cells and structs are converted
// recursively; an unset cell or field becomes an empty double array, as it reads.
#pragma once

#include "mex.h"

#include "plugins/runtime/byte_stream.h"

#include <cstring>
#include <vector>

namespace runtime_mex {

// The classes are matched by name, not by casting the number, so the class bytes in a stream do
// not depend on the values of mxClassID. On false, cls is left as it was.
inline bool streamClassOf(mxClassID id, StreamClass* cls) {
    switch (id) {
    case mxCELL_CLASS: *cls = StreamClass::cell; return true;
    case mxSTRUCT_CLASS: *cls = StreamClass::structure; return true;
    case mxLOGICAL_CLASS: *cls = StreamClass::logical; return true;
    case mxCHAR_CLASS: *cls = StreamClass::character; return true;
    case mxDOUBLE_CLASS: *cls = StreamClass::float64; return true;
    case mxSINGLE_CLASS: *cls = StreamClass::float32; return true;
    case mxINT8_CLASS: *cls = StreamClass::int8; return true;
    case mxUINT8_CLASS: *cls = StreamClass::uint8; return true;
    case mxINT16_CLASS: *cls = StreamClass::int16; return true;
    case mxUINT16_CLASS: *cls = StreamClass::uint16; return true;
    case mxINT32_CLASS: *cls = StreamClass::int32; return true;
    case mxUINT32_CLASS: *cls = StreamClass::uint32; return true;
    case mxINT64_CLASS: *cls = StreamClass::int64; return true;
    case mxUINT64_CLASS: *cls = StreamClass::uint64; return true;
    default: return false;
    }
}

// The inverse of streamClassOf. The switch covers every enumerator, so the line after it is
// reached only by a number outside the enum.
inline mxClassID classIdOf(StreamClass cls) {
    switch (cls) {
    case StreamClass::cell: return mxCELL_CLASS;
    case StreamClass::structure: return mxSTRUCT_CLASS;
    case StreamClass::logical: return mxLOGICAL_CLASS;
    case StreamClass::character: return mxCHAR_CLASS;
    case StreamClass::float64: return mxDOUBLE_CLASS;
    case StreamClass::float32: return mxSINGLE_CLASS;
    case StreamClass::int8: return mxINT8_CLASS;
    case StreamClass::uint8: return mxUINT8_CLASS;
    case StreamClass::int16: return mxINT16_CLASS;
    case StreamClass::uint16: return mxUINT16_CLASS;
    case StreamClass::int32: return mxINT32_CLASS;
    case StreamClass::uint32: return mxUINT32_CLASS;
    case StreamClass::int64: return mxINT64_CLASS;
    case StreamClass::uint64: return mxUINT64_CLASS;
    }
    return mxUNKNOWN_CLASS;
}

inline ArrayValue emptyDouble() { return ArrayValue(); }

/// The value of a; false for a class the stream does not hold (function handles,
/// objects).
inline bool toValue(const mxArray* a, ArrayValue& v) {
    // v must be freshly constructed: field names are appended to it, and the cell and struct
    // branches return without setting the complex and sparse flags.
    if (!streamClassOf(mxGetClassID(a), &v.cls)) return false;
    const mwSize ndims = mxGetNumberOfDimensions(a);
    const mwSize* dims = mxGetDimensions(a);
    v.dims.assign(dims, dims + ndims);
    const std::size_t numel = mxGetNumberOfElements(a);
    if (v.cls == StreamClass::cell) {
        v.elements.resize(numel);
        for (std::size_t i = 0; i < numel; ++i) {
            const mxArray* e = mxGetCell(a, i);
            // A null cell leaves its element as resize made it, which is the default ArrayValue: a
            // 0-by-0 double.
            if (e && !toValue(e, v.elements[i])) return false;
        }
        return true;
    }
    if (v.cls == StreamClass::structure) {
        const int nfields = mxGetNumberOfFields(a);
        for (int f = 0; f < nfields; ++f) v.fields.push_back(mxGetFieldNameByNumber(a, f));
        // Values are kept element by element, with the fields of one element side by side: with 2
        // fields, field 0 of element 1 is at index 1*2 + 0 = 2. wrapInto writes them in this order
        // and fromValue divides the index back.
        v.elements.resize(numel * nfields);
        for (std::size_t i = 0; i < numel; ++i)
            for (int f = 0; f < nfields; ++f) {
                const mxArray* e = mxGetFieldByNumber(a, i, f);
                if (e && !toValue(e, v.elements[i * nfields + f])) return false;
            }
        return true;
    }
    const std::size_t size = streamElementSize(v.cls);
    v.complex = mxIsComplex(a);
    v.sparse = mxIsSparse(a);
    std::size_t stored = numel;
    if (v.sparse) {
        const std::size_t columns = mxGetN(a);
        const mwIndex* jc = mxGetJc(a);
        const mwIndex* ir = mxGetIr(a);
        // The last column start is the number of entries in use. The row and data arrays may have
        // spare room beyond it, which must not be copied.
        stored = jc[columns];
        v.jc.assign(jc, jc + columns + 1);
        v.ir.assign(ir, ir + stored);
    }
    const uint8_t* real = static_cast<const uint8_t*>(mxGetData(a));
    v.real.assign(real, real + stored * size);
    // Any non-zero byte becomes 1, because readValue refuses logical bytes above 1.
    if (v.cls == StreamClass::logical)
        for (uint8_t& b : v.real) b = b != 0;
    if (v.complex) {
        const uint8_t* imag = static_cast<const uint8_t*>(mxGetImagData(a));
        v.imag.assign(imag, imag + stored * size);
    }
    return true;
}

/// A new array holding the value (which unwrapValue has checked).
inline mxArray* fromValue(const ArrayValue& v) {
    // Sizes are not checked again here: the copies below take their lengths from the vectors of v,
    // so those must agree with dims as readValue ensures.
    std::vector<mwSize> dims(v.dims.begin(), v.dims.end());
    const mwSize ndims = static_cast<mwSize>(dims.size());
    if (v.cls == StreamClass::cell) {
        mxArray* a = mxCreateCellArray(ndims, dims.data());
        // The cell array takes over each new child, so nothing is freed here.
        for (std::size_t i = 0; i < v.elements.size(); ++i) mxSetCell(a, i, fromValue(v.elements[i]));
        return a;
    }
    if (v.cls == StreamClass::structure) {
        std::vector<const char*> names;
        // The pointers borrow from v.fields, which must stay unchanged until the struct array is
        // created.
        for (const std::string& f : v.fields) names.push_back(f.c_str());
        mxArray* a = mxCreateStructArray(ndims, dims.data(), static_cast<int>(names.size()), names.data());
        const std::size_t nfields = v.fields.size();
        // With 3 fields, k = 7 is field 1 of element 2. A struct without fields has no elements in
        // v, so the division by nfields is never reached with zero.
        for (std::size_t k = 0; k < v.elements.size(); ++k)
            mxSetFieldByNumber(a, k / nfields, static_cast<int>(k % nfields), fromValue(v.elements[k]));
        return a;
    }
    const mxComplexity complexity = v.complex ? mxCOMPLEX : mxREAL;
    mxArray* a = nullptr;
    if (v.sparse) {
        // An all-zero matrix still asks for room for one entry; its column starts, all zero, say
        // that none is in use.
        const mwSize nzmax = v.ir.empty() ? 1 : v.ir.size();
        // The logical creator takes no complexity, and none is lost: readValue refuses complex
        // data for logicals.
        a = v.cls == StreamClass::logical ? mxCreateSparseLogicalMatrix(dims[0], dims[1], nzmax)
                                          : mxCreateSparse(dims[0], dims[1], nzmax, complexity);
        std::copy(v.jc.begin(), v.jc.end(), mxGetJc(a));
        std::copy(v.ir.begin(), v.ir.end(), mxGetIr(a));
    } else if (v.cls == StreamClass::character) {
        a = mxCreateCharArray(ndims, dims.data());
    } else if (v.cls == StreamClass::logical) {
        a = mxCreateLogicalArray(ndims, dims.data());
    } else {
        a = mxCreateNumericArray(ndims, dims.data(), classIdOf(v.cls), complexity);
    }
    // real.size() counts bytes, not elements. For chars this relies on one byte per unit, the
    // width streamElementSize gives them.
    if (!v.real.empty()) std::memcpy(mxGetData(a), v.real.data(), v.real.size());
    if (v.complex && !v.imag.empty()) std::memcpy(mxGetImagData(a), v.imag.data(), v.imag.size());
    return a;
}

}  // namespace runtime_mex
