// Tests of Vista attribute lists, bundles and the generic list.
#include "toolbox/fileio/vista/FIL_Vista_Image.h"
#include "toolbox/fileio/vista/tests/vista_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using vista_test::names;
using vista_test::text;

// Both insertions use the cursor on b, so the expected order also shows that inserting on either
// side leaves the cursor where it was.
TEST(VistaAttrList, AppendPrependInsertAndDeleteKeepTheOrder)
{
    VAttrList list = VCreateAttrList();
    VAppendAttr(list, "b", nullptr, VLongRepn, 2);
    VAppendAttr(list, "c", nullptr, VLongRepn, 3);
    VPrependAttr(list, "a", nullptr, VLongRepn, 1);
    VAttrCursor cursor;
    ASSERT_TRUE(VLookupAttr(list, "b", &cursor));
    VInsertAttr(&cursor, 1, "b2", nullptr, VStringRepn, "after b");
    VInsertAttr(&cursor, 0, "b0", nullptr, VStringRepn, "before b");
    EXPECT_EQ(names(list), "a b0 b b2 c");

    VDeleteAttr(&cursor);  // b; the cursor moves to b2
    EXPECT_STREQ(VAttrCursorName(&cursor), "b2");
    EXPECT_EQ(names(list), "a b0 b2 c");

    // A failed lookup gives an invalid cursor that still knows its list; the insertion below gets
    // nothing else to find the list by.
    VAttrCursor end;
    EXPECT_FALSE(VLookupAttr(list, "zz", &end));
    EXPECT_FALSE(VAttrCursorValid(&end));
    VInsertAttr(&end, 0, "front", nullptr, VLongRepn, 0);  // past the end: at the front
    EXPECT_EQ(names(list), "front a b0 b2 c");
    VDestroyAttrList(list);
}

// Names need not be unique. Reading and setting both act on the first x, so the second keeps its 2
// and the final order still shows two of them.
TEST(VistaAttrList, LookupsTakeTheFirstAttributeOfAName)
{
    VAttrList list = VCreateAttrList();
    VAppendAttr(list, "x", nullptr, VLongRepn, 1);
    VAppendAttr(list, "x", nullptr, VLongRepn, 2);
    VLong v = 0;
    EXPECT_EQ(VGetAttr(list, "x", nullptr, VLongRepn, &v), VAttrFound);
    EXPECT_EQ(v, 1);
    VSetAttr(list, "x", nullptr, VLongRepn, 5);
    EXPECT_EQ(text(list, "x"), "5");
    EXPECT_EQ(VGetAttr(list, "y", nullptr, VLongRepn, &v), VAttrMissing);
    VSetAttr(list, "y", nullptr, VLongRepn, 9);  // missing: appended
    EXPECT_EQ(names(list), "x x y");
    VDestroyAttrList(list);
}

// A value too long for its record forces a new one, so a V_AttrRec pointer held across
// VSetAttrValue can go stale while the cursor stays usable.
TEST(VistaAttrList, ALongerValueMovesToANewRecordInTheSamePlaceAndTheCursorFollows)
{
    VAttrList list = VCreateAttrList();
    VAppendAttr(list, "first", nullptr, VLongRepn, 1);
    VAppendAttr(list, "mid", nullptr, VLongRepn, 1);
    VAppendAttr(list, "last", nullptr, VLongRepn, 1);
    VAttrCursor cursor;
    ASSERT_TRUE(VLookupAttr(list, "mid", &cursor));
    // Kept only to compare addresses; it must not be dereferenced after the value is set.
    V_AttrRec* before = cursor.ptr;
    VSetAttrValue(&cursor, nullptr, VStringRepn, "a much longer text than before");
    EXPECT_NE(cursor.ptr, before);
    EXPECT_STREQ(VAttrCursorName(&cursor), "mid");
    EXPECT_EQ(names(list), "first mid last");
    EXPECT_EQ(text(list, "mid"), "a much longer text than before");
    // Of three attributes the middle one is second from either end, so these two lines check the
    // forward and the backward links to the new record.
    EXPECT_EQ(list->next->next, cursor.ptr);
    EXPECT_EQ(list->prev->prev, cursor.ptr);

    V_AttrRec* same = cursor.ptr;
    VSetAttrValue(&cursor, nullptr, VLongRepn, 7);  // shorter: stays in place
    EXPECT_EQ(cursor.ptr, same);
    EXPECT_EQ(text(list, "mid"), "7");

    // The last attribute moves too, and the list's end follows it.
    ASSERT_TRUE(VLookupAttr(list, "last", &cursor));
    // The text for 0.1 is longer than that for 1, which forces the move. list->prev is the last
    // record and has to be relinked with it.
    VSetAttrValue(&cursor, nullptr, VDoubleRepn, 0.1);
    EXPECT_EQ(list->prev, cursor.ptr);
    VDestroyAttrList(list);
}

