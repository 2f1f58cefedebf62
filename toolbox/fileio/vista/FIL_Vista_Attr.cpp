// Vista attribute lists and bundles. Scalar values and texts are encoded to text and
// stored, with the name, in one allocation per record; objects are stored as pointers
// and owned by the list. The generic list is in FIL_Vista_AttrGenericList.cpp.
#include "toolbox/fileio/vista/FIL_Vista_Attr.h"

#include <cstddef>
#include <cstring>

namespace {

// Keeps attributes in a doubly linked chain that hangs off a head record. On the way in, scalars
// and texts become text that shares a block with the name, while objects stay bare pointers;
// getValue reverses this on reading. Lookups fill a cursor, and the setting, inserting and
// deleting functions work at its position through linkBefore and unlink. Copying and destroying
// recurse into nested lists and bundles, and reach other object kinds through their registered
// methods.
bool isTextStored(VRepnCode repn)
{
    return (repn >= VBitRepn && repn <= VDoubleRepn) || repn == VBooleanRepn ||
           repn == VStringRepn;
}

// The text that a value is stored as, or null for an object kind.
const char* encodeForStorage(VDictItem* dict, VRepnCode repn, const VAttrValue& value)
{
    if (!isTextStored(repn))
        return nullptr;
    // A string without a dictionary needs no encoding, so the result is the caller's own pointer,
    // which may even be the text inside a record.
    const char* text = (repn == VStringRepn && !dict) ? value.asText()
                                                      : VEncodeAttrValue(dict, repn, value);
    // Callers take null to mean an object kind, so a missing text has to become an empty one.
    return text ? text : "";
}

// Returns a record that is not linked yet. For name "ab" and text "12" the block holds the fixed
// part plus 3 + 3 bytes, and value points at name + 3.
V_AttrRec* allocRecord(VStringConst name, const char* text)
{
    const size_t nameLength = std::strlen(name) + 1;
    const size_t textLength = text ? std::strlen(text) + 1 : 0;
    // The size counts from where name starts, because the struct declares just one character of
    // it.
    auto* rec = static_cast<V_AttrRec*>(VMalloc(offsetof(V_AttrRec, name) + nameLength + textLength));
    rec->next = rec->prev = nullptr;
    std::memcpy(rec->name, name, nameLength);
    if (text) {
        std::memcpy(rec->name + nameLength, text, textLength);
        rec->value = rec->name + nameLength;
        rec->repn = VStringRepn;
    } else {
        // Callers storing an object overwrite both fields afterwards; a list head keeps them as
        // they are.
        rec->value = nullptr;
        rec->repn = VUnknownRepn;
    }
    return rec;
}

V_AttrRec* newAttr(VStringConst name, VDictItem* dict, VRepnCode repn, const VAttrValue& value)
{
    const char* text = encodeForStorage(dict, repn, value);
    V_AttrRec* rec = allocRecord(name, text);
    if (!text) {
        rec->repn = repn;
        rec->value = value.asPointer();
    }
    return rec;
}

void linkBefore(VAttrList list, V_AttrRec* before, V_AttrRec* rec)
{
    // `before` null: at the end.
    rec->next = before;
    // The old neighbour must be read here, before before->prev is overwritten below. The first
    // record has a null prev rather than the head, and in that case the head's own next is what
    // gets updated.
    rec->prev = before ? before->prev : list->prev;
    if (rec->prev)
        rec->prev->next = rec;
    else
        list->next = rec;
    if (before)
        before->prev = rec;
    else
        list->prev = rec;
}

// The record keeps its own next and prev and is not freed; that is left to the caller.
void unlink(VAttrList list, V_AttrRec* rec)
{
    if (rec->prev)
        rec->prev->next = rec->next;
    else
        list->next = rec->next;
    if (rec->next)
        rec->next->prev = rec->prev;
    else
        list->prev = rec->prev;
}

VBoolean getValue(V_AttrRec* rec, VDictItem* dict, VRepnCode repn, VPointer value)
{
    if (isTextStored(repn)) {
        // A text record does not remember which kind it was set as, so any text kind may be asked
        // for and the decoder decides whether the text fits.
        if (rec->repn != VStringRepn)
            return 0;
        return VDecodeAttrValue(static_cast<VStringConst>(rec->value), dict, repn, value);
    }
    // Object kinds must match exactly. The pointer handed out is the stored one, so the list still
    // owns what it owned before.
    if (rec->repn != repn)
        return 0;
    *static_cast<VPointer*>(value) = rec->value;
    return 1;
}

VBundle copyBundle(VBundle b)
{
    VPointer data = nullptr;
    // With length 0 the data stays null, which fits VDestroyBundle: it frees data only for a
    // nonzero length.
    if (b->length) {
        data = VMalloc(b->length);
        std::memcpy(data, b->data, b->length);
    }
    return VCreateBundle(b->type_name, VCopyAttrList(b->list), b->length, data);
}

}  // namespace

