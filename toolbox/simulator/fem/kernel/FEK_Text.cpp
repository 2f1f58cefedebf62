/*
 * Reads and writes numbers and text in the fixed-width fields of Fortran formats. A card line is
 * brought to a fixed width and handed out by columns; the parse functions strip the blanks from a
 * field and decode the rest, and on malformed text they return false and leave the value
 * untouched. The edit functions return exactly w characters, or w asterisks when the number does
 * not fit. editG chooses between editF and editE, which both place sign and digits through
 * fitNumber. No state is kept between calls.
 */
#include "toolbox/simulator/fem/kernel/FEK_Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace fek {

Card::Card(std::string_view line) : text_(line.substr(0, cardWidth))
{
    // Padding a short line lets field read any columns of the card, with missing ones blank.
    text_.resize(cardWidth, ' ');
}

Card Card::lowered() const
{
    Card copy = *this;
    for (char& c : copy.text_)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return copy;
}

std::string_view Card::field(int first, int width) const
{
    // Columns count from 1, so field(1, 5) starts at offset 0. The result is a view into this
    // card's text and must not outlive the card.
    return std::string_view(text_).substr(static_cast<size_t>(first - 1), static_cast<size_t>(width));
}

namespace {

// The field without its blanks (BN), letters in lower case.
std::string squeezed(std::string_view field)
{
    // Blanks inside a number vanish too: "1 2" reads as 12, and a field of blanks becomes empty,
    // which the parsers take as zero.
    std::string out;
    for (char c : field) {
        if (c == ' ') continue;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The special values that gfortran accepts in a real field: inf, infinity, nan, nan(...).
bool parseSpecialReal(const std::string& s, double& value)
{
    size_t p = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    const std::string rest = s.substr(p);
    const bool negative = s[0] == '-';
    if (rest == "inf" || rest == "infinity") {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (rest == "nan" || (rest.size() > 4 && rest.compare(0, 4, "nan(") == 0 && rest.back() == ')')) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    return false;
}

// An inf or NaN right-justified in w columns, as gfortran writes it.
std::string editSpecial(double value, int w)
{
    std::string text;
    if (std::isnan(value)) {
        text = "NaN";
    } else {
        const std::string sign = value < 0 ? "-" : "";
        // The long form needs 8 columns plus the sign: in 8 columns positive infinity is
        // "Infinity", negative infinity "-Inf".
        text = sign + (w >= static_cast<int>(sign.size()) + 8 ? "Infinity" : "Inf");
    }
    if (static_cast<int>(text.size()) > w) return std::string(static_cast<size_t>(w), '*');
    return std::string(static_cast<size_t>(w) - text.size(), ' ') + text;
}

// sign + body right-justified in w; a leading "0." loses its zero when space is short.
std::string fitNumber(bool negative, std::string body, int w)
{
    const size_t sign = negative ? 1 : 0;
    // 0.250 in 4 columns becomes ".250"; -0.250 in 4 columns still does not fit and gives
    // asterisks.
    if (body.size() + sign > static_cast<size_t>(w) && body.size() > 1 && body[0] == '0' && body[1] == '.')
        body.erase(0, 1);
    if (body.size() + sign > static_cast<size_t>(w)) return std::string(static_cast<size_t>(w), '*');
    return std::string(static_cast<size_t>(w) - body.size() - sign, ' ') + (negative ? "-" : "") + body;
}

// d significant digits of |value| (value finite, not zero) and the exponent e with
// |value| ~ 0.digits * 10^e after rounding.
void significantDigits(double value, int d, std::string& digits, int& e)
{
    char buffer[64];
    // Printing in exponent form does the rounding, so a carry reaches the exponent: 9.996 with d =
    // 3 prints as 1.00e+01, which gives digits 100 and e = 2. The added 1 turns d.dd into 0.ddd.
    std::snprintf(buffer, sizeof buffer, "%.*e", std::max(d - 1, 0), std::fabs(value));
    digits.clear();
    const char* p = buffer;
    for (; *p && *p != 'e'; ++p)
        if (isDigit(*p)) digits.push_back(*p);
    e = std::atoi(p + 1) + 1;
    digits.resize(static_cast<size_t>(d), '0');
}

}  // namespace

bool parseIntegerField(std::string_view field, int32_t& value)
{
    const std::string s = squeezed(field);
    if (s.empty()) {
        value = 0;
        return true;
    }
    size_t p = 0;
    const bool negative = s[0] == '-';
    if (s[0] == '+' || s[0] == '-') p = 1;
    if (p == s.size()) return false;
    int64_t magnitude = 0;
    for (; p < s.size(); ++p) {
        if (!isDigit(s[p])) return false;
        magnitude = magnitude * 10 + (s[p] - '0');
        // The limit allows 2147483648, needed for the smallest negative value; the check after the
        // sign refuses it as a positive number. Stopping here also keeps magnitude from
        // overflowing.
        if (magnitude > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
    }
    const int64_t result = negative ? -magnitude : magnitude;
    if (result > std::numeric_limits<int32_t>::max()) return false;
    value = static_cast<int32_t>(result);
    return true;
}

bool parseRealField(std::string_view field, int impliedDecimals, double& value)
{
    const std::string s = squeezed(field);
    if (s.empty()) {
        value = 0.0;
        return true;
    }
    if (parseSpecialReal(s, value)) return true;
    size_t p = 0;
    bool negative = false;
    if (s[p] == '+' || s[p] == '-') negative = s[p++] == '-';
    std::string digits;
    bool point = false;
    long scale = 0;
    for (; p < s.size(); ++p) {
        if (isDigit(s[p])) {
            digits.push_back(s[p]);
            // Digits are collected without the point, and scale counts those after it: 12.5
            // becomes digits 125 with scale -1.
            if (point) --scale;
        } else if (s[p] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    long exponent = 0;
    // A bare sign starts an exponent too: "1.5+3" reads as 1500.
    if (p < s.size()) {
        // The exponent: a letter with an optional sign, or a bare sign.
        if (s[p] == 'e' || s[p] == 'd' || s[p] == 'q') ++p;
        else if (s[p] != '+' && s[p] != '-') return false;
        bool negativeExponent = false;
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) negativeExponent = s[p++] == '-';
        if (p == s.size()) return false;
        for (; p < s.size(); ++p) {
            if (!isDigit(s[p])) return false;
            // The cap keeps long exponents from overflowing.
            exponent = std::min(exponent * 10 + (s[p] - '0'), 100000L);
        }
        if (negativeExponent) exponent = -exponent;
    }
    // A field such as "." or a lone sign counts as zero, while parseIntegerField refuses a lone
    // sign.
    if (digits.empty()) {
        value = 0.0;
        return true;
    }
    // A written point overrides impliedDecimals. Without one, "1234" with 2 implied decimals is
    // 12.34, and "125e3" is 1250.
    if (!point) scale = -impliedDecimals;
    const std::string text = (negative ? "-" : "") + digits + "e" + std::to_string(exponent + scale);
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

std::string editI(int64_t value, int w)
{
    const std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) > w) return std::string(static_cast<size_t>(w), '*');
    return std::string(static_cast<size_t>(w) - text.size(), ' ') + text;
}

std::string editF(double value, int w, int d)
{
    if (!std::isfinite(value)) return editSpecial(value, w);
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", d, std::fabs(value));
    std::string body = buffer;
    // Fortran writes the point even without decimals: 3 gives "3.".
    if (d == 0) body += ".";
    return fitNumber(std::signbit(value), body, w);
}

std::string editE(double value, int w, int d)
{
    if (!std::isfinite(value)) return editSpecial(value, w);
    std::string digits(static_cast<size_t>(d), '0');
    int e = 0;
    if (value != 0.0) significantDigits(value, d, digits, e);
    const int magnitude = std::abs(e);
    char exponent[8];
    // A three-digit exponent drops the letter to keep four characters: 1e-150 with d = 3 gives
    // 0.100-149.
    if (magnitude <= 99) std::snprintf(exponent, sizeof exponent, "E%c%02d", e < 0 ? '-' : '+', magnitude);
    else if (magnitude <= 999) std::snprintf(exponent, sizeof exponent, "%c%03d", e < 0 ? '-' : '+', magnitude);
    else return std::string(static_cast<size_t>(w), '*');
    return fitNumber(std::signbit(value), "0." + digits + exponent, w);
}

std::string editG(double value, int w, int d)
{
    if (!std::isfinite(value)) return editSpecial(value, w);
    int e = 1;  // zero is written as a number of one integer digit
    if (value != 0.0) {
        std::string digits;
        significantDigits(value, d, digits, e);
    }
    // Exponents 0 to d use the F form, with four blanks where the exponent would stand, so w must
    // be at least 4. 720.0 with w = 12 and d = 5 has e = 3 and becomes 720.00 in 8 columns plus
    // the blanks; 0.05 has e = -1 and goes to editE.
    if (e < 0 || e > d) return editE(value, w, d);
    return editF(value, w - 4, d - e) + "    ";
}

int32_t meaningfulLength(const char* text, int32_t length)
{
    int32_t n = length;
    while (n > 0 && text[n - 1] == ' ') --n;
    return n;
}

std::string meaningfulText(const char* text, int32_t length)
{
    return std::string(text, static_cast<size_t>(meaningfulLength(text, length)));
}

void storePadded(char* field, int32_t length, std::string_view value)
{
    // A longer value is cut at length, and no terminating zero is written.
    for (int32_t i = 0; i < length; ++i)
        field[i] = static_cast<size_t>(i) < value.size() ? value[static_cast<size_t>(i)] : ' ';
}

}  // namespace fek
