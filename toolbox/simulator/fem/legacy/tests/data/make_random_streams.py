#!/usr/bin/python3
"""Writes random_streams.txt: the streams of the two legacy generators, transcribed
independently from the published algorithms (Numerical Recipes ran2 and ran3 with the
legacy changes: ran3's start value keeps its sign, results rounded to float32).
Run with /usr/bin/python3 (needs numpy)."""
import numpy as np

class Ran2:
    IM1, IM2, IA1, IA2 = 2147483563, 2147483399, 40014, 40692
    IQ1, IQ2, IR1, IR2 = 53668, 52774, 12211, 3791
    NTAB = 32
    NDIV = 1 + (IM1 - 1) // NTAB
    def __init__(self):
        self.idum2, self.iy, self.iv = 123456789, 0, [0] * 32
    @staticmethod
    def step(s, a, q, r, m):
        k = int(s / q)  # Fortran integer division truncates
        s = a * (s - k * q) - k * r
        return s + m if s < 0 else s
    def __call__(self, idum):
        if idum <= 0:
            idum = max(-idum, 1)
            self.idum2 = idum
            for j in range(self.NTAB + 8, 0, -1):
                idum = self.step(idum, self.IA1, self.IQ1, self.IR1, self.IM1)
                if j <= self.NTAB:
                    self.iv[j - 1] = idum
            self.iy = self.iv[0]
        idum = self.step(idum, self.IA1, self.IQ1, self.IR1, self.IM1)
        self.idum2 = self.step(self.idum2, self.IA2, self.IQ2, self.IR2, self.IM2)
        j = 1 + self.iy // self.NDIV
        self.iy = self.iv[j - 1] - self.idum2
        self.iv[j - 1] = idum
        if self.iy < 1:
            self.iy += self.IM1 - 1
        am = np.float32(1.0) / np.float32(self.IM1)
        value = min(am * np.float32(self.iy), np.float32(1.0) - np.float32(1.2e-7))
        return idum, np.float32(value)

class Ran3:
    def __init__(self):
        self.iff, self.ma, self.inext, self.inextp = False, [0] * 56, 0, 0
    def __call__(self, idum):
        ma = self.ma
        if idum < 0 or not self.iff:
            self.iff = True
            diff = 161803398 - abs(idum)
            mj = int(np.fmod(diff, 1000000000))
            ma[55] = mj
            mk = 1
            for i in range(1, 55):
                ii = (21 * i) % 55
                ma[ii] = mk
                mk = mj - mk
                if mk < 0:
                    mk += 1000000000
                mj = ma[ii]
            for _ in range(4):
                for i in range(1, 56):
                    ma[i] -= ma[1 + (i + 30) % 55]
                    if ma[i] < 0:
                        ma[i] += 1000000000
            self.inext, self.inextp, idum = 0, 31, 1
        self.inext = 1 if self.inext == 55 else self.inext + 1
        self.inextp = 1 if self.inextp == 55 else self.inextp + 1
        mj = ma[self.inext] - ma[self.inextp]
        if mj < 0:
            mj += 1000000000
        ma[self.inext] = mj
        return idum, float(np.float32(mj) * (np.float32(1.0) / np.float32(1e9)))

def main():
    lines = []
    # ran2: seeds in order; the generator keeps its state between them
    r2 = Ran2()
    for seed in (-1, -987654, 0):
        s = seed
        for _ in range(200):
            s, v = r2(s)
            lines.append("ran2 %d %d %.9g" % (seed, s, v))
    r3 = Ran3()
    for seed in (5, -12345, -200000000):
        s = seed
        for _ in range(200):
            s, v = r3(s)
            lines.append("ranknu %d %d %.17g" % (seed, s, v))
    with open("random_streams.txt", "w") as out:
        out.write("\n".join(lines) + "\n")

main()
