// Reading Vista data files: the header, the attribute list in text form (more tolerant
// than the writer), the delimiter, and the data blocks, which are attached to their
// bundles and decoded by the image and graph methods. Writing is in FIL_Vista_FileWrite.cpp.
// Everything here reads outside input: texts grow as needed, lengths are checked before
// use, and a failure frees all that was built.
#include "toolbox/fileio/vista/FIL_Vista_File.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// EOF is ruled out before the cast, which would otherwise turn it into an ordinary character code.
bool isWhite(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)); }

// Consumes the character it returns, so a caller that only wanted to look ahead must push it back.
// EOF ends the loop because isWhite is false for it.
int nextNonWhite(FILE* f)
{
    int c;
    do
        c = std::getc(f);
    while (isWhite(c));
    return c;
}

// Leaves the stream just behind the version number. The tag must stand at the very first byte,
// while white space before the number is optional.
bool readHeader(FILE* f, int* version)
{
    for (const char* p = "V-data"; *p; ++p)
        if (std::getc(f) != *p)
            return false;
    int c = nextNonWhite(f);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getc(f);
    }
    if (c == EOF || !std::isdigit(c))
        return false;
    long v = 0;
    while (c != EOF && std::isdigit(c)) {
        // Once v has reached INT_MAX, further digits are consumed but not added, and the result is
        // clamped below, so a very long number simply fails the caller's version test.
        if (v < INT_MAX)
            v = v * 10 + (c - '0');
        c = std::getc(f);
    }
    if (c != EOF)
        std::ungetc(c, f);
    *version = static_cast<int>(negative ? -v : v > INT_MAX ? INT_MAX : v);
    return true;
}

// A text value after its first character `c`: quoted or plain. False at end of stream.
bool readText(FILE* f, int c, std::string* text)
{
    if (c == '"') {
        for (;;) {
            c = std::getc(f);
            if (c == EOF)
                return false;
            if (c == '"')
                return true;
            if (c == '\\') {
                c = std::getc(f);
                if (c == EOF)
                    return false;
                // A backslash at a line end joins the lines: both characters vanish. The writer
                // relies on this, since it follows each \n escape with such a break.
                if (c == '\n')
                    continue;
                // Only n has a special meaning after a backslash; a quote, a backslash or another
                // character stands for itself.
                if (c == 'n')
                    c = '\n';
            }
            text->push_back(static_cast<char>(c));
        }
    }
    // Plain: up to the next white-space character, which is consumed with it.
    for (;;) {
        text->push_back(static_cast<char>(c));
        c = std::getc(f);
        // A plain text that runs into the end of the stream is a failure, because the enclosing
        // list would still need its closing brace. That brace must be set off by white space, or
        // it becomes part of the text.
        if (c == EOF)
            return false;
        if (isWhite(c))
            return true;
    }
}

bool readAttrList(FILE* f, VAttrList* result, int depth);

// One attribute after its name; false (warned) on failure.
bool readAttr(FILE* f, VAttrList list, const std::string& name, int depth)
{
    // The value's first character decides its kind: an opening brace starts a nested list,
    // otherwise a text follows. That text is a bundle's type name if a brace comes after it, and a
    // plain string attribute if not.
    int c = nextNonWhite(f);
    if (c != ':' || (c = nextNonWhite(f)) == EOF) {
        VWarning("VReadFile: Invalid %s attribute", name.c_str());
        return false;
    }
    if (c == '{') {
        // readAttrList expects to read the brace itself, so it is given back.
        std::ungetc(c, f);
        VAttrList nested;
        // On failure the nested list has already been freed and `nested` was never set, so there
        // is nothing to release here.
        if (!readAttrList(f, &nested, depth + 1))
            return false;
        VAppendAttr(list, name.c_str(), nullptr, VAttrListRepn, nested);
        return true;
    }
    std::string text;
    if (!readText(f, c, &text)) {
        VWarning("VReadFile: EOF encountered in %s attribute", name.c_str());
        return false;
    }
    // Only blanks and tabs are skipped, so after a quoted text a brace on the next line does not
    // make a bundle. A plain text has already consumed one white-space character, which may be the
    // line end.
    do
        c = std::getc(f);
    while (c == ' ' || c == '\t');
    if (c != EOF)
        std::ungetc(c, f);
    if (c == '{') {
        VAttrList nested;
        if (!readAttrList(f, &nested, depth + 1))
            return false;
        // Every typed object starts as a bundle with no data. DataReader fills in the block and
        // decodes it once the whole list has been parsed.
        VAppendAttr(list, name.c_str(), nullptr, VBundleRepn,
                    VCreateBundle(text.c_str(), nested, 0, nullptr));
    } else {
        VAppendAttr(list, name.c_str(), nullptr, VStringRepn, text.c_str());
    }
    return true;
}

