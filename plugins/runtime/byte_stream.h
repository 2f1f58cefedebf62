// The byte stream of bytewrap and byteunwrap: a self-describing, little-endian form of
// an array of any supported class, with cells and structs held recursively and sparse
// arrays as their index arrays. The core of both plug-ins (no MEX calls).
//
//   stream  := "QZBS" version(u8 = 1) value          (nothing may follow the value)
//   value   := class(u8) flags(u8) ndims(u32 >= 2) dims(u64 x ndims) payload
//   flags   := bit 0 complex (numeric classes only), bit 1 sparse (double or logical,
//              two dimensions); no other bit
//   payload := full:   real data, then imaginary data when complex (numel elements each)
//              sparse: nnz(u64) jc(u64 x (columns + 1)) ir(u64 x nnz) real, imaginary
//              cell:   numel values in storage order
//              struct: nfields(u32) names(u32 length + bytes each), then for every
//                      element in storage order one value per field
// Elements are stored in the class's width (char as the platform's 1-byte units,
// logical as bytes 0 or 1); integers of the header are unsigned little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class StreamClass : uint8_t {
    cell = 1, structure = 2, logical = 3, character = 4, float64 = 6, float32 = 7,
    int8 = 8, uint8 = 9, int16 = 10, uint16 = 11, int32 = 12, uint32 = 13, int64 = 14, uint64 = 15
};

struct ArrayValue {
    StreamClass cls = StreamClass::float64;
    bool complex = false;
    bool sparse = false;
    std::vector<uint64_t> dims = {0, 0};
    std::vector<uint8_t> real, imag;        // element bytes (full: numel, sparse: nnz elements)
    std::vector<uint64_t> ir, jc;           // sparse index arrays
    std::vector<std::string> fields;        // struct field names
    std::vector<ArrayValue> elements;       // cell: numel; struct: numel * fields, element-major
};

/// Bytes per element of a class holding data; 0 for cell and struct.
std::size_t streamElementSize(StreamClass cls);

/// Product of the dimensions; false when it overflows the limit of the format.
bool streamNumel(const std::vector<uint64_t>& dims, uint64_t* numel);

/// The stream of a value that satisfies the rules above (as built by the adapter).
std::vector<uint8_t> wrapValue(const ArrayValue& value);

/// Rebuilds the value; false (with a reason) for a stream that is malformed in any way:
/// wrong magic or version, unknown class or flags, sizes that the stream does not hold,
/// broken sparse indices, bad field names, logical bytes other than 0 and 1, nesting
/// deeper than maxStreamDepth, or bytes after the value.
bool unwrapValue(const uint8_t* bytes, std::size_t size, ArrayValue& value, std::string* reason = nullptr);

constexpr int maxStreamDepth = 256;
