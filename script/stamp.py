#!/usr/bin/env python3
"""Makes your own Kelvareth launcher from a stub of the release, with no
compiler, or changes a launcher made so: writes the interpreter's and the
script's paths, the texts, the app ID, the icon, the manifest and the
version resource into a copy of its input.

    python3 stamp.py STUB OUTPUT [options]

STUB is Kelvareth-windowed.exe or Kelvareth-console.exe from the stub
archive, or a launcher stamped from one; OUTPUT is the launcher to write,
and its file name is the launcher's name. From a stub, an option left out
takes the default of the build from source, but the caption, which is the
launcher's name, and the manifest, the stubs' own; from a stamped launcher,
what that launcher holds, so that each option given changes one thing. A
default that follows another setting follows it either way: the message
the interpreter, the product the launcher's name, the description the
product. A value that begins with a dash is given as --option=value. An
empty value is refused, but where it stands for none.

    --interpreter PATH      default python\\pythonw.exe, or python\\python.exe
                            for the console stub
    --script PATH           default launcher\\kelvareth_launcher.pyw
    --module NAME           run this module (python -m NAME) instead of a
                            script; --script runs a script again
    --interpreter-options=TEXT
                            options for the interpreter before the script
                            or module, such as -I; empty for none (the
                            default)
    --working-directory package|inherit
                            the app's working directory: the package
                            directory (the windowed stub's default) or the
                            caller's (the console stub's)
    --message TEXT          default "<interpreter> was not found next to this
                            file. Extract the whole package."
    --caption TEXT          the error box's caption; default the launcher's
                            name
    --failure-message TEXT  the box's first line when the app stops with an
                            error
    --app-id ID             the AppUserModelID of the app's windows;
                            --app-id= for none (a stub's default)
    --icon FILE             an icon file (.ico), or a PNG image, square, of
                            at least 256 x 256 pixels, 8 bits per channel,
                            RGB or RGBA, not interlaced, made into the
                            release icon's seven sizes; default: the
                            input's own icon
    --manifest standard|none
                            an application manifest; a stub's default is
                            standard
    --splash FILE           a splash image shown while the app starts, until
                            its first window shows (windowed stub only): a
                            PNG image of at most 2048 x 2048 pixels, 8 bits
                            per channel, RGB or RGBA, not interlaced; its
                            pixels are for 200% and scaled for the screen
    --splash-seconds N      how long the splash shows at most, 1 to 600;
                            default 30
    --no-splash             the launcher without a splash image
    --execution-level asInvoker|highestAvailable|requireAdministrator
                            the manifest's (default asInvoker); implies
                            --manifest standard
    --version-info          give the launcher a version resource, of:
    --product TEXT          default: the launcher's name
    --description TEXT      default: the product
    --company TEXT
    --copyright TEXT
    --version N[.N[.N[.N]]] default: the release's version
                            (each of these five implies --version-info)
    --no-version-info       the launcher without a version resource
    --package DIR           check the launcher against the package folder it
                            will sit in before writing it: the interpreter
                            is there and is a program of the stub's kind
                            (windowed or console), and so is the script
    --tool-version          print this tool's version
    -h, --help              print this text

Needs Python 3.8 or later and nothing else; the same inputs give the same
bytes. A signed input is accepted: the output is unsigned and must be signed
again. Exits 0 when the launcher was written, else 1 with one line that
names what was refused. The build from source checks its settings with this
same file, so that the two accept and refuse the same values.
"""
import argparse
import hashlib
import os
import re
import stat
import struct
import sys
import tempfile
import zlib

# The release this tool and its stubs belong to: the default version.
RELEASE_VERSION = "1.0.0"

DEFAULTS = {
    "script": "launcher\\kelvareth_launcher.pyw",
    "caption": "Kelvareth: The Tessaly Collection",
    "failure_message": "The application stopped with an error.",
}
NOT_FOUND = " was not found next to this file. Extract the whole package."

# The settings' names in the build and here; the options are --<key> with
# dashes.
KEYS = ("name", "interpreter", "script", "message", "caption", "failure_message", "app_id",
        "working_directory", "interpreter_options", "module", "manifest", "execution_level",
        "product", "description", "company", "copyright", "version", "icon", "splash", "splash_seconds")
# The choices of the settings that take one, the default first.
WORKING_DIRECTORIES = ("package", "inherit")
MANIFESTS = ("none", "standard")
EXECUTION_LEVELS = ("asInvoker", "highestAvailable", "requireAdministrator")
SPLASH_SECONDS = "30"
SPLASH_SECONDS_MOST = 600



def build_label(key):
    return "LAUNCHER_" + key.upper()


def option_label(key):
    return "--" + key.replace("_", "-")


class Refused(Exception):
    """A setting's value refused: `keys` names it (more for a joint length,
    or for two that do not go together), `why` says what is wrong."""

    def __init__(self, keys, value, why):
        super().__init__(why)
        self.keys = keys if isinstance(keys, tuple) else (keys,)
        self.value = value
        self.why = why
        # The build's own reason, where it has one of its own.
        self.build_why = why

    def line(self, label, separator):
        if self.value is None:
            labels = [label(key) for key in self.keys]
            joined = labels[0] if len(labels) == 1 else ", ".join(labels[:-1]) + " and " + labels[-1]
            return "{} {}".format(joined, self.why)
        return '{}{}"{}": {}'.format(label(self.keys[0]), separator, shown(self.value), self.why)


def shown(value, cut=True):
    """A value as a refusal shows it, on one line: control characters and
    lone surrogates escaped, a long one cut."""
    text = "".join(("\\x{:02x}" if ord(c) < 0x100 else "\\u{:04x}").format(ord(c))
                   if LINE_BREAKING.match(c) or SURROGATE.match(c) else c for c in value)
    if cut and len(text) > 100:
        text = "{}... ({} characters)".format(text[:60], len(value))
    return text


# ---------------------------------------------------------------------------
# The rules, for the build and for stamping alike.

# Control codes, as CMake's cache can hold them (it cuts a value at a line
# break) and as Windows shows none.
CONTROL = re.compile("[\x00-\x1f\x7f]")
# Half a UTF-16 pair alone: no text at all, though a file name on Windows, or
# an undecodable byte on the command line elsewhere, can bring one.
SURROGATE = re.compile("[\ud800-\udfff]")
# What a message shows escaped, so that it stays one line for any reader:
# the control codes, C1 among them (U+0085 breaks lines), and the line and
# paragraph separators.
LINE_BREAKING = re.compile("[\x00-\x1f\x7f-\x9f\u2028\u2029]")
# A name Windows keeps for a device, with or without an extension, once it
# has stripped the closing blanks.
DEVICE_NAME = re.compile(r"(CON|PRN|AUX|NUL|CONIN\$|CONOUT\$|COM[1-9\u00b9\u00b2\u00b3]|LPT[1-9\u00b9\u00b2\u00b3]) *"
                         r"(\.[^\\]*)?")
