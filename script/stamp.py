#!/usr/bin/env python3
"""Makes your own Kelvareth launcher from a stub of the release, with no
compiler: writes the interpreter's and the script's paths, the texts, the
app ID, the icon and the version resource into a copy of the stub.

    python3 stamp.py STUB OUTPUT [options]

STUB is Kelvareth-windowed.exe or Kelvareth-console.exe from the stub
archive; OUTPUT is the launcher to write, and its file name is the
launcher's name. Every option mirrors a setting of the build from source
and takes the same default when omitted:

    --interpreter PATH      default python\\pythonw.exe, or python\\python.exe
                            for the console stub
    --script PATH           default launcher\\kelvareth_launcher.pyw
    --message TEXT          default "<interpreter> was not found next to this
                            file. Extract the whole package."
    --caption TEXT          the error box's caption
    --failure-message TEXT  the box's first line when the app stops with an
                            error
    --app-id ID             the AppUserModelID of the app's windows; none
                            by default
    --icon FILE.ico         default: the input's own icon
    --version-info          give the launcher a version resource, of:
    --product TEXT          default: the launcher's name
    --description TEXT      default: the product
    --company TEXT
    --copyright TEXT
    --version N[.N[.N[.N]]] default: the release's version

Needs Python 3.8 or later and nothing else; the same inputs give the same
bytes. A signed stub is accepted: the output is unsigned and must be signed
again. Exits 0 when the launcher was written, else 1 with one line that
names what was refused.

The build from source checks its settings with this same file (the
--configure entries below), so the two accept and refuse the same values.
"""
import argparse
import os
import re
import struct
import sys
import tempfile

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
        "product", "description", "company", "copyright", "version", "icon")


def build_label(key):
    return "LAUNCHER_" + key.upper()


def option_label(key):
    return "--" + key.replace("_", "-")


class Refused(Exception):
    """A setting's value refused: `keys` names it (two for the paths' joint
    length), `why` says what is wrong."""

    def __init__(self, keys, value, why):
        super().__init__(why)
        self.keys = keys if isinstance(keys, tuple) else (keys,)
        self.value = value
        self.why = why

    def line(self, label, separator):
        if self.value is None:
            return "{} {}".format(" and ".join(label(key) for key in self.keys), self.why)
        return '{}{}"{}": {}'.format(label(self.keys[0]), separator, self.value, self.why)


# ---------------------------------------------------------------------------
# The rules, for the build and for stamping alike.

# Control codes, as CMake's cache can hold them (it cuts a value at a line
# break) and as Windows shows none.
CONTROL = re.compile("[\x00-\x1f\x7f]")
# A name Windows keeps for a device, with or without an extension, once it
# has stripped the closing blanks.
DEVICE_NAME = re.compile(r"(CON|PRN|AUX|NUL|CONIN\$|CONOUT\$|COM[1-9]|LPT[1-9]) *(\.[^\\]*)?")
# Every text the launcher shows, in UTF-16 units: its buffers' room.
TEXT_MOST = 32767
# The child's command line, "<dir>\<interpreter>" "<dir>\<script>" <tail>, is
# at most 32767 characters with its terminator; the two paths leave room for
# a package directory of MAX_PATH (260) characters, twice. Counted in UTF-8
# bytes, never fewer than the UTF-16 units.
PATHS_MOST = 32767 - 8 - 2 * 260
# "<name>-<version>-arm64.zip.tmpXXXXX", the packer's temporary copy of the
# release archive, in a file name's 255 bytes.
FILE_NAME_MOST = 255


def ascii_upper(text):
    # Windows matches device names in ASCII alone: "ı" is no "I".
    return text.translate({code: code - 32 for code in range(ord("a"), ord("z") + 1)})


def utf16_units(text):
    return len(text.encode("utf-16-le")) // 2


def check_text(key, value):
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
        if DEVICE_NAME.fullmatch(ascii_upper(component)):
            raise Refused(key, value, 'must not name a device: "{}" is a reserved name on Windows'.format(component))
        if component[-1:] in (".", " ") and component not in (".", ".."):
            raise Refused(key, value, 'must not have a component that ends in a dot or a blank: "{}"'.format(component))


def check_app_id(value):
    if value == "":
        return
    if re.search("[ \"']", value) or CONTROL.search(value):
        raise Refused("app_id", value, "must not hold blanks, quotes or control characters")
    units = utf16_units(value)
    if units > 128:
        raise Refused("app_id", value, "is {} characters long: an AppUserModelID has at most 128".format(units))


def check_version_text(key, value):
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
        raise Refused("name", value, "is {} bytes long in UTF-8: at most {}, so that the release archive "
                      "<name>-{}-arm64.zip, and the packer's temporary copy of it, fit in a file name's 255 "
                      "bytes".format(length, FILE_NAME_MOST - longest + length, version))


