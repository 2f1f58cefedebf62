#!/usr/bin/python3
"""Writes one small raw file per header kind into the folder given as argument, laid out
byte by byte from the header layouts, for the Octave tests of tormiskave.

Samples are s(c, p) = ((37 * p + 1000 * c) % 3001) - 1500 for channel c (1-based) and
packet p, stored as the file's sample type. Every file also gets a copy named with
"_master" where a master header is needed.
"""
import os
import struct
import sys

RAW_SIZE = 298432
OLD_SIZE = 170200
CHAN = 85444
OLD_CHAN = 1516


def sample(c, p):
    return ((37 * p + 1000 * c) % 3001) - 1500


class Record:
    def __init__(self, size, order="<"):
        self.b = bytearray(size)
        self.o = order

    def i32(self, off, v):
        struct.pack_into(self.o + "i", self.b, off, v)

    def f32(self, off, v):
        struct.pack_into(self.o + "f", self.b, off, v)

    def i16(self, off, v):
        struct.pack_into(self.o + "h", self.b, off, v)

    def text(self, off, s):
        self.b[off:off + len(s)] = s.encode()


def channel(rec, base, kind, number, label, num, div, unit=""):
    rec.b[base] = kind
    rec.i32(base + 4, number)
    rec.text(base + 8, label)
    rec.f32(base + 28, num)
    rec.f32(base + 32, div)
    rec.text(base + 36, unit)
    rec.i32(base + 44, 1)
    rec.f32(base + 48, 1.0)


def multiplexed(channels, packets, fmt):
    out = bytearray()
    for p in range(packets):
        for c in range(1, channels + 1):
            out += struct.pack(fmt, sample(c, p))
    return out


def blocks(channels, per_channel, stride, fmt):
    out = bytearray()
    for c in range(1, channels + 1):
        for p in range(stride):
            out += struct.pack(fmt, sample(c, p) if p < per_channel else 0)
    return out


V2_CHANNELS = [(2, 2.0, 0.5), (1, 1.0, 4.0), (32, 5.0, 1.0)]
# Every other kind is scaled by its numerator / divisor: digital, auxiliary, flag,
# electric reference.
V2_KINDS = [(64, 2.0, 1.0), (16, 3.0, 2.0), (128, 0.5, 1.0), (4, 1.0, 8.0)]


def version2(order, data_type, layout, channels=V2_CHANNELS):
    """By default 3 channels: magnetic 2/0.5, electric 1/4, parameter 5/1 (never scaled)."""
    r = Record(RAW_SIZE, order)
    r.text(0, "QX_VOVERA")
    r.text(10, "2.0")
    r.i32(684, len(channels))
    r.i32(696, 1)
    r.i32(688, 1)
    r.i32(708, 1)
    r.i32(720, data_type)
    r.f32(724, 1000.0)
    r.i32(748, 50)
    r.i32(85348, 2)  # magnetic factors times 1000
    r.i32(85428, RAW_SIZE)
    r.i32(85432, 1)
    r.i32(85436, layout)
    r.i32(297272, 1)
    r.i32(297280, 100)
    for i, (kind, num, div) in enumerate(channels):
        channel(r, CHAN + 328 * i, kind, i + 1, "CH%d" % (i + 1), num, div)
    return r


def older(order):
    """4 channels, mode word 1 (16-bit big-endian, multiplexed, calibrated), generation 4."""
    r = Record(OLD_SIZE, order)
    r.text(0, "QX_VOVERA")
    r.text(10, "Ada")
    r.text(42, "Lovelace")
    r.text(374, "12/03/2001")
    r.i32(392, 4)
    r.i32(404, 2)
    r.i32(396, 2)
    r.f32(428, 500.0)
    r.i32(448, 40)
    r.i32(1488, 4)
    r.i32(1508, 1)
    r.i32(1512, 32)
    for i, (kind, num, div) in enumerate([(2, 1.0, 0.25), (2, 3.0, 1.0), (1, 1.0, 2.0), (1, 1.0, 1.0)]):
        channel(r, OLD_CHAN + 328 * i, kind, i + 1, "MAG_%03d" % i if kind == 2 else "ELE_%d" % i, num, div)
    return r