// Sets `*result` only on success; on failure the partly built list is freed here. It recurses
// through readAttr, and the top list counts as depth 1.
bool readAttrList(FILE* f, VAttrList* result, int depth)
{
    // Bounds the recursion, so that input consisting of opening braces cannot exhaust the stack.
    if (depth > kVistaMaxNesting) {
        VWarning("VReadFile: Attribute lists nested more than %d deep", kVistaMaxNesting);
        return false;
    }
    if (nextNonWhite(f) != '{') {
        VWarning("VReadFile: Missing {");
        return false;
    }
    VAttrList list = VCreateAttrList();
    for (;;) {
        // A name: a run of characters other than "}", ":", blank, tab and line end.
        int c = nextNonWhite(f);
        std::string name;
        while (c != EOF && c != '}' && c != ':' && c != ' ' && c != '\t' && c != '\n') {
            name.push_back(static_cast<char>(c));
            c = std::getc(f);
        }
        // An empty name means the run stopped at once, at a closing brace, a colon or the end of
        // the stream. Only the brace ends the list properly.
        if (name.empty()) {
            if (isWhite(c))
                c = nextNonWhite(f);
            if (c == '}') {
                *result = list;
                return true;
            }
            VWarning("VReadFile: Missing }");
            VDestroyAttrList(list);
            return false;
        }
        // The character that ended the name may be the colon, which readAttr wants to see.
        if (c != EOF)
            std::ungetc(c, f);
        if (!readAttr(f, list, name, depth)) {
            VDestroyAttrList(list);
            return false;
        }
    }
}

// Must consume exactly through the newline after the form feed, because block offsets count from
// the byte that follows.
bool readDelimiter(FILE* f)
{
    int c;
    do
        c = std::getc(f);
    while (c != '\f' && isWhite(c));
    if (c == '\f' && std::getc(f) == '\n')
        return true;
    VWarning("VReadFile: FIL_Vista data file delimiter not found");
    return false;
}

// Skips n bytes forward: a seek, or reading and dropping on a stream that cannot seek.
bool mySeek(FILE* f, int64_t n)
{
    if (n <= 0)
        return true;
    if (n <= LONG_MAX && std::fseek(f, static_cast<long>(n), SEEK_CUR) == 0)
        return true;
    // ESPIPE is what a pipe reports for a seek. The bytes are then read and dropped in pieces of
    // at most 1000, so 2500 bytes take reads of 1000, 1000 and 500.
    if (errno == ESPIPE) {
        char buffer[1000];
        while (n > 0) {
            const size_t chunk = n < 1000 ? static_cast<size_t>(n) : sizeof buffer;
            if (std::fread(buffer, 1, chunk, f) != chunk)
                break;
            n -= static_cast<int64_t>(chunk);
        }
        if (n == 0)
            return true;
    }
    VSystemWarning("VReadFile: Seek within file failed");
    return false;
}

// Reads a block of `length` bytes, growing the buffer with the data that actually
// arrives, so a length from the file never sizes an allocation by itself.
VPointer readBlock(FILE* f, size_t length)
{
    size_t have = 0, capacity = 0;
    char* buffer = nullptr;
    // The buffer starts at 65536 bytes and doubles only when full, capped at `length`: a block of
    // 100000 bytes gets 65536 and then 100000. For a length of 0 the result is null, the same as a
    // failure, so callers must not ask for an empty block.
    while (have < length) {
        if (have == capacity) {
            capacity = capacity ? capacity * 2 : 65536;
            if (capacity > length)
                capacity = length;
            buffer = static_cast<char*>(VRealloc(buffer, capacity));
        }
        const size_t got = std::fread(buffer + have, 1, capacity - have, f);
        have += got;
        if (got == 0) {
            VFree(buffer);
            VWarning("VReadFile: Read from stream failed");
            return nullptr;
        }
    }
    return buffer;
}

