// Vista attribute lists (ordered, named, typed values that nest), bundles (objects read
// from a file and not decoded) and the generic doubly linked list. Scalar values and
// texts are stored as text inside the attribute record and decoded on reading; objects
// are stored as pointers. Files are read and written by FIL_Vista_File.h.
#ifndef FIL_VISTA_ATTR_H
#define FIL_VISTA_ATTR_H

#include "toolbox/fileio/vista/FIL_Vista_Basic.h"

/// One attribute. The name (and, for VStringRepn, the text right behind the name's
/// terminator) live inside the record's own allocation.
struct V_AttrRec {
    V_AttrRec* next;  // null at the end
    V_AttrRec* prev;  // null at the front
    VRepnCode repn;
    VPointer value;
    char name[1];  // zero-terminated, allocated to its full length
};
typedef V_AttrRec VAttrRec;

/// A list is its head record: `next` is the first attribute, `prev` the last. The list
/// owns its records and its attr-list, bundle, image and graph values (not pointers).
typedef V_AttrRec* VAttrList;

/// A position in a list; `ptr` is null past the end.
struct VAttrCursor {
    VAttrList list;
    V_AttrRec* ptr;
};

inline void VAttrCursorFirst(VAttrList list, VAttrCursor* cursor)
{
    cursor->list = list;
    cursor->ptr = list->next;
}
inline void VAttrCursorNext(VAttrCursor* cursor) { cursor->ptr = cursor->ptr->next; }
inline bool VAttrCursorValid(const VAttrCursor* cursor) { return cursor->ptr != nullptr; }
inline VStringConst VAttrCursorName(const VAttrCursor* cursor) { return cursor->ptr->name; }
inline VRepnCode VAttrCursorRepn(const VAttrCursor* cursor) { return cursor->ptr->repn; }

enum VGetAttrResult { VAttrFound = 0, VAttrMissing = 1, VAttrBadValue = 2 };

/// An undecoded object: its attributes, its data block (owned, VMalloc'd) and type name.
struct V_BundleRec {
    VAttrList list;
    size_t length;  // bytes of `data`, 0 when there is none
    VPointer data;
    char type_name[1];  // zero-terminated, allocated to its full length
};
typedef V_BundleRec* VBundle;

VAttrList VCreateAttrList();
/// Deep copy; objects through their kinds' copy methods, pointers shared.
VAttrList VCopyAttrList(VAttrList list);
/// Frees the list, its records and the objects it owns.
void VDestroyAttrList(VAttrList list);

VBoolean VLookupAttr(VAttrList list, VStringConst name, VAttrCursor* cursor);
/// Typed value of the first attribute named `name` into `value` (the kind's width: 1 byte
/// for bit/ubyte/sbyte/boolean, VShort, VLong, VFloat, VDouble, VStringConst for string
/// (not a copy), the object pointer otherwise).
VGetAttrResult VGetAttr(VAttrList list, VStringConst name, VDictItem* dict, VRepnCode repn,
                        VPointer value);
VBoolean VGetAttrValue(VAttrCursor* cursor, VDictItem* dict, VRepnCode repn, VPointer value);
void VSetAttr(VAttrList list, VStringConst name, VDictItem* dict, VRepnCode repn,
              const VAttrValue& value);
/// Replaces the value under the cursor; the record may move, and the cursor follows it.
/// The old value of an object attribute is not freed.
void VSetAttrValue(VAttrCursor* cursor, VDictItem* dict, VRepnCode repn, const VAttrValue& value);
void VAppendAttr(VAttrList list, VStringConst name, VDictItem* dict, VRepnCode repn,
                 const VAttrValue& value);
void VPrependAttr(VAttrList list, VStringConst name, VDictItem* dict, VRepnCode repn,
                  const VAttrValue& value);
void VInsertAttr(VAttrCursor* cursor, VBoolean after, VStringConst name, VDictItem* dict,
                 VRepnCode repn, const VAttrValue& value);
/// Takes the first attribute named `name` out of the list. With `value` given, the value
/// is read as VGetAttr does (a string result is a new VMalloc'd copy owned by the caller)
/// and a bad value leaves the attribute in place. Missing: false with a warning when
/// `required`, else true with `value` untouched.
VBoolean VExtractAttr(VAttrList list, VStringConst name, VDictItem* dict, VRepnCode repn,
                      VPointer value, VBoolean required);
/// Unlinks and frees the record under the cursor (not its value); the cursor moves on.
void VDeleteAttr(VAttrCursor* cursor);
/// Deletes the records at the front of list up to and including the first one named name
/// (every record when none is): undoes the attributes an object's encoder put in front.
void VDeleteAttrsThrough(VAttrList list, VStringConst name);

/// A new bundle with a copy of the type name; takes over `list` and `data`.
VBundle VCreateBundle(VStringConst type_name, VAttrList list, size_t length, VPointer data);
void VDestroyBundle(VBundle bundle);

// ---- Generic list: untyped items, a current position, two sentinel nodes --------------

struct VListNode {
    VPointer item;
    VListNode* prev;
    VListNode* next;
};

struct VListHead {
    VListNode* current;
    VListNode* head;  // sentinel before the first node
    VListNode* tail;  // sentinel after the last node
    int count;
};
typedef VListHead* VList;

VList VListCreate();
VPointer VListFirst(VList list);
VPointer VListLast(VList list);
VPointer VListNext(VList list);
VPointer VListPrev(VList list);
void VListAdd(VList list, VPointer item);
void VListInsert(VList list, VPointer item);
void VListAppend(VList list, VPointer item);
void VListPrepend(VList list, VPointer item);
VPointer VListRemove(VList list);
VPointer VListTrim(VList list);
/// Moves every node of `second` behind `list`'s last and frees `second`.
void VListConcat(VList list, VList second);
VPointer VListSearch(VList list, int (*compare)(VPointer item, VPointer target), VPointer target);
/// Frees every node, calling `destroy` (if given) on each item from first to last.
void VListDestroy(VList list, void (*destroy)(VPointer item));

#endif
