// Vista dictionaries and the text form of attribute values: every scalar attribute is
// stored as text and decoded when read. Dictionary entries cache their numeric and text
// forms on first use, which is why the dictionaries are mutable globals.
#include "toolbox/fileio/vista/FIL_Vista_Basic.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Order matters when values are turned into text: the lookup returns the first match, so 1 is
// written as "true" and 0 as "false". The other keywords serve only for reading.
VDictItem VBooleanDict[] = {
    {"false", 0, nullptr, 0, 0, 0.0}, {"true", 1, nullptr, 0, 0, 0.0},
    {"no", 0, nullptr, 0, 0, 0.0},    {"yes", 1, nullptr, 0, 0, 0.0},
    {"off", 0, nullptr, 0, 0, 0.0},   {"on", 1, nullptr, 0, 0, 0.0},
    {nullptr, 0, nullptr, 0, 0, 0.0}};

VDictItem VNumericRepnDict[] = {
    {"bit", VBitRepn, nullptr, 0, 0, 0.0},     {"double", VDoubleRepn, nullptr, 0, 0, 0.0},
    {"float", VFloatRepn, nullptr, 0, 0, 0.0}, {"long", VLongRepn, nullptr, 0, 0, 0.0},
    {"sbyte", VSByteRepn, nullptr, 0, 0, 0.0}, {"short", VShortRepn, nullptr, 0, 0, 0.0},
    {"ubyte", VUByteRepn, nullptr, 0, 0, 0.0}, {nullptr, 0, nullptr, 0, 0, 0.0}};

VDictItem VBandInterpDict[] = {
    {"complex", 4, nullptr, 0, 0, 0.0},   {"gradient", 5, nullptr, 0, 0, 0.0},
    {"intensity", 6, nullptr, 0, 0, 0.0}, {"orientation", 7, nullptr, 0, 0, 0.0},
    {"rgb", 3, nullptr, 0, 0, 0.0},       {"stereo_pair", 2, nullptr, 0, 0, 0.0},
    {nullptr, 0, nullptr, 0, 0, 0.0}};

// ---- The tagged value ----------------------------------------------------------------

long VAttrValue::asLong() const
{
    if (kind == Integer)
        return i;
    // The fraction is cut off toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (kind == Real)
        return static_cast<long>(d);
    VError("VAttrValue: a %s is not a number", kind == Text ? "text" : "pointer");
}

double VAttrValue::asDouble() const
{
    if (kind == Real)
        return d;
    if (kind == Integer)
        return static_cast<double>(i);
    VError("VAttrValue: a %s is not a number", kind == Text ? "text" : "pointer");
}

const char* VAttrValue::asText() const
{
    // A plain nullptr is tagged Object, so a null object is accepted here as a null text.
    if (kind == Text || (kind == Object && !p))
        return static_cast<const char*>(p);
    VError("VAttrValue: a %s is not a text", kind == Object ? "pointer" : "number");
}

VPointer VAttrValue::asPointer() const
{
    // The const of a text is cast away; callers must not write through the result when it may
    // point at a literal.
    if (kind == Object || kind == Text)
        return const_cast<void*>(p);
    VError("VAttrValue: a number is not a pointer");
}

// ---- Lookups and the text form -------------------------------------------------------

namespace {

bool isIntegerKind(VRepnCode repn)
{
    switch (repn) {
    case VBitRepn: case VUByteRepn: case VSByteRepn: case VShortRepn: case VLongRepn:
    case VBooleanRepn:
        return true;
    default:
        return false;
    }
}

bool isRealKind(VRepnCode repn) { return repn == VFloatRepn || repn == VDoubleRepn; }

// Base 0 accepts C prefixes: "0x10" gives 16 and "010" gives 8. Trailing characters, as in "12ab",
// make it false, but `out` is written even then, so test the result first.
bool parseLong(const char* text, long* out)
{
    char* end = nullptr;
    *out = std::strtol(text, &end, 0);
    return *end == '\0';
}

bool parseDouble(const char* text, double* out)
{
    char* end = nullptr;
    *out = std::strtod(text, &end);
    return *end == '\0';
}

// Shared by all calls of VEncodeAttrValue, so it is neither reentrant nor thread-safe. The longest
// text, a negative double with 20 digits, a point and a three-digit exponent, takes 27 characters.
char encodeBuffer[40];

}  // namespace

VDictItem* VLookupDictKeyword(VDictItem* dict, VStringConst keyword)
{
    if (!dict || !keyword)
        return nullptr;
    for (; dict->keyword; ++dict)
        if (std::strcmp(dict->keyword, keyword) == 0)
            return dict;
    return nullptr;
}

