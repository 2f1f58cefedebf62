#!/usr/bin/python3
"""Node x coordinates whose FE transfer-matrix checksum depends on the order of the sum.

The checksum is s = sum_j (x_j / n), accumulated in double precision in node order with
each term divided by n before it is added; its eight bytes are printed from the least
significant one, each in lower-case hexadecimal without leading zeros.

For every case the script checks that the checksum differs when the same terms are added
in reverse order, when the x are summed first and the sum divided once, and when the
terms are summed exactly (math.fsum): a sum formed in another order fails the test.

File checksum_cases.txt, one case per line: <hex> <n> <x_1> ... <x_n>
Run: /usr/bin/python3 make_checksum_cases.py
"""
import math
import os
import random
import struct


def hex_bytes(s):
    return "".join(format(b, "x") for b in struct.pack("<d", s))


def node_order(xs):
    n = len(xs)
    s = 0.0
    for x in xs:
        s += x / n
    return s


def other_orders(xs):
    n = len(xs)
    reverse = 0.0
    for x in reversed(xs):
        reverse += x / n
    return [reverse, sum(xs) / n, math.fsum(x / n for x in xs)]


def order_decides(xs):
    s = node_order(xs)
    return all(hex_bytes(o) != hex_bytes(s) for o in other_orders(xs))


def cases():
    # Cancellation: 1/3 is lost against 1e16/3 in node order and the rest leaves 0.5.
    yield [1.0, 1e16, -1e16]
    # Head-model coordinates in mm with four decimals, a negative mean among them.
    rng = random.Random(7)
    for centre in (0.0, -40.0):
        while True:
            xs = [round(rng.uniform(centre - 90.0, centre + 90.0), 4) for _ in range(9)]
            if order_decides(xs):
                yield xs
                break


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "checksum_cases.txt"), "w") as out:
        for xs in cases():
            assert order_decides(xs)
            out.write(hex_bytes(node_order(xs)) + f" {len(xs)} " + " ".join(repr(x) for x in xs) + "\n")


if __name__ == "__main__":
    main()
