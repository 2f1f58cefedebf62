#!/usr/bin/python3
"""Reference values of the uniform generators ran1, ran2 and ran3, computed in Python
from their written description (Python integers: no overflow, floor division adjusted
to truncation where the C code truncates). Writes generator_values.txt:
one line per case: generator seed draw_number value_as_float32 state_after_draw."""
import numpy as np

def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q

def c_rem(a, b):
    return a - b * trunc_div(a, b)

def schrage(x, a, m, q, r):
    k = trunc_div(x, q)
    x = a * (x - k * q) - r * k
    return x + m if x < 0 else x

PM = (16807, 2147483647, 127773, 2836)
RNMX = 0.99999988

class Ran1:
    def __init__(self): self.iy = 0; self.iv = [0] * 32
    def draw(self, idum):
        if idum <= 0 or self.iy == 0:
            idum = 1 if -idum < 1 else -idum
            for j in range(39, -1, -1):
                idum = schrage(idum, *PM)
                if j < 32: self.iv[j] = idum
            self.iy = self.iv[0]
        idum = schrage(idum, *PM)
        j = self.iy // 67108864
        self.iy = self.iv[j]; self.iv[j] = idum
        return np.float32(min(self.iy / 2147483647.0, RNMX)), idum

class Ran2:
    def __init__(self): self.iy = 0; self.iv = [0] * 32; self.idum2 = 123456789
    def draw(self, idum):
        g1 = (40014, 2147483563, 53668, 12211); g2 = (40692, 2147483399, 52774, 3791)
        if idum <= 0:
            idum = 1 if -idum < 1 else -idum
            self.idum2 = idum
            for j in range(39, -1, -1):
                idum = schrage(idum, *g1)
                if j < 32: self.iv[j] = idum
            self.iy = self.iv[0]
        idum = schrage(idum, *g1)
        self.idum2 = schrage(self.idum2, *g2)
        j = self.iy // 67108862
        self.iy = self.iv[j] - self.idum2; self.iv[j] = idum
        if self.iy < 1: self.iy += 2147483562
        return np.float32(min(self.iy / 2147483563.0, RNMX)), idum

class Ran3:
    def __init__(self): self.iff = 0; self.ma = [0] * 56
    def draw(self, idum):
        M = 1000000000; ma = self.ma
        if idum < 0 or self.iff == 0:
            self.iff = 1
            mj = c_rem(abs(161803398 - abs(idum)), M)
            ma[55] = mj; mk = 1
            for i in range(1, 55):
                ii = (21 * i) % 55
                ma[ii] = mk; mk = mj - mk
                if mk < 0: mk += M
                mj = ma[ii]
            for _ in range(4):
                for i in range(1, 56):
                    ma[i] -= ma[1 + (i + 30) % 55]
                    if ma[i] < 0: ma[i] += M
            self.inext = 0; self.inextp = 31; idum = 1
        self.inext = 1 if self.inext == 55 else self.inext + 1
        self.inextp = 1 if self.inextp == 55 else self.inextp + 1
        mj = ma[self.inext] - ma[self.inextp]
        if mj < 0: mj += M
        ma[self.inext] = mj
        return np.float32(mj * 1e-9), idum

cases = [("ran1", Ran1, [-1, -123456789]),
         ("ran2", Ran2, [-1, -987654321]),
         ("ran3", Ran3, [-1, -55555, -2000000000])]
picked = [1, 2, 3, 7, 1001]
with open("generator_values.txt", "w") as out:
    for name, kind, seeds in cases:
        for seed in seeds:
            gen = kind(); idum = seed
            for n in range(1, max(picked) + 1):
                value, idum = gen.draw(idum)
                if n in picked:
                    out.write(f"{name} {seed} {n} {np.format_float_positional(value, unique=True)} {idum}\n")