// Second pass over the parsed list. It goes through the bundles in list order and moves the stream
// forward only, which is why it also works on a pipe. `offset` checks the file's layout, while
// `position` records how far the stream has really been read.
struct DataReader {
    FILE* file;
    VReadFileFilterProc filter;
    int64_t offset = 0;  // end of the last block, from the first byte after the delimiter
    // Where the stream stands now, counted from the same origin as `offset`.
    int64_t position = 0;

    // Takes "data" or "length" out of a bundle's list; false (warned) when it is bad.
    static bool placement(VAttrList list, const char* attr, const char* word, bool* present,
                          VLong* value)
    {
        VAttrCursor cursor;
        *present = VLookupAttr(list, word, &cursor);
        if (!*present)
            return true;
        // A bad one stays in the list, which frees it with whatever object it holds.
        if (!VGetAttrValue(&cursor, nullptr, VLongRepn, value) || *value < 0) {
            VWarning("VReadFile: %s attribute's %s attribute incorrect", attr, word);
            return false;
        }
        // Taken out because it describes the file's layout, not the object. The decoded object
        // keeps the rest of the list as its own attributes.
        VDeleteAttr(&cursor);
        return true;
    }

    // Recurses into plain lists and, through readBundle, into the lists of bundles. The order must
    // match the writer's, or the blocks would seem to overlap.
    bool readList(VAttrList list)
    {
        VAttrCursor cursor;
        for (VAttrCursorFirst(list, &cursor); VAttrCursorValid(&cursor); VAttrCursorNext(&cursor)) {
            if (VAttrCursorRepn(&cursor) == VAttrListRepn) {
                if (!readList(static_cast<VAttrList>(cursor.ptr->value)))
                    return false;
            } else if (VAttrCursorRepn(&cursor) == VBundleRepn) {
                if (!readBundle(&cursor))
                    return false;
            }
        }
        return true;
    }

    // Places the block, then handles nested objects, and decodes last. A bundle that fails stays
    // in the list, so the caller's VDestroyAttrList frees it with its data.
    bool readBundle(VAttrCursor* cursor)
    {
        auto* bundle = static_cast<VBundle>(cursor->ptr->value);
        const char* name = cursor->ptr->name;
        const VRepnCode code = VLookupType(bundle->type_name);
        // The filter is asked before "data" and "length" are taken out, so it sees the bundle's
        // list as it was in the file.
        const bool wanted = !filter || filter(bundle, code);

        bool hasData, hasLength;
        VLong data = 0, length = 0;
        if (!placement(bundle->list, name, "data", &hasData, &data) ||
            !placement(bundle->list, name, "length", &hasLength, &length))
            return false;
        if (hasData != hasLength) {
            VWarning("VReadFile: %s attribute has %s but not %s", name, hasData ? "data" : "length",
                     hasData ? "length" : "data");
            return false;
        }
        if (hasData) {
            // Blocks may leave gaps but not overlap or go backwards. After a block at 0 of length
            // 100, a second one at 100 or 120 is accepted and one at 90 is refused.
            if (data < offset) {
                VWarning("VReadFile: %s attribute's data attribute incorrect", name);
                return false;
            }
            // Added in 64 bits, since two values that each fit in 32 bits can have a sum that does
            // not.
            const int64_t end = int64_t{data} + length;
            // An unwanted block is skipped whole, so the seek goes to its end. With the stream at
            // 0 and a block at 20 of length 100, a wanted one seeks 20 bytes and a refused one
            // 120.
            const int64_t target = wanted ? data : end;
            if (position != target) {
                if (!mySeek(file, target - position))
                    return false;
                position = target;
            }
            // An empty block is left out because readBlock's null would look like a read failure.
            if (wanted && length > 0) {
                VPointer block = readBlock(file, static_cast<size_t>(length));
                if (!block)
                    return false;
                bundle->data = block;
                bundle->length = static_cast<size_t>(length);
                position = end;
            }
            offset = end;
        }
        // Objects nested in this one's list come after its block.
        if (!readList(bundle->list))
            return false;
        VRepnMethods* methods = VRepnMethodsOf(code);
        // A refused bundle, or one whose type has no decoder, stays as it is. Its nested objects
        // have been read all the same, each judged by the filter on its own.
        if (wanted && code != VUnknownRepn && methods && methods->decode) {
            VPointer object = methods->decode(name, bundle);
            if (!object)
                return false;
            // The object replaces the bundle in the attribute before the bundle is freed, so the
            // list does not keep a pointer to freed memory.
            VSetAttrValue(cursor, nullptr, code, object);
            VDestroyBundle(bundle);
        }
        return true;
    }
};

}  // namespace

