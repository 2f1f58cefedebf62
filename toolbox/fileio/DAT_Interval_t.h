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
    /// Number of indices: 0 when empty, inf when an end is unbounded.
    T size() const
    {
        if (empty()) return 0;
        if (unbounded(firstValue) || unbounded(lastValue)) return inf;
        return lastValue < firstValue ? 0 : lastValue - firstValue + 1;
    }
    /// last - first: -1 for the empty interval, inf when an end is unbounded.
    T width() const
    {
        if (!empty() && (unbounded(firstValue) || unbounded(lastValue))) return inf;
        return lastValue - firstValue;
    }
    bool operator==(const DAT_Interval_t& other) const
    {
        return firstValue == other.firstValue && lastValue == other.lastValue;
    }
    bool operator!=(const DAT_Interval_t& other) const { return !(*this == other); }

    /// Every index of this interval lies in other (the empty interval lies in any).
    bool subset(const DAT_Interval_t& other) const
    {
        if (empty()) return true;
        if (other.empty()) return false;
        return other.firstValue <= firstValue && lastValue <= other.lastValue;
    }
    /// Every index of other lies in this interval.
    bool superset(const DAT_Interval_t& other) const { return other.subset(*this); }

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

    /// result = this interval shifted by v; unbounded ends stay where they are and the
    /// empty interval stays empty.
    void add(const T& v, DAT_Interval_t& result) const
    {
        if (empty()) {
            result.setEmpty();
            return;
        }
        result.set(shifted(firstValue, v), shifted(lastValue, v));
    }
    DAT_Interval_t& operator+=(const T& v)
    {
        add(v, *this);
        return *this;
    }
    void sub(const T& v, DAT_Interval_t& result) const { add(-v, result); }
    DAT_Interval_t& operator-=(const T& v)
    {
        sub(v, *this);
        return *this;
    }

protected:
    static bool unbounded(const T& v) { return v >= inf || v <= -inf; }
    /// v + d, kept unbounded when v is, and clamped to +-inf when the sum leaves them.
    static T shifted(const T& v, const T& d)
    {
        if (unbounded(v)) return v;
        if (d >= inf - v) return inf;
        if (d <= -inf - v) return -inf;
        return v + d;
    }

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