// A stored object is not converted: asking for a graph or a number reports a bad value, not a
// missing attribute. The right kind returns the stored pointer itself, so the list goes on owning
// the image.
TEST(VistaAttrList, ObjectsAreReadOnlyAsTheirOwnKind)
{
    VAttrList list = VCreateAttrList();
    VImage image = VCreateImage(1, 1, 1, VUByteRepn);
    VSetAttr(list, "img", nullptr, VImageRepn, image);
    VPointer got = nullptr;
    EXPECT_EQ(VGetAttr(list, "img", nullptr, VGraphRepn, &got), VAttrBadValue);
    EXPECT_EQ(VGetAttr(list, "img", nullptr, VLongRepn, &got), VAttrBadValue);
    EXPECT_EQ(VGetAttr(list, "img", nullptr, VImageRepn, &got), VAttrFound);
    EXPECT_EQ(got, static_cast<VPointer>(image));
    VDestroyAttrList(list);  // frees the image too (checked by the sanitizer build)
}

// Extraction is a lookup plus removal, and the removal happens only if the value could be read.
// The last argument says whether the attribute is required.
TEST(VistaAttrList, ExtractTakesTheAttributeOutAndHandsOverItsValue)
{
    VAttrList list = VCreateAttrList();
    VAppendAttr(list, "name", nullptr, VStringRepn, "value");
    VAppendAttr(list, "bad", nullptr, VStringRepn, "12abc");
    VAppendAttr(list, "img", nullptr, VImageRepn, VCreateImage(1, 1, 1, VUByteRepn));

    VString s = nullptr;
    ASSERT_TRUE(VExtractAttr(list, "name", nullptr, VStringRepn, &s, 1));
    EXPECT_STREQ(s, "value");  // a copy owned by the caller
    VFree(s);

    VLong v = 42;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VExtractAttr(list, "missing", nullptr, VLongRepn, &v, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              vista_test::warningLine("VExtractAttr: missing attribute missing"));
    // When the attribute is not required, its absence counts as success without a value, so v must
    // keep the 42 set above.
    EXPECT_TRUE(VExtractAttr(list, "missing", nullptr, VLongRepn, &v, 0));
    EXPECT_EQ(v, 42);

    testing::internal::CaptureStderr();
    // Leading digits are not enough: 12abc as a whole is not a number.
    EXPECT_FALSE(VExtractAttr(list, "bad", nullptr, VLongRepn, &v, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              vista_test::warningLine("VExtractAttr: bad attribute has bad value"));
    EXPECT_EQ(names(list), "bad img");  // a bad value stays

    VImage image = nullptr;
    // An image is handed over, not copied. Once it is out of the list, VDestroyAttrList no longer
    // frees it, so the test has to.
    ASSERT_TRUE(VExtractAttr(list, "img", nullptr, VImageRepn, &image, 1));
    EXPECT_EQ(names(list), "bad");
    VDestroyImage(image);  // now the caller's
    VDestroyAttrList(list);
}

// The list takes over inner, data and image, which is why only the two lists are destroyed at the
// end. Each nested value is checked for a new address as well as equal content.
TEST(VistaAttrList, CopyIsDeepForListsBundlesTextsAndObjects)
{
    VAttrList inner = VCreateAttrList();
    VAppendAttr(inner, "depth", nullptr, VLongRepn, 2);
    VAttrList list = VCreateAttrList();
    VAppendAttr(list, "inner", nullptr, VAttrListRepn, inner);
    char* data = static_cast<char*>(VMalloc(3));
    std::memcpy(data, "xyz", 3);
    VAppendAttr(list, "blob", nullptr, VBundleRepn, VCreateBundle("thing", VCreateAttrList(), 3, data));
    VImage image = VCreateImage(1, 1, 2, VShortRepn);
    // Only column 1 is set and compared, because the pixels of a new image start uninitialised.
    VSetPixel(image, 0, 0, 1, -7);
    VAppendAttr(list, "img", nullptr, VImageRepn, image);
    // A plain pointer is the exception to the deep copy: both lists hold the same address. It
    // points to a local variable, so neither list may free it.
    int shared = 0;
    VAppendAttr(list, "ptr", nullptr, VPointerRepn, &shared);

    VAttrList copy = VCopyAttrList(list);
    EXPECT_EQ(names(copy), "inner blob img ptr");
    VAttrList innerCopy = nullptr;
    ASSERT_EQ(VGetAttr(copy, "inner", nullptr, VAttrListRepn, &innerCopy), VAttrFound);
    EXPECT_NE(innerCopy, inner);
    EXPECT_EQ(text(innerCopy, "depth"), "2");
    VBundle b = nullptr;
    ASSERT_EQ(VGetAttr(copy, "blob", nullptr, VBundleRepn, &b), VAttrFound);
    EXPECT_STREQ(b->type_name, "thing");
    // The bundle's data has no terminating zero, so the string must be built with the length.
    EXPECT_EQ(std::string(static_cast<char*>(b->data), b->length), "xyz");
    EXPECT_NE(b->data, static_cast<VPointer>(data));
    VImage imageCopy = nullptr;
    ASSERT_EQ(VGetAttr(copy, "img", nullptr, VImageRepn, &imageCopy), VAttrFound);
    EXPECT_NE(imageCopy, image);
    EXPECT_EQ(VGetPixel(imageCopy, 0, 0, 1), -7.0);
    VPointer p = nullptr;
    ASSERT_EQ(VGetAttr(copy, "ptr", nullptr, VPointerRepn, &p), VAttrFound);
    EXPECT_EQ(p, static_cast<VPointer>(&shared));
    VDestroyAttrList(copy);
    VDestroyAttrList(list);
}

TEST(VistaAttrList, DestroyingNullOnlyWarns)
{
    testing::internal::CaptureStderr();
    VDestroyAttrList(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              vista_test::warningLine("VDestroyAttrList: called with NULL list"));
}

// EXPECT_EXIT runs its statement in a child process, so the exits leave this process's list intact
// for the second check and the cleanup.
TEST(VistaAttrListDeathTest, AListAttributeCannotBeDestroyedOrCopied)
{
    VAttrList list = VCreateAttrList();
    VList generic = VListCreate();
    VAppendAttr(list, "l", nullptr, VListRepn, generic);
    EXPECT_EXIT(VCopyAttrList(list), testing::ExitedWithCode(1),
                "VCopyAttrList: l attribute has invalid repn 11");
    EXPECT_EXIT(VDestroyAttrList(list), testing::ExitedWithCode(1),
                "VDestroyAttrList: l attribute has invalid repn 11");
    // Taking the attribute out is what makes the list destroyable again. The null output is
    // allowed, as the test still holds `generic` and frees it itself.
    EXPECT_TRUE(VExtractAttr(list, "l", nullptr, VListRepn, nullptr, 1));
    VListDestroy(generic, nullptr);
    VDestroyAttrList(list);
}

// ---- Generic list -------------------------------------------------------------------

std::vector<int> items(VList list)
{
    // The walk ends at the first null, so it suits only lists without null items. It leaves the
    // list's current position past the last item, which the callers must allow for.
    std::vector<int> out;
    for (VPointer p = VListFirst(list); p; p = VListNext(list))
        out.push_back(*static_cast<int*>(p));
    return out;
}

TEST(VistaGenericList, WalksInOrderAndSentinelsGiveNull)
{
    int v[] = {1, 2, 3, 4, 5};
    VList list = VListCreate();
    EXPECT_EQ(VListFirst(list), nullptr);
    EXPECT_EQ(VListRemove(list), nullptr);  // current is the head sentinel
    VListAppend(list, &v[1]);
    VListAppend(list, &v[2]);
    VListPrepend(list, &v[0]);
    EXPECT_EQ(items(list), (std::vector<int>{1, 2, 3}));
    // items() has left the position at the end. Further steps stay there, and one step back
    // reaches the last item.
    EXPECT_EQ(VListNext(list), nullptr);  // stays at the end
    EXPECT_EQ(VListNext(list), nullptr);
    EXPECT_EQ(VListPrev(list), &v[2]);

    // Adding and inserting both make the new item current: 4 goes behind 1, then 5 goes before
    // that 4, giving 1 5 4 2 3.
    VListFirst(list);
    VListAdd(list, &v[3]);  // after 1
    VListInsert(list, &v[4]);  // before 4
    EXPECT_EQ(items(list), (std::vector<int>{1, 5, 4, 2, 3}));
    EXPECT_EQ(list->count, 5);

    VListFirst(list);
    VListNext(list);
    // Removing moves the position on to the next item, here from 5 to 4. Trimming drops the last
    // item, 3, and ends on the new last one, 2.
    EXPECT_EQ(VListRemove(list), &v[4]);
    EXPECT_EQ(list->current->item, &v[3]);
    EXPECT_EQ(VListTrim(list), &v[2]);
    EXPECT_EQ(list->current->item, &v[1]);
    EXPECT_EQ(VListLast(list), &v[1]);
    EXPECT_EQ(items(list), (std::vector<int>{1, 4, 2}));

    // The walk in items() left the position at the end, so it is set back to the first item before
    // searching.
    VListFirst(list);
    auto equal = [](VPointer item, VPointer target) {
        return static_cast<int>(*static_cast<int*>(item) == *static_cast<int*>(target));
    };
    EXPECT_EQ(VListSearch(list, equal, &v[1]), &v[1]);
    EXPECT_EQ(list->current->item, &v[1]);
    EXPECT_EQ(VListSearch(list, equal, &v[4]), nullptr);
    VListDestroy(list, nullptr);
}

TEST(VistaGenericList, ConcatMovesTheNodesAndDestroyVisitsEachItemOnce)
{
    int v[] = {1, 2, 3};
    VList a = VListCreate();
    VList b = VListCreate();
    VListAppend(a, &v[0]);
    VListAppend(b, &v[1]);
    VListAppend(b, &v[2]);
    VListLast(a);
    // Puts a's position behind its last item; after joining it must stand on the first item that
    // came from b.
    VListNext(a);  // current on a's tail
    // The nodes of b now belong to a, so b is not used or destroyed afterwards.
    VListConcat(a, b);
    EXPECT_EQ(a->count, 3);
    EXPECT_EQ(a->current->item, &v[1]);
    EXPECT_EQ(items(a), (std::vector<int>{1, 2, 3}));
    VList empty = VListCreate();
    EXPECT_EQ(VListTrim(empty), nullptr);
    VListDestroy(empty, nullptr);

    // A static variable can be used in the lambda without a capture. It outlives the test, so it
    // is cleared in case the test is repeated in one process.
    static std::vector<int> seen;
    seen.clear();
    VListDestroy(a, [](VPointer item) { seen.push_back(*static_cast<int*>(item)); });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

}  // namespace