def read_icon(path):
    """The icon file's bytes, checked as an icon file (.ico)."""
    if not os.path.isfile(path):
        raise Refused("icon", path, "is not a file")
    with open(path, "rb") as file:
        data = file.read()
    try:
        icon_resources(data)
    except ValueError as error:
        raise Refused("icon", path, "is not an icon file (.ico): {}".format(error))
    return data


def resolve(given, subsystem):
    """The settings with their defaults resolved, from `given`: a value for
    every key but "icon", "" where none was given. Raises Refused. A default
    that follows another setting follows it here: the interpreter the
    subsystem, the message the interpreter, the product the name, the
    description the product."""
    values = dict(given)
    if values["interpreter"] == "":
        values["interpreter"] = "python\\python.exe" if subsystem == "console" else "python\\pythonw.exe"
    if values["message"] == "":
        values["message"] = values["interpreter"] + NOT_FOUND
    check_path("interpreter", values["interpreter"])
    check_path("script", values["script"])
    for key in ("message", "caption", "failure_message"):
        check_shown_text(key, values[key])
    check_app_id(values["app_id"])
    for key in ("product", "description", "company", "copyright"):
        check_version_text(key, values[key])
    values["product"] = values["product"] or values["name"]
    values["description"] = values["description"] or values["product"]
    values["version"] = values["version"] or RELEASE_VERSION
    check_version(values["version"])
    length = len(values["interpreter"].encode("utf-8")) + len(values["script"].encode("utf-8"))
    if length > PATHS_MOST:
        raise Refused(("interpreter", "script"), None,
                      "are {} characters together; at most {} leave room in the 32768-character command line "
                      "for a package directory".format(length, PATHS_MOST))
    check_name(values["name"], RELEASE_VERSION)
    return values


# ---------------------------------------------------------------------------
# The settings resource: RT_RCDATA 1, read by a stub at start.
#   "KLVS", u16 format (1), u16 field count, then per field: u32 field,
#   u32 length in UTF-16 units, the text and a terminating 0 unit, zeros to a
#   multiple of four bytes.

SETTINGS_MAGIC = b"KLVS"
SETTINGS_FORMAT = 1
SETTINGS_FIELDS = ("interpreter", "script", "message", "caption", "failure_message", "app_id")
RT_ICON, RT_GROUP_ICON, RT_RCDATA, RT_VERSION = 3, 14, 10, 16
ENGLISH_US = 1033
SETTINGS_RESOURCE = (RT_RCDATA, 1, ENGLISH_US)