def swap_words(rec, off, count):
    for w in range(count):
        a = off + 4 * w
        rec.b[a:a + 4] = rec.b[a:a + 4][::-1]


def acq15340():
    """Untagged 15340-byte header, mode 3: 32-bit big-endian floats in channel blocks."""
    r = Record(15340, ">")
    r.text(0, "Ada")
    r.text(16, "Lovelace")
    r.i32(60, 2)
    r.i32(80, 250)
    r.i32(84, 10)
    r.i32(88, 6)
    r.f32(92, 1.0)
    r.i32(108, 60)
    r.i32(124, 15340)
    r.i32(132, 3)
    r.i32(136, 32)
    r.i32(140, 101)
    r.i32(144, 102)
    r.f32(9356, 1.0)
    r.f32(9360, 1.0)
    return r


def acq768():
    """Untagged 1536-byte header, big-endian 16-bit fields and HP 1000 reals (5 channels:
    a count below 5 cannot be told from its byte-swapped value)."""
    r = Record(1536, ">")
    r.text(0, "Ada")
    r.i16(80, 5)
    r.i16(90, 250)
    r.i16(92, 10)
    r.i16(98, 4)
    r.i16(100, 0x4000)  # numerator 1.0
    r.i16(102, 0x0002)
    r.i16(148, 768)
    r.i16(246, 32)
    for i, code in enumerate([201, 101, 102, 315, 103]):
        r.i16(384 + 2 * i, code)
    # divisors 0.5, 1.0, 2.0, 1.0 and 1.0
    for i, low in enumerate([0x0000, 0x0002, 0x0004, 0x0002, 0x0002]):
        r.i16(512 + 4 * i, 0x4000)
        r.i16(514 + 4 * i, low)
    return r


RUNFILE = """VOVERA_RUNFILE
TIME: 10:20:30
DATE: 12 MAR 103
STORED_SAMPLE_RATE: 1000.0
STORED_PACKET_SIZE: 3
STORED_MAG_CHANNELS: 2
STORED_MAG_REF_CHANNELS: 0
STORED_ELECTRICAL_CHANNELS: 0
STORED_ELECTRICAL_REF_CHANNELS: 0
STORED_AUX_CHANNELS: 1
STORED_PARAMETER_CHANNELS: 0
NUMBER_OF_SEGMENTS: 1
TOTAL_OUTPUT_PACKETS: 60
START_STORED_SLOT_MAP
MAG_1 AUX_0 MAG_2
END_STORED_SLOT_MAP
START_DATA_WORD
NAME: MAG_2
UNITS: T/cm
POSITION: 1.0 2.0 3.0
ORIENTATION: 0.0 0.0 2.0
GAIN: 2
CONVERSION_FACTOR: 4
END_DATA_WORD
START_DATA_WORD
NAME: MAG_1
UNITS: T
GAIN: 0.5
END_DATA_WORD
START_DATA_WORD
NAME: AUX_0
UNITS: V
END_DATA_WORD
START_DATA
"""

TAGGED = """FORMAT: ZOD-VOVERADATA
TIME: 10:20:30
DATE: 12/03/2003
STORED_SAMPLING_RATE: 500.0
STORED_PKT_SIZE: 3
STORED_ELEC_CHANNELS: 1
STORED_MAG_CHANNELS: 1
STORED_MAG_REF_CHANNELS: 0
STORED_AUX_CHANNELS: 0
STORED_DIGITAL_DATA: 1
STORED_FLAG_CHANNELS: 0
NO_OF_SEGMENTS: 1
STORED_DATA_TYPE: PC32
TOTAL_NO_OF_PACKET: 40
START_STORED_SLOT_MAP
ELEC_001 MAG_007 DIGDAT_002
END_STORED_SLOT_MAP
START_MAGNETIC_SENSOR_DESCRIPTION
CALIBRATION_UNITS: fT
NO_OF_SENSORS: 1
START_DESCRIPTION_SENSOR: 7
SENSOR_POSITION: 1 2 3
SENSOR_ORIENTATION: 0 3 4
SENSOR_CALIBRATION: 0.5
END_MAGNETIC_SENSOR_DESCRIPTION
START_ELECTRIC_SENSOR_DESCRIPTION
CALIBRATION_UNITS: uV
NO_OF_SENSORS: 1
START_DESCRIPTION_SENSOR: 1
SENSOR_POSITION: 4 5 6
SENSOR_CALIBRATION: 4
END_ELECTRIC_SENSOR_DESCRIPTION
START_DIGITAL_DATA_CHANNEL_DESCRIPTION
NO_OF_SENSORS: 1
START_DESCRIPTION_SENSOR: 2
END_DIGITAL_DATA_CHANNEL_DESCRIPTION
START_DATA
"""

