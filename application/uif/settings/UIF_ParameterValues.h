// Value reads of the parameter file on top of the keyword engine: scalars, words of
// bounded length, and lists written in the text after their key or in a binary file
// named on the key line. Every lookup starts at the top of the file.
#ifndef UIF_SETTINGS_UIF_PARAMETERVALUES_H
#define UIF_SETTINGS_UIF_PARAMETERVALUES_H

#include "toolbox/container/CON_Vector_t.h"
#include "toolbox/fileio/FIL_IOEngine_c.h"

#include <cstdint>
#include <string>

/// Thrown once a configuration error has been reported: the run must end with this
/// status. The program's entry catches it and exits; tests and fuzzers catch it too.
struct UIF_ParameterFileStop {
    int exitStatus;
};

/// The longest word value (file names): a line piece of the engine.
enum { UIF_maxWord = FIL_maxLine };

/// Integer after key: true and value set when both convert.
bool uif_readInt(FIL_IOEngine_c& file, const std::string& key, int& value);
/// Real after key, parsed in single precision and widened.
bool uif_readSingle(FIL_IOEngine_c& file, const std::string& key, double& value);
/// Real after key in full double precision.
bool uif_readDouble(FIL_IOEngine_c& file, const std::string& key, double& value);

enum class UIF_WordRead { missing, read, overlong };
/// The token after key (on its line or a later one); overlong when it has more than
/// UIF_maxWord characters, value then unchanged.
UIF_WordRead uif_readWord(FIL_IOEngine_c& file, const std::string& key, std::string& value);
/// The text of the error for an overlong word of key.
std::string uif_overlongWordText(const std::string& key);

/// Reads white-space-delimited words from the file's current position, across lines;
/// a word longer than the limit is delivered in pieces of limit characters.
class UIF_WordCursor {
public:
    UIF_WordCursor(FIL_IOEngine_c& file, std::string pending = std::string())
        : m_file(file), m_piece(std::move(pending)), m_at(0)
    {
    }
    /// False at the end of the file before a word.
    bool next(std::string& word, size_t limit);

private:
    /// True when a character stands at m_at, reading further pieces as needed.
    bool available();
    FIL_IOEngine_c& m_file;
    std::string m_piece;
    size_t m_at;
};

/// Where a list key's values stand.
struct UIF_ListKey {
    bool present = false;
    bool inBinaryFile = false;  // a second token on the key line names the file
    std::string path;           // that file, beside the parameter file for a bare name
    uint64_t fileBytes = 0;     // its size (0 when it cannot be opened)
};

/// Finds key and reads its line, leaving the file at the next line.
UIF_ListKey uif_findList(FIL_IOEngine_c& file, const std::string& key);

/// Reads working.length() values into working from where the list stands (call right
/// after uif_findList): from the text with the engine's number scanner (entries not
/// reached keep their values), or as raw 4-byte values from the binary file (entries
/// it does not hold become 0). True when every value was read.
template <class T> bool uif_readListValues(FIL_IOEngine_c& file, const UIF_ListKey& where, CON_Vector_t<T>& working);

#endif