# Every text the launcher shows, in UTF-16 units: its buffers' room.
TEXT_MOST = 32767
# The child's command line, "<dir>\<interpreter>" [<options> ]"<dir>\<script>"
# <tail> or "<dir>\<interpreter>" [<options> ]-m <module> <tail>, is at most
# 32767 characters with its terminator; the paths, the options and the module
# leave room for a package directory of MAX_PATH (260) characters, twice.
# Counted in UTF-8 bytes, never fewer than the UTF-16 units.
PATHS_MOST = 32767 - 8 - 2 * 260
# A stub is tens of kilobytes, stamped with the longest texts some hundreds.
STUB_MOST = 16 << 20
# The most characters (UTF-16 units) one name in a path has on Windows.
NAME_MOST = 255
# "<name>-<version>-arm64.zip.tmpXXXXX", the packer's temporary copy of the
# release archive, in a file name's 255 bytes.
FILE_NAME_MOST = 255


def ascii_upper(text):
    # Windows matches device names in ASCII alone: "ı" is no "I".
    return text.translate({code: code - 32 for code in range(ord("a"), ord("z") + 1)})


def utf16_units(text):
    return len(text.encode("utf-16-le")) // 2


def check_unicode(key, value):
    if SURROGATE.search(value):
        raise Refused(key, value, "is not valid Unicode text")


def check_text(key, value):
    check_unicode(key, value)
    if value == "":
        raise Refused(key, value, "must not be empty")
    if CONTROL.search(value):
        raise Refused(key, value, "must not hold control characters")


def check_shown_text(key, value):
    check_text(key, value)
    units = utf16_units(value)
    if units > TEXT_MOST:
        raise Refused(key, value, "is {} characters long: at most {}".format(units, TEXT_MOST))


def check_path(key, value):
    check_text(key, value)
    if "/" in value:
        raise Refused(key, value, "must separate with backslashes, not forward slashes")
    if value.startswith("\\"):
        raise Refused(key, value, "must be relative to the package directory, not start with a backslash")
    if ":" in value:
        raise Refused(key, value, "must not name a drive or hold a colon: give a path relative to the package directory")
    if '"' in value:
        raise Refused(key, value, "must not hold double quotes")
    if value.split("\\")[-1] in ("", ".", ".."):
        raise Refused(key, value, "must name a file: its last component is empty, . or ..")
    # What Windows can never open: these characters, a device's name, a name
    # whose closing dots and blanks it strips.
    if re.search("[<>|?*]", value):
        raise Refused(key, value, "must not hold < > | ? or *")
    for component in value.split("\\"):
        if utf16_units(component) > NAME_MOST:
            raise Refused(key, value, 'must not have a component of more than {} characters, the most a name on '
                                      'Windows has: "{}" has {}'.format(NAME_MOST, shown(component),
                                                                        utf16_units(component)))
        if DEVICE_NAME.fullmatch(ascii_upper(component)):
            raise Refused(key, value, 'must not name a device: "{}" is a reserved name on Windows'.format(
                shown(component)))
        if component[-1:] in (".", " ") and component not in (".", ".."):
            raise Refused(key, value, 'must not have a component that ends in a dot or a blank: "{}"'.format(
                shown(component)))


def check_choice(key, value, choices):
    if value not in choices:
        listed = " or ".join(choices) if len(choices) == 2 else \
            "one of {} or {}".format(", ".join(choices[:-1]), choices[-1])
        raise Refused(key, value, "must be {}".format(listed))


def check_interpreter_options(value):
    check_unicode("interpreter_options", value)
    if value == "":
        return
    if CONTROL.search(value):
        raise Refused("interpreter_options", value, "must not hold control characters")
    if value != value.strip(" "):
        raise Refused("interpreter_options", value, "must not begin or end with a blank")
    if opens_quotes(value):
        raise Refused("interpreter_options", value, "must close every double quote it opens, as a program splits "
                                                    "its command line (a backslash before a quote makes it a "
                                                    "character), so that the script or module stays an argument "
                                                    "of its own")


def opens_quotes(text):
    """Whether `text` ends inside quotes by the rules Windows programs split
    their command line by: 2n backslashes and a quote are n backslashes and
    a quote that opens or closes; 2n+1 and a quote, n and a quote character;
    inside quotes, two quotes are a quote character. The launcher's settings
    reader applies the same rules."""
    quoted = False
    at = 0
    while at < len(text):
        backslashes = 0
        while at < len(text) and text[at] == "\\":
            backslashes += 1
            at += 1
        if at == len(text):
            break
        if text[at] == '"' and backslashes % 2 == 0:
            if quoted and text[at + 1:at + 2] == '"':
                at += 1
            else:
                quoted = not quoted
        at += 1
    return quoted


def check_module(value):
    check_unicode("module", value)
    if value and not all(part.isidentifier() for part in value.split(".")):
        raise Refused("module", value, "must be a Python module name: identifiers separated by dots, such as "
                                       "orrin_maps or orrin.app")


def check_app_id(value):
    check_unicode("app_id", value)
    if value == "":
        return
    if re.search("[ \"']", value) or CONTROL.search(value):
        raise Refused("app_id", value, "must not hold blanks, quotes or control characters")
    units = utf16_units(value)
    if units > 128:
        raise Refused("app_id", value, "is {} characters long: an AppUserModelID has at most 128".format(units))


def check_version_text(key, value):
    check_unicode(key, value)
    if CONTROL.search(value):
        raise Refused(key, value, "must not hold control characters")
    units = utf16_units(value)
    if units > 256:
        raise Refused(key, value, "is {} characters long: at most 256".format(units))


def check_version(value):
    if not re.fullmatch(r"[0-9]+(\.[0-9]+){0,3}", value):
        raise Refused("version", value, "must be one to four numbers separated by dots, such as 2.1.0")
    # A resource compiler reads 010 as octal, or refuses 09.
    if re.search(r"(^|\.)0[0-9]", value):
        raise Refused("version", value, "must not have a number with a leading zero")
    if any(len(number) > 5 or int(number) > 65535 for number in value.split(".")):
        raise Refused("version", value, "must be numbers of at most 65535")


def check_name(value, version):
    check_unicode("name", value)
    if value == "":
        raise Refused("name", value, "must not be empty")
    if re.search(r'[\\/:*?"<>|]', value) or CONTROL.search(value):
        raise Refused("name", value, 'must be a file name: no \\ / : * ? " < > | or control characters')
    if value[-1] in (".", " "):
        raise Refused("name", value, "must not end in a dot or a blank")
    if DEVICE_NAME.fullmatch(ascii_upper(value)):
        raise Refused("name", value, "is a reserved device name on Windows")
    longest = len("{}-{}-arm64.zip.tmpXXXXX".format(value, version).encode("utf-8"))
    if longest > FILE_NAME_MOST:
        length = len(value.encode("utf-8"))
        most = FILE_NAME_MOST - longest + length
        refused = Refused("name", value, "is {} bytes long in UTF-8: a launcher's name has at most {}".format(
            length, most))
        refused.build_why = ("is {} bytes long in UTF-8: at most {}, so that the release archive <name>-{}-arm64.zip, "
                             "and the packer's temporary copy of it, fit in a file name's 255 bytes".format(
                                 length, most, version))
        raise refused


