// Keyword text-file engine, writing side: scalar lines, matrices and blocks as text
// with CR LF line ends, and key lines with raw body files. Every write is checked and
// handed to the system before the result is given, so a full disk gives false.
#include "toolbox/fileio/FIL_IOEngine_c.h"

#include <cstdio>
#include <type_traits>

namespace {

/// The value in the write format of type; false when type has no format for it.
template <class T> bool formatValue(std::string& out, AllocType type, const T& value)
{
    char text[64];
    int n;
    switch (type) {
    case Char: n = std::snprintf(text, sizeof text, "%c", static_cast<char>(value)); break;
    case Int:
    case Short: n = std::snprintf(text, sizeof text, "%d", static_cast<int>(value)); break;
    case Long: n = std::snprintf(text, sizeof text, "%ld", static_cast<long>(value)); break;
    case Float:
    case Double: n = std::snprintf(text, sizeof text, "%g", static_cast<double>(value)); break;
    default: return false;
    }
    if (n < 0) return false;
    out.append(text, static_cast<size_t>(n));
    return true;
}

bool formatValue(std::string& out, AllocType type, const char* value)
{
    if (type != String || !value) return false;
    out += value;
    return true;
}

bool formatValue(std::string& out, AllocType type, char* value)
{
    return formatValue(out, type, static_cast<const char*>(value));
}

bool put(std::FILE* f, const std::string& text)
{
    return text.empty() || std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

/// Rows of one matrix in the text form; the first row's label gets prefix.
template <class T>
bool putRows(std::FILE* f, const T* data, unsigned rows, unsigned columns, AllocType type, const std::string& prefix)
{
    std::string line;
    for (unsigned r = 0; r < rows; ++r) {
        line = r == 0 ? prefix : std::string();
        line += std::to_string(r + 1) + ": ";
        const T* row = data + static_cast<size_t>(r) * columns;
        for (unsigned c = 0; c < columns; ++c) {
            // A type without a format writes the row label only.
            if (!formatValue(line, type, row[c])) break;
            line += '\t';
            if (c + 1 == columns) line += "\r\n";
        }
        if (!put(f, line)) return false;
    }
    return true;
}

}  // namespace

bool FIL_IOEngine_c::finishWrite()
{
    return (std::fflush(m_pFile) == 0 && !std::ferror(m_pFile)) || failWrite(m_filename);
}

template <class T> bool FIL_IOEngine_c::WriteSingleItem(const std::string& Identifier, T Item, AllocType type)
{
    if (!m_pFile) return false;
    std::string line = Identifier + "\t";
    if (!formatValue(line, type, Item)) return false;
    line += "\r\n";
    return put(m_pFile, line) && finishWrite();
}

template <class T> bool FIL_IOEngine_c::WriteItem(const std::string& Identifier, const CON_Matrix_t<T>& Item, AllocType type)
{
    if (!m_pFile) return false;
    bool ok = put(m_pFile, Identifier + "\r\n");
    if (ok && Item.height() > 0) {
        // Gather a view of scattered rows, so that rows are numbered and laid out as stored.
        const CON_Matrix_t<T> compact = Item.is_compact() ? CON_Matrix_t<T>() : CON_Matrix_t<T>(Item);
        const T* data = Item.is_compact() ? Item.getdata() : compact.getdata();
        ok = putRows(m_pFile, data, Item.height(), Item.length(), type, "");
    }
    return ok && finishWrite();
}

template <class T> bool FIL_IOEngine_c::WriteItem(const std::string& Identifier, const CON_Block_t<T>& Item, AllocType type)
{
    if (!m_pFile) return false;
    bool ok = put(m_pFile, Identifier + "\r\n");
    const size_t layerSize = static_cast<size_t>(Item.height()) * Item.length();
    for (unsigned k = 0; ok && k < Item.getLayers(); ++k)
        ok = putRows(m_pFile, Item.getdata() + k * layerSize, Item.height(), Item.length(), type,
                     std::to_string(k + 1) + ",");
    return ok && finishWrite();
}

namespace {

/// The stream belongs to the engine's write: it is closed when the write is committed.
bool writeBody(std::FILE* body, const void* data, size_t size, size_t count)
{
    if (!body) return false;
    const bool ok = count == 0 || std::fwrite(data, size, count, body) == count;
    return std::fflush(body) == 0 && ok;
}

}  // namespace

template <class T>
bool FIL_IOEngine_c::WriteItem(const std::string& Identifier, const std::string& Name, const CON_Matrix_t<T>& Item)
{
    std::string path;
    if (!m_pFile || !resolveBodyName(Name, path)) return false;
    if (!put(m_pFile, Identifier + "\t" + Name + "\r\n") || !finishWrite()) return false;
    const size_t count = static_cast<size_t>(Item.height()) * Item.length();
    if (count == 0 || Item.is_compact())
        return writeBody(openBodyToWrite(path), Item.getdata(), sizeof(T), count) || failWrite(path);
    // A view of scattered rows: gather it first so the body still goes in one transfer.
    CON_Matrix_t<T> compact(Item);
    return writeBody(openBodyToWrite(path), compact.getdata(), sizeof(T), count) || failWrite(path);
}

template <class T>
bool FIL_IOEngine_c::WriteItem(const std::string& Identifier, const std::string& Name, const CON_Block_t<T>& Item)
{
    std::string path;
    if (!m_pFile || !resolveBodyName(Name, path)) return false;
    if (!put(m_pFile, Identifier + "\t" + Name + "\r\n") || !finishWrite()) return false;
    const size_t count = static_cast<size_t>(Item.getLayers()) * Item.height() * Item.length();
    return writeBody(openBodyToWrite(path), Item.getdata(), sizeof(T), count) || failWrite(path);
}

template bool FIL_IOEngine_c::WriteSingleItem(const std::string&, const char*, AllocType);
template bool FIL_IOEngine_c::WriteSingleItem(const std::string&, char*, AllocType);
template bool FIL_IOEngine_c::WriteSingleItem(const std::string&, int, AllocType);

template bool FIL_IOEngine_c::WriteItem(const std::string&, const CON_Matrix_t<int>&, AllocType);
template bool FIL_IOEngine_c::WriteItem(const std::string&, const CON_Matrix_t<float>&, AllocType);
template bool FIL_IOEngine_c::WriteItem(const std::string&, const CON_Matrix_t<char>&, AllocType);
template bool FIL_IOEngine_c::WriteItem(const std::string&, const CON_Block_t<float>&, AllocType);

template bool FIL_IOEngine_c::WriteItem(const std::string&, const std::string&, const CON_Matrix_t<int>&);
template bool FIL_IOEngine_c::WriteItem(const std::string&, const std::string&, const CON_Matrix_t<float>&);
template bool FIL_IOEngine_c::WriteItem(const std::string&, const std::string&, const CON_Block_t<float>&);