VDictItem* VLookupDictValue(VDictItem* dict, VRepnCode repn, const VAttrValue& value)
{
    if (!dict)
        return nullptr;
    if (isIntegerKind(repn)) {
        long wanted = value.asLong();
        // Entries hold 32 bits, so the wanted value is cut to the same width. Where long has 64
        // bits, 4294967295 becomes -1 and matches an entry of -1.
        if (repn == VLongRepn)
            wanted = static_cast<VLong>(wanted);
        for (; dict->keyword; ++dict) {
            // An entry with a text but no cached number is parsed once and remembered. Without a
            // text, `ivalue` already holds the number.
            if (dict->svalue && !dict->icached) {
                long v;
                // A text that is not a number ends the whole search, so later entries are not
                // tried.
                if (!parseLong(dict->svalue, &v))
                    return nullptr;
                dict->ivalue = static_cast<VLong>(v);
                dict->icached = 1;
            }
            if (dict->ivalue == wanted)
                return dict;
        }
        return nullptr;
    }
    if (isRealKind(repn)) {
        const double wanted = value.asDouble();
        for (; dict->keyword; ++dict) {
            if (!dict->fcached) {
                // `ivalue` is the default, replaced when the entry has a text of its own.
                double v = dict->ivalue;
                if (dict->svalue && !parseDouble(dict->svalue, &v))
                    return nullptr;
                dict->fvalue = v;
                dict->fcached = 1;
            }
            // The comparison is exact. A float 0.1 widened to double differs from the double
            // parsed from "0.1" and does not match.
            if (dict->fvalue == wanted)
                return dict;
        }
        return nullptr;
    }
    if (repn == VStringRepn) {
        const char* text = value.asText();
        if (!text)
            return nullptr;
        long number;
        // Entries without a text are compared by number, so "0x1" finds an entry whose `ivalue` is
        // 1. Entries with a text must match it character for character.
        const bool numeric = parseLong(text, &number);
        for (; dict->keyword; ++dict) {
            if (dict->svalue) {
                if (std::strcmp(dict->svalue, text) == 0)
                    return dict;
            } else if (numeric && dict->ivalue == number) {
                return dict;
            }
        }
        return nullptr;
    }
    VError("VLookupDictValue: Can't lookup %s value", VRepnName(repn));
}

VStringConst VEncodeAttrValue(VDictItem* dict, VRepnCode repn, const VAttrValue& value)
{
    const char* text;
    if (isIntegerKind(repn)) {
        std::snprintf(encodeBuffer, sizeof encodeBuffer, "%ld", value.asLong());
        text = encodeBuffer;
    } else if (isRealKind(repn)) {
        // Seventeen significant digits are enough to read a double back unchanged; twenty leave a
        // margin.
        std::snprintf(encodeBuffer, sizeof encodeBuffer, "%.20g", value.asDouble());
        text = encodeBuffer;
    } else if (repn == VStringRepn) {
        // Strings are not copied: the result is the caller's own pointer, possibly null, and lives
        // only as long as that text.
        text = value.asText();
    } else {
        VError("VEncodeAttrValue: Can't encode from %s", VRepnName(repn));
    }
    if (dict) {
        // A matching keyword replaces the printed value: boolean 1 with VBooleanDict gives "true",
        // while 2 matches no entry and stays "2".
        if (VDictItem* entry = VLookupDictValue(dict, repn, value))
            return entry->keyword;
    }
    return text;
}

VBoolean VDecodeAttrValue(VStringConst text, VDictItem* dict, VRepnCode repn, VPointer value)
{
    VDictItem* entry = nullptr;
    if (dict && text) {
        entry = VLookupDictKeyword(dict, text);
        // An entry defined by number gets its text here, so that string results have something to
        // point at: "yes" read as a string from VBooleanDict gives "1". The copy stays with the
        // entry and callers must not free it. All three forms are then cached, so the branches
        // below need no parsing for it.
        if (entry && !entry->svalue) {
            char buffer[24];
            std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(entry->ivalue));
            entry->svalue = VNewString(buffer);
            entry->fvalue = entry->ivalue;
            entry->icached = entry->fcached = 1;
        }
    }
    // The first test relies on the enum order: image, graph and every registered code lie above
    // VStringRepn. Past this check only string, integer and real kinds remain.
    if (repn > VStringRepn || repn == VUnknownRepn || repn == VAttrListRepn ||
        repn == VBundleRepn || repn == VListRepn || repn == VPointerRepn)
        VError("VDecodeAttrValue: Can't decode to %s", VRepnName(repn));

    // A null text is a valid string value and succeeds; for numbers it counts as a failure.
    if (repn == VStringRepn) {
        *static_cast<VStringConst*>(value) = entry ? entry->svalue : text;
        return 1;
    }
    if (!text)
        return 0;

    if (isIntegerKind(repn)) {
        long v;
        bool ok;
        if (entry && entry->icached) {
            v = entry->ivalue;
            ok = true;
        } else if (entry) {
            ok = parseLong(entry->svalue, &v);
            entry->ivalue = static_cast<VLong>(v);
            entry->icached = 1;
        } else {
            ok = parseLong(text, &v);
        }
        // On failure the caller's `value` is left untouched.
        if (!ok)
            return 0;
        // The destination must have exactly the width of the kind. Values are narrowed without a
        // range check: 70000 read as a short is stored as 4464.
        switch (repn) {
        case VShortRepn:
            *static_cast<VShort*>(value) = static_cast<VShort>(v);
            break;
        case VLongRepn:
            *static_cast<VLong*>(value) = static_cast<VLong>(v);
            break;
        // For example, 300 is stored as 44, and -1 as 255, which an sbyte reads back as -1.
        default:  // bit, ubyte, sbyte and boolean keep the low byte
            *static_cast<VUByte*>(value) = static_cast<VUByte>(v);
            break;
        }
        return 1;
    }

    // Only float and double get here, as the other kinds have returned or ended the process.
    double v;
    bool ok;
    if (entry && entry->fcached) {
        v = entry->fvalue;
        ok = true;
    } else if (entry) {
        ok = parseDouble(entry->svalue, &v);
        entry->fvalue = v;
        entry->fcached = 1;
    } else {
        ok = parseDouble(text, &v);
    }
    if (!ok)
        return 0;
    // A float is parsed in double precision and rounded here; writing a double instead would
    // overrun the caller's four bytes.
    if (repn == VFloatRepn)
        *static_cast<VFloat*>(value) = static_cast<VFloat>(v);
    else
        *static_cast<VDouble*>(value) = v;
    return 1;
}