VAttrList VCreateAttrList()
{
    // The head is an ordinary record with an empty name; its null next and prev are what make the
    // list empty.
    V_AttrRec* head = allocRecord("", nullptr);
    return head;
}

VAttrList VCopyAttrList(VAttrList list)
{
    VAttrList copy = VCreateAttrList();
    for (V_AttrRec* a = list->next; a; a = a->next) {
        V_AttrRec* rec;
        if (a->repn == VStringRepn) {
            // The text has to be copied into the new record, since the old one goes when its list
            // is destroyed.
            rec = allocRecord(a->name, static_cast<const char*>(a->value));
        } else {
            rec = allocRecord(a->name, nullptr);
            rec->repn = a->repn;
            switch (a->repn) {
            case VAttrListRepn:
                rec->value = VCopyAttrList(static_cast<VAttrList>(a->value));
                break;
            case VBundleRepn:
                rec->value = copyBundle(static_cast<VBundle>(a->value));
                break;
            case VPointerRepn:
                // Both lists now refer to the same target, and neither frees it.
                rec->value = a->value;
                break;
            default: {
                VRepnMethods* methods = VRepnMethodsOf(a->repn);
                if (!methods)
                    VError("VCopyAttrList: %s attribute has invalid repn %d", a->name, a->repn);
                rec->value = methods->copy(a->value);
            }
            }
        }
        // Appending keeps the order, and with it which of several equal names a lookup finds
        // first.
        linkBefore(copy, nullptr, rec);
    }
    return copy;
}

void VDestroyAttrList(VAttrList list)
{
    if (!list) {
        VWarning("VDestroyAttrList: called with NULL list");
        return;
    }
    V_AttrRec* a = list->next;
    while (a) {
        // Must be read before the record is freed at the end of the loop body.
        V_AttrRec* next = a->next;
        switch (a->repn) {
        case VAttrListRepn:
            VDestroyAttrList(static_cast<VAttrList>(a->value));
            break;
        case VBundleRepn:
            VDestroyBundle(static_cast<VBundle>(a->value));
            break;
        case VPointerRepn:
        // Text goes with its record's block, and plain pointers are not owned, so neither needs a
        // free of its own.
        case VStringRepn:
            break;
        default: {
            VRepnMethods* methods = VRepnMethodsOf(a->repn);
            if (!methods)
                VError("%s: %s attribute has invalid repn %d", "VDestroyAttrList", a->name, a->repn);
            methods->destroy(a->value);
        }
        }
        VFree(a);
        a = next;
    }
    VFree(list);
}

// Finds the first match, comparing case. The cursor is set even on a miss: ptr is then null and
// list is valid, so VInsertAttr can still use it.
VBoolean VLookupAttr(VAttrList list, VStringConst name, VAttrCursor* cursor)
{
    VAttrCursorFirst(list, cursor);
    for (; cursor->ptr; cursor->ptr = cursor->ptr->next)
        if (std::strcmp(cursor->ptr->name, name) == 0)
            return 1;
    return 0;
}

VGetAttrResult VGetAttr(VAttrList list, VStringConst name, VDictItem* dict, VRepnCode repn,
                        VPointer value)
{
    VAttrCursor cursor;
    if (!VLookupAttr(list, name, &cursor))
        return VAttrMissing;
    return getValue(cursor.ptr, dict, repn, value) ? VAttrFound : VAttrBadValue;
}

// The cursor must stand on a record, as ptr is dereferenced without a check.
VBoolean VGetAttrValue(VAttrCursor* cursor, VDictItem* dict, VRepnCode repn, VPointer value)
{
    return getValue(cursor->ptr, dict, repn, value);
}

void VSetAttrValue(VAttrCursor* cursor, VDictItem* dict, VRepnCode repn, const VAttrValue& value)
{
    const char* text = encodeForStorage(dict, repn, value);
    V_AttrRec* rec = cursor->ptr;
    if (text) {
        // The text lives inside the record: a longer one needs a new record in the
        // same place of the list.
        const bool hasText = rec->repn == VStringRepn;
        // Room is judged by the present text, not by the original allocation. Setting "12" over
        // "100" writes in place, but a following "345" is longer than "12" and gets a new record.
        // Without hasText, value is an object pointer and must not be measured as a string.
        if (!hasText || std::strlen(text) > std::strlen(static_cast<const char*>(rec->value))) {
            V_AttrRec* fresh = allocRecord(rec->name, text);
            // Linking the new record before the old one and then unlinking the old keeps the
            // position. The name is copied from the old record, so that one can be freed only now;
            // other cursors on it must be set anew.
            linkBefore(cursor->list, rec, fresh);
            unlink(cursor->list, rec);
            VFree(rec);
            cursor->ptr = fresh;
        } else {
            // The encoding buffer is static and distinct from the record; strings may
            // overlap only when a record is set to its own text.
            std::memmove(rec->value, text, std::strlen(text) + 1);
        }
        return;
    }
    // The record is reused whatever it held. A text's bytes stay unused behind the name, and a
    // later text value gets a fresh record.
    rec->repn = repn;
    rec->value = value.asPointer();
}

