// Writing Vista data files: the attribute list as text, then the data blocks that the
// image and graph encoders and the bundles supply. Reading is in FIL_Vista_FileRead.cpp.
#include "toolbox/fileio/vista/FIL_Vista_File.h"

#include <cstdint>
#include <cstring>

namespace {

// One data block to write after the delimiter.
struct DataBlock {
    V_AttrRec* attr;   // the object's attribute
    // Becomes null once the describing attributes are gone, which tells stripPending to leave it
    // alone.
    VAttrList list;    // the describing list that encode_attr returned (bundle: its list)
    size_t length;
};

// The format writes "data" and "length" as VLong texts.
constexpr size_t kFormatLimit = INT32_MAX;

// Works in two passes. writeList emits the text and queues one DataBlock per object while giving
// out offsets, then writeBlocks emits the data in queue order. The offsets in the text are right
// only if both passes use the same order and lengths, so the objects must not change in between.
struct Writer {
    FILE* file;
    VList blocks;
    // Where the next block will start, counted from the first byte after the delimiter.
    size_t offset = 0;
    // Stays set once a write has failed. put and putc return nothing, so writeList and VWriteFile
    // look here instead.
    bool ioFailed = false;

    void put(const char* s)
    {
        if (std::fputs(s, file) == EOF)
            ioFailed = true;
    }
    void putc(char c)
    {
        if (std::fputc(c, file) == EOF)
            ioFailed = true;
    }
    void tabs(int n)
    {
        for (int k = 0; k < n; ++k)
            putc('\t');
    }

    void writeString(const char* text)
    {
        // Plain texts are limited to letters, digits and + - . _ because the reader ends one at
        // white space and takes a leading quote or brace as syntax.
        bool plain = *text != '\0';
        for (const char* p = text; *p && plain; ++p) {
            const char c = *p;
            plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.' || c == '_';
        }
        if (plain) {
            put(text);
            return;
        }
        // Quoted. An empty text is written as "" and backslashes are escaped, so that
        // the reader gets back exactly the text that was written.
        putc('"');
        for (const char* p = text; *p; ++p) {
            // A line break is written as an \n escape and then an escaped line end, which the
            // reader drops. The text stays readable across lines and comes back with a single
            // newline.
            if (*p == '\n')
                put("\\n\\\n");
            else if (*p == '"')
                put("\\\"");
            else if (*p == '\\')
                put("\\\\");
            else
                putc(*p);
        }
        putc('"');
    }

    // Puts "length" and then "data" at the front of `list` when the block is not empty,
    // after checking the format's limit; returns false (warned) beyond it.
    bool addPlacement(VAttrList list, const char* name, size_t length, bool* added)
    {
        *added = false;
        if (length == 0)
            return true;
        // `length` is tested first so that the subtraction cannot wrap. With a limit of 2147483647
        // and a block of 100 bytes, the offset may be at most 2147483547. This also catches the
        // SIZE_MAX that a graph reports on overflow.
        if (length > kFormatLimit || offset > kFormatLimit - length) {
            VWarning("VWriteFile: %s attribute's data exceeds the 2 GiB limit of the format", name);
            return false;
        }
        VPrependAttr(list, "length", nullptr, VLongRepn, static_cast<long>(length));
        // `offset` is advanced only after its old value has been stored, as that is where this
        // block starts.
        VPrependAttr(list, "data", nullptr, VLongRepn, static_cast<long>(offset));
        offset += length;
        *added = true;
        return true;
    }

    // Deletes the first two entries without looking at their names. It is right only after
    // addPlacement reported `added` and while nothing else has been put in front of the list.
    static void removePlacement(VAttrList list)
    {
        VAttrCursor cursor;
        for (int k = 0; k < 2; ++k) {
            VAttrCursorFirst(list, &cursor);
            VDeleteAttr(&cursor);
        }
    }

    // `depth` is the indentation of the entries, and the closing brace stands one tab less. The
    // top list has depth 1, so its entries get one tab and its brace none.
    bool writeList(VAttrList list, int depth)
    {
        put("{\n");
        for (V_AttrRec* a = list->next; a; a = a->next) {
            tabs(depth);
            put(a->name);
            put(": ");
            if (!writeValue(a, depth))
                return false;
            // The line end is part of the syntax: without it a plain value would swallow the
            // closing brace when read back.
            put("\n");
        }
        tabs(depth - 1);
        put("}");
        return !ioFailed;
    }

    bool writeValue(V_AttrRec* a, int depth)
    {
        switch (a->repn) {
        case VStringRepn:
            writeString(static_cast<const char*>(a->value));
            return true;
        case VAttrListRepn:
            return writeList(static_cast<VAttrList>(a->value), depth + 1);
        case VBundleRepn: {
            auto* bundle = static_cast<VBundle>(a->value);
            writeString(bundle->type_name);
            putc(' ');
            // The checks in addPlacement come before it changes the list, so a refusal leaves
            // nothing to undo here.
            bool added;
            if (!addPlacement(bundle->list, a->name, bundle->length, &added))
                return false;
            auto* block = static_cast<DataBlock*>(VMalloc(sizeof(DataBlock)));
            *block = DataBlock{a, bundle->list, bundle->length};
            // Queued before the nested list is written, so this block comes ahead of those of the
            // objects inside it. readBundle expects that order.
            VListAppend(blocks, block);
            const bool ok = writeList(bundle->list, depth + 1);
            // Done whatever `ok` says, so the caller's list is restored even when something nested
            // has failed.
            if (added)
                removePlacement(bundle->list);
            return ok;
        }
        default:
            break;
        }
        VRepnMethods* methods = VRepnMethodsOf(a->repn);
        // Both encode methods are needed: encode_attr supplies the description and the length for
        // the text, and encode_data supplies the bytes later. Pointers and lists are refused
        // outright.
        if (a->repn == VPointerRepn || a->repn == VListRepn || !methods || !methods->encode_attr ||
            !methods->encode_data) {
            VWarning("VWriteFile: %s attribute has unwriteable representation: %s", a->name,
                     VRepnName(a->repn));
            return false;
        }
        put(VRepnName(a->repn));
        putc(' ');
        size_t length = 0;
        // For a graph this is its own attribute list with the describing attributes put in front,
        // not a copy. They have to come off again, through encode_data or stripPending.
        VAttrList described = methods->encode_attr(a->value, &length);
        // Recorded before the check, so a failure strips the describing attributes again.
        auto* block = static_cast<DataBlock*>(VMalloc(sizeof(DataBlock)));
        *block = DataBlock{a, described, length};
        VListAppend(blocks, block);
        bool added;
        if (!addPlacement(described, a->name, length, &added))
            return false;
        const bool ok = writeList(described, depth + 1);
        if (added)
            removePlacement(described);
        return ok;
    }

