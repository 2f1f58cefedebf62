#!/usr/bin/python3
"""Writes the example's files for Tesdak, the BEM console program, from the shipped model:
scalp.tri, skull.tri and brain.tri are the boundaries of scalp.txt, skull.txt and
brain.txt in Tesdak's text surface format (vertex count, "x y z" lines in mm, triangle
count, 1-based "a b c" lines, counterclockwise seen from inside: the Ezu files list them
0-based and counterclockwise seen from outside), and tesdak_dipole.dip is the dipole of
one_dipole.dip at (25, -15, 45) mm in Tesdak's source position file, its position fixed
and its orientation free. tesdak_forward.answers (written by hand) answers Tesdak's
prompts for the transfer matrix of that dipole. Run from this folder with /usr/bin/python3."""


def read_ezu_surface(path):
    with open(path) as f:
        lines = [line.split() for line in f]
    count = int(lines[0][1])
    vertices = [tuple(float(x) for x in line) for line in lines[2:2 + count]]
    at = 2 + count
    triangles = [tuple(int(x) for x in line) for line in lines[at + 2:at + 2 + int(lines[at][1])]]
    return vertices, triangles


for name in ("scalp", "skull", "brain"):
    vertices, triangles = read_ezu_surface(name + ".txt")
    with open(name + ".tri", "w") as f:
        f.write("%d\n" % len(vertices))
        for v in vertices:
            f.write("%.6f %.6f %.6f\n" % v)
        f.write("%d\n" % len(triangles))
        for a, b, c in triangles:
            f.write("%d %d %d\n" % (a + 1, c + 1, b + 1))

with open("tesdak_dipole.dip", "w") as f:
    f.write("1\n1 25 -15 45\n1 position fixed orientation free\n")
