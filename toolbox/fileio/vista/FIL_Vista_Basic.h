// Base of the Vista data-format library: scalar types, representation codes and the type
// registry, dictionaries between keywords and numbers, the text form of values, messages,
// memory helpers and the packing of binary data (most significant byte first, bit packing).
// Attribute lists are in FIL_Vista_Attr.h, files in FIL_Vista_File.h.
#ifndef FIL_VISTA_BASIC_H
#define FIL_VISTA_BASIC_H

#include <cstddef>
#include <cstdint>

// Scalar types; the widths are part of the file format.
typedef int8_t VBoolean;  // false is 0, true any other value
typedef uint8_t VBit;
typedef uint8_t VUByte;
typedef int8_t VSByte;
typedef int16_t VShort;
typedef int32_t VLong;
typedef float VFloat;
typedef double VDouble;
typedef void* VPointer;
typedef const char* VStringConst;
typedef char* VString;

enum VRepnCode {
    VUnknownRepn = 0,
    VBitRepn,
    VUByteRepn,
    VSByteRepn,
    VShortRepn,
    VLongRepn,
    VFloatRepn,
    VDoubleRepn,
    VAttrListRepn,
    VBooleanRepn,
    VBundleRepn,
    VListRepn,
    VPointerRepn,
    VStringRepn,
    VImageRepn,
    VGraphRepn,
    VNRepnKinds  // 16, the number of built-in kinds
};

struct V_AttrRec;
struct V_BundleRec;

// Operations of an object kind (image, graph), in the order of the registry.
typedef VPointer (*VCopyMethod)(VPointer value);
typedef void (*VDestroyMethod)(VPointer value);
/// Builds a value from an attribute name and a bundle; null on failure.
typedef VPointer (*VDecodeMethod)(VStringConst name, V_BundleRec* bundle);
/// Returns the list describing a value and sets the length in bytes of its data block.
typedef V_AttrRec* (*VEncodeAttrMethod)(VPointer value, size_t* length);
/// Returns the data block (null on failure) and sets *free_it when the caller must VFree it.
typedef VPointer (*VEncodeDataMethod)(VPointer value, V_AttrRec* list, size_t length,
                                      VBoolean* free_it);

struct VRepnMethods {
    VCopyMethod copy;
    VDestroyMethod destroy;
    VDecodeMethod decode;
    VEncodeAttrMethod encode_attr;
    VEncodeDataMethod encode_data;
};

/// One row of the type registry: size in bytes in memory, precision in bits in a file.
struct VRepnInfoEntry {
    VStringConst name;
    size_t size;
    int precision;
    VDouble min_value;
    VDouble max_value;
    VRepnMethods* methods;  // null for kinds without methods
};

extern VRepnInfoEntry builtin_repn_info[VNRepnKinds];
extern VRepnInfoEntry* VRepnInfo;  // the current table
extern int nRepnKinds;

/// Registry rows by code; a code outside the table reads as the "unknown" row.
const VRepnInfoEntry& VRepnEntry(int repn);
inline VStringConst VRepnName(int repn) { return VRepnEntry(repn).name; }
inline size_t VRepnSize(int repn) { return VRepnEntry(repn).size; }
inline int VRepnPrecision(int repn) { return VRepnEntry(repn).precision; }
inline VRepnMethods* VRepnMethodsOf(int repn) { return VRepnEntry(repn).methods; }

/// Code of the first registry row named `name`; VUnknownRepn (0) when none is.
VRepnCode VLookupType(VStringConst name);
/// Appends a registry row of the given name and methods; returns its new code.
VRepnCode VRegisterType(VStringConst name, VRepnMethods* methods);

