// The kernel's Fortran-style text layer: 80-column cards, numeric fields read from fixed
// columns with blanks ignored (BN) and implied decimals, blank-padded text arguments, and
// the output edit descriptors Iw, Fw.d, Ew.d and Gw.d with the byte images gfortran writes.
#ifndef FEM_KERNEL_FEK_TEXT_H
#define FEM_KERNEL_FEK_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace fek {

constexpr int cardWidth = 80;

/// One card: a line of a Morvak file cut or blank-padded to 80 columns.
class Card {
public:
    Card() : text_(cardWidth, ' ') {}
    explicit Card(std::string_view line);

    const std::string& text() const { return text_; }
    /// Column col, 1-based.
    char column(int col) const { return text_[static_cast<size_t>(col - 1)]; }
    bool holds(std::string_view keyword) const { return text_.find(keyword) != std::string::npos; }
    bool isBlank() const { return text_.find_first_not_of(' ') == std::string::npos; }
    /// A copy with the letters A to Z in lower case.
    Card lowered() const;
    /// Columns first .. first + width - 1 (within the card).
    std::string_view field(int first, int width) const;

private:
    std::string text_;
};

/// Reads an integer field Iw with blanks ignored: an all-blank field is 0; a lone sign,
/// any other character or a value beyond 32 bits is refused (false, value untouched).
bool parseIntegerField(std::string_view field, int32_t& value);

/// Reads a real field Fw.d (Ew.d, Gw.d alike) with blanks ignored. Without a decimal
/// point the digits carry impliedDecimals decimals. The exponent may be written with
/// E, D or Q or as a bare sign ("1.5-3"); an empty mantissa is 0; "inf", "infinity" and
/// "nan" are read in any case. Anything else is refused (false, value untouched).
bool parseRealField(std::string_view field, int impliedDecimals, double& value);

/// Output edit descriptors; a value that does not fit is w asterisks.
std::string editI(int64_t value, int w);
std::string editF(double value, int w, int d);
std::string editE(double value, int w, int d);
std::string editG(double value, int w, int d);

/// A blank-padded text argument: its meaningful length (without trailing blanks) and
/// its meaningful part.
int32_t meaningfulLength(const char* text, int32_t length);
std::string meaningfulText(const char* text, int32_t length);
/// Copies value into a blank-padded field of the given length, cut when longer.
void storePadded(char* field, int32_t length, std::string_view value);

}  // namespace fek

#endif