def read_given_file(key, path, most, too_large):
    """The bytes of the file the setting `key` names, of at most `most`
    bytes; `too_large` ends the refusal of a larger one."""
    if not os.path.isfile(path):
        raise Refused(key, path, "is not a file")
    try:
        with open(path, "rb") as file:
            data = file.read(most + 1)
    except OSError as error:
        raise Refused(key, path, "cannot be read: {}".format(error.strerror))
    if len(data) > most:
        raise Refused(key, path, "is larger than {} MB: {}".format(most >> 20, too_large))
    return data


def read_icon(path):
    """The icon file's bytes as an icon file (.ico): an .ico as it is, a PNG
    image made into the seven sizes of the release's icon."""
    data = read_given_file("icon", path, ICON_FILE_MOST, "no icon is")
    if data.startswith(PNG_SIGNATURE):
        try:
            return icon_from_png(data)
        except ValueError as error:
            raise Refused("icon", path, "is no PNG image an icon can be made from: {}".format(error))
    if data[:4] != b"\0\0\1\0":
        raise Refused("icon", path, "is neither an icon file (.ico) nor a PNG image")
    try:
        icon_resources(data)
    except ValueError as error:
        raise Refused("icon", path, "is a damaged icon file (.ico): {}".format(error))
    return data


# ---------------------------------------------------------------------------
# An icon from a PNG image: the seven sizes of the release's icon, each a
# PNG, made by area averaging with the colours weighted by their alpha, so
# that transparent pixels do not darken the edges.

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
ICON_FILE_MOST = 64 << 20
# Averaging in pure Python takes seconds for this many pixels.
PNG_SIDE_MOST = 1024


def png_image(data, check_size):
    """(width, height, channels, raw) of a PNG image of 8 bits per channel,
    RGB or RGBA, not interlaced, whose chunks and image data are sound: raw
    is its rows, each behind its filter byte. check_size(width, height) is
    called before the image data is read. Raises ValueError saying what is
    wrong and what would do."""
    at, header, compressed = 8, None, []
    while True:
        if at + 8 > len(data):
            raise ValueError("the image is truncated")
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if len(body) != length or at + 12 + length > len(data):
            raise ValueError("the image is truncated")
        if struct.unpack_from(">I", data, at + 8 + length)[0] != zlib.crc32(kind + body):
            raise ValueError("a {} chunk is damaged (its CRC is wrong)".format(shown(kind.decode("latin-1"))))
        at += 12 + length
        if (header is None) != (kind == b"IHDR") or (kind == b"IHDR" and length != 13):
            raise ValueError("its header is damaged: it must come first, once, of 13 bytes")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"tRNS":
            raise ValueError("it has a transparent colour (tRNS): save it as RGBA")
        elif kind == b"IDAT":
            compressed.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour, compression, filtering, interlace = header
    if compression or filtering:
        raise ValueError("its header is damaged: unknown compression or filter method")
    check_size(width, height)
    if colour not in (2, 6):
        raise ValueError("it is {}: save it as RGB or RGBA".format(
            {0: "grey", 3: "palette-based", 4: "grey with alpha"}.get(colour, "of colour type %d" % colour)))
    if depth != 8:
        raise ValueError("it has {} bits per channel: save it with 8".format(depth))
    if interlace:
        raise ValueError("it is interlaced: save it without interlacing")
    channels = 4 if colour == 6 else 3
    stride = width * channels
    expected = height * (stride + 1)
    # Never more than the image holds: a small file may inflate to gigabytes.
    inflater = zlib.decompressobj()
    try:
        raw = inflater.decompress(b"".join(compressed), expected + 1)
    except zlib.error:
        raise ValueError("its image data is damaged")
    if len(raw) != expected or not inflater.eof:
        raise ValueError("its image data is damaged")
    return width, height, channels, raw


def _icon_size(width, height):
    if width != height:
        raise ValueError("it is {} x {} pixels: an icon is square".format(width, height))
    if width < 256:
        raise ValueError("it is {0} x {0} pixels: give one of at least 256 x 256".format(width))
    if width > PNG_SIDE_MOST:
        raise ValueError("it is {0} x {0} pixels: give one of at most {1} x {1}".format(width, PNG_SIDE_MOST))


def read_png(data):
    """(size, rows) of a square PNG image of at least 256 pixels, 8 bits per
    channel, RGB or RGBA, not interlaced: rows of RGBA bytes. Raises
    ValueError saying what is wrong and what would do."""
    width, height, channels, raw = png_image(data, _icon_size)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind > 4:
            raise ValueError("its image data is damaged")
        for x in range(stride):
            left = row[x - channels] if x >= channels else 0
            up = previous[x]
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                corner = previous[x - channels] if x >= channels else 0
                guess = left + up - corner
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - corner), 2, corner))
                row[x] = (row[x] + near[2]) & 0xFF
        previous = row
        if channels == 3:
            rgba = bytearray(width * 4)
            for x in range(width):
                rgba[4 * x:4 * x + 3] = row[3 * x:3 * x + 3]
                rgba[4 * x + 3] = 255
            row = rgba
        rows.append(bytes(row))
    return width, rows