// Messages on standard error: "Warning: <text>." or "Fatal: <text>." and an empty line.
// The system variants add ": " and strerror(errno). VError and VSystemError end the
// process with exit status 1.
void VWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VSystemWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void VError(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void VSystemError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Memory: null for a zero count; exhausted memory is fatal.
VPointer VMalloc(size_t size);
VPointer VCalloc(size_t n, size_t size);
VPointer VRealloc(VPointer p, size_t size);  // size 0 frees and returns null
void VFree(VPointer p);                     // null is allowed
/// A VMalloc'd copy of a zero-terminated text (null for null).
VString VNewString(VStringConst s);

// Dictionaries: arrays ended by an entry whose keyword is null. The entries cache the
// numeric forms of `svalue` (and `svalue` the text of `ivalue`) on first use.
struct VDictItem {
    VStringConst keyword;
    VLong ivalue;
    VStringConst svalue;
    VBoolean icached;
    VBoolean fcached;
    VDouble fvalue;
};

extern VDictItem VBooleanDict[];
extern VDictItem VNumericRepnDict[];
extern VDictItem VBandInterpDict[];

/// A value handed to the setting operations. It stands for the variadic argument of the
/// classic interface: an integer for bit, ubyte, sbyte, short, long and boolean, a real
/// for float and double, a text for string, an object pointer for the other kinds.
/// Integers and reals convert into each other; texts and objects do not.
struct VAttrValue {
    enum Kind { Integer, Real, Text, Object } kind;
    long i = 0;
    double d = 0;
    const void* p = nullptr;

    VAttrValue(int v) : kind(Integer), i(v) {}
    VAttrValue(long v) : kind(Integer), i(v) {}
    VAttrValue(unsigned v) : kind(Integer), i(static_cast<long>(v)) {}
    VAttrValue(unsigned long v) : kind(Integer), i(static_cast<long>(v)) {}
    VAttrValue(long long v) : kind(Integer), i(static_cast<long>(v)) {}
    VAttrValue(double v) : kind(Real), d(v) {}
    VAttrValue(float v) : kind(Real), d(v) {}
    VAttrValue(const char* s) : kind(Text), p(s) {}
    VAttrValue(char* s) : kind(Text), p(s) {}
    VAttrValue(std::nullptr_t) : kind(Object) {}
    template <class T>
    VAttrValue(T* object) : kind(Object), p(object) {}

    long asLong() const;      // fatal for a text or object
    double asDouble() const;  // fatal for a text or object
    const char* asText() const;
    VPointer asPointer() const;
};

/// First entry whose keyword equals `keyword`; null for a null dictionary or no match.
VDictItem* VLookupDictKeyword(VDictItem* dict, VStringConst keyword);
/// First entry whose value equals `value` read as kind `repn`; null when none does.
VDictItem* VLookupDictValue(VDictItem* dict, VRepnCode repn, const VAttrValue& value);
/// Text form of a value: a dictionary keyword when one matches, else the printed value.
/// The text lives in a static buffer that the next call overwrites (strings: the text
/// itself); copy it at once. Fatal for kinds that have no text form.
VStringConst VEncodeAttrValue(VDictItem* dict, VRepnCode repn, const VAttrValue& value);
/// Parses `text` into kind `repn` at `value` (in the kind's width; a string result points
/// at the text or the dictionary's text, not a copy). False when the text is not fully
/// consumed. Fatal for kinds that have no text form.
VBoolean VDecodeAttrValue(VStringConst text, VDictItem* dict, VRepnCode repn, VPointer value);

// Packing of binary data between memory (host order, one byte per bit element) and files.
enum VByteOrder { VLowByteFirst = 0, VHighByteFirst = 1 };

/// Packs `count` elements of `repn` from `unpacked` into file form. With `alloced` null
/// the caller supplies *packed with a capacity of *length bytes (too small: warning,
/// false); otherwise the buffer is made here (or the input handed back unconverted) and
/// *alloced says whether the caller must VFree it. *length becomes the packed length.
VBoolean VPackData(VRepnCode repn, size_t count, VPointer unpacked, VByteOrder order,
                   size_t* length, VPointer* packed, VBoolean* alloced);
/// The reverse of VPackData; *length is the capacity of *unpacked on entry (when
/// `alloced` is null) and the unpacked length on return.
VBoolean VUnpackData(VRepnCode repn, size_t count, VPointer packed, VByteOrder order,
                     size_t* length, VPointer* unpacked, VBoolean* alloced);
/// Eight one-byte elements per byte (non-zero is 1); may work in place.
void VPackBits(size_t count, VByteOrder order, const VBit* unpacked, char* packed);
/// The reverse; works from the last element, so `unpacked` may start at `packed`.
void VUnpackBits(size_t count, VByteOrder order, const char* packed, VBit* unpacked);

#endif
