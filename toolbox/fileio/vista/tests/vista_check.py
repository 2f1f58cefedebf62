#!/usr/bin/python3
"""Checks the Vista files that vista_write_samples writes with the independent reader.

Usage: vista_check.py path/to/vista_write_samples
Every value is compared with the formula the samples were made from; any difference
fails the test.
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vista_reader as vr  # noqa: E402

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def f32(x):
    return struct.unpack(">f", struct.pack(">f", x))[0]


def pixel_value(repn, k):
    return {
        "bit": 1 if k % 3 == 0 else 0,
        "ubyte": (k * 37) % 256,
        "sbyte": (k * 37) % 256 - 128,
        "short": k * 2000 - 30000,
        "long": (k - 15) * 100000007,
        "float": (k - 10) * 0.375,
        "double": (k - 10) * 0.1 + 1.0 / 3,
    }[repn]


def get(attrs, name):
    values = [v for n, v in attrs if n == name]
    check(len(values) == 1, "one attribute %s" % name)
    return values[0] if values else None


def check_images(path):
    version, attrs, trailing = vr.read_file(path)
    check(version == 2 and trailing == 0, "images.v header/trailing")
    names = [n for n, _ in attrs]
    repns = ["bit", "ubyte", "sbyte", "short", "long", "float", "double"]
    check(names == ["im_" + r for r in repns], "image names %r" % names)
    for r in repns:
        im = get(attrs, "im_" + r)
        check(isinstance(im, vr.Image), "im_%s is an image" % r)
        check((im.nbands, im.nrows, im.ncolumns, im.repn) == (2, 3, 5, r), "im_%s shape" % r)
        check(im.attrs == [("pixels", r)], "im_%s attrs %r" % (r, im.attrs))
        for k in range(30):
            got = im.pixel(k // 15, (k // 5) % 3, k % 5)
            check(got == pixel_value(r, k), "im_%s pixel %d: %r" % (r, k, got))


def check_graphs(path):
    version, attrs, trailing = vr.read_file(path)
    check(trailing == 0, "graphs.v trailing")
    g = get(attrs, "weighted")
    check(isinstance(g, vr.Graph), "weighted is a graph")
    check((g.size, g.nfields, g.repn, g.use_weights) == (6, 3, "float", 1), "weighted header")
    check(g.attrs == [("component", "mesh nodes")], "weighted attrs %r" % g.attrs)
    check(sorted(g.nodes) == [1, 2, 3, 4, 6], "weighted nodes %r" % sorted(g.nodes))
    edges = {(1, 2), (1, 3), (2, 3), (3, 4), (4, 6)}
    for i, node in g.nodes.items():
        check(node["values"] == [i, i + 0.5, -0.25 * i], "node %d values %r" % (i, node["values"]))
        check(node["weight"] == i * 0.5, "node %d weight" % i)
        want = {b: f32(i + b / 10) for a, b in edges if a == i}
        want.update({a: f32(i + a / 10) for a, b in edges if b == i})
        check(dict(node["links"]) == want and len(node["links"]) == len(want),
              "node %d links %r" % (i, node["links"]))
    h = get(attrs, "chain")
    check((h.size, h.nfields, h.repn, h.use_weights) == (3, 2, "long", 0), "chain header")
    for i in (1, 2, 3):
        node = h.nodes[i]
        check(node["values"] == [i * 1000 - 7, -i], "chain node %d" % i)
        want = {j for j in (i - 1, i + 1) if 1 <= j <= 3}
        check({j for j, _ in node["links"]} == want, "chain node %d links" % i)


def check_nested(path):
    version, attrs, trailing = vr.read_file(path)
    check(trailing == 0, "nested.v trailing")
    check(get(attrs, "words") == "two words", "words")
    check(get(attrs, "empty") == "", "empty")
    check(get(attrs, "quote") == 'say "hi"', "quote")
    check(get(attrs, "backslash") == "a\\b", "backslash")
    check(get(attrs, "newline") == "x\ny", "newline")
    check(float(get(attrs, "number")) == 1.5e-3, "number")
    outer = get(attrs, "outer")
    check(get(outer, "level") == "1", "outer level")
    inner = get(outer, "inner")
    check(get(inner, "level") == "2", "inner level")
    img = get(inner, "img")
    check(isinstance(img, vr.Image) and img.pixels == [pixel_value("double", k) for k in range(4)],
          "nested image")
    after = get(attrs, "after")
    check(after.pixels == [pixel_value("short", k) for k in range(3)], "image after the nesting")


def main():
    writer = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([writer, d], check=True)
        check_images(os.path.join(d, "images.v"))
        check_graphs(os.path.join(d, "graphs.v"))
        check_nested(os.path.join(d, "nested.v"))
    for f in failures:
        print("FAILED:", f)
    print("vista_check: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