    // Runs after the delimiter is out. It stops at the first failure and leaves the remaining
    // blocks to stripPending.
    bool writeBlocks()
    {
        for (auto* block = static_cast<DataBlock*>(VListFirst(blocks)); block;
             block = static_cast<DataBlock*>(VListNext(blocks))) {
            VPointer data;
            VBoolean freeIt = 0;
            if (block->attr->repn == VBundleRepn) {
                if (block->length == 0)
                    continue;  // a bundle without data has no block
                data = static_cast<VBundle>(block->attr->value)->data;
            } else {
                VRepnMethods* methods = VRepnMethodsOf(block->attr->repn);
                // Called even for a length of 0, since this call also takes the describing
                // attributes off the object. A null result always means failure, so an encoder
                // with no bytes must still return some non-null pointer.
                data = methods->encode_data(block->attr->value, block->list, block->length, &freeIt);
                block->list = nullptr;  // its describing attributes are gone now
            }
            if (!data)
                return false;
            const bool shortWrite =
                block->length && std::fwrite(data, 1, block->length, file) != block->length;
            // Freed before the short write is acted on, so that path does not leak the buffer.
            if (freeIt)
                VFree(data);
            if (shortWrite) {
                ioFailed = true;
                return false;
            }
        }
        return true;
    }

    // After a failure: objects whose data was not written get their describing
    // attributes (everything in front up to and including "repn") taken out again.
    void stripPending()
    {
        for (auto* block = static_cast<DataBlock*>(VListFirst(blocks)); block;
             block = static_cast<DataBlock*>(VListNext(blocks))) {
            // Bundles never received describing attributes, and a null list means encode_data has
            // already removed them.
            if (block->attr->repn == VBundleRepn || !block->list)
                continue;
            VDeleteAttrsThrough(block->list, "repn");
            block->list = nullptr;
        }
    }
};

}  // namespace

VBoolean VWriteFile(FILE* file, VAttrList list)
{
    Writer w{file, VListCreate()};
    bool ok = std::fprintf(file, "%s %d ", "V-data", 2) >= 0;
    ok = ok && w.writeList(list, 1);
    if (ok) {
        w.put("\n\f\n");
        // Flushing here brings out buffered write errors in the text before any data is encoded.
        ok = !w.ioFailed && std::fflush(file) == 0;
        if (!ok)
            w.ioFailed = true;
    }
    ok = ok && w.writeBlocks();
    if (!ok) {
        if (w.ioFailed || std::ferror(file))
            VWarning("VWriteFile: Write to stream failed");
        w.stripPending();
    }
    // Frees the queue's records only; the objects and lists they point to belong to the caller.
    VListDestroy(w.blocks, VFree);
    return ok ? 1 : 0;
}

VBoolean VWriteObjects(FILE* file, VRepnCode repn, VAttrList list, int count, VPointer objects[])
{
    const bool made = list == nullptr;
    if (made)
        list = VCreateAttrList();
    // Goes backwards because each object is put in front of the last: for three objects the order
    // is 2, 1, 0, which leaves 0, 1, 2 at the head of the list.
    for (int k = count - 1; k >= 0; --k)
        VPrependAttr(list, VRepnName(repn), nullptr, repn, objects[k]);
    const VBoolean result = VWriteFile(file, list);
    VAttrCursor cursor;
    // The first `count` entries are the ones added above, since VWriteFile restores the list even
    // on failure. They must go before a list made here is destroyed, or the caller's objects would
    // go with it.
    for (int k = 0; k < count; ++k) {
        VAttrCursorFirst(list, &cursor);
        VDeleteAttr(&cursor);
    }
    if (made)
        VDestroyAttrList(list);
    return result;
}

VBoolean VWriteImages(FILE* file, VAttrList list, int count, VImage images[])
{
    return VWriteObjects(file, VImageRepn, list, count, reinterpret_cast<VPointer*>(images));
}

VBoolean VWriteGraphs(FILE* file, VAttrList list, int count, VGraph graphs[])
{
    return VWriteObjects(file, VGraphRepn, list, count, reinterpret_cast<VPointer*>(graphs));
}

FILE* VOpenOutputFile(VStringConst filename, VBoolean fatal)
{
    // The result may be the shared standard output, so a caller that closes the stream should bear
    // that in mind.
    if (!filename || std::strcmp(filename, "-") == 0)
        return stdout;
    FILE* f = std::fopen(filename, "w");
    if (!f) {
        if (fatal)
            VError("Unable to open output file %s", filename);
        VWarning("Unable to open output file %s", filename);
    }
    return f;
}