void VSetAttr(VAttrList list, VStringConst name, VDictItem* dict, VRepnCode repn,
              const VAttrValue& value)
{
    VAttrCursor cursor;
    // Only the first record of that name is changed; later ones with the same name stay.
    if (VLookupAttr(list, name, &cursor))
        VSetAttrValue(&cursor, dict, repn, value);
    else
        linkBefore(list, nullptr, newAttr(name, dict, repn, value));
}

void VAppendAttr(VAttrList list, VStringConst name, VDictItem* dict, VRepnCode repn,
                 const VAttrValue& value)
{
    // The name is not looked up, so duplicates can arise, and lookups go on finding the earlier
    // one.
    linkBefore(list, nullptr, newAttr(name, dict, repn, value));
}

void VPrependAttr(VAttrList list, VStringConst name, VDictItem* dict, VRepnCode repn,
                  const VAttrValue& value)
{
    // On an empty list list->next is null, which linkBefore takes as the end, so the record
    // becomes both first and last.
    linkBefore(list, list->next, newAttr(name, dict, repn, value));
}

void VInsertAttr(VAttrCursor* cursor, VBoolean after, VStringConst name, VDictItem* dict,
                 VRepnCode repn, const VAttrValue& value)
{
    V_AttrRec* rec = newAttr(name, dict, repn, value);
    // A cursor past the end inserts at the front, whatever `after` says. With `after` on the last
    // record, next is null and the new one goes to the end. The cursor itself does not move.
    if (!cursor->ptr)
        linkBefore(cursor->list, cursor->list->next, rec);
    else if (after)
        linkBefore(cursor->list, cursor->ptr->next, rec);
    else
        linkBefore(cursor->list, cursor->ptr, rec);
}

VBoolean VExtractAttr(VAttrList list, VStringConst name, VDictItem* dict, VRepnCode repn,
                      VPointer value, VBoolean required)
{
    VAttrCursor cursor;
    if (!VLookupAttr(list, name, &cursor)) {
        if (required) {
            VWarning("VExtractAttr: %s attribute missing", name);
            return 0;
        }
        return 1;
    }
    // A null `value` removes the attribute without reading it.
    if (value) {
        if (!getValue(cursor.ptr, dict, repn, value)) {
            VWarning("VExtractAttr: %s attribute has bad value", name);
            return 0;
        }
        // The string read points into the record that is about to be freed, so it must be copied
        // first.
        if (repn == VStringRepn) {
            auto* text = static_cast<VStringConst*>(value);
            *static_cast<VString*>(value) = VNewString(*text);
        }
    }
    VDeleteAttr(&cursor);
    return 1;
}

void VDeleteAttr(VAttrCursor* cursor)
{
    V_AttrRec* rec = cursor->ptr;
    if (!rec)
        return;
    // Moving on before the free lets a loop delete repeatedly without advancing the cursor itself.
    cursor->ptr = rec->next;
    unlink(cursor->list, rec);
    VFree(rec);
}

void VDeleteAttrsThrough(VAttrList list, VStringConst name)
{
    VAttrCursor cursor;
    VAttrCursorFirst(list, &cursor);
    while (VAttrCursorValid(&cursor)) {
        // The comparison has to come before the deletion, which frees the name. With records a, b,
        // c and name "b", a and b go and c stays.
        const bool last = std::strcmp(VAttrCursorName(&cursor), name) == 0;
        VDeleteAttr(&cursor);
        if (last)
            break;
    }
}

VBundle VCreateBundle(VStringConst type_name, VAttrList list, size_t length, VPointer data)
{
    const size_t n = std::strlen(type_name) + 1;
    auto* b = static_cast<VBundle>(VMalloc(offsetof(V_BundleRec, type_name) + n));
    // The list and data pointers are stored as they are, so the caller must not free them
    // afterwards.
    b->list = list;
    b->length = length;
    b->data = data;
    std::memcpy(b->type_name, type_name, n);
    return b;
}

void VDestroyBundle(VBundle bundle)
{
    if (!bundle)
        return;
    if (bundle->list)
        VDestroyAttrList(bundle->list);
    // The length decides, not the pointer: data given with length 0 is not freed here.
    if (bundle->length)
        VFree(bundle->data);
    VFree(bundle);
}
