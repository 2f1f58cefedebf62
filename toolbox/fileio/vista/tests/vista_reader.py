#!/usr/bin/python3
"""Independent reader of Vista data files, standard library only.

Written from the file format alone (text header, attribute lists, form-feed delimiter,
big-endian data blocks, bit packing), without the C++ library's code, so that the tests
can check what the library writes against a second opinion.  It reads; it never writes.
"""
import struct
import sys

WHITE = b" \t\n\r\f\v"

# Numeric pixel/node representations: keyword -> (code, struct format or None for bits, bytes)
REPNS = {
    "bit": (1, None, 1),
    "ubyte": (2, ">B", 1),
    "sbyte": (3, ">b", 1),
    "short": (4, ">h", 2),
    "long": (5, ">i", 4),
    "float": (6, ">f", 4),
    "double": (7, ">d", 8),
}
CODE_TO_REPN = {v[0]: k for k, v in REPNS.items()}


class VistaError(Exception):
    pass


class Bundle:
    """An object of a type this reader does not decode: type name, attributes, raw block."""

    def __init__(self, type_name, attrs, data):
        self.type_name, self.attrs, self.data = type_name, attrs, data


class Image:
    def __init__(self, nbands, nrows, ncolumns, repn, attrs, pixels):
        self.nbands, self.nrows, self.ncolumns = nbands, nrows, ncolumns
        self.repn, self.attrs, self.pixels = repn, attrs, pixels

    def pixel(self, b, r, c):
        return self.pixels[(b * self.nrows + r) * self.ncolumns + c]


class Graph:
    """nodes: {number: {"links": [(id, weight)] in file order, "weight": w, "values": [...]}}"""

    def __init__(self, size, nfields, repn, use_weights, attrs, nodes):
        self.size, self.nfields, self.repn = size, nfields, repn
        self.use_weights, self.attrs, self.nodes = use_weights, attrs, nodes


def parse_long(text):
    """A long as the format's readers take it: decimal, 0x hexadecimal or leading-0 octal."""
    t = text.strip()
    if t == "":
        return 0
    sign = 1
    if t[0] in "+-":
        sign = -1 if t[0] == "-" else 1
        t = t[1:]
    if t[:2].lower() == "0x":
        return sign * int(t[2:], 16)
    if len(t) > 1 and t[0] == "0":
        return sign * int(t[1:], 8)
    return sign * int(t, 10)


class TextParser:
    def __init__(self, buf):
        self.buf, self.pos = buf, 0

    def peek(self):
        return self.buf[self.pos] if self.pos < len(self.buf) else None

    def get(self):
        c = self.peek()
        if c is not None:
            self.pos += 1
        return c

    def skip_white(self):
        while self.pos < len(self.buf) and self.buf[self.pos] in WHITE:
            self.pos += 1

    def header(self):
        if not self.buf.startswith(b"V-data"):
            raise VistaError("header not found")
        self.pos = 6
        self.skip_white()
        start = self.pos
        while self.peek() is not None and chr(self.peek()).isdigit():
            self.pos += 1
        if start == self.pos:
            raise VistaError("header not found")
        version = int(self.buf[start:self.pos])
        if version not in (1, 2):
            raise VistaError("unsupported version %d" % version)
        return version

    def attr_list(self):
        self.skip_white()
        if self.get() != ord("{"):
            raise VistaError("missing {")
        attrs = []
        while True:
            self.skip_white()
            c = self.peek()
            if c is None:
                raise VistaError("missing }")
            if c == ord("}"):
                self.pos += 1
                return attrs
            start = self.pos
            while self.peek() is not None and self.peek() not in b"}: \t\n":
                self.pos += 1
            name = self.buf[start:self.pos].decode("latin-1")
            if not name:
                raise VistaError("missing }")
            self.skip_white()
            if self.get() != ord(":"):
                raise VistaError("invalid %s attribute" % name)
            self.skip_white()
            c = self.peek()
            if c is None:
                raise VistaError("invalid %s attribute" % name)
            if c == ord("{"):
                attrs.append((name, self.attr_list()))
                continue
            text = self.quoted(name) if c == ord('"') else self.plain(name)
            while self.peek() is not None and self.peek() in b" \t":
                self.pos += 1
            if self.peek() == ord("{"):
                attrs.append((name, Bundle(text, self.attr_list(), None)))
            else:
                attrs.append((name, text))

    def quoted(self, name):
        self.pos += 1
        out = bytearray()
        while True:
            c = self.get()
            if c is None:
                raise VistaError("EOF in %s attribute" % name)
            if c == ord('"'):
                return out.decode("latin-1")
            if c == ord("\\"):
                d = self.get()
                if d is None:
                    raise VistaError("EOF in %s attribute" % name)
                if d == ord("\n"):
                    continue
                out.append(ord("\n") if d == ord("n") else d)
            else:
                out.append(c)

    def plain(self, name):
        start = self.pos
        while self.peek() is not None and self.peek() not in WHITE:
            self.pos += 1
        if self.peek() is None:
            raise VistaError("EOF in %s attribute" % name)
        text = self.buf[start:self.pos].decode("latin-1")
        self.pos += 1  # the white-space character that ends a plain text is consumed
        return text

    def delimiter(self):
        while True:
            c = self.get()
            if c is None:
                raise VistaError("delimiter not found")
            if c == 0x0C:
                if self.get() != ord("\n"):
                    raise VistaError("delimiter not found")
                return
            if c not in WHITE:
                raise VistaError("delimiter not found")


def take(attrs, name, required=True, default=None):
    for i, (n, v) in enumerate(attrs):
        if n == name:
            del attrs[i]
            return v
    if required:
        raise VistaError("%s attribute missing" % name)
    return default


