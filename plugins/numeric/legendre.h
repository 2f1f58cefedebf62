// Associated Legendre function P_l^m(x) with the Condon–Shortley phase, computed by
// the upward recurrence in l; the core of the legendre_assoc plug-in (no MEX calls).
#pragma once

/// P_m^m(x) = prod_{i=1..m} −(2i − 1)·sqrt(1 − x)·sqrt(1 + x); 1 for m = 0.
double legendre_Pmm(int m, double x);

/// P_l^m(x) for 0 <= m <= l and |x| <= 1 (not checked here).
double plgndr(int l, int m, double x);

/// The plug-in's view: l and m arrive as doubles and are truncated toward zero.
/// Returns false, leaving *value alone, when l or m is not finite or outside the int
/// range, or when m < 0, m > l or |x| > 1; otherwise stores P_l^m(x).
bool legendreAssoc(double l, double m, double x, double* value);
