"""Reads and rewrites the resources of the launcher's PE32+ images.

A built launcher is given new resources (icon, version information, data)
without relinking: the .rsrc section is rebuilt in place and the base
relocations after it, if any, are moved behind it. Nothing else in the image
moves, so only images laid out that way are taken. The same input gives the
same bytes.
"""

import struct

MACHINES = {0x8664: "x64", 0xAA64: "arm64"}
SUBSYSTEMS = (2, 3)  # Windows GUI, Windows console

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16

_RESOURCE, _CERTIFICATE, _BASE_RELOCATION, _DEBUG = 2, 4, 5, 6
_DIRECTORY_NAMES = (
    "export", "import", "resource", "exception", "certificate",
    "base relocation", "debug", "architecture", "global pointer", "TLS",
    "load configuration", "bound import", "import address table",
    "delay import", "CLR runtime header", "reserved")
_INITIALIZED_DATA = 0x00000040
_SUBDIRECTORY = 0x80000000
# Offsets inside the PE32+ optional header.
_SIZE_OF_INITIALIZED_DATA = 8
_ENTRY_POINT = 16
_SIZE_OF_IMAGE = 56
_CHECKSUM = 64
_DIRECTORIES = 112


class ImageError(Exception):
    """Why an image cannot be read or rewritten safely; str() is a short reason."""


class Image:
    """What read_image found: the machine, subsystem, signature and resources."""

    def __init__(self, machine, subsystem, signed, resources):
        self.machine = machine
        self.subsystem = subsystem
        self.signed = signed
        self.resources = resources

    def __repr__(self):
        return "Image(machine=%r, subsystem=%r, signed=%r, %d resources)" % (
            self.machine, self.subsystem, self.signed, len(self.resources))


class _Section:
    def __init__(self, header, name, vsize, rva, raw_size, raw_ptr, flags):
        self.header = header  # file offset of its section header
        self.name = name
        self.vsize = vsize
        self.rva = rva
        self.raw_size = raw_size
        self.raw_ptr = raw_ptr
        self.flags = flags


class _Layout:
    """Where the headers, sections and data directories of an image are."""


def _align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def _unpack(fmt, data, offset, what):
    """struct.unpack_from, refusing to read outside data."""
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(data):
        raise ImageError(what + " is truncated")
    return struct.unpack_from(fmt, data, offset)


def _layout(data):
    """Reads and checks the headers, the section table and the directories."""
    lay = _Layout()
    if data[:2] != b"MZ":
        raise ImageError("not an MZ image")
    (pe,) = _unpack("<I", data, 0x3C, "the DOS header")
    if _unpack("<4s", data, pe, "the PE signature")[0] != b"PE\0\0":
        raise ImageError("no PE signature")
    machine, count, _, _, _, optional_size, _ = _unpack("<HHIIIHH", data, pe + 4, "the COFF header")
    if machine not in MACHINES:
        raise ImageError("machine 0x%04x is neither x64 nor ARM64" % machine)
    lay.machine = MACHINES[machine]
    lay.optional = opt = pe + 24
    (magic,) = _unpack("<H", data, opt, "the optional header")
    if magic == 0x10B:
        raise ImageError("a PE32 image, not PE32+")
    if magic != 0x20B:
        raise ImageError("unknown optional header magic 0x%04x" % magic)
    if optional_size < _DIRECTORIES or opt + optional_size > len(data):
        raise ImageError("the optional header is truncated")
    (lay.section_alignment, lay.file_alignment) = _unpack("<II", data, opt + 32, "the optional header")
    (lay.headers_size, _, lay.subsystem) = _unpack("<IIH", data, opt + 60, "the optional header")
    (directory_count,) = _unpack("<I", data, opt + 108, "the optional header")
    if lay.subsystem not in SUBSYSTEMS:
        raise ImageError("subsystem %d is neither windows nor console" % lay.subsystem)
    for alignment in (lay.file_alignment, lay.section_alignment):
        if alignment == 0 or alignment & (alignment - 1):
            raise ImageError("alignment 0x%x is not a power of two" % alignment)
    if lay.section_alignment < lay.file_alignment:
        raise ImageError("the section alignment is below the file alignment")
    if _DIRECTORIES + 8 * directory_count > optional_size:
        raise ImageError("the data directories overrun the optional header")
    lay.directory_count = min(directory_count, 16)
    lay.directories = [_unpack("<II", data, opt + _DIRECTORIES + 8 * i, "the data directories")
                       for i in range(lay.directory_count)]
    lay.directories += [(0, 0)] * (16 - lay.directory_count)
    table = opt + optional_size
    if table + 40 * count > lay.headers_size or lay.headers_size > len(data):
        raise ImageError("the section table does not fit in the headers")
    lay.sections = []
    for header in range(table, table + 40 * count, 40):
        name, vsize, rva, raw_size, raw_ptr, _, _, _, _, flags = struct.unpack_from(
            "<8sIIIIIIHHI", data, header)
        section = _Section(header, name.rstrip(b"\0").decode("latin-1"), vsize, rva, raw_size, raw_ptr, flags)
        if raw_size and (raw_ptr < lay.headers_size or raw_ptr + raw_size > len(data)):
            raise ImageError("the data of section %s lies outside the file" % section.name)
        lay.sections.append(section)
    return lay