def unpack_bits(data, count):
    out = []
    for k in range(count):
        out.append((data[k // 8] >> (7 - k % 8)) & 1)
    return out


def decode_image(name, attrs, data):
    nbands = parse_long(take(attrs, "nbands", False, "1"))
    nrows = parse_long(take(attrs, "nrows"))
    ncolumns = parse_long(take(attrs, "ncolumns"))
    repn_text = take(attrs, "repn")
    repn = repn_text if repn_text in REPNS else CODE_TO_REPN[parse_long(repn_text)]
    counts = [parse_long(take(attrs, k, False, "1"))
              for k in ("nframes", "nviewpoints", "ncolors", "ncomponents")]
    prod = counts[0] * counts[1] * counts[2] * counts[3]
    if nbands != prod and not (nbands > 1 and counts == [1, 1, 1, 1]):
        raise VistaError("%s image has inconsistent nbands" % name)
    n = nbands * nrows * ncolumns
    _, fmt, size = REPNS[repn]
    expected = (n + 7) // 8 if fmt is None else n * size
    data = data or b""
    if len(data) != expected:
        raise VistaError("%s image has wrong data length" % name)
    if fmt is None:
        pixels = unpack_bits(data, n)
    else:
        pixels = [struct.unpack_from(fmt, data, i * size)[0] for i in range(n)]
    return Image(nbands, nrows, ncolumns, repn, attrs, pixels)


def decode_graph(name, attrs, data):
    repn_text = take(attrs, "repn")
    repn = repn_text if repn_text in REPNS else CODE_TO_REPN[parse_long(repn_text)]
    nfields = parse_long(take(attrs, "nfields"))
    use_weights = parse_long(take(attrs, "useWeights"))
    size = take(attrs, "size", False)
    if size is None:
        size = take(attrs, "nnodes")
    size = parse_long(size)
    if size < 1 or nfields < 1:
        raise VistaError("bad graph attributes")
    data = data or b""
    pos = 0

    def read(fmt, n):
        nonlocal pos
        if pos + n > len(data):
            raise VistaError("%s graph has wrong data length" % name)
        v = struct.unpack_from(fmt, data, pos)[0]
        pos += n
        return v

    _, fmt, vsize = REPNS[repn]
    nodes = {}
    while pos < len(data):
        number = read(">i", 4)
        nlinks = read(">i", 4)
        links = []
        for _ in range(nlinks):
            lid = read(">i", 4)
            lw = read(">f", 4) if use_weights else 0.0
            links.append((lid, lw))
        weight = read(">f", 4) if use_weights else 0.0
        if fmt is None:
            nbytes = nfields // 8
            if pos + nbytes > len(data):
                raise VistaError("%s graph has wrong data length" % name)
            values = unpack_bits(data[pos:pos + nbytes], nfields)
            pos += nbytes
        else:
            values = [read(fmt, vsize) for _ in range(nfields)]
        if number in nodes or not 1 <= number <= size:
            raise VistaError("%s graph has bad node %d" % (name, number))
        nodes[number] = {"links": links, "weight": weight, "values": values}
    return Graph(size, nfields, repn, use_weights, attrs, nodes)


def read_data(attrs, blob, state):
    """Attaches data blocks in list order and decodes images and graphs (parents first)."""
    for i, (name, value) in enumerate(attrs):
        if isinstance(value, list):
            read_data(value, blob, state)
            continue
        if not isinstance(value, Bundle):
            continue
        data_text = take(value.attrs, "data", False)
        length_text = take(value.attrs, "length", False)
        if (data_text is None) != (length_text is None):
            raise VistaError("%s attribute has only one of data and length" % name)
        if data_text is not None:
            start, length = parse_long(data_text), parse_long(length_text)
            if start < state["offset"] or length < 0:
                raise VistaError("%s attribute's data attribute incorrect" % name)
            if start + length > len(blob):
                raise VistaError("read from stream failed")
            value.data = blob[start:start + length]
            state["offset"] = start + length
        read_data(value.attrs, blob, state)
        if value.type_name == "image":
            attrs[i] = (name, decode_image(name, value.attrs, value.data))
        elif value.type_name == "graph":
            attrs[i] = (name, decode_graph(name, value.attrs, value.data))
    return attrs


def read_file(path):
    """Returns (version, attribute list, trailing byte count)."""
    with open(path, "rb") as f:
        buf = f.read()
    p = TextParser(buf)
    version = p.header()
    attrs = p.attr_list()
    p.delimiter()
    blob = buf[p.pos:]
    state = {"offset": 0}
    read_data(attrs, blob, state)
    return version, attrs, len(blob) - state["offset"]


def dump(attrs, depth=0):
    pad = "  " * depth
    for name, v in attrs:
        if isinstance(v, list):
            print("%s%s: {" % (pad, name))
            dump(v, depth + 1)
            print("%s}" % pad)
        elif isinstance(v, Image):
            print("%s%s: image %dx%dx%d %s %r" % (pad, name, v.nbands, v.nrows, v.ncolumns,
                                                   v.repn, v.pixels[:8]))
            dump(v.attrs, depth + 1)
        elif isinstance(v, Graph):
            print("%s%s: graph size %d nfields %d %s weights %d, %d nodes" % (
                pad, name, v.size, v.nfields, v.repn, v.use_weights, len(v.nodes)))
            dump(v.attrs, depth + 1)
        elif isinstance(v, Bundle):
            print("%s%s: %s bundle, %d bytes" % (pad, name, v.type_name, len(v.data or b"")))
        else:
            print("%s%s: %r" % (pad, name, v))


if __name__ == "__main__":
    for path in sys.argv[1:]:
        version, attrs, trailing = read_file(path)
        print("%s: version %d, %d trailing bytes" % (path, version, trailing))
        dump(attrs, 1)
