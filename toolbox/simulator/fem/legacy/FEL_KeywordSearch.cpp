// Keyword searches over the 80-column lines of the Morvak setting files.
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"

#include "toolbox/simulator/fem/legacy/FEL_LegacyInput.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// Looks up settings in fixed-width text lines where the value stands left of the keyword. Each
// search normalises its line to 80 columns, tests for the keyword from column col on, and only on
// a hit reads columns 1..col-1 as a flag, text, integer or real. The return value is 1 for a hit
// and 0 for none. Numeric conversion runs inside the kernel's routine wrapper, which handles read
// errors.
constexpr int lineWidth = 80;

// The line cut or blank-padded to 80 columns.
std::string lineOf(const char* line, int32_t length)
{
    std::string text(line, static_cast<size_t>(std::max<int32_t>(length, 0)));
    // The fixed length keeps every column view below inside the string, however short the caller's
    // line is.
    text.resize(lineWidth, ' ');
    return text;
}

// Whether the keyword's first keylen characters stand in columns col..80.
bool keywordIn(const std::string& line, const char* key, int32_t keylen, int32_t keyLength, int32_t col)
{
    // The clamp keeps the prefix inside the key's real length. A prefix of 0 characters matches at
    // any valid col.
    const int32_t used = std::clamp<int32_t>(keylen, 0, keyLength);
    if (col < 1 || col > lineWidth) return false;
    // The keyword must lie wholly in this area: with col = 41 it is sought in columns 41..80, and
    // one starting in column 40 is missed.
    const std::string_view area(line.data() + col - 1, static_cast<size_t>(lineWidth - col + 1));
    return area.find(std::string_view(key, static_cast<size_t>(used))) != std::string_view::npos;
}

// The result points into line, which must outlive it. Needs col >= 1, which keywordIn has checked
// by then; col = 1 gives an empty view.
std::string_view valueColumns(const std::string& line, int32_t col)
{
    return std::string_view(line.data(), static_cast<size_t>(col - 1));
}

template <class Body>
int32_t searchAndRun(Body&& body)
{
    int32_t found = 0;
    fek::runKernelRoutine([&] { found = body() ? 1 : 0; });
    return found;
}

}  // namespace

namespace fel {

int32_t integerValue(std::string_view field)
{
    int32_t value = 0;
    if (!fek::parseIntegerField(field, value))
        fek::readError("Bad integer for item 1 in list input: \"" + std::string(field) + "\"");
    return value;
}

double realValue(std::string_view field)
{
    double value = 0;
    if (!fek::parseRealField(field, 0, value))
        fek::readError("Bad value during floating point read: \"" + std::string(field) + "\"");
    return value;
}

}  // namespace fel

extern "C" {

int32_t lsuch_(const char* line, const char* key, const int32_t* keylen, const int32_t* col, int32_t* value,
               int32_t lineLength, int32_t keyLength)
{
    const std::string text = lineOf(line, lineLength);
    // Without a hit *value stays untouched, so a default set by the caller survives.
    if (!keywordIn(text, key, *keylen, keyLength, *col)) return 0;
    *value = valueColumns(text, *col).find('n') == std::string_view::npos ? 1 : 0;
    return 1;
}

int32_t chsuch_(const char* line, const char* key, const int32_t* keylen, const int32_t* col, char* text,
                int32_t* length, int32_t lineLength, int32_t keyLength, int32_t textLength)
{
    const std::string card = lineOf(line, lineLength);
    if (!keywordIn(card, key, *keylen, keyLength, *col)) return 0;
    const std::string_view value = valueColumns(card, *col);
    int32_t first = 1, last = 1, count = 0;
    // textae_ reports 1-based positions, hence first - 1 below; a blank value gives count 0 and an
    // all-blank text.
    textae_(value.data(), &first, &last, &count, static_cast<int32_t>(value.size()));
    const std::string_view trimmed = value.substr(static_cast<size_t>(first - 1), static_cast<size_t>(count));
    fek::storePadded(text, textLength, trimmed);
    *length = std::min(count, textLength);
    return 1;
}

int32_t isuch_(const char* line, const char* key, const int32_t* keylen, const int32_t* col, int32_t* value,
               int32_t lineLength, int32_t keyLength)
{
    const std::string text = lineOf(line, lineLength);
    if (!keywordIn(text, key, *keylen, keyLength, *col)) return 0;
    return searchAndRun([&] {
        *value = fel::integerValue(valueColumns(text, *col));
        return true;
    });
}

int32_t dsuch_(const char* line, const char* key, const int32_t* keylen, const int32_t* col, double* value,
               int32_t lineLength, int32_t keyLength)
{
    const std::string text = lineOf(line, lineLength);
    if (!keywordIn(text, key, *keylen, keyLength, *col)) return 0;
    return searchAndRun([&] {
        *value = fel::realValue(valueColumns(text, *col));
        return true;
    });
}

void textae_(const char* text, int32_t* first, int32_t* last, int32_t* length, int32_t textLength)
{
    int32_t end = textLength;
    while (end >= 1 && text[end - 1] == ' ') --end;
    if (end < 1) {
        *first = 1;
        *last = 1;
        *length = 0;
        return;
    }
    // A non-blank is known to exist at end, so this scan needs no bound. For "  ab " the result is
    // first 3, last 4, length 2.
    int32_t begin = 1;
    while (text[begin - 1] == ' ') ++begin;
    *first = begin;
    *last = end;
    *length = end - begin + 1;
}

void cmpvek_(const int32_t* a, const int32_t* b, const int32_t* n, int32_t* flag)
{
    *flag = 0;
    // With *n <= 0 nothing is compared and the flag stays 0, meaning equal.
    for (int32_t i = 0; i < *n; ++i)
        if (a[i] != b[i]) *flag = 1;
}
}