def _file_offset(lay, rva, size, what):
    """The file offset of size bytes at rva, all in one section's file data."""
    for s in lay.sections:
        if s.rva <= rva and rva + size <= s.rva + s.raw_size:
            return s.raw_ptr + rva - s.rva
    raise ImageError(what + " lies outside the sections' file data")


def _read_resources(data, lay):
    """The resource tree as {(type, name, language): bytes}."""
    rva, size = lay.directories[_RESOURCE]
    if not rva and not size:
        return {}
    start = _file_offset(lay, rva, size, "the resource directory")
    tree = data[start:start + size]
    # Tables may be shared: a walk that meets more tables and entries than
    # fit in the directory's size is of a tree crafted to blow up.
    budget = [size // 4]

    def entries(offset):
        named, numbered = _unpack("<12xHH", tree, offset, "the resource directory")
        budget[0] -= 1 + named + numbered
        if budget[0] < 0:
            raise ImageError("the resource directory is malformed")
        for i in range(named + numbered):
            number, target = _unpack("<II", tree, offset + 16 + 8 * i, "the resource directory")
            if number & _SUBDIRECTORY:
                raise ImageError("a resource has a name, not a number")
            if number > 0xFFFF:
                raise ImageError("a resource number is above 65535")
            yield number, target

    resources = {}
    for type_id, types in entries(0):
        for name_id, names in entries(_subdirectory(types)):
            for language, leaf in entries(_subdirectory(names)):
                if leaf & _SUBDIRECTORY:
                    raise ImageError("the resource directory is malformed")
                data_rva, data_size = _unpack("<II", tree, leaf, "a resource data entry")
                key = (type_id, name_id, language)
                if key in resources:
                    raise ImageError("the resource directory is malformed")
                at = _file_offset(lay, data_rva, data_size, "a resource's data")
                resources[key] = data[at:at + data_size]
    return resources


def _subdirectory(target):
    if not target & _SUBDIRECTORY:
        raise ImageError("the resource directory is malformed")
    return target & ~_SUBDIRECTORY


def read_image(data):
    """The machine, subsystem, signature and resources of a PE32+ image."""
    data = bytes(data)
    lay = _layout(data)
    offset, size = lay.directories[_CERTIFICATE]
    if (offset or size) and offset + size > len(data):
        raise ImageError("the certificate table lies beyond the end of the file")
    return Image(lay.machine, lay.subsystem, bool(offset or size), _read_resources(data, lay))


def _check_tail(data, lay):
    """Refuses data after the sections' file data (an overlay), but for a
    certificate table at the very end, which the rewrite drops."""
    end = max([lay.headers_size] + [s.raw_ptr + s.raw_size for s in lay.sections if s.raw_size])
    offset, size = lay.directories[_CERTIFICATE]
    tail = len(data)
    if offset or size:
        if offset < end or offset % 8 or offset + size != len(data):
            raise ImageError("the certificate table is not at the end of the file")
        tail = offset
    # Zeros up to the file alignment are padding, not data.
    if data[end:tail].strip(b"\0") or tail - end >= max(lay.file_alignment, 8):
        raise ImageError("data follows the last section (an overlay)")


def _movable_sections(lay):
    """.rsrc and the .reloc after it (or None): the only sections that move."""
    names = [s.name for s in lay.sections]
    if names.count(".rsrc") != 1:
        raise ImageError("the image has no .rsrc section" if ".rsrc" not in names
                         else "the image has two .rsrc sections")
    at = names.index(".rsrc")
    rsrc, after = lay.sections[at], lay.sections[at + 1:]
    if after and after[0].name != ".reloc":
        raise ImageError("section %s follows .rsrc" % after[0].name)
    if len(after) > 1:
        raise ImageError("a section follows .reloc")
    if not rsrc.raw_size or rsrc.raw_ptr % lay.file_alignment:
        raise ImageError("the .rsrc section has no aligned file data")
    for s in lay.sections[:at]:
        if s.rva + max(s.vsize, s.raw_size) > rsrc.rva or (s.raw_size and s.raw_ptr + s.raw_size > rsrc.raw_ptr):
            raise ImageError("section %s lies after .rsrc" % s.name)
    reloc = after[0] if after else None
    if reloc and (reloc.rva < rsrc.rva + max(rsrc.vsize, rsrc.raw_size)
                  or (reloc.raw_size and reloc.raw_ptr < rsrc.raw_ptr + rsrc.raw_size)):
        raise ImageError(".reloc does not lie after .rsrc")
    return rsrc, reloc


def _check_references(data, lay, rsrc, reloc):
    """Refuses an image in which something other than the resource and
    relocation directories points into the sections that move."""
    (entry,) = struct.unpack_from("<I", data, lay.optional + _ENTRY_POINT)
    if entry >= rsrc.rva:
        raise ImageError("the entry point lies in .rsrc or beyond")
    for i, (rva, size) in enumerate(lay.directories):
        if i == _CERTIFICATE or not (rva or size):
            continue
        if i == _RESOURCE:
            if rva < rsrc.rva or rva + size > rsrc.rva + max(rsrc.vsize, rsrc.raw_size):
                raise ImageError("the resource directory is not in .rsrc")
        elif i == _BASE_RELOCATION and reloc:
            if rva < reloc.rva or rva + size > reloc.rva + max(reloc.vsize, reloc.raw_size):
                raise ImageError("the base relocation directory is not in .reloc")
        elif rva + size > rsrc.rva:
            raise ImageError("the %s directory points into .rsrc or beyond" % _DIRECTORY_NAMES[i])
    rva, size = lay.directories[_DEBUG]
    if rva or size:
        start = _file_offset(lay, rva, size, "the debug directory")
        for at in range(start, start + size - 27, 28):
            data_size, data_rva, data_ptr = struct.unpack_from("<III", data, at + 16)
            if data_size and (data_rva >= rsrc.rva or data_ptr >= rsrc.raw_ptr):
                raise ImageError("debug data lies in .rsrc or beyond")


def _resource_section(resources, rva):
    """The bytes of a resource section at rva holding exactly resources:
    all directory tables, breadth first, then the data entries, then each
    resource's data at an 8-byte boundary."""
    keys = sorted(resources)
    tree = {}
    for type_id, name_id, language in keys:
        tree.setdefault(type_id, {}).setdefault(name_id, []).append(language)
    offset = 16 + 8 * len(tree)
    type_at, name_at, entry_at, data_at = {}, {}, {}, {}
    for type_id in tree:
        type_at[type_id] = offset
        offset += 16 + 8 * len(tree[type_id])
    for type_id in tree:
        for name_id in tree[type_id]:
            name_at[type_id, name_id] = offset
            offset += 16 + 8 * len(tree[type_id][name_id])
    for key in keys:
        entry_at[key] = offset
        offset += 16
    for key in keys:
        data_at[key] = offset
        offset = _align(offset + len(resources[key]), 8)
    out = bytearray(offset)

    def table(at, children):
        # No time stamp or version: the same resources give the same bytes.
        struct.pack_into("<IIHHHH", out, at, 0, 0, 0, 0, 0, len(children))
        for i, (number, target) in enumerate(children):
            struct.pack_into("<II", out, at + 16 + 8 * i, number, target)

    table(0, [(t, _SUBDIRECTORY | type_at[t]) for t in tree])
    for t in tree:
        table(type_at[t], [(n, _SUBDIRECTORY | name_at[t, n]) for n in tree[t]])
        for n in tree[t]:
            table(name_at[t, n], [(lang, entry_at[t, n, lang]) for lang in tree[t][n]])
    for key in keys:
        value = resources[key]
        struct.pack_into("<IIII", out, entry_at[key], rva + data_at[key], len(value), 0, 0)
        out[data_at[key]:data_at[key] + len(value)] = value
    return bytes(out)


def _checked_resources(resources):
    checked = {}
    for key, value in resources.items():
        if (not isinstance(key, tuple) or len(key) != 3
                or not all(isinstance(n, int) and 0 <= n <= 0xFFFF for n in key)):
            raise ValueError("resource key %r is not (type, name, language) of 16-bit numbers" % (key,))
        checked[key] = bytes(value)
    return checked


def _checksum(image, field):
    """The PE checksum: the 16-bit end-around-carry sum of the file, with
    the checksum field taken as zero, plus the file's length."""
    padded = image + b"\0" * (len(image) % 2)
    words = struct.unpack("<%dH" % (len(padded) // 2), padded)
    total = sum(words) - words[field // 2] - words[field // 2 + 1]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def _size_of_initialized_data(lay):
    # Both linkers count each initialized section's file data rounded up to
    # the file alignment (GNU ld leaves .rsrc's own size unrounded).
    return sum(_align(s.raw_size, lay.file_alignment) for s in lay.sections if s.flags & _INITIALIZED_DATA)


def _size_of_image(lay):
    return _align(max(s.rva + (s.vsize or s.raw_size) for s in lay.sections), lay.section_alignment)


def rewrite_resources(data, resources):
    """The image with exactly resources in its .rsrc section, any signature
    removed, .reloc moved behind the new .rsrc, and its headers to match."""
    data = bytes(data)
    resources = _checked_resources(resources)
    lay = _layout(data)
    if lay.directory_count <= _RESOURCE:
        raise ImageError("the image has no resource directory entry")
    _check_tail(data, lay)
    rsrc, reloc = _movable_sections(lay)
    _check_references(data, lay, rsrc, reloc)
    fa, sa = lay.file_alignment, lay.section_alignment

    section = _resource_section(resources, rsrc.rva)
    out = bytearray(data[:rsrc.raw_ptr])
    out += section + b"\0" * (_align(len(section), fa) - len(section))
    rsrc.vsize, rsrc.raw_size = len(section), len(out) - rsrc.raw_ptr
    directories = list(lay.directories)
    directories[_RESOURCE] = (rsrc.rva, len(section))
    directories[_CERTIFICATE] = (0, 0)
    if reloc:
        moved = _align(rsrc.rva + len(section), sa) - reloc.rva
        if reloc.raw_size:
            body = data[reloc.raw_ptr:reloc.raw_ptr + reloc.raw_size]
            reloc.raw_ptr = len(out)
            out += body + b"\0" * (_align(len(body), fa) - len(body))
            reloc.raw_size = len(out) - reloc.raw_ptr
        reloc.rva += moved
        rva, size = directories[_BASE_RELOCATION]
        if rva or size:
            directories[_BASE_RELOCATION] = (rva + moved, size)
    for s in (rsrc, reloc) if reloc else (rsrc,):
        struct.pack_into("<IIII", out, s.header + 8, s.vsize, s.rva, s.raw_size, s.raw_ptr)
    for i in range(lay.directory_count):
        struct.pack_into("<II", out, lay.optional + _DIRECTORIES + 8 * i, *directories[i])
    struct.pack_into("<I", out, lay.optional + _SIZE_OF_INITIALIZED_DATA, _size_of_initialized_data(lay))
    struct.pack_into("<I", out, lay.optional + _SIZE_OF_IMAGE, _size_of_image(lay))
    field = lay.optional + _CHECKSUM
    struct.pack_into("<I", out, field, _checksum(bytes(out), field))
    return bytes(out)


def icon_resources(ico, group_id=1, language=1033, compiler="gnu"):
    """The resources a resource compiler writes for `group_id ICON "file.ico"`:
    each image as RT_ICON 1..n, and their directory as RT_GROUP_ICON.

    compiler "gnu" matches GNU windres, which takes planes and bit count from
    the .ico directory (1, and enough bits for the colour count, where they
    are 0) and writes the reserved byte as 0; "llvm" matches llvm-windres,
    which takes them from a BITMAPINFOHEADER image (1 and 32 for PNG) and
    copies the reserved byte.
    """
    if compiler not in ("gnu", "llvm"):
        raise ValueError("compiler must be \"gnu\" or \"llvm\"")
    ico = bytes(ico)
    if len(ico) < 6:
        raise ValueError("not an icon file: too short")
    reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
    if reserved != 0 or kind != 1:
        raise ValueError("not an icon file: bad header")
    if count == 0:
        raise ValueError("the icon file holds no images")
    if 6 + 16 * count > len(ico):
        raise ValueError("the icon file's directory is truncated")
    resources = {}
    group = struct.pack("<HHH", 0, 1, count)
    for i in range(count):
        width, height, colors, spare, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        if size == 0 or offset + size > len(ico):
            raise ValueError("icon image %d is empty or lies outside the file" % (i + 1))
        image = ico[offset:offset + size]
        if compiler == "gnu":
            spare = 0
            planes = planes or 1
            if not bits:
                while (1 << bits) < colors:
                    bits += 1
        elif len(image) >= 40 and struct.unpack_from("<I", image, 0)[0] == 40:
            planes, bits = struct.unpack_from("<HH", image, 12)
        else:
            planes, bits = 1, 32
        resources[RT_ICON, i + 1, language] = image
        group += struct.pack("<BBBBHHIH", width, height, colors, spare, planes, bits, size, i + 1)
    resources[RT_GROUP_ICON, group_id, language] = group
    return resources


def _version_node(key, value=b"", value_length=0, text=False, children=()):
    """One VS_VERSIONINFO-style block: its header, key, value and children,
    each started at a 4-byte boundary; wLength leaves out the padding after
    the last of them."""
    body = struct.pack("<HH", value_length, 1 if text else 0) + (key + "\0").encode("utf-16-le")
    if value:
        body += b"\0" * (-(len(body) + 2) % 4) + value
    for child in children:
        body += b"\0" * (-(len(body) + 2) % 4) + child
    if len(body) + 2 > 0xFFFF:
        raise ValueError("the version resource is too large")
    return struct.pack("<H", len(body) + 2) + body


def version_resource(numbers, strings):
    """The RT_VERSION resource of the launcher: FILEVERSION and PRODUCTVERSION
    numbers (four), and strings, (key, value) pairs in order, in the block
    "040904B0"; empty values are left out."""
    numbers = list(numbers)
    if len(numbers) != 4 or not all(isinstance(n, int) and 0 <= n <= 0xFFFF for n in numbers):
        raise ValueError("a version is four numbers of at most 65535")
    high, low = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, high, low, high, low,
                        0x3F, 0, 0x40004, 1, 0, 0, 0)
    values = []
    for key, value in strings:
        if value:
            encoded = (value + "\0").encode("utf-16-le")
            values.append(_version_node(key, encoded, len(encoded) // 2, text=True))
    table = _version_node("040904B0", text=True, children=values)
    string_info = _version_node("StringFileInfo", text=True, children=[table])
    translation = _version_node("Translation", struct.pack("<HH", 0x409, 1200), 4)
    var_info = _version_node("VarFileInfo", text=True, children=[translation])
    return _version_node("VS_VERSION_INFO", fixed, len(fixed), children=[string_info, var_info])
