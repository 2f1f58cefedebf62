"""A small FIFF tag writer for crafted test files: big-endian tags, blocks, directory.
Enough for the cases that mne does not write (old-packed epochs, a directory tag,
broken files); it checks nothing, so it can also write what a reader must refuse."""
import struct

MATRIX = 1 << 30


class Fiff:
    def __init__(self):
        self.buf = bytearray()
        self.entries = []  # (kind, type, size, pos)

    def tag(self, kind, type_, payload, next_=0, size=None):
        pos = len(self.buf)
        size = len(payload) if size is None else size
        self.buf += struct.pack('>iiii', kind, type_, size, next_) + payload
        self.entries.append((kind, type_, len(payload), pos))
        return pos

    def int(self, kind, value):
        return self.tag(kind, 3, struct.pack('>i', value))

    def float(self, kind, *values):
        return self.tag(kind, 4, struct.pack('>%df' % len(values), *values))

    def string(self, kind, text):
        return self.tag(kind, 10, text.encode())

    def matrix(self, kind, rows, elem='f', dims=None, ndim=None):
        """rows: list of rows; stored row by row, then the dimensions (columns first)."""
        nr, nc = len(rows), len(rows[0]) if rows else 0
        flat = [v for r in rows for v in r]
        dims = [nc, nr] if dims is None else dims
        ndim = len(dims) if ndim is None else ndim
        payload = struct.pack('>%d%s' % (len(flat), elem), *flat)
        payload += struct.pack('>%di' % len(dims), *dims) + struct.pack('>i', ndim)
        return self.tag(kind, MATRIX | (4 if elem == 'f' else 3), payload)

    def old_pack(self, kind, offset, scale, values):
        return self.tag(kind, 23, struct.pack('>ff', offset, scale) + struct.pack('>%dh' % len(values), *values))

    def start(self, block):
        return self.int(104, block)

    def end(self, block):
        return self.int(105, block)

    def file_id(self):
        return self.tag(100, 31, struct.pack('>iiiii', 65539, 1, 2, 1700000000, 0))

    def dir_pointer(self, value=-1):
        return self.int(101, value)

    def ch_info(self, name, kind, coil, loc, cal=1.0, scanno=1):
        payload = struct.pack('>iiiffi', scanno, scanno, kind, 1.0, cal, coil)
        payload += struct.pack('>12f', *loc) + struct.pack('>ii', 112, 0)
        payload += name.encode().ljust(16, b'\0')
        return self.tag(203, 30, payload)

    def coord_trans(self, rot, move, frm=1, to=4):
        flat = [v for r in rot for v in r]
        payload = struct.pack('>ii', frm, to) + struct.pack('>12f', *(flat + list(move)))
        payload += struct.pack('>12f', *([0.0] * 12))  # the inverse, not read
        return self.tag(222, 35, payload)

    def close(self):
        return self.tag(108, 0, b'', next_=-1)  # FIFF_NOP closing the chain

    def directory_tag(self):
        """Appends a directory of every tag so far plus a trailing entry."""
        pos = len(self.buf)
        entries = self.entries + [(102, 32, 16 * (len(self.entries) + 2), pos), (-1, -1, -1, -1)]
        payload = b''.join(struct.pack('>iiii', *e) for e in entries)
        self.tag(102, 32, payload)
        return pos

    def save(self, name):
        with open(name, 'wb') as f:
            f.write(self.buf)
