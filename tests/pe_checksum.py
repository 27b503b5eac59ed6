"""The checksum of a PE image as the loader's reference computes it, for the
tests to check an image's own against: word by word, each carry added back
at once, the checksum field read as zero, then the file's length added."""
import struct


def checksum_field(data):
    """The checksum field's offset: in the optional header, after the
    signature and the file header, at the same place in PE32 and PE32+."""
    return struct.unpack_from("<I", data, 0x3C)[0] + 4 + 20 + 64


def image_checksum(data):
    field = checksum_field(data)
    total = 0
    for at in range(0, len(data), 2):
        if field <= at < field + 4:
            continue
        total += data[at] | (data[at + 1] << 8 if at + 1 < len(data) else 0)
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def stored_checksum(data):
    return struct.unpack_from("<I", data, checksum_field(data))[0]
