// The Vista generic list: a doubly linked list of untyped items between two sentinel
// nodes, with a current position. It owns its nodes, not its items. The file writer
// collects its data blocks in one.
#include "toolbox/fileio/vista/FIL_Vista_Attr.h"

namespace {

// Both links stay null until the caller splices the node in. VMalloc ends the process when memory
// runs out, so there is no null check.
VListNode* newNode(VPointer item)
{
    auto* n = static_cast<VListNode*>(VMalloc(sizeof(VListNode)));
    n->item = item;
    n->prev = n->next = nullptr;
    return n;
}

// `where` may be the head sentinel but not the tail, because its successor is dereferenced. The
// new node becomes current, so successive VListAdd calls keep their order.
void insertAfter(VList list, VListNode* where, VPointer item)
{
    VListNode* n = newNode(item);
    n->prev = where;
    n->next = where->next;
    where->next->prev = n;
    where->next = n;
    list->current = n;
    ++list->count;
}

}  // namespace

VList VListCreate()
{
    auto* list = static_cast<VList>(VMalloc(sizeof(VListHead)));
    // The sentinels hold a null item, so stepping onto either end returns null without a special
    // case.
    list->head = newNode(nullptr);
    list->tail = newNode(nullptr);
    list->head->next = list->tail;
    list->tail->prev = list->head;
    list->current = list->head;
    list->count = 0;
    return list;
}

VPointer VListFirst(VList list)
{
    list->current = list->count ? list->head->next : list->head;
    return list->current->item;
}

VPointer VListLast(VList list)
{
    list->current = list->count ? list->tail->prev : list->tail;
    return list->current->item;
}

// Stepping from the last node lands on the tail and returns null, and further calls stay there. A
// stored null item looks the same as the end.
VPointer VListNext(VList list)
{
    if (list->current != list->tail)
        list->current = list->current->next;
    return list->current->item;
}

VPointer VListPrev(VList list)
{
    if (list->current != list->head)
        list->current = list->current->prev;
    return list->current->item;
}

void VListAdd(VList list, VPointer item)
{
    insertAfter(list, list->current == list->tail ? list->tail->prev : list->current, item);
}

void VListInsert(VList list, VPointer item)
{
    // Nothing may go before the head, so from there the item goes before the first node, or before
    // the tail in an empty list.
    VListNode* before = list->current == list->head ? list->head->next : list->current;
    insertAfter(list, before->prev, item);
}

void VListAppend(VList list, VPointer item) { insertAfter(list, list->tail->prev, item); }

void VListPrepend(VList list, VPointer item) { insertAfter(list, list->head, item); }

VPointer VListRemove(VList list)
{
    VListNode* n = list->current;
    if (n == list->head || n == list->tail)
        return nullptr;
    n->prev->next = n->next;
    n->next->prev = n->prev;
    // The successor becomes current, so a removal loop that also calls VListNext would skip a
    // node.
    list->current = n->next;
    --list->count;
    VPointer item = n->item;
    VFree(n);
    return item;
}

VPointer VListTrim(VList list)
{
    if (list->count == 0)
        return nullptr;
    list->current = list->tail->prev;
    VPointer item = VListRemove(list);
    // VListRemove left the position on the tail; step back to the new last node.
    list->current = list->count ? list->tail->prev : list->tail;
    return item;
}

void VListConcat(VList list, VList second)
{
    // Nodes are relinked, not copied, and `second` is freed below, so its handle is dead
    // afterwards. An empty `second` must skip this, or its sentinels would be linked in.
    if (second->count) {
        VListNode* first = second->head->next;
        VListNode* last = second->tail->prev;
        VListNode* before = list->tail->prev;
        before->next = first;
        first->prev = before;
        last->next = list->tail;
        list->tail->prev = last;
        if (list->current == list->tail)
            list->current = first;
        list->count += second->count;
    }
    VFree(second->head);
    VFree(second->tail);
    VFree(second);
}

// The current node is tested too, so call VListNext before searching for a further match. A
// non-zero `compare` result means a match, unlike strcmp. Without a match the position ends on the
// tail.
VPointer VListSearch(VList list, int (*compare)(VPointer item, VPointer target), VPointer target)
{
    if (list->current == list->head)
        list->current = list->head->next;
    while (list->current != list->tail) {
        if (compare(list->current->item, target))
            return list->current->item;
        list->current = list->current->next;
    }
    return nullptr;
}

void VListDestroy(VList list, void (*destroy)(VPointer item))
{
    VListNode* n = list->head->next;
    while (n != list->tail) {
        // Read the link before the node is freed.
        VListNode* next = n->next;
        if (destroy)
            destroy(n->item);
        VFree(n);
        n = next;
    }
    VFree(list->head);
    VFree(list->tail);
    VFree(list);
}