SECTIONED = """[HeaderType]
FORMAT=DM1.0
[Patient]
Surname=Lovelace
[Acquisition]
Time=10:20:30
Date=12/03/2003
SamplingRate=1024
num_mag_channels=2
num_aux_channels=1
LSB_to_mV=0.001
SensorModel=28Canali
[AcquiredChannels]
Channel0=mag
Label0=MAG_1
Number0=1
Unit0=fT
mV_to_Unit0=2
Channel1=MAG
Label1=MAG_2
Number1=2
mV_to_Unit1=4
Channel2=aux
Label2=AUX_1
Number2=1
Unit2=mV
mV_to_Unit2=1
[Amplifiers]
AmpFirst0=10
AmpSecond0=5
AmpFirst1=1
AmpSecond1=1
AmpFirst2=2
AmpSecond2=1
[DATA]
"""


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    v2 = version2("<", 3, 1)
    write(folder, "v2_le.raw", v2.b + multiplexed(3, 50, "<h"))
    swapped = version2(">", 3, 1)  # the header in the other byte order, samples still little-endian
    write(folder, "v2_swapped.raw", swapped.b + multiplexed(3, 50, "<h"))
    write(folder, "v2_blocks.raw", version2("<", 2, 0).b + blocks(3, 100, 128, ">f"))
    write(folder, "v2_kinds.raw", version2("<", 3, 1, V2_KINDS).b + multiplexed(4, 50, "<h"))
    write(folder, "older.raw", older("<").b + multiplexed(4, 40, ">h"))
    write(folder, "older_swapped.raw", older(">").b + multiplexed(4, 40, ">h"))
    write(folder, "acq15340.raw", acq15340().b + blocks(2, 60, 64, ">f"))
    write(folder, "acq768.raw", acq768().b + multiplexed(5, 40, ">h"))
    write(folder, "runfile.raw", RUNFILE.encode() + multiplexed(3, 60, ">h"))
    write(folder, "tagged.raw", TAGGED.encode() + multiplexed(3, 40, "<i"))
    data = multiplexed(3, 50, ">h")
    write(folder, "sectioned.raw", SECTIONED.encode() + data + b"\n[ENDDATA]\n")

    # Every header kind cut in the middle of its header: "cut_" + the file's name.
    for name, header_end in [("v2_le.raw", RAW_SIZE), ("older.raw", OLD_SIZE), ("acq768.raw", 1536),
                             ("acq15340.raw", 15340), ("runfile.raw", len(RUNFILE)),
                             ("tagged.raw", len(TAGGED)), ("sectioned.raw", len(SECTIONED))]:
        with open(os.path.join(folder, name), "rb") as f:
            write(folder, "cut_" + name, f.read(header_end // 2))

    # A raw file that asks for its master header, and the master next to it whose
    # magnetic factor differs; the settings file lives in the home folder "home".
    home = os.path.join(folder, "home")
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(home, "browser.ini"), "w") as f:
        f.write("[paths]\ndata_root = %s/tree/   # root\nraw_data = %s/rawdata\n" % (folder, folder))
    write(folder, "mastered.raw", older("<").b + multiplexed(4, 40, ">h"))
    master = older("<")
    master.f32(OLD_CHAN + 28, 10.0)
    write(folder, "mastered.raw.mhd", master.b)


if __name__ == "__main__":
    main()