def settings_blob(values):
    blob = bytearray(SETTINGS_MAGIC + struct.pack("<HH", SETTINGS_FORMAT, len(SETTINGS_FIELDS)))
    for field, key in enumerate(SETTINGS_FIELDS, 1):
        text = values[key].encode("utf-16-le")
        blob += struct.pack("<II", field, len(text) // 2) + text + b"\0\0"
        blob += bytes(-len(blob) % 4)
    return bytes(blob)


def is_settings_blob(data):
    return data[:4] == SETTINGS_MAGIC and len(data) >= 8 and struct.unpack_from("<H", data, 4)[0] == SETTINGS_FORMAT


# ---------------------------------------------------------------------------
# The version resource's texts, in the build's order; empty ones are left out.

def version_strings(values, file_name):
    name = file_name[:-4]
    return [(key, value) for key, value in (
        ("CompanyName", values["company"]), ("FileDescription", values["description"]),
        ("FileVersion", values["version"]), ("InternalName", name), ("LegalCopyright", values["copyright"]),
        ("OriginalFilename", file_name), ("ProductName", values["product"]),
        ("ProductVersion", values["version"])) if value]


def version_numbers(version):
    return [int(number) for number in (version.split(".") + ["0", "0", "0"])[:4]]


# @IMAGE@
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stamp_image import ImageError, read_image, rewrite_resources, icon_resources, version_resource  # noqa: E402


# ---------------------------------------------------------------------------
# The build's entries: CMake hands the settings over as UTF-8 in hex, one
# KEY=HEX a line, and reads back what it needs as a CMake script.

def cmake_text(value):
    equals = "="
    while "]" + equals + "]" in value:
        equals += "="
    return "[{0}[{1}]{0}]".format(equals, value)


def configure_defaults(out):
    out.write("set(_stamp_release_version {})\n".format(cmake_text(RELEASE_VERSION)))
    for key, value in DEFAULTS.items():
        out.write("set(_default_{} {})\n".format(key, cmake_text(value)))


def configure(input_path, output_path, blob_path):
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
        read_icon(icon)
    except Refused as refused:
        sys.exit(refused.line(build_label, " = "))
    with open(output_path, "w", encoding="utf-8") as out:
        for key in ("interpreter", "message"):
            out.write("set({} {})\n".format(build_label(key), cmake_text(values[key])))
        for key in ("product", "description", "version"):
            out.write("set(launcher_{} {})\n".format(key, cmake_text(values[key])))
    if blob_path:
        with open(blob_path, "wb") as out:
            out.write(settings_blob(values))


# ---------------------------------------------------------------------------
# Stamping.

class Parser(argparse.ArgumentParser):
    def error(self, message):
        # One line, naming the option: no usage block.
        sys.exit("stamp.py: " + message)


def parse(argv):
    parser = Parser(prog="stamp.py", description="Makes a launcher from a stub of the release.")
    parser.add_argument("stub", metavar="STUB")
    parser.add_argument("output", metavar="OUTPUT")
    for key in ("interpreter", "script", "message", "caption", "failure_message", "app_id",
                "product", "description", "company", "copyright", "version"):
        parser.add_argument(option_label(key), dest=key, metavar="TEXT")
    parser.add_argument("--icon", metavar="FILE.ico")
    parser.add_argument("--version-info", action="store_true")
    return parser.parse_args(argv)


def refuse(what, value, why):
    sys.exit('stamp.py: {} "{}": {}'.format(what, value, why))


def stamp(argv):
    args = parse(argv)
    output_name = os.path.basename(args.output)
    if not output_name.lower().endswith(".exe"):
        refuse("OUTPUT", args.output, "must be a file name ending in .exe: its name is the launcher's")
    try:
        with open(args.stub, "rb") as file:
            data = file.read()
    except OSError as error:
        refuse("STUB", args.stub, "cannot be read: {}".format(error.strerror))
    if os.path.exists(args.output) and os.path.samefile(args.stub, args.output):
        refuse("OUTPUT", args.output, "is the stub itself: write the launcher to another file")
    try:
        image = read_image(data)
    except ImageError as error:
        refuse("STUB", args.stub, "cannot be rewritten safely: {}".format(error))
    if not is_settings_blob(image.resources.get(SETTINGS_RESOURCE, b"")):
        refuse("STUB", args.stub, "is not a stub: it has its settings compiled in and would ignore stamped "
                                  "ones; start from Kelvareth-windowed.exe or Kelvareth-console.exe of the stub "
                                  "archive")

    given = {key: getattr(args, key) or "" for key in KEYS if key not in ("name", "icon")}
    for key in ("script", "caption", "failure_message"):
        if getattr(args, key) is None:
            given[key] = DEFAULTS[key]
    given["name"] = output_name[:-4]
    try:
        values = resolve(given, "console" if image.subsystem == 3 else "windows")
        icon = read_icon(args.icon) if args.icon is not None else None
    except Refused as refused:
        if refused.keys == ("name",):
            refuse("OUTPUT", args.output, "names the launcher, which {}".format(refused.why))
        sys.exit("stamp.py: " + refused.line(option_label, " "))

    if icon is not None:
        resources = icon_resources(icon)
    else:
        resources = {key: value for key, value in image.resources.items() if key[0] in (RT_ICON, RT_GROUP_ICON)}
    if args.version_info:
        resources[(RT_VERSION, 1, ENGLISH_US)] = version_resource(version_numbers(values["version"]),
                                                                 version_strings(values, output_name))
    else:
        for key in ("product", "description", "company", "copyright", "version"):
            if getattr(args, key) is not None:
                print("stamp.py: note: {} has no effect without --version-info".format(option_label(key)),
                      file=sys.stderr)
    resources[SETTINGS_RESOURCE] = settings_blob(values)
    try:
        stamped = rewrite_resources(data, resources)
    except ImageError as error:
        refuse("STUB", args.stub, "cannot be rewritten safely: {}".format(error))

    # Written whole or not at all.
    directory = os.path.dirname(os.path.abspath(args.output))
    handle, temporary = tempfile.mkstemp(prefix=".stamp-", dir=directory)
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(stamped)
        os.replace(temporary, args.output)
    except OSError as error:
        os.unlink(temporary)
        refuse("OUTPUT", args.output, "cannot be written: {}".format(error.strerror))
    if image.signed:
        print("stamp.py: the stub's signature was removed: sign {} again".format(args.output), file=sys.stderr)
    return 0


def main(argv):
    if argv[:1] == ["--configure-defaults"]:
        configure_defaults(sys.stdout)
        return 0
    if argv[:1] == ["--configure"]:
        configure(argv[1], argv[2], argv[3] if len(argv) > 3 else None)
        return 0
    return stamp(argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