def _area_weights(source, target):
    """For each target pixel, the source pixels it covers and how much, in
    whole units: each source pixel spans `target` units, each target pixel
    `source` units, so the weights of one target pixel add up to `source`."""
    weights = []
    for i in range(target):
        start, end = i * source, (i + 1) * source
        weights.append([(j, min(end, (j + 1) * target) - max(start, j * target))
                        for j in range(start // target, min(source, -(-end // target)))])
    return weights


def premultiply(size, rows):
    """Each pixel's colour counted by its alpha: (r*a, g*a, b*a, a)."""
    return [[(row[4 * x] * row[4 * x + 3], row[4 * x + 1] * row[4 * x + 3], row[4 * x + 2] * row[4 * x + 3],
              row[4 * x + 3]) for x in range(size)] for row in rows]


def scale_down(size, premultiplied, target):
    """Premultiplied rows of `size` pixels averaged down to rows of RGBA
    bytes of `target`, exactly, in whole numbers, rounded half up."""
    weights = _area_weights(size, target)
    across = []
    for row in premultiplied:
        out = []
        for covered in weights:
            r = g = b = a = 0
            for x, w in covered:
                pixel = row[x]
                r += pixel[0] * w
                g += pixel[1] * w
                b += pixel[2] * w
                a += pixel[3] * w
            out.append((r, g, b, a))
        across.append(out)
    area = size * size
    result = []
    for covered in weights:
        out = bytearray()
        for x in range(target):
            r = g = b = a = 0
            for y, w in covered:
                pixel = across[y][x]
                r += pixel[0] * w
                g += pixel[1] * w
                b += pixel[2] * w
                a += pixel[3] * w
            if a == 0:
                out += b"\0\0\0\0"
                continue
            # The colour is the alpha-weighted mean; the alpha the plain one.
            out += bytes((2 * c + a) // (2 * a) for c in (r, g, b))
            out.append((2 * a + area) // (2 * area))
        result.append(bytes(out))
    return result


def write_png(size, rows):
    """An 8-bit RGBA PNG of `size` pixels: no filter, no ancillary chunk."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + row for row in rows)
    return (PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------------------
# The splash image: a PNG image stored as it is, RT_RCDATA 2, decoded by the
# system when the launcher starts. Its pixels are for 200%.

SPLASH_RESOURCE_ID = 2
SPLASH_SIDE_MOST = 2048
# Far more than any splash image needs, and little enough that a launcher
# carrying one can be stamped again.
SPLASH_FILE_MOST = 8 << 20


def _splash_size(width, height):
    if width < 1 or height < 1:
        raise ValueError("its header is damaged: it has no pixels")
    if width > SPLASH_SIDE_MOST or height > SPLASH_SIDE_MOST:
        raise ValueError("it is {} x {} pixels: give one of at most {} x {}".format(
            width, height, SPLASH_SIDE_MOST, SPLASH_SIDE_MOST))


def read_splash(path):
    """The splash image's bytes, checked: a PNG image the launcher can show."""
    data = read_given_file("splash", path, SPLASH_FILE_MOST, "save the image smaller")
    if not data.startswith(PNG_SIGNATURE):
        raise Refused("splash", path, "is not a PNG image")
    try:
        png_image(data, _splash_size)
    except ValueError as error:
        raise Refused("splash", path, "is no PNG image a splash can show: {}".format(error))
    return data


def icon_from_png(png):
    """An icon file (.ico) of the release's seven sizes, each a PNG image,
    from a PNG image; the same image gives the same bytes."""
    size, rows = read_png(png)
    premultiplied = premultiply(size, rows)
    images = [write_png(target, rows if target == size else scale_down(size, premultiplied, target))
              for target in ICON_SIZES]
    ico = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for target, image in zip(ICON_SIZES, images):
        side = 0 if target == 256 else target
        ico += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return ico + b"".join(images)


def resolve(given, subsystem):
    """The settings with their defaults resolved, from `given`: a value for
    every key but "icon", "" where none was given. Raises Refused. A default
    that follows another setting follows it here: the interpreter and the
    working directory the subsystem, the message the interpreter, the script
    the module (none with one), the manifest the splash image, the execution
    level the manifest, the product the name, the description the
    product."""
    values = dict(given)
    if values["interpreter"] == "":
        values["interpreter"] = "python\\python.exe" if subsystem == "console" else "python\\pythonw.exe"
    if values["message"] == "":
        values["message"] = values["interpreter"] + NOT_FOUND
    if values["working_directory"] == "":
        values["working_directory"] = "inherit" if subsystem == "console" else "package"
    check_choice("working_directory", values["working_directory"], WORKING_DIRECTORIES)
    check_path("interpreter", values["interpreter"])
    check_module(values["module"])
    if values["module"] and values["script"]:
        raise Refused(("module", "script"), None, "are both given: the interpreter runs a module or a script, "
                                                  "not both")
    # With a module there is no script; the stub's field keeps the default.
    if values["script"] == "":
        values["script"] = DEFAULTS["script"]
    check_path("script", values["script"])
    check_interpreter_options(values["interpreter_options"])
    # What the command line holds besides the package directory and the
    # tail; before the message, which may hold the interpreter's path.
    run = ("module", "-m ") if values["module"] else ("script", "")
    parts = [("interpreter", ""), run]
    if values["interpreter_options"]:
        parts.append(("interpreter_options", " "))
    length = sum(len(prefix.encode("utf-8")) + len(values[key].encode("utf-8")) for key, prefix in parts)
    if length > PATHS_MOST:
        raise Refused(tuple(key for key, _ in parts), None,
                      "are {} characters together; at most {} leave room in the 32768-character command line "
                      "for a package directory".format(length, PATHS_MOST))
    for key in ("message", "caption", "failure_message"):
        check_shown_text(key, values[key])
    check_app_id(values["app_id"])
    if values["splash"]:
        if subsystem == "console":
            raise Refused("splash", values["splash"], "is for a windowed launcher: a console launcher shows no "
                                                      "splash image")
        if values["manifest"] == "none":
            refused = Refused(("splash", "manifest"), None, "do not go together: a splash image needs the "
                                                            "manifest, whose DPI awareness keeps it sharp at every "
                                                            "scale")
            # A build tree configured before the manifest's default followed
            # the splash holds "none" without anyone having chosen it.
            refused.build_why = refused.why + "; leave LAUNCHER_MANIFEST empty, or give standard"
            raise refused
    elif values["splash_seconds"]:
        raise Refused("splash_seconds", values["splash_seconds"], "is how long a splash image shows, and there is "
                                                                  "none: give one with it")
    values["splash_seconds"] = values["splash_seconds"] or SPLASH_SECONDS
    if not re.fullmatch("[1-9][0-9]{0,2}", values["splash_seconds"]) or \
            int(values["splash_seconds"]) > SPLASH_SECONDS_MOST:
        raise Refused("splash_seconds", values["splash_seconds"], "must be a whole number of seconds from 1 to "
                                                                  "{}".format(SPLASH_SECONDS_MOST))
    if values["manifest"] == "":
        values["manifest"] = "standard" if values["splash"] else MANIFESTS[0]
    check_choice("manifest", values["manifest"], MANIFESTS)
    if values["execution_level"] and values["manifest"] == "none":
        raise Refused(("execution_level", "manifest"), None, "do not go together: an execution level is declared "
                                                             "in the manifest, and there is none")
    values["execution_level"] = values["execution_level"] or EXECUTION_LEVELS[0]
    check_choice("execution_level", values["execution_level"], EXECUTION_LEVELS)
    for key in ("product", "description", "company", "copyright"):
        check_version_text(key, values[key])
    values["product"] = values["product"] or values["name"]
    values["description"] = values["description"] or values["product"]
    values["version"] = values["version"] or RELEASE_VERSION
    check_version(values["version"])
    check_name(values["name"], RELEASE_VERSION)
    return values


# ---------------------------------------------------------------------------
# The settings resource: RT_RCDATA 1, read by a stub at start.
#   "KLVS", u16 format (1), u16 field count, then per field: u32 field,
#   u32 length in UTF-16 units, the text and a terminating 0 unit, zeros to a
#   multiple of four bytes. Only the app ID, the options and the module may
#   be empty; the working directory is "package" or "inherit", the splash
#   seconds "1" to "600".

SETTINGS_MAGIC = b"KLVS"
SETTINGS_FORMAT = 1
SETTINGS_FIELDS = ("interpreter", "script", "message", "caption", "failure_message", "app_id",
                   "working_directory", "interpreter_options", "module", "splash_seconds")
RT_ICON, RT_GROUP_ICON, RT_RCDATA, RT_VERSION, RT_MANIFEST = 3, 14, 10, 16, 24
ENGLISH_US = 1033
SETTINGS_RESOURCE = (RT_RCDATA, 1, ENGLISH_US)
SPLASH_RESOURCE = (RT_RCDATA, SPLASH_RESOURCE_ID, ENGLISH_US)


def settings_blob(values, fields=SETTINGS_FIELDS):
    blob = bytearray(SETTINGS_MAGIC + struct.pack("<HH", SETTINGS_FORMAT, len(fields)))
    for field, key in enumerate(fields, 1):
        text = values[key].encode("utf-16-le")
        blob += struct.pack("<II", field, len(text) // 2) + text + b"\0\0"
        blob += bytes(-len(blob) % 4)
    return bytes(blob)


def is_settings_blob(data):
    return data[:4] == SETTINGS_MAGIC and len(data) >= 8 and struct.unpack_from("<H", data, 4)[0] == SETTINGS_FORMAT


def held_settings(data):
    """The settings a settings resource holds, by key; raises ImageError
    when it is not sound."""
    count = struct.unpack_from("<H", data, 6)[0]
    held, at = {}, 8
    for _ in range(count):
        number, length = _unpack("<II", data, at, "the settings resource")
        text = data[at + 8:at + 8 + 2 * length]
        if not 1 <= number <= len(SETTINGS_FIELDS) or len(text) != 2 * length:
            raise ImageError("its settings resource is damaged")
        try:
            held[SETTINGS_FIELDS[number - 1]] = text.decode("utf-16-le")
        except UnicodeDecodeError:
            raise ImageError("its settings resource is damaged")
        at = _align(at + 8 + 2 * (length + 1), 4)
    return held


# ---------------------------------------------------------------------------
# The application manifest, RT_MANIFEST 1: the launcher's own windows get
# themed controls and per-monitor DPI awareness, and the launcher the
# execution level asked for. The interpreter has its own. Not longPathAware:
# CreateProcessW and the child's working directory stay within MAX_PATH
# either way.

MANIFEST_RESOURCE = (RT_MANIFEST, 1, ENGLISH_US)
MANIFEST_TEMPLATE = """\
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="{level}" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <!-- Windows 10 and Windows 11 -->
      <supportedOS Id="{{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}}"/>
    </application>
  </compatibility>
  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings>
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>
      <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>
    </windowsSettings>
  </application>
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
                        processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
</assembly>
"""


def held_execution_level(resources):
    """The execution level of the image's manifest; None without one."""
    if [key for key in resources if key[0] == RT_MANIFEST] not in ([], [MANIFEST_RESOURCE]):
        raise ImageError("its manifest is not one this tool writes")
    data = resources.get(MANIFEST_RESOURCE)
    if data is None:
        return None
    found = re.search(rb'<requestedExecutionLevel level="([A-Za-z]+)"', data)
    if not found or found.group(1).decode("ascii") not in EXECUTION_LEVELS:
        raise ImageError("its manifest is not one this tool writes")
    return found.group(1).decode("ascii")


def manifest(level):
    """The manifest's bytes for an execution level: UTF-8, no byte-order mark."""
    check_choice("execution_level", level, EXECUTION_LEVELS)
    return MANIFEST_TEMPLATE.format(level=level).encode("utf-8")


# ---------------------------------------------------------------------------
# The version resource's texts.

# The settings the version resource holds, and the names it holds them by.
VERSION_NAMES = {"product": "ProductName", "description": "FileDescription", "company": "CompanyName",
                 "copyright": "LegalCopyright", "version": "FileVersion"}


def version_strings(values, file_name):
    """The texts, in the build's order, by name; empty ones are left out."""
    strings = {name: values[key] for key, name in VERSION_NAMES.items()}
    strings.update(InternalName=file_name[:-4], OriginalFilename=file_name, ProductVersion=values["version"])
    return sorted((name, value) for name, value in strings.items() if value)


def version_numbers(version):
    return [int(number) for number in (version.split(".") + ["0", "0", "0"])[:4]]


# ---------------------------------------------------------------------------
# The image: its resources read, and rewritten without relinking. The .rsrc
# section is rebuilt in place and the base relocations after it, if any,
# are moved behind it. Nothing else in the image moves, so only images laid
# out that way are taken. The same input gives the same bytes.

MACHINES = {0x8664: "x64", 0xAA64: "arm64"}
SUBSYSTEMS = (2, 3)  # Windows GUI, Windows console

_RESOURCE, _CERTIFICATE, _BASE_RELOCATION, _DEBUG = 2, 4, 5, 6
_DIRECTORY_NAMES = (
    "export", "import", "resource", "exception", "certificate",
    "base relocation", "debug", "architecture", "global pointer", "TLS",
    "load configuration", "bound import", "import address table",
    "delay import", "CLR runtime header", "reserved")
_INITIALIZED_DATA = 0x00000040
_CODE = 0x00000020
_EXECUTE = 0x20000000
_SUBDIRECTORY = 0x80000000
# Base relocation types: padding, and a 64-bit address, the only kind an
# image of ours holds on x64 and ARM64.
_RELOCATION_TYPES = (0, 10)
# Where every address of an image must lie, so that SizeOfImage and every
# address written back fit in their 32 bits with room to grow.
_ADDRESS_LIMIT = 0x40000000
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
        section = _Section(header, shown(name.rstrip(b"\0").decode("latin-1")), vsize, rva, raw_size, raw_ptr,
                           flags)
        if raw_size and (raw_ptr < lay.headers_size or raw_ptr + raw_size > len(data)):
            raise ImageError("the data of section %s lies outside the file" % section.name)
        lay.sections.append(section)
    _check_layout(data, lay)
    return lay


def _extent(section):
    return section.vsize or section.raw_size


def _check_layout(data, lay):
    """Refuses a layout that is not that of a sound image as our linkers
    make it: alignments a loader takes, sections in order of address,
    aligned, apart in memory and in the file, every address bounded, the
    entry point in code."""
    if not 0x200 <= lay.file_alignment <= 0x10000:
        raise ImageError("the file alignment 0x%x is not one of 0x200 to 0x10000" % lay.file_alignment)
    if not 0x1000 <= lay.section_alignment <= 0x10000:
        raise ImageError("the section alignment 0x%x is not one of 0x1000 to 0x10000" % lay.section_alignment)
    if not lay.sections:
        raise ImageError("the image has no sections")
    if lay.headers_size % lay.file_alignment:
        raise ImageError("the headers' size is not a multiple of the file alignment")
    memory_end = _align(lay.headers_size, lay.section_alignment)
    for s in lay.sections:
        if s.rva % lay.section_alignment:
            raise ImageError("section %s is not at an aligned address" % s.name)
        if s.rva < memory_end:
            raise ImageError("section %s overlaps what comes before it in memory" % s.name)
        if s.vsize >= _ADDRESS_LIMIT or s.raw_size >= _ADDRESS_LIMIT or s.rva + _extent(s) > _ADDRESS_LIMIT:
            raise ImageError("section %s ends beyond 0x%x" % (s.name, _ADDRESS_LIMIT))
        if s.raw_size and (s.raw_ptr % lay.file_alignment or s.raw_size > _align(_extent(s), lay.file_alignment)):
            raise ImageError("the file data of section %s is not aligned or is larger than the section" % s.name)
        memory_end = _align(s.rva + _extent(s), lay.section_alignment)
    placed = sorted((s.raw_ptr, s.raw_ptr + s.raw_size, s.name) for s in lay.sections if s.raw_size)
    for (_, end, name), (start, _, _) in zip(placed, placed[1:]):
        if end > start:
            raise ImageError("the file data of section %s overlaps another's" % name)
    (entry,) = struct.unpack_from("<I", data, lay.optional + _ENTRY_POINT)
    if not any(s.flags & (_CODE | _EXECUTE) and s.rva <= entry < s.rva + _extent(s) for s in lay.sections):
        raise ImageError("the entry point is not in a section of code")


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
    _check_relocations(data, lay, rsrc)
    rva, size = lay.directories[_DEBUG]
    if rva or size:
        start = _file_offset(lay, rva, size, "the debug directory")
        for at in range(start, start + size - 27, 28):
            data_size, data_rva, data_ptr = struct.unpack_from("<III", data, at + 16)
            if data_size and (data_rva >= rsrc.rva or data_ptr >= rsrc.raw_ptr):
                raise ImageError("debug data lies in .rsrc or beyond")


def _check_relocations(data, lay, rsrc):
    """Refuses base relocations that are not blocks of 64-bit fixups of the
    sections before .rsrc: the loader would apply them to the new resources,
    or to nothing."""
    rva, size = lay.directories[_BASE_RELOCATION]
    if not (rva or size):
        return
    at = _file_offset(lay, rva, size, "the base relocation directory")
    end = at + size
    while at < end:
        page, block = _unpack("<II", data, at, "a base relocation block")
        if block < 8 or block % 2 or at + block > end:
            raise ImageError("a base relocation block has a size that does not fit")
        for (fixup,) in struct.iter_unpack("<H", data[at + 8:at + block]):
            kind, target = fixup >> 12, page + (fixup & 0xFFF)
            if kind not in _RELOCATION_TYPES:
                raise ImageError("a base relocation is of type %d, not a 64-bit address" % kind)
            if kind and not any(s.rva <= target and target + 8 <= s.rva + _extent(s)
                                for s in lay.sections if s.rva < rsrc.rva):
                raise ImageError("a base relocation points into .rsrc or outside the sections before it")
        at += block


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


# SHA-256 of the release's icon (res/kelvareth.ico) as the image holds it:
# the group, then each image, in order of its number.
RELEASE_ICON_SHA256 = "785e75a21a57f593ea97df2b8f15c8818a776ecc46915c5d3e7e43489339432a"


def icon_digest(resources):
    digest = hashlib.sha256()
    for key in sorted(key for key in resources if key[0] in (RT_GROUP_ICON, RT_ICON)):
        digest.update(resources[key])
    return digest.hexdigest()


def icon_resources(ico, compiler="gnu"):
    """The resources a resource compiler writes for `1 ICON "file.ico"`:
    each image as RT_ICON 1..n, and their directory as RT_GROUP_ICON 1, in
    language 1033.

    compiler "gnu" matches GNU windres, which builds the x64 release, and
    takes planes and bit count from the .ico directory (1, and enough bits
    for the colour count, where they are 0) and writes the reserved byte as
    0; "llvm" matches llvm-windres, which builds the ARM64 release, and takes
    them from a BITMAPINFOHEADER image (1 and 32 for PNG) and copies the
    reserved byte. For PNG images given as 1 plane of 32 bits, as ours are,
    the two agree.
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
        resources[RT_ICON, i + 1, ENGLISH_US] = image
        group += struct.pack("<BBBBHHIH", width, height, colors, spare, planes, bits, size, i + 1)
    resources[RT_GROUP_ICON, 1, ENGLISH_US] = group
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


def held_version_strings(data):
    """The texts of a version resource as this tool writes it, by key."""
    strings = {}

    def node(at, end, path):
        if len(path) > 3:
            raise ImageError("its version resource is damaged")
        length, value_length, kind = _unpack("<HHH", data, at, "the version resource")
        stop = at + length
        if length < 6 or stop > end:
            raise ImageError("its version resource is damaged")
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
            if key_end >= stop:
                raise ImageError("its version resource is damaged")
        key = data[at + 6:key_end].decode("utf-16-le", "replace")
        child = _align(key_end + 2, 4)
        size = value_length * 2 if kind == 1 else value_length
        if path[-2:] == ("StringFileInfo", "040904B0"):
            strings[key] = data[child:child + size].decode("utf-16-le", "replace").rstrip("\0")
            return stop
        child = _align(child + size, 4)
        while child < stop:
            child = _align(node(child, stop, path + (key,)), 4)
        return stop

    node(0, len(data), ())
    return strings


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


# ---------------------------------------------------------------------------
# The build's entries: CMake hands the settings over as UTF-8 in hex, one
# KEY=HEX a line, and reads back what it needs as a CMake script.

def cmake_text(value):
    # A bracket argument closed by "]=...=]" that the value, and the closing
    # bracket after it, cannot end early.
    equals = "="
    while "]" + equals + "]" in value + "]":
        equals += "="
    return "[{0}[{1}]{0}]".format(equals, value)


def configure_defaults(out):
    out.write("set(_stamp_release_version {})\n".format(cmake_text(RELEASE_VERSION)))
    for key in ("caption", "failure_message"):
        out.write("set(_default_{} {})\n".format(key, cmake_text(DEFAULTS[key])))


def write_if_changed(path, data):
    # Rewritten only when it changes, so that a configure alone relinks
    # nothing.
    old = None
    if os.path.exists(path):
        with open(path, "rb") as file:
            old = file.read()
    if old != data:
        with open(path, "wb") as out:
            out.write(data)


def configure(input_path, output_path, generated_dir):
    """Checks the build's settings and resolves their defaults into a CMake
    script; writes the settings resource (settings.bin), the manifest
    (manifest.xml), the icon file (launcher.ico) and the splash image
    (splash.png) into generated_dir."""
    given = {}
    with open(input_path, encoding="ascii") as lines:
        for line in lines:
            key, _, value = line.rstrip("\n").partition("=")
            try:
                given[key] = bytes.fromhex(value).decode("utf-8")
            except ValueError:
                sys.exit("{} is not UTF-8 text".format(build_label(key)))
    subsystem = given.pop("subsystem")
    icon = given.pop("icon")
    try:
        values = resolve(given, subsystem)
        icon_file = read_icon(icon)
        splash_file = read_splash(values["splash"]) if values["splash"] else None
    except Refused as refused:
        refused.why = refused.build_why
        sys.exit(refused.line(build_label, " = "))
    with open(output_path, "w", encoding="utf-8") as out:
        for key in ("interpreter", "script", "message", "working_directory", "manifest", "execution_level",
                    "splash_seconds"):
            out.write("set({} {})\n".format(build_label(key), cmake_text(values[key])))
        for key in ("product", "description", "version"):
            out.write("set(launcher_{} {})\n".format(key, cmake_text(values[key])))
    write_if_changed(os.path.join(generated_dir, "settings.bin"), settings_blob(values))
    write_if_changed(os.path.join(generated_dir, "manifest.xml"), manifest(values["execution_level"]))
    write_if_changed(os.path.join(generated_dir, "launcher.ico"), icon_file)
    if splash_file is not None:
        write_if_changed(os.path.join(generated_dir, "splash.png"), splash_file)


# ---------------------------------------------------------------------------
# Stamping.

class Parser(argparse.ArgumentParser):
    def error(self, message):
        # One line, naming the option: no usage block.
        if message == "argument --version: expected one argument":
            message += " (the app's version, for its version resource; the tool's own is --tool-version)"
        elif message.endswith("expected one argument"):
            message += " (a value that begins with a dash is given as --option=value)"
        raise StampError("stamp.py: " + shown(message, cut=False))


class PrintAndExit(argparse.Action):
    def __init__(self, option_strings, dest, text, **kwargs):
        super().__init__(option_strings, dest, nargs=0, **kwargs)
        self.text = text

    def __call__(self, parser, namespace, values, option_string=None):
        print(self.text)
        sys.exit(0)


# Empty stands for none.
MAY_BE_EMPTY = ("app_id", "interpreter_options")


def parse(argv):
    parser = Parser(prog="stamp.py", allow_abbrev=False, add_help=False)
    # Under python -OO there is no docstring to show.
    parser.add_argument("-h", "--help", action=PrintAndExit,
                        text=(__doc__ or "python3 stamp.py STUB OUTPUT [options]: see STAMPING.txt").rstrip())
    parser.add_argument("--tool-version", action=PrintAndExit, text="stamp.py " + RELEASE_VERSION)
    parser.add_argument("stub")
    parser.add_argument("output")
    for key in KEYS:
        if key not in ("name", "splash"):
            parser.add_argument(option_label(key), dest=key)
    parser.add_argument("--package")
    version_info = parser.add_mutually_exclusive_group()
    version_info.add_argument("--version-info", action="store_const", const=True, dest="version_info")
    version_info.add_argument("--no-version-info", action="store_const", const=False, dest="version_info")
    splash = parser.add_mutually_exclusive_group()
    splash.add_argument("--splash")
    splash.add_argument("--no-splash", action="store_true")
    args = parser.parse_args(argv)
    # argparse takes the value of --option=-- for the end of the options
    # and leaves an empty list: "--" was the value given.
    for key, value in vars(args).items():
        if value == []:
            setattr(args, key, "--")
    return args


def _found(folder, relative):
    """The path of `relative` (backslashes) below `folder`, each name matched
    without regard to case, as Windows matches it; None when missing."""
    path = folder
    for name in relative.split("\\"):
        if name in ("", "."):
            continue
        if name == "..":
            path = os.path.dirname(path)
            continue
        try:
            names = os.listdir(path)
        except OSError:
            return None
        match = [entry for entry in names if entry == name] or [entry for entry in names if entry.lower() == name.lower()]
        if not match:
            return None
        path = os.path.join(path, match[0])
    return path


def _subsystem_of(path):
    """The Windows subsystem of a program (2 windowed, 3 console), or None
    when the file is no Windows program."""
    try:
        with open(path, "rb") as file:
            head = file.read(64)
            if head[:2] != b"MZ" or len(head) < 64:
                return None
            (pe,) = struct.unpack_from("<I", head, 0x3C)
            file.seek(pe)
            header = file.read(24 + 70)
    except OSError:
        return None
    if len(header) < 24 + 70 or header[:4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", header, 24 + 68)[0]


def package_findings(folder, values, subsystem):
    """What is wrong with the package folder for a launcher of these
    settings: one line each."""
    if not os.path.isdir(folder):
        return ["is not a folder"]
    folder = os.path.abspath(folder)
    findings = []
    interpreter = _found(folder, values["interpreter"])
    wanted = 3 if subsystem == "console" else 2
    if interpreter is None:
        findings.append("{} is missing".format(values["interpreter"]))
    elif not os.path.isfile(interpreter):
        findings.append("{} is a folder, not the interpreter".format(values["interpreter"]))
    else:
        found = _subsystem_of(interpreter)
        if found is None:
            findings.append("{} is no Windows program".format(values["interpreter"]))
        elif found not in (2, 3):
            findings.append("{} is a program of Windows subsystem {}, neither windowed nor console".format(
                values["interpreter"], found))
        elif found != wanted:
            findings.append("{} is a {} program, and the stub a {} launcher: {}".format(
                values["interpreter"], "console" if found == 3 else "windowed", "console" if wanted == 3 else "windowed",
                "a windowed launcher would open a console window for it; start from the console stub"
                if wanted == 2 else "start from the windowed stub"))
    if not values["module"]:
        script = _found(folder, values["script"])
        if script is None:
            findings.append("{} is missing".format(values["script"]))
        elif not os.path.isfile(script):
            findings.append("{} is a folder, not the script".format(values["script"]))
    return findings


class StampError(ValueError):
    """A refusal: str() is the one line the command prints; `option` names
    what was refused ("--caption", "STUB", "OUTPUT", "--package"), or None
    for a command line that could not be read."""

    def __init__(self, line, option=None):
        super().__init__(line)
        self.option = option


# What a stub the tool cannot rewrite is: a stub of the release never is.
DAMAGED_STUB = ("; no stub of the release is like that: it is damaged or another file, so take the stub from the "
                "stub archive again")


def refuse(what, value, why):
    raise StampError('stamp.py: {} "{}": {}'.format(what, shown(value), why), what)


def stamp(argv):
    """Writes the launcher that the command line `argv` (without the
    program's name) asks for; raises StampError for a refusal, leaving no
    output."""
    args = parse(argv)
    output_name = os.path.basename(args.output)
    if not output_name.lower().endswith(".exe"):
        refuse("OUTPUT", args.output, "must be a file name ending in .exe: its name is the launcher's")
    try:
        with open(args.stub, "rb") as file:
            data = file.read(STUB_MOST + 1)
    except OSError as error:
        refuse("STUB", args.stub, "cannot be read: {}".format(error.strerror))
    if len(data) > STUB_MOST:
        refuse("STUB", args.stub, "is larger than {} MB, which no stub is: not the stub, or a damaged "
                                  "one".format(STUB_MOST >> 20))
    if os.path.exists(args.output) and os.path.samefile(args.stub, args.output):
        refuse("OUTPUT", args.output, "is the input itself: write the launcher to another file")
    try:
        image = read_image(data)
    except ImageError as error:
        refuse("STUB", args.stub, "cannot be rewritten safely: {}{}".format(error, DAMAGED_STUB))
    settings = image.resources.get(SETTINGS_RESOURCE, b"")
    if settings[:4] != SETTINGS_MAGIC or len(settings) < 8:
        refuse("STUB", args.stub, "has no settings to stamp, so it is no stub (a launcher built from source has "
                                  "its settings compiled in and would ignore stamped ones); start from "
                                  "Kelvareth-windowed.exe or Kelvareth-console.exe of the stub archive")
    # A stub reads the format and the fields it was built with and refuses
    # any other: one of another release takes the stamp.py of its archive.
    fields = struct.unpack_from("<H", settings, 6)[0]
    if not is_settings_blob(settings) or fields != len(SETTINGS_FIELDS):
        refuse("STUB", args.stub, "is a stub of {} release, which reads other settings than this tool writes: "
                                  "stamp it with the stamp.py of its own archive".format(
                                      "an earlier" if is_settings_blob(settings) and fields < len(SETTINGS_FIELDS)
                                      else "another"))

    name = output_name[:-4]
    old_name = os.path.basename(args.stub)[:-4] if args.stub.lower().endswith(".exe") else None
    try:
        held = held_settings(image.resources[SETTINGS_RESOURCE])
        held_level = held_execution_level(image.resources)
        held_version = held_version_strings(image.resources[RT_VERSION, 1, ENGLISH_US]) \
            if (RT_VERSION, 1, ENGLISH_US) in image.resources else None
    except ImageError as error:
        refuse("STUB", args.stub, "cannot be stamped: {}".format(error))
    for key in KEYS:
        value = getattr(args, key, None)
        if value == "" and key not in MAY_BE_EMPTY:
            refuse(option_label(key), value, "must not be empty" + (": give none to leave it out"
                                                                     if key == "manifest" else ""))

    # What the input holds, but for defaults that follow another setting.
    given = {key: held.get(key, "") for key in SETTINGS_FIELDS}
    if given["message"] == given["interpreter"] + NOT_FOUND:
        given["message"] = ""
    if given["script"] == DEFAULTS["script"] or given["module"]:
        given["script"] = ""
    if given["splash_seconds"] == SPLASH_SECONDS:
        given["splash_seconds"] = ""
    given["splash"] = args.stub if SPLASH_RESOURCE in image.resources else ""
    # The release's caption is never a launcher's own.
    if given["caption"] == DEFAULTS["caption"]:
        given["caption"] = name
    old = held_version or {}
    old_name = old.get("InternalName", old_name)
    # A caption that is the old name follows the name.
    if given["caption"] == old_name:
        given["caption"] = name
    given["manifest"] = "none" if held_level is None else "standard"
    given["execution_level"] = held_level or ""
    given.update({key: old.get(name, "") for key, name in VERSION_NAMES.items()})
    if given["description"] == given["product"]:
        given["description"] = ""
    if given["product"] == old_name:
        given["product"] = ""
    # Each option given replaces one thing: a script the module, a module
    # the script, an execution level no manifest.
    if args.script is not None:
        given["module"] = ""
    if args.module is not None:
        given["script"] = ""
    if args.execution_level is not None and args.manifest is None:
        given["manifest"] = "standard"
    if args.manifest == "none" and args.execution_level is None:
        given["execution_level"] = ""
    if args.no_splash:
        given["splash"] = given["splash_seconds"] = ""
    if args.splash is not None and args.manifest is None:
        given["manifest"] = "standard"
    if given["splash"] and args.splash is None and args.manifest == "none":
        refuse("--manifest", "none", "does not go with the splash image the launcher holds, which needs the "
                                     "manifest: give --no-splash as well to remove the image")
    for key in KEYS:
        if key not in ("name", "icon") and getattr(args, key) is not None:
            given[key] = getattr(args, key)
    given["name"] = name
    version_options = [option_label(key) for key in VERSION_NAMES if getattr(args, key) is not None]
    if args.version_info is False and version_options:
        refuse("--no-version-info", "", "does not go with {}, which gives the version resource a "
                                        "value".format(version_options[0]))
    version_info = bool(version_options) or args.version_info or (args.version_info is None
                                                                  and held_version is not None)
    subsystem = "console" if image.subsystem == 3 else "windows"
    try:
        values = resolve(given, subsystem)
        icon = read_icon(args.icon) if args.icon is not None else None
        splash = read_splash(args.splash) if args.splash is not None else image.resources.get(SPLASH_RESOURCE)
    except Refused as refused:
        if refused.keys == ("name",):
            refuse("OUTPUT", args.output, "names the launcher, which {}".format(refused.why))
        # A value the input holds, not one given: the input is blamed.
        if all(getattr(args, key, None) is None for key in refused.keys):
            refuse("STUB", args.stub, "holds a value the rules refuse, which {} would replace: {}".format(
                " and ".join(option_label(key) for key in refused.keys), refused.line(option_label, " ")))
        raise StampError("stamp.py: " + refused.line(option_label, " "), option_label(refused.keys[0]))

    if args.package is not None:
        findings = package_findings(args.package, values, subsystem)
        if findings:
            raise StampError("\n".join('stamp.py: --package "{}": {}'.format(shown(args.package, cut=False),
                                                                             shown(finding, cut=False))
                                       for finding in findings), "--package")

    if icon is not None:
        resources = icon_resources(icon, "llvm" if image.machine == "arm64" else "gnu")
    else:
        resources = {key: value for key, value in image.resources.items() if key[0] in (RT_ICON, RT_GROUP_ICON)}
    if version_info:
        resources[(RT_VERSION, 1, ENGLISH_US)] = version_resource(version_numbers(values["version"]),
                                                                 version_strings(values, output_name))
    if values["manifest"] == "standard":
        resources[MANIFEST_RESOURCE] = manifest(values["execution_level"])
    if values["splash"]:
        resources[SPLASH_RESOURCE] = splash
    resources[SETTINGS_RESOURCE] = settings_blob(values)
    try:
        stamped = rewrite_resources(data, resources)
    except ImageError as error:
        refuse("STUB", args.stub, "cannot be rewritten safely: {}{}".format(error, DAMAGED_STUB))

    # Written whole or not at all.
    directory = os.path.dirname(os.path.abspath(args.output))
    temporary = None
    try:
        handle, temporary = tempfile.mkstemp(prefix=".stamp-", dir=directory)
        with os.fdopen(handle, "wb") as file:
            file.write(stamped)
        # The permissions of the file it replaces, or else the stub's.
        like = args.output if os.path.exists(args.output) else args.stub
        os.chmod(temporary, stat.S_IMODE(os.stat(like).st_mode))
        os.replace(temporary, args.output)
    except OSError as error:
        if temporary and os.path.exists(temporary):
            os.unlink(temporary)
        refuse("OUTPUT", args.output, "cannot be written: {}".format(error.strerror))
    if image.signed:
        print("stamp.py: the stub's signature was removed: sign {} again".format(shown(args.output, cut=False)),
              file=sys.stderr)
    if args.package is not None and values["module"]:
        print("stamp.py: note: the module {} was not looked for in the package folder".format(values["module"]),
              file=sys.stderr)
    if icon is None and icon_digest(resources) == RELEASE_ICON_SHA256:
        print("stamp.py: note: the launcher keeps the release's icon; give --icon to use your own", file=sys.stderr)
    return 0


def main(argv):
    """The command: 0 when the launcher was written, else 1, with each
    refusal's line on standard error."""
    if argv[:1] == ["--configure-defaults"]:
        configure_defaults(sys.stdout)
        return 0
    if argv[:1] == ["--configure"]:
        configure(argv[1], argv[2], argv[3])
        return 0
    try:
        stamp(argv)
    except StampError as error:
        print(error, file=sys.stderr)
        return 1
    except BrokenPipeError:
        # A reader that stopped early, as `--help | head` does: no traceback,
        # and nothing more written at exit to the pipe it closed.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
