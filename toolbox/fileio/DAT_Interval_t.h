// Closed intervals of integer indices with an unbounded end. The empty interval is the
// pair (0, -1) and only that pair; inf stands for "no end" and -inf for "no start".
#ifndef FILEIO_DAT_INTERVAL_T_H
#define FILEIO_DAT_INTERVAL_T_H

#include <algorithm>
#include <ostream>

template <class T> class DAT_Interval_t {
public:
    /// The unbounded end, 2^62 - 1: values beyond it stay representable and print
    /// relative to it.
    static constexpr T inf = static_cast<T>((static_cast<long long>(1) << 62) - 1);

    DAT_Interval_t() : firstValue(0), lastValue(-1) {}
    DAT_Interval_t(const T& first, const T& last) : firstValue(first), lastValue(last) {}

    void set(const T& first, const T& last)
    {
        firstValue = first;
        lastValue = last;
    }
    void setEmpty() { set(0, -1); }
    const T& first() const { return firstValue; }
    const T& last() const { return lastValue; }
    bool empty() const { return firstValue == 0 && lastValue == -1; }
    bool operator==(const DAT_Interval_t& other) const
    {
        return firstValue == other.firstValue && lastValue == other.lastValue;
    }
    bool operator!=(const DAT_Interval_t& other) const { return !(*this == other); }

    void replaceByIntersection(const DAT_Interval_t& other)
    {
        const T first = std::max(firstValue, other.firstValue);
        const T last = std::min(lastValue, other.lastValue);
        if (last < first) setEmpty();
        else set(first, last);
    }
    void replaceBycovering(const DAT_Interval_t& other)
    {
        if (other.empty()) return;
        set(std::min(firstValue, other.firstValue), std::max(lastValue, other.lastValue));
    }

protected:
    T firstValue;
    T lastValue;
};

/// One interval end: a number, "inf", "-inf", or a distance beyond them.
template <class T> void writeIntervalEnd(std::ostream& out, const T& v)
{
    const T inf = DAT_Interval_t<T>::inf;
    if (v < -inf) out << "-inf - " << (-inf - v);
    else if (v == -inf) out << "-inf";
    else if (v < inf) out << v;
    else if (v == inf) out << "inf";
    else out << "inf + " << (v - inf);
}

/// "[first, last]".
template <class T> std::ostream& operator<<(std::ostream& out, const DAT_Interval_t<T>& interval)
{
    out << '[';
    writeIntervalEnd(out, interval.first());
    out << ", ";
    writeIntervalEnd(out, interval.last());
    return out << ']';
}

#endif