VAttrList VReadFile(FILE* file, VReadFileFilterProc filter)
{
    int version = 0;
    if (!readHeader(file, &version)) {
        VWarning("VReadFile: FIL_Vista data file header not found");
        return nullptr;
    }
    // Version 1 only draws a warning and is then read like version 2.
    if (version == 1) {
        VWarning("VReadFile: Obsolete data file -- pipe it thru v1to2");
    } else if (version != 2) {
        VWarning("VReadFile: FIL_Vista data file isn't version %d", 2);
        return nullptr;
    }
    VAttrList list;
    if (!readAttrList(file, &list, 1))
        return nullptr;
    DataReader reader{file, filter};
    // The delimiter has to be consumed first, since DataReader counts positions from the byte
    // behind it.
    if (!readDelimiter(file) || !reader.readList(list)) {
        VDestroyAttrList(list);
        return nullptr;
    }
    const int c = std::getc(file);
    if (c != EOF) {
        // Data after the last block is no failure. The character is pushed back for a caller that
        // goes on reading the stream.
        std::ungetc(c, file);
        VWarning("VReadFile: File continues beyond expected EOF");
    }
    return list;
}

// Reads the whole file without a filter, then moves the matching top-level objects into an array
// in file order. Objects nested in other lists are not counted. When it returns 0, neither output
// has been set.
int VReadObjects(FILE* file, VRepnCode repn, VAttrList* attributes, VPointer** objects)
{
    VAttrList list = VReadFile(file, nullptr);
    if (!list)
        return 0;
    int count = 0;
    for (V_AttrRec* a = list->next; a; a = a->next)
        if (a->repn == repn)
            ++count;
    if (count == 0) {
        VWarning("VReadObjects: No %s objects present in stream", VRepnName(repn));
        VDestroyAttrList(list);
        return 0;
    }
    auto* array = static_cast<VPointer*>(VMalloc(static_cast<size_t>(count) * sizeof(VPointer)));
    int k = 0;
    VAttrCursor cursor;
    VAttrCursorFirst(list, &cursor);
    while (VAttrCursorValid(&cursor)) {
        if (VAttrCursorRepn(&cursor) == repn) {
            // The pointer is saved before its entry is deleted. The cursor is not stepped in this
            // branch, as the deletion has to leave it on the following entry.
            array[k++] = cursor.ptr->value;
            VDeleteAttr(&cursor);
        } else {
            VAttrCursorNext(&cursor);
        }
    }
    *attributes = list;
    *objects = array;
    return count;
}

int VReadImages(FILE* file, VAttrList* attributes, VImage** images)
{
    // Filled as VPointer and used as VImage, so both pointer types must have the same
    // representation.
    return VReadObjects(file, VImageRepn, attributes, reinterpret_cast<VPointer**>(images));
}

int VReadGraphs(FILE* file, VAttrList* attributes, VGraph** graphs)
{
    return VReadObjects(file, VGraphRepn, attributes, reinterpret_cast<VPointer**>(graphs));
}

FILE* VOpenInputFile(VStringConst filename, VBoolean fatal)
{
    // Null is tested first, since strcmp must not be given it.
    if (!filename || std::strcmp(filename, "-") == 0)
        return stdin;
    FILE* f = std::fopen(filename, "r");
    if (!f) {
        if (fatal)
            VError("Unable to open input file %s", filename);
        VWarning("Unable to open input file %s", filename);
    }
    return f;
}
