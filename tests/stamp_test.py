"""Tests of script/stamp.py, run on the host.

    stamp_test.py --settings DIR --built EXE --icon ICON [--work DIR] [--compiler GNU|Clang] CLASS...

BuiltResources (any build): the resources the tool writes for this build's
values are the built image's own, byte for byte. Stamping and Refusals (a
stub's build, EXE being the stub): what stamping gives, and what it refuses.
"""
import argparse
import contextlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
STAMP = os.path.join(SOURCE_DIR, "script", "stamp.py")
sys.path.insert(0, os.path.dirname(STAMP))
import stamp  # noqa: E402
from make_kit import KIT_CERTIFICATE_PASSWORD, sign  # noqa: E402
from manifest_check import manifest_problems  # noqa: E402
from pe_checksum import image_checksum, stored_checksum  # noqa: E402

ARGS = None
SETTINGS = {}
KEY_TYPES = {stamp.RT_ICON, stamp.RT_GROUP_ICON}


def read(path):
    with open(path, "rb") as file:
        return file.read()


def write(path, data):
    with open(path, "wb") as file:
        file.write(data)


def path_of_length(length):
    """A path of `length` characters, in names of 200 characters and the rest."""
    path = ""
    while len(path) < length:
        path += ("\\" if path else "") + "x" * 200
    return path[:length]


def resources(path):
    return stamp.read_image(read(path)).resources


# The settings resource's fields in their order, as the stub reads them.
SETTINGS_NAMES = ("interpreter", "script", "message", "caption", "failure_message", "app_id", "working_directory",
                  "interpreter_options", "module", "splash_seconds")


def read_settings(blob):
    """The settings a settings resource holds, read here on their own, not by
    the tool: "KLVS", format 1, the count, then each field's number, its
    length in UTF-16 units, the text, a 0 unit and zeros to a multiple of
    four bytes."""
    assert blob[:4] == b"KLVS", blob[:4]
    form, count = struct.unpack_from("<HH", blob, 4)
    assert (form, count) == (1, len(SETTINGS_NAMES)), (form, count)
    values, at = {}, 8
    for number in range(1, count + 1):
        field, units = struct.unpack_from("<II", blob, at)
        assert field == number, (field, number)
        end = at + 8 + 2 * units
        values[SETTINGS_NAMES[number - 1]] = blob[at + 8:end].decode("utf-16-le")
        assert blob[end:end + 2] == b"\0\0"
        at = end + 2
        while at % 4:
            assert blob[at] == 0
            at += 1
    assert at == len(blob), (at, len(blob))
    return values


def run_stamp(*args):
    return subprocess.run([sys.executable, STAMP] + [str(arg) for arg in args], capture_output=True, text=True)


class BuiltResources(unittest.TestCase):
    def test_the_tool_writes_the_build_s_resources(self):
        built = resources(ARGS.built)
        # As the tree's resource compiler writes the icon group.
        expected = stamp.icon_resources(stamp.read_icon(ARGS.icon), "llvm" if ARGS.compiler == "Clang" else "gnu")
        if SETTINGS["version_info"] == "ON":
            values = dict(SETTINGS)
            expected[(stamp.RT_VERSION, 1, stamp.ENGLISH_US)] = stamp.version_resource(
                stamp.version_numbers(values["version"]), stamp.version_strings(values, SETTINGS["name"] + ".exe"))
        if SETTINGS.get("settings") == "resource":
            self.assertEqual(read_settings(built[stamp.SETTINGS_RESOURCE]),
                             {key: SETTINGS[key] for key in SETTINGS_NAMES})
            expected[stamp.SETTINGS_RESOURCE] = built[stamp.SETTINGS_RESOURCE]
        if SETTINGS["manifest"] == "standard":
            expected[stamp.MANIFEST_RESOURCE] = stamp.manifest(SETTINGS["execution_level"])
        if SETTINGS.get("splash"):
            expected[stamp.SPLASH_RESOURCE] = read(SETTINGS["splash"])
        self.assertEqual(sorted(built), sorted(expected))
        # The tool knows the release's icon when it sees it, and no other.
        self.assertEqual(stamp.icon_digest(built) == stamp.RELEASE_ICON_SHA256, ARGS.icon_is_release)
        for key in expected:
            self.assertEqual(built[key], expected[key], "resource {}".format(key))


# Values unlike the stub's own, each with a character that must stay itself;
# given as --option=value, as a value that begins with a dash must be.
OTHER_VALUES = {"--interpreter": "rt 100%\\py %s.exe", "--script": "app\\%n start.pyw",
                "--message": "Fehlt: 100% %ls", "--caption": "Orrin %d", "--failure-message": "Stopped 日本 𝄞",
                "--app-id": "Orrin.Maps", "--interpreter-options": '-I -X "pycache_prefix=C:\\100% 日本"',
                "--working-directory": "inherit"}
OTHER = ["{}={}".format(option, value) for option, value in OTHER_VALUES.items()]
VERSION = ["--version-info", "--product", "Orrin Maps", "--company", "Orrin & Söhne", "--copyright", "© 2026",
           "--version", "2.7.1"]


class WorkFolder(unittest.TestCase):
    """A test with an empty folder of its own."""

    def setUp(self):
        self.work = os.path.join(ARGS.work, self.id().rsplit(".", 1)[-1])
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)

    def path(self, *parts):
        path = os.path.join(self.work, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return path


class Stamping(WorkFolder):

    def stamped(self, stub, output, *options):
        result = run_stamp(stub, output, *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        data = read(output)
        self.assertEqual(stored_checksum(data), image_checksum(data), "the checksum of " + output)
        return data

    def test_same_inputs_same_bytes(self):
        other_icon = os.path.join(HERE, "fixtures", "other.ico")
        options = OTHER + VERSION + ["--icon", other_icon]
        first = self.stamped(ARGS.built, self.path("one", "Orrin Maps.exe"), *options)
        second = self.stamped(ARGS.built, self.path("two", "Orrin Maps.exe"), *options)
        self.assertEqual(first, second)

    def test_what_is_stamped_is_what_was_asked(self):
        output = self.path("Orrin Maps.exe")
        self.stamped(ARGS.built, output, *(OTHER + VERSION))
        found = resources(output)
        stub = resources(ARGS.built)
        # The icon stays the input's; the version names the output.
        for key in stub:
            if key[0] in KEY_TYPES:
                self.assertEqual(found[key], stub[key])
        values = dict(OTHER_VALUES, **{"--module": "", "--splash-seconds": "30"})
        self.assertEqual(read_settings(found[stamp.SETTINGS_RESOURCE]),
                         {key: values["--" + key.replace("_", "-")] for key in SETTINGS_NAMES})
        version = found[(stamp.RT_VERSION, 1, stamp.ENGLISH_US)]
        for text in ("Orrin Maps.exe", "Orrin & Söhne", "2.7.1"):
            self.assertIn(text.encode("utf-16-le"), version)
        self.assertIn(struct.pack("<HHHH", 7, 2, 0, 1), version, "FILEVERSION 2,7,1,0")
        self.assertEqual(sorted(key[0] for key in found if key[0] not in KEY_TYPES),
                         [stamp.RT_RCDATA, stamp.RT_VERSION, stamp.RT_MANIFEST])

    def test_defaults_are_the_build_s(self):
        # The build's defaults, as its README gives them; the interpreter
        # follows the stub's subsystem, the message the interpreter; the
        # caption is the launcher's name (Kelvareth.exe).
        console = SETTINGS["subsystem"] == "console"
        defaults = {"interpreter": "python\\python.exe" if console else "python\\pythonw.exe",
                    "script": "launcher\\kelvareth_launcher.pyw", "caption": "Kelvareth",
                    "failure_message": "The application stopped with an error.", "app_id": "",
                    "working_directory": "inherit" if console else "package", "interpreter_options": "",
                    "module": "", "splash_seconds": "30"}
        not_found = " was not found next to this file. Extract the whole package."
        for options, given in (([], {}), (["--interpreter", "rt\\py.exe"], {"interpreter": "rt\\py.exe"}),
                               (["--module", "orrin_maps"], {"module": "orrin_maps"}),
                               (["--working-directory", "package"], {"working_directory": "package"}),
                               (["--working-directory", "inherit"], {"working_directory": "inherit"})):
            expected = dict(defaults, **given)
            expected["message"] = expected["interpreter"] + not_found
            output = self.path("-".join(options) or "none", "Kelvareth.exe")
            self.stamped(ARGS.built, output, *options)
            found = resources(output)
            self.assertEqual(read_settings(found[stamp.SETTINGS_RESOURCE]), expected, options)
            # As the stubs carry it: a manifest, at asInvoker.
            self.assertEqual(found[stamp.MANIFEST_RESOURCE], stamp.manifest("asInvoker"))

    def test_the_manifest_for_each_level_or_none(self):
        first = None
        for level in stamp.EXECUTION_LEVELS:
            output = self.path(level, "Orrin Maps.exe")
            self.stamped(first or ARGS.built, output, "--execution-level", level)
            manifests = {key: value for key, value in resources(output).items() if key[0] == stamp.RT_MANIFEST}
            self.assertEqual(list(manifests), [stamp.MANIFEST_RESOURCE], level)
            self.assertEqual(manifest_problems(manifests[stamp.MANIFEST_RESOURCE], level), [], level)
            # Stamped again, a launcher's manifest is rebuilt, not added to.
            first = first or output
        output = self.path("none", "Orrin Maps.exe")
        self.stamped(first, output, "--manifest", "none")
        self.assertEqual([key for key in resources(output) if key[0] == stamp.RT_MANIFEST], [])

    def test_stamping_again_edits(self):
        other_icon = os.path.join(HERE, "fixtures", "other.ico")
        first_options = OTHER + ["--icon", other_icon] + VERSION + ["--execution-level", "highestAvailable"]
        first = self.path("first", "Orrin Maps.exe")
        self.stamped(ARGS.built, first, *first_options)
        # Nothing given: the same bytes; the same again: the same bytes.
        self.assertEqual(self.stamped(first, self.path("nothing", "Orrin Maps.exe")), read(first))
        again = self.path("again", "Orrin Maps.exe")
        self.assertEqual(self.stamped(first, again, *first_options), read(first))
        # Each option given replaces one thing, the rest stays: the same
        # bytes as the stub stamped with all at once.
        base, level = OTHER + ["--icon", other_icon], ["--execution-level", "highestAvailable"]
        no_script = [option for option in base if not option.startswith("--script=")]
        # And, read on their own, the settings are the first ones with the
        # one change.
        cases = [(edit, first_options + edit, changed) for edit, changed in (
            (["--caption", "Second"], {"caption": "Second"}), (["--icon", ARGS.icon], {}),
            (["--version", "3.0"], {}), (["--interpreter-options="], {"interpreter_options": ""}),
            (["--app-id", ""], {"app_id": ""}), (["--execution-level", "requireAdministrator"], {}),
            (["--interpreter", "rt\\other.exe"], {"interpreter": "rt\\other.exe"}))]
        cases += [(["--module", "orrin.app"], no_script + VERSION + level + ["--module", "orrin.app"],
                   {"module": "orrin.app", "script": "launcher\\kelvareth_launcher.pyw"}),
                  (["--no-version-info"], base + level, {}),
                  (["--manifest", "none"], base + VERSION + ["--manifest", "none"], {})]
        first_settings = {key: OTHER_VALUES.get("--" + key.replace("_", "-"), "") for key in SETTINGS_NAMES}
        first_settings["splash_seconds"] = "30"
        for edit, all_at_once, changed in cases:
            with self.subTest(edit=edit):
                name = "-".join(edit).strip("-").replace("\\", "-")
                edited = self.stamped(first, self.path("edited " + name, "Orrin Maps.exe"), *edit)
                direct = self.stamped(ARGS.built, self.path("direct " + name, "Orrin Maps.exe"), *all_at_once)
                self.assertEqual(edited, direct)
                self.assertEqual(read_settings(stamp.read_image(edited).resources[stamp.SETTINGS_RESOURCE]),
                                 dict(first_settings, **changed))
        # A caption that was the name follows a new name, as from the stub,
        # with a version resource naming the old one or without.
        for options in ([], ["--version-info"]):
            with self.subTest(options=options):
                folder = "named" + "".join(options)
                named = self.path(folder, "Orrin Maps.exe")
                self.stamped(ARGS.built, named, *options)
                self.assertEqual(self.stamped(named, self.path(folder, "Orrin Atlas.exe")),
                                 self.stamped(ARGS.built, self.path(folder + " direct", "Orrin Atlas.exe"), *options))
        # The name follows the output, and with it the product (not given):
        # the version resource names the new file.
        renamed = self.path("renamed", "Orrin Atlas.exe")
        self.stamped(first, renamed)
        version = stamp.held_version_strings(resources(renamed)[(stamp.RT_VERSION, 1, stamp.ENGLISH_US)])
        self.assertEqual((version["OriginalFilename"], version["InternalName"]), ("Orrin Atlas.exe", "Orrin Atlas"))
        # A product equal to the name is the default, and follows it.
        self.assertEqual(version["ProductName"], "Orrin Atlas")

    def test_what_a_packager_is_told(self):
        # The release's icon kept: said, once the launcher is written.
        result = run_stamp(ARGS.built, self.path("one", "Orrin Maps.exe"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.count("keeps the release's icon"), 1 if ARGS.icon_is_release else 0)
        other_icon = os.path.join(HERE, "fixtures", "other.ico")
        for stub, options in ((ARGS.built, ["--icon", other_icon]), (self.path("own", "Orrin Maps.exe"), [])):
            if not options:
                self.stamped(ARGS.built, stub, "--icon", other_icon)
            result = run_stamp(stub, self.path("two", "Orrin Maps.exe"), *options)
            self.assertNotIn("icon", result.stderr)
        # A version option alone gives the version resource.
        found = resources(self.stamped(ARGS.built, self.path("v", "Orrin Maps.exe"), "--version", "2.4.1") and
                          self.path("v", "Orrin Maps.exe"))
        version = stamp.held_version_strings(found[(stamp.RT_VERSION, 1, stamp.ENGLISH_US)])
        self.assertEqual((version["FileVersion"], version["ProductName"]), ("2.4.1", "Orrin Maps"))
        # The tool's version, and its help, each option once.
        result = run_stamp("--tool-version")
        self.assertEqual((result.returncode, result.stdout), (0, "stamp.py {}\n".format(stamp.RELEASE_VERSION)))
        # Asked for the tool's version the common way: pointed to the option.
        result = run_stamp("--version")
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(result.stderr.splitlines(), ["stamp.py: argument --version: expected one argument (the app's "
                                                      "version, for its version resource; the tool's own is "
                                                      "--tool-version)"])
        result = run_stamp("--help")
        self.assertEqual(result.returncode, 0)
        for key in stamp.KEYS:
            if key != "name":
                listed = re.findall("\n    {}[ =\n]".format(re.escape(stamp.option_label(key))), result.stdout)
                self.assertEqual(len(listed), 1, key)
        self.assertNotIn("--configure", result.stdout)
        # Not read to its end, as with `--help | head`: no traceback. The
        # reader is gone before the tool writes.
        reader = subprocess.Popen([sys.executable, STAMP, "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        reader.stdout.close()
        error = reader.stderr.read().decode()
        reader.wait(timeout=60)
        self.assertEqual(error, "")

    def test_texts_at_their_longest_grow_the_image(self):
        longest = "ü" * stamp.TEXT_MOST
        output = self.path("Kelvareth.exe")
        data = self.stamped(ARGS.built, output, "--message", longest, "--failure-message", longest)
        # By the two texts' bytes, less the stub's own two, which they replace.
        self.assertGreater(len(data), len(read(ARGS.built)) + 4 * stamp.TEXT_MOST - 1024)
        image = stamp.read_image(data)
        self.assertIn(longest.encode("utf-16-le"), image.resources[stamp.SETTINGS_RESOURCE])
        # Back to short texts: back to the size of those stamped on the stub.
        short = ["--message", "Short.", "--failure-message", "Shorter."]
        self.assertEqual(len(self.stamped(output, self.path("short", "Kelvareth.exe"), *short)),
                         len(self.stamped(ARGS.built, self.path("direct", "Kelvareth.exe"), *short)))

    def test_a_signed_stub_gives_the_unsigned_stub_s_bytes(self):
        certificate = os.path.join(HERE, "fixtures", "kit-signing.p12")
        signed = self.path("signed", os.path.basename(ARGS.built))
        shutil.copyfile(ARGS.built, signed)
        sign(SOURCE_DIR, signed, 1700000000)
        self.assertTrue(stamp.read_image(read(signed)).signed)
        from_signed = self.path("from-signed", "Orrin Maps.exe")
        result = run_stamp(signed, from_signed, *OTHER)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("signature was removed: sign", result.stderr)
        from_unsigned = self.stamped(ARGS.built, self.path("from-unsigned", "Orrin Maps.exe"), *OTHER)
        self.assertEqual(read(from_signed), from_unsigned)
        self.assertFalse(stamp.read_image(from_unsigned).signed)
        # Signed again, the stamped launcher's signature verifies.
        sign(SOURCE_DIR, from_signed, 1700000000)
        pem = self.path("kit.pem")
        subprocess.run(["openssl", "pkcs12", "-in", certificate, "-nokeys", "-passin", "pass:" + KIT_CERTIFICATE_PASSWORD,
                        "-out", pem], check=True, capture_output=True)
        verified = subprocess.run(["osslsigncode", "verify", "-CAfile", pem, "-in", from_signed],
                                  capture_output=True, text=True)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)


class Refusals(unittest.TestCase):
    """Each refusal is one line on standard error that names what it
    refuses, exit status 1, and no output file."""

    def setUp(self):
        self.work = os.path.join(ARGS.work, "refusals")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.output = os.path.join(self.work, "Orrin Maps.exe")

    def expect(self, args, named, why):
        result = run_stamp(*args)
        with self.subTest(args=[arg if len(str(arg)) < 60 else str(arg)[:20] + "..." for arg in args]):
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
            self.assertTrue(result.stderr.startswith("stamp.py: "), result.stderr)
            self.assertIn(named, result.stderr)
            self.assertIn(why, result.stderr)
            self.assertFalse(os.path.exists(self.output))
            self.assertEqual([name for name in os.listdir(self.work) if name.startswith(".stamp-")], [])

    def expect_accepted(self, args):
        result = run_stamp(*args)
        with self.subTest(args=[arg if len(str(arg)) < 60 else str(arg)[:20] + "..." for arg in args]):
            self.assertEqual(result.returncode, 0, result.stderr)
            data = read(self.output)
            self.assertEqual(stored_checksum(data), image_checksum(data))
        os.remove(self.output)

    def test_values_refused_and_their_boundaries(self):
        stub, out = ARGS.built, self.output
        longest_text = "x" * stamp.TEXT_MOST
        # The default interpreter's 18 characters and these, 32239 together,
        # in names of at most 255 characters.
        longest_script = path_of_length(stamp.PATHS_MOST - len("python\\pythonw.exe"))
        if SETTINGS["subsystem"] == "console":
            longest_script += "x"  # python\python.exe is one shorter
        # With the default script and a blank after the options; "-m " before
        # a module, which takes the script's place.
        longest_options = "-X" + "x" * (len(longest_script) - len(stamp.DEFAULTS["script"]) - 3)
        longest_module = "m" * (len(longest_script) - 3)
        refused = [
            (["--interpreter", "C:\\Python\\pythonw.exe"], "--interpreter", "must not name a drive"),
            (["--interpreter", "\\python\\pythonw.exe"], "--interpreter", "must be relative"),
            (["--interpreter", "python\\py?.exe"], "--interpreter", "must not hold < > | ? or *"),
            (["--interpreter", "python\\"], "--interpreter", "must name a file"),
            (["--interpreter", "python.\\pythonw.exe"], "--interpreter", "ends in a dot or a blank"),
            (["--script", "launcher/start.pyw"], "--script", "forward slashes"),
            (["--script", "launcher\\\"start\".pyw"], "--script", "double quotes"),
            (["--script", "py;3\\prn\\x.pyw"], "--script", "reserved name"),
            (["--script", longest_script + "x"], "--interpreter and --script", "leave room"),
            (["--working-directory", "caller"], "--working-directory", "must be package or inherit"),
            (["--interpreter-options=-X\tutf8"], "--interpreter-options", "control characters"),
            (["--interpreter-options= -I"], "--interpreter-options", "begin or end with a blank"),
            (["--interpreter-options=-I "], "--interpreter-options", "begin or end with a blank"),
            (['--interpreter-options=-X "a'], "--interpreter-options", "must close every double quote it opens"),
            (['--interpreter-options=-X "pycache_prefix=C:\\Temp\\"'], "--interpreter-options",
             "must close every double quote it opens"),
            (['--interpreter-options=-X "a""'], "--interpreter-options", "must close every double quote it opens"),
            (["--interpreter-options=" + longest_options + "x"], "--interpreter, --script and --interpreter-options",
             "leave room"),
            (["--module", "1x"], "--module", "Python module name"),
            (["--module", "orrin maps"], "--module", "Python module name"),
            (["--module", "orrin..maps"], "--module", "Python module name"),
            (["--module", "orrin."], "--module", "Python module name"),
            (["--module=-m"], "--module", "Python module name"),
            (["--module", longest_module + "m"], "--interpreter and --module", "leave room"),
            (["--module", "orrin", "--script", "app\\start.py"], "--module and --script", "both given"),
            (["--interpreter-options", "-I"], "--interpreter-options", "given as --option=value"),
            (["--manifest", "full"], "--manifest", "must be none or standard"),
            (["--manifest", "none", "--execution-level", "asInvoker"], "--execution-level and --manifest",
             "do not go together"),
            (["--execution-level", "admin"], "--execution-level",
             "must be one of asInvoker, highestAvailable or requireAdministrator"),
            (["--message", "Ring\x07"], "--message", "control characters"),
            (["--message", longest_text + "x"], "--message", "at most 32767"),
            (["--caption", ""], "--caption", "must not be empty"),
            (["--caption", "Tab\tstop"], "--caption", "control characters"),
            (["--failure-message", longest_text + "x"], "--failure-message", "at most 32767"),
            (["--app-id", "Orrin Maps"], "--app-id", "must not hold blanks"),
            (["--app-id", "x" * 129], "--app-id", "at most 128"),
            (["--app-id", "𝄞" * 65], "--app-id", "at most 128"),
            (["--product", "y" * 257], "--product", "at most 256"),
            (["--description", "Tab\tstop"], "--description", "control characters"),
            (["--company", "y" * 257], "--company", "at most 256"),
            (["--copyright", "y" * 257], "--copyright", "at most 256"),
            (["--version", "1.2.3.4.5"], "--version", "one to four numbers"),
            (["--version", "1.65536"], "--version", "at most 65535"),
            (["--version", "1.00"], "--version", "leading zero"),
            (["--icon", os.path.join(SOURCE_DIR, "res", "kelvareth.svg")], "--icon", "is neither an icon file (.ico) nor a PNG image"),
            (["--icon", os.path.join(SOURCE_DIR, "res", "no-such.ico")], "--icon", "is not a file"),
            (["--caption", "Two\nlines"], "--caption", "control characters"),
            (["--caption", "Half \udcff pair"], "--caption", "is not valid Unicode text"),
            (["--colour", "red"], "--colour", "unrecognized arguments"),
            # What would break a line is shown escaped: the message stays one.
            (["x\ny"], "unrecognized arguments", "x\\x0ay"),
            (["--app-id", "a b\u2028c\u0085d\u2029"], "--app-id", "a b\\u2028c\\x85d\\u2029"),
            (["--script", "py\\LPT\u00b2\\x.pyw"], "--script", "reserved name"),
            (["--interpreter", "COM\u00b9.exe"], "--interpreter", "reserved name"),
            (["--interpreter", "python\\CON.a\u2028b.exe"], "--interpreter", "CON.a\\u2028b.exe"),
            (["--desc", "abbreviated"], "--desc", "unrecognized arguments"),
        ]
        # Empty is none for these two; for every other option, refused.
        for key in stamp.KEYS:
            if key not in ("name", "app_id", "interpreter_options"):
                refused.append(([stamp.option_label(key), ""], stamp.option_label(key), "must not be empty"))
        # A name on Windows has at most 255 characters.
        refused.append((["--script", "app\\" + "n" * 256], "--script", "a component of more than 255"))
        for options, named, why in refused:
            self.expect([stub, out] + options, named, why)
        accepted = [
            ["--message", longest_text], ["--failure-message", longest_text], ["--caption", longest_text],
            ["--script", longest_script], ["--app-id", "x" * 128], ["--app-id", "日" * 128],
            ["--product", "y" * 256], ["--version", "65535.0.65535.1"], ["--version", "0"],
            ["--interpreter", "python\\.\\pythonw.exe"], ["--app-id", ""],
            ["--interpreter-options=" + longest_options], ["--interpreter-options="], ["--interpreter-options=-I"],
            ['--interpreter-options=-X "a b" -c ""'], ['--interpreter-options=-X a\\"b'],
            ['--interpreter-options=-X "a""b" "C:\\x\\\\"'], ["--module", longest_module], ["--module", "orrin.app"],
            ["--module", "\u00e9diteur._x2"], ["--manifest", "none"],
            ["--execution-level", "requireAdministrator"], ["--working-directory", "inherit"],
            ["--script", "app\\" + "n" * 255], ["--interpreter", "日" * 251 + ".exe"],

        ]
        for options in accepted:
            self.expect_accepted([stub, out] + options)

    def test_a_refusal_names_what_was_given(self):
        # An interpreter too long: the message that follows it is not blamed.
        result = run_stamp(ARGS.built, self.output, "--interpreter", path_of_length(32706) + ".exe")
        self.assertEqual(result.returncode, 1)
        self.assertIn("--interpreter and --script", result.stderr)
        self.assertNotIn("--message", result.stderr)
        # A name too long for a launcher: no archive comes into it.
        result = run_stamp(ARGS.built, os.path.join(self.work, "n" * 231 + ".exe"))
        self.assertIn("a launcher's name has at most 230", result.stderr)
        self.assertNotIn("archive", result.stderr)
        # A value that begins with a dash: the form to give it in.
        self.expect([ARGS.built, self.output, "--caption", "-x"], "--caption", "given as --option=value")
        self.expect([ARGS.built, self.output, "--no-version-info", "--company", "Orrin"], "--no-version-info",
                    "does not go with --company")

    def test_a_value_the_input_holds_is_blamed_on_the_input(self):
        held = dict(SETTINGS, script="app\\" + "n" * 300, caption="Orrin")
        path = os.path.join(ARGS.work, "held.exe")
        data = read(ARGS.built)
        write(path, stamp.rewrite_resources(data, {**stamp.read_image(data).resources,
                                                   stamp.SETTINGS_RESOURCE: stamp.settings_blob(held)}))
        self.expect([path, self.output], "STUB", "holds a value the rules refuse, which --script would replace")
        self.expect_accepted([path, self.output, "--script", "app\\start.py"])
        # A version resource nested deeper than its format: damaged, not a traceback.
        node = b""
        for _ in range(50):
            body = struct.pack("<HH", 0, 1) + "k\0".encode("utf-16-le") + node
            node = struct.pack("<H", len(body) + 2) + body
        write(path, stamp.rewrite_resources(data, {**stamp.read_image(data).resources,
                                                   (stamp.RT_VERSION, 1, stamp.ENGLISH_US): node}))
        self.expect([path, self.output], "STUB", "its version resource is damaged")

    def test_the_package_folder_is_checked(self):
        console = SETTINGS["subsystem"] == "console"
        interpreter = "python\\python.exe" if console else "python\\pythonw.exe"
        package = os.path.join(ARGS.work, "package")
        shutil.rmtree(package, ignore_errors=True)
        os.makedirs(os.path.join(package, "Python"))
        os.makedirs(os.path.join(package, "launcher"))
        # The stub itself is a program of its own kind; found whatever the case.
        program = os.path.join(package, "Python", interpreter.split("\\")[-1].upper())
        shutil.copyfile(ARGS.built, program)
        write(os.path.join(package, "launcher", "kelvareth_launcher.pyw"), b"")
        self.expect_accepted([ARGS.built, self.output, "--package", package])
        result = run_stamp(ARGS.built, self.output, "--package", package, "--module", "orrin_maps")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("the module orrin_maps was not looked for", result.stderr)
        os.remove(self.output)
        # A program of the other kind, no program, none; no script.
        data = bytearray(read(ARGS.built))
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        struct.pack_into("<H", data, pe + 24 + 68, 2 if console else 3)
        write(program, bytes(data))
        self.expect([ARGS.built, self.output, "--package", package], "--package",
                    "is a {} program, and the stub a {} launcher".format(
                        "windowed" if console else "console", "console" if console else "windowed"))
        write(program, b"MZ not really")
        self.expect([ARGS.built, self.output, "--package", package], "--package", "is no Windows program")
        os.remove(program)
        os.remove(os.path.join(package, "launcher", "kelvareth_launcher.pyw"))
        result = run_stamp(ARGS.built, self.output, "--package", package)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.splitlines(), [
            'stamp.py: --package "{}": {} is missing'.format(package, interpreter),
            'stamp.py: --package "{}": launcher\\kelvareth_launcher.pyw is missing'.format(package)])
        self.assertFalse(os.path.exists(self.output))
        self.expect([ARGS.built, self.output, "--package", os.path.join(package, "nowhere")], "--package",
                    "is not a folder")
        # Given relative, or with a closing slash, with an interpreter beside
        # the package folder: found where it is, and only there.
        beside = os.path.join(ARGS.work, "beside")
        shutil.rmtree(beside, ignore_errors=True)
        os.makedirs(os.path.join(beside, "pkg", "launcher"))
        os.makedirs(os.path.join(beside, "python"))
        write(os.path.join(beside, "pkg", "launcher", "kelvareth_launcher.pyw"), b"")
        shutil.copyfile(ARGS.built, os.path.join(beside, "python", interpreter.split("\\")[-1]))
        up = "..\\" + interpreter
        for folder in ("pkg", "pkg" + os.sep):
            result = subprocess.run([sys.executable, STAMP, ARGS.built, self.output, "--package", folder,
                                     "--interpreter", up], capture_output=True, text=True, cwd=beside)
            self.assertEqual(result.returncode, 0, result.stderr)
            os.remove(self.output)
        os.remove(os.path.join(beside, "python", interpreter.split("\\")[-1]))
        result = subprocess.run([sys.executable, STAMP, ARGS.built, self.output, "--package", "pkg" + os.sep,
                                 "--interpreter", up], capture_output=True, text=True, cwd=beside)
        self.assertIn("is missing", result.stderr)

    def test_outputs_refused(self):
        stub = ARGS.built
        self.expect([stub, os.path.join(self.work, "Orrin Maps")], "OUTPUT", "ending in .exe")
        self.expect([stub, os.path.join(self.work, "no such folder", "Orrin Maps.exe")], "OUTPUT",
                    "cannot be written")
        for name, why in (("nul.exe", "reserved device name"), ("COM\u00b3.exe", "reserved device name"),
                          ("Orrin.Maps..exe", "end in a dot"),
                          ("n" * 231 + ".exe", "at most 230"), ("é" * 116 + ".exe", "at most 230")):
            self.expect([stub, os.path.join(self.work, name)], "OUTPUT", why)
        for name in ("n" * 230 + ".exe", "é" * 115 + ".exe"):
            self.output = os.path.join(self.work, name)
            self.expect_accepted([stub, self.output])
        self.output = os.path.join(self.work, "Orrin Maps.exe")
        # The stub itself, under any spelling of its path.
        shutil.copyfile(stub, self.output)
        spelled = os.path.join(self.work, ".", "Orrin Maps.exe")
        result = run_stamp(self.output, spelled)
        self.assertEqual(result.returncode, 1)
        self.assertIn("is the input itself", result.stderr)
        self.assertEqual(read(self.output), read(stub))

    def test_inputs_refused(self):
        data = read(ARGS.built)
        compiled = {key: value for key, value in stamp.read_image(data).resources.items()
                    if key != stamp.SETTINGS_RESOURCE}
        cases = [
            ("compiled.exe", stamp.rewrite_resources(data, compiled), "has no settings to stamp, so it is no stub"),
            ("icon.exe", read(ARGS.icon), "cannot be rewritten safely"),
            ("truncated.exe", data[:1000], "cannot be rewritten safely"),
            ("other.exe", stamp.rewrite_resources(data, {(stamp.RT_RCDATA, 5, stamp.ENGLISH_US): b"x"}),
             "has no settings to stamp, so it is no stub"),
            ("later.exe", stamp.rewrite_resources(data, {
                **compiled, stamp.SETTINGS_RESOURCE: stamp.settings_blob(
                    dict(SETTINGS, later="x"), stamp.SETTINGS_FIELDS + ("later",))}),
             "is a stub of another release"),
            ("format.exe", stamp.rewrite_resources(data, {
                **compiled, stamp.SETTINGS_RESOURCE: b"KLVS\x02\x00\x00\x00"}), "is a stub of another release"),
            ("overlay.exe", data + b"appended", "cannot be rewritten safely"),
            # A stub that reads the first six fields alone would refuse the rest.
            ("earlier.exe", stamp.rewrite_resources(data, {
                **compiled, stamp.SETTINGS_RESOURCE: stamp.settings_blob(SETTINGS, stamp.SETTINGS_FIELDS[:6])}),
             "is a stub of an earlier release"),
        ]
        for name, content, why in cases:
            path = os.path.join(ARGS.work, name)
            write(path, content)
            self.expect([path, self.output], "STUB", why)
        self.expect([os.path.join(ARGS.work, "no-such.exe"), self.output], "STUB", "cannot be read")
        # Read no further than a stub can be long: at the limit, read (and
        # refused for what follows the image); one byte more, not read.
        for size, why in ((stamp.STUB_MOST, "data follows the last section"),
                          (stamp.STUB_MOST + 1, "is larger than 16 MB")):
            path = os.path.join(ARGS.work, "large.exe")
            with open(path, "wb") as file:
                file.write(data)
                file.truncate(size)
            self.expect([path, self.output], "STUB", why)
        if os.path.exists("/dev/zero"):
            self.expect(["/dev/zero", self.output], "STUB", "is larger than 16 MB")


class Sections:
    """The section table of an image, read here on their own."""

    def __init__(self, data):
        self.pe = struct.unpack_from("<I", data, 0x3C)[0]
        self.optional = self.pe + 24
        count, optional_size = struct.unpack_from("<H12xH", data, self.pe + 6)
        self.table = self.optional + optional_size
        self.headers = [self.table + 40 * i for i in range(count)]
        self.names = [data[at:at + 8].rstrip(b"\0").decode("latin-1") for at in self.headers]

    def header(self, name):
        return self.headers[self.names.index(name)]


def layout_problems(data):
    """What a careful reader of PE images would call damaged in an image the
    tool wrote: sections out of order, unaligned or overlapping, in memory or
    in the file; a wrong SizeOfImage or checksum."""
    problems = []
    sections = Sections(data)
    section_alignment, file_alignment = struct.unpack_from("<II", data, sections.optional + 32)
    size_of_image, headers_size = struct.unpack_from("<II", data, sections.optional + 56)
    memory, file_end = headers_size, headers_size
    for at, name in zip(sections.headers, sections.names):
        vsize, rva, raw_size, raw_ptr = struct.unpack_from("<IIII", data, at + 8)
        if rva % section_alignment or rva < memory:
            problems.append(name + " is unaligned or overlaps in memory")
        if raw_size and (raw_ptr % file_alignment or raw_ptr < file_end or raw_ptr + raw_size > len(data)):
            problems.append(name + " is unaligned or overlaps in the file")
        memory = rva + -(-max(vsize, raw_size) // section_alignment) * section_alignment
        file_end = raw_ptr + raw_size if raw_size else file_end
    if size_of_image != memory:
        problems.append("SizeOfImage is 0x%x, not 0x%x" % (size_of_image, memory))
    if stored_checksum(data) != image_checksum(data):
        problems.append("the checksum is wrong")
    return problems


class DamagedStubs(unittest.TestCase):
    """Stubs damaged as a download or a careless build may damage them, and
    values nobody would choose: every run refuses in one line with exit
    status 1, leaving no file, and the input unchanged, or writes an image
    that is sound. The same seed gives the same cases on every run."""

    SEED = 20261212

    def setUp(self):
        self.work = os.path.join(ARGS.work, "damaged")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.data = read(ARGS.built)
        self.sections = Sections(self.data)

    def run_tool(self, stub_bytes, *options):
        """Runs the tool in this process; returns its exit status, what it
        said and the output's bytes (None when it wrote none)."""
        stub = os.path.join(self.work, "stub.exe")
        output = os.path.join(self.work, "out", "Orrin Maps.exe")
        shutil.rmtree(os.path.dirname(output), ignore_errors=True)
        os.makedirs(os.path.dirname(output))
        write(stub, stub_bytes)
        said = io.StringIO()
        with contextlib.redirect_stderr(said), contextlib.redirect_stdout(said):
            status = stamp.main([stub, output] + list(options))
        self.assertEqual(read(stub), stub_bytes, "the input was changed")
        left = sorted(os.listdir(os.path.dirname(output)))
        written = read(output) if left == ["Orrin Maps.exe"] else None
        if status:
            self.assertEqual(left, [], "a refusal left files")
        return status, said.getvalue(), written

    def check_run(self, case, stub_bytes, *options):
        status, said, written = self.run_tool(stub_bytes, *options)
        lines = said.splitlines()
        if status:
            self.assertEqual(status, 1, case)
            self.assertEqual(len(lines), 1, (case, said))
            self.assertTrue(lines[0].startswith("stamp.py: "), (case, said))
            return "refused"
        self.assertIsNotNone(written, case)
        self.assertEqual(layout_problems(written), [], case)
        stamp.read_image(written)
        return "written"

    def patched(self, at, fmt, value):
        data = bytearray(self.data)
        struct.pack_into(fmt, data, at, value)
        return bytes(data)

    def test_each_damage_found_is_refused_with_its_reason(self):
        opt, sections = self.sections.optional, self.sections
        reloc = sections.header(".reloc")
        rsrc = sections.header(".rsrc")
        text = sections.headers[0]
        second = sections.headers[1]
        rsrc_rva = struct.unpack_from("<I", self.data, rsrc + 12)[0]
        reloc_block = stamp._file_offset(stamp._layout(self.data), *stamp._layout(self.data).directories[5],
                                         "relocations")
        renamed = bytearray(self.data)
        renamed[reloc:reloc + 8] = b"a\nb\0\0\0\0\0"
        cases = [
            ("section alignment", self.patched(opt + 32, "<I", 0x80000000), "section alignment 0x80000000"),
            ("section alignment below a page", self.patched(opt + 32, "<I", 0x800), "section alignment 0x800"),
            ("file alignment below the section's", self.patched(opt + 36, "<I", 0x100), "file alignment 0x100"),
            (".reloc's size", self.patched(reloc + 8, "<I", 0xFFFFFFFF), "section .reloc ends beyond"),
            (".reloc ending one byte beyond", self.patched(
                reloc + 8, "<I", stamp._ADDRESS_LIMIT + 1 - struct.unpack_from("<I", self.data, reloc + 12)[0]),
             "section .reloc ends beyond"),
            ("a relocation block in .rsrc", self.patched(reloc_block, "<I", rsrc_rva),
             "base relocation points into .rsrc"),
            ("section data overlapping", self.patched(second + 20, "<I",
                                                      struct.unpack_from("<I", self.data, text + 20)[0]),
             "overlaps another's"),
            ("an unaligned section", self.patched(second + 12, "<I",
                                                  struct.unpack_from("<I", self.data, second + 12)[0] + 0x10),
             "not at an aligned address"),
            ("sections at one address", self.patched(second + 12, "<I",
                                                     struct.unpack_from("<I", self.data, text + 12)[0]),
             "overlaps what comes before it in memory"),
            ("the entry point in data", self.patched(opt + 16, "<I", rsrc_rva - 0x10), "entry point"),
            ("a section renamed over two lines", bytes(renamed), "section a\\x0ab follows .rsrc"),
        ]
        for case, damaged, why in cases:
            with self.subTest(case=case):
                status, said, written = self.run_tool(damaged)
                self.assertEqual((status, written), (1, None), said)
                self.assertEqual(len(said.splitlines()), 1, said)
                self.assertIn(why, said)
                self.assertIn("take the stub from the stub archive again", said)
        # A value of "--", which argparse takes for the end of the options.
        status, said, written = self.run_tool(self.data, "--script=--")
        self.assertEqual(status, 0, said)
        self.assertEqual(read_settings(stamp.read_image(written).resources[stamp.SETTINGS_RESOURCE])["script"], "--")
        status, said, written = self.run_tool(self.data, "--package=--")
        self.assertEqual((status, written), (1, None), said)
        self.assertTrue(said.startswith('stamp.py: --package "--": '), said)
        # At the limits, the stub is taken: its own alignments, and .reloc
        # ending exactly at the highest address.
        end = stamp._ADDRESS_LIMIT - struct.unpack_from("<I", self.data, reloc + 12)[0]
        self.assertEqual(self.check_run("at the limit", self.patched(reloc + 8, "<I", end)), "written")

    def test_seeded_damage_and_hostile_values(self):
        random = __import__("random").Random(self.SEED)
        sections = self.sections
        fields = [(0x3C, "<I"), (sections.pe + 4, "<H"), (sections.pe + 6, "<H"), (sections.pe + 20, "<H")]
        fields += [(sections.optional + offset, "<I") for offset in (16, 32, 36, 56, 60, 108)]
        fields += [(sections.optional + 112 + 8 * i + half, "<I") for i in range(16) for half in (0, 4)]
        fields += [(at + offset, "<I") for at in sections.headers for offset in (8, 12, 16, 20, 36)]
        layout = stamp._layout(self.data)
        for name in (".rsrc", ".reloc"):
            header = sections.header(name)
            raw_size, raw_ptr = struct.unpack_from("<II", self.data, header + 16)
            fields += [(raw_ptr + offset, "<I") for offset in range(0, min(raw_size, 256), 4)]
        counts = {"refused": 0, "written": 0}
        for _ in range(1500):
            data = bytearray(self.data)
            kind = random.random()
            if kind < 0.05:
                data = data[:random.randrange(len(data))]
            elif kind < 0.1:
                data += bytes(random.randrange(1, 5000))
            else:
                for _ in range(random.choice((1, 1, 2, 3))):
                    at, fmt = random.choice(fields)
                    (old,) = struct.unpack_from(fmt, data, at)
                    top = 0xFFFF if fmt == "<H" else 0xFFFFFFFF
                    value = random.choice((0, 1, top, top // 2 + 1, old + 1, old - 1, old * 2, old + 0x1000,
                                           random.randrange(top + 1))) & top
                    struct.pack_into(fmt, data, at, value)
            counts[self.check_run("damaged stub", bytes(data))] += 1
        pieces = ["x", "-", "--", " ", '"', "\\", "/", ":", "..", "%s", "\n", "\t", "\x00", "\x7f", "\x85",
                  "\u2028", "\u2029", "\ud800", "ü", "日本", "𝄞", "COM1", "LPT²", "nul", ".exe", "a" * 300]
        options = ["--interpreter", "--script", "--message", "--caption", "--failure-message", "--app-id",
                   "--interpreter-options", "--module", "--working-directory", "--product", "--version",
                   "--company", "--manifest", "--execution-level"]
        for _ in range(1000):
            given = []
            for _ in range(random.choice((1, 2))):
                value = "".join(random.choice(pieces) for _ in range(random.randrange(0, 5)))
                given.append("{}={}".format(random.choice(options), value))
            counts[self.check_run(given, self.data, *given)] += 1
        # Both kinds of outcome came up: the cases reach past the first check.
        self.assertGreater(counts["refused"], 0)
        self.assertGreater(counts["written"], 0)
        print("\n{refused} refused, {written} written".format(**counts), file=sys.stderr)


def paeth(left, up, corner):
    guess = left + up - corner
    far = abs(guess - left), abs(guess - up), abs(guess - corner)
    return left if far[0] <= far[1] and far[0] <= far[2] else up if far[1] <= far[2] else corner


def png_of_chunks(*chunks):
    return stamp.PNG_SIGNATURE + b"".join(struct.pack(">I", len(body)) + kind + body + struct.pack(
        ">I", zlib.crc32(kind + body) ^ damage) for kind, body, damage in chunks)


def make_png(width, height, rows, colour=6, depth=8, interlace=0, filters=(0,), crc_damage=False):
    """A PNG written here, each row with its filter from `filters` in turn."""
    bpp = max(1, {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour] * depth // 8)
    raw, previous = bytearray(), bytes(len(rows[0]))
    for y, row in enumerate(rows):
        kind = filters[y % len(filters)]
        raw.append(kind)
        for x, value in enumerate(row):
            left = row[x - bpp] if x >= bpp else 0
            corner = previous[x - bpp] if x >= bpp else 0
            guess = (0, left, previous[x], (left + previous[x]) // 2, paeth(left, previous[x], corner))[kind]
            raw.append((value - guess) & 0xFF)
        previous = row

    def chunk(kind, body):
        crc = zlib.crc32(kind + body) ^ (1 if crc_damage and kind == b"IDAT" else 0)
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)
    return (stamp.PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
            + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def pattern(size, channels=4):
    return [bytes((x * 7 + y * 13 + c * 51) * (c + 1) % 256 for x in range(size) for c in range(channels))
            for y in range(size)]


class PngIcons(WorkFolder):
    """An icon from a PNG image: read, averaged down, written, refused."""

    def test_every_row_filter_is_read(self):
        rows = pattern(256)
        self.assertEqual(stamp.read_png(make_png(256, 256, rows, filters=(0, 1, 2, 3, 4))), (256, rows))
        rgb = pattern(256, 3)
        size, opaque = stamp.read_png(make_png(256, 256, rgb, colour=2, filters=(4, 3, 2, 1, 0)))
        self.assertEqual(opaque[5][:8], rgb[5][:3] + b"\xff" + rgb[5][3:6] + b"\xff", "RGB gets an opaque alpha")
        # An image a drawing program wrote, every filter in use.
        size, rows = stamp.read_png(read(os.path.join(HERE, "fixtures", "logo-320.png")))
        self.assertEqual((size, len(rows), len(rows[0])), (320, 320, 4 * 320))

    def test_colours_are_averaged_by_their_alpha(self):
        # Opaque red beside transparent black: half-transparent red, not dark.
        row = b"\xff\x00\x00\xff\x00\x00\x00\x00" * 128
        self.assertEqual(set(stamp.scale_down(256, stamp.premultiply(256, [row] * 256), 128)),
                         {b"\xff\x00\x00\x80" * 128})
        # Across a fraction of a pixel (256 to 24), one colour stays itself.
        self.assertEqual(set(stamp.scale_down(256, stamp.premultiply(256, [b"\x0a\xc8\x1e\xff" * 256] * 256), 24)),
                         {b"\x0a\xc8\x1e\xff" * 24})
        # All transparent stays all transparent.
        self.assertEqual(set(stamp.scale_down(256, stamp.premultiply(256, [bytes(4 * 256)] * 256), 16)),
                         {bytes(4 * 16)})

    def test_averages_are_exact(self):
        # Against areas counted as fractions, for sizes that do not divide.
        from fractions import Fraction
        size = 320
        # Alpha of every value, so that some averages fall on a half.
        rows = [bytes(v for x in range(size) for v in ((x * 7 + y * 13) % 256, (x * 3 + y * 29) % 256,
                                                        (x * 11 + y * 5) % 256, (x * 37 + y * 11) % 256))
                for y in range(size)]
        for target in (48, 24):
            scale = Fraction(size, target)
            cover = [[(j, min((i + 1) * scale, j + 1) - max(i * scale, j)) for j in range(size)
                      if j < (i + 1) * scale and j + 1 > i * scale] for i in range(target)]
            got = stamp.scale_down(size, stamp.premultiply(size, rows), target)
            for y in range(target):
                for x in range(target):
                    sums = [Fraction(0)] * 4
                    for sy, wy in cover[y]:
                        for sx, wx in cover[x]:
                            r, g, b, a = rows[sy][4 * sx:4 * sx + 4]
                            w = wy * wx
                            sums = [sums[0] + r * a * w, sums[1] + g * a * w, sums[2] + b * a * w, sums[3] + a * w]
                    alpha = sums[3] / (scale * scale)
                    expected = [int(c / sums[3] + Fraction(1, 2)) for c in sums[:3]] if sums[3] else [0, 0, 0]
                    expected.append(int(alpha + Fraction(1, 2)))
                    self.assertEqual(list(got[y][4 * x:4 * x + 4]), expected, (target, x, y))

    def test_an_icon_of_the_seven_sizes_the_same_every_time(self):
        logo = os.path.join(HERE, "fixtures", "logo-320.png")
        ico = stamp.read_icon(logo)
        self.assertEqual(ico, stamp.read_icon(logo))
        group = stamp.icon_resources(ico)[(stamp.RT_GROUP_ICON, 1, stamp.ENGLISH_US)]
        images = stamp.icon_resources(ico)
        for i, size in enumerate(stamp.ICON_SIZES):
            width, height = struct.unpack_from("<BB", group, 6 + 14 * i)
            self.assertEqual((width or 256, height or 256), (size, size))
            image = images[(stamp.RT_ICON, i + 1, stamp.ENGLISH_US)]
            self.assertEqual((image[:8], struct.unpack_from(">II", image, 16)), (stamp.PNG_SIGNATURE, (size, size)))
        # Stamped with it, the launcher holds those images, the same bytes twice.
        first = self.path("one", "Orrin Maps.exe")
        second = self.path("two", "Orrin Maps.exe")
        for output in (first, second):
            result = run_stamp(ARGS.built, output, "--icon", logo)
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(first), read(second))
        icons = {key: value for key, value in resources(first).items() if key[0] in KEY_TYPES}
        machine = stamp.read_image(read(ARGS.built)).machine
        self.assertEqual(icons, stamp.icon_resources(ico, "llvm" if machine == "arm64" else "gnu"))

    def test_images_refused_and_their_boundaries(self):
        small = pattern(255)
        cases = [
            ("not-square.png", make_png(256, 257, [row[:4 * 256] for row in pattern(257)]),
             "is 256 x 257 pixels: an icon is square"),
            ("small.png", make_png(255, 255, small), "give one of at least 256 x 256"),
            ("large.png", make_png(1025, 1025, [bytes(4 * 1025)] * 1025), "give one of at most 1024 x 1024"),
            ("deep.png", make_png(256, 256, [bytes(8 * 256)] * 256, depth=16), "save it with 8"),
            ("grey.png", make_png(256, 256, [bytes(256)] * 256, colour=0), "save it as RGB or RGBA"),
            ("palette.png", make_png(256, 256, [bytes(256)] * 256, colour=3), "save it as RGB or RGBA"),
            ("interlaced.png", make_png(256, 256, pattern(256), interlace=1), "save it without interlacing"),
            ("damaged.png", make_png(256, 256, pattern(256), crc_damage=True), "IDAT chunk is damaged"),
            ("truncated.png", make_png(256, 256, pattern(256))[:300], "truncated"),
            ("text.png", b"not an image", "is neither an icon file (.ico) nor a PNG image"),
            ("cut.ico", b"\0\0\1\0\1\0\x10\x10", "is a damaged icon file (.ico): the icon file's directory is truncated"),
            # A small file that would inflate far beyond its image.
            ("bomb.png", png_of_chunks((b"IHDR", struct.pack(">IIBBBBB", 256, 256, 8, 6, 0, 0, 0), 0),
                                       (b"IDAT", zlib.compress(bytes(20 << 20), 9), 0), (b"IEND", b"", 0)),
             "its image data is damaged"),
            ("short-header.png", png_of_chunks((b"IHDR", bytes(12), 0), (b"IEND", b"", 0)), "its header is damaged"),
            ("odd-chunk.png", png_of_chunks((b"IHDR", struct.pack(">IIBBBBB", 256, 256, 8, 6, 0, 0, 0), 0),
                                            (b"a\nb\x85", b"", 1)), "a\\x0ab\\x85 chunk is damaged"),
            ("keyed.png", png_of_chunks((b"IHDR", struct.pack(">IIBBBBB", 256, 256, 8, 2, 0, 0, 0), 0),
                                        (b"tRNS", bytes(6), 0), (b"IEND", b"", 0)), "save it as RGBA"),
        ]
        for name, data, why in cases:
            with self.subTest(name=name):
                write(os.path.join(self.work, name), data)
                output = self.path("out", "Orrin Maps.exe")
                result = run_stamp(ARGS.built, output, "--icon", os.path.join(self.work, name))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertIn("--icon", result.stderr)
                self.assertIn(why, result.stderr)
                self.assertFalse(os.path.exists(output))
        # An icon file of the most bytes is read; one byte more is not.
        for size, why in ((stamp.ICON_FILE_MOST, "is neither an icon file"),
                          (stamp.ICON_FILE_MOST + 1, "is larger than 64 MB")):
            with self.subTest(size=size):
                path = os.path.join(self.work, "large.ico")
                with open(path, "wb") as file:
                    file.truncate(size)
                result = run_stamp(ARGS.built, self.path("large", "Orrin Maps.exe"), "--icon", path)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(why, result.stderr)
        for size in (256, 1024):
            with self.subTest(size=size):
                name = "side-{}.png".format(size)
                write(os.path.join(self.work, name), make_png(size, size, [b"\x10\x20\x30\xff" * size] * size))
                result = run_stamp(ARGS.built, self.path(str(size), "Orrin Maps.exe"), "--icon",
                                   os.path.join(self.work, name))
                self.assertEqual(result.returncode, 0, result.stderr)


class SplashImages(WorkFolder):
    """A splash image: stored as it is, kept, changed and removed by a stamp,
    refused with a reason."""

    SPLASH = os.path.join(HERE, "fixtures", "splash.png")

    def setUp(self):
        super().setUp()
        self.console = SETTINGS["subsystem"] == "console"

    def stamp_ok(self, stub, output, *options):
        result = run_stamp(stub, output, *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        return resources(output)

    def refused(self, option, why, *options, stub=None):
        output = self.path("refused", "Orrin Maps.exe")
        result = run_stamp(stub or ARGS.built, output, *options)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertIn(option, result.stderr)
        self.assertIn(why, result.stderr)
        self.assertFalse(os.path.exists(output))

    def test_stored_kept_changed_and_removed(self):
        if self.console:
            self.refused("--splash", "is for a windowed launcher", "--splash", self.SPLASH)
            return
        first = self.path("first", "Orrin Maps.exe")
        found = self.stamp_ok(ARGS.built, first, "--splash", self.SPLASH, "--splash-seconds", "12")
        self.assertEqual(found[stamp.SPLASH_RESOURCE], read(self.SPLASH))
        self.assertEqual(read_settings(found[stamp.SETTINGS_RESOURCE])["splash_seconds"], "12")
        self.assertEqual(manifest_problems(found[stamp.MANIFEST_RESOURCE], "asInvoker"), [])
        # Stamped again: kept; its time alone changed; removed, with the
        # time back at its default; the same bytes as stamping the stub so.
        for edit, direct in ((["--caption", "Other"], ["--splash", self.SPLASH, "--splash-seconds", "12",
                                                         "--caption", "Other"]),
                             (["--splash-seconds", "600"], ["--splash", self.SPLASH, "--splash-seconds", "600"]),
                             (["--no-splash"], [])):
            with self.subTest(edit=edit):
                name = "-".join(edit).strip("-")
                self.stamp_ok(first, self.path("edited " + name, "Orrin Maps.exe"), *edit)
                self.stamp_ok(ARGS.built, self.path("direct " + name, "Orrin Maps.exe"), *direct)
                self.assertEqual(read(self.path("edited " + name, "Orrin Maps.exe")),
                                 read(self.path("direct " + name, "Orrin Maps.exe")))
        self.assertNotIn(stamp.SPLASH_RESOURCE, resources(self.path("edited no-splash", "Orrin Maps.exe")))
        # The splash needs the manifest; the time needs a splash.
        self.refused("--manifest", "do not go together", "--splash", self.SPLASH, "--manifest", "none")
        self.refused("--manifest", "give --no-splash as well", "--manifest", "none", stub=first)
        # A splash given to a launcher without a manifest brings it, as the
        # build's empty default does.
        bare = self.path("bare", "Orrin Maps.exe")
        self.stamp_ok(ARGS.built, bare, "--manifest", "none")
        found = self.stamp_ok(bare, self.path("bare splash", "Orrin Maps.exe"), "--splash", self.SPLASH)
        self.assertEqual(manifest_problems(found[stamp.MANIFEST_RESOURCE], "asInvoker"), [])
        self.refused("--splash-seconds", "there is none", "--splash-seconds", "5")
        self.refused("--splash-seconds", "there is none", "--no-splash", "--splash-seconds", "5", stub=first)
        self.refused("--splash", "not allowed with", "--no-splash", "--splash", self.SPLASH)
        for seconds in ("0", "601", "030", "1.5", "ten", "-1"):
            with self.subTest(seconds=seconds):
                self.refused("--splash-seconds", "from 1 to 600", "--splash", self.SPLASH,
                             "--splash-seconds=" + seconds)
        for seconds in ("1", "600"):
            with self.subTest(seconds=seconds):
                self.stamp_ok(ARGS.built, self.path(seconds, "Orrin Maps.exe"), "--splash", self.SPLASH,
                              "--splash-seconds", seconds)

    def test_images_refused_and_their_boundaries(self):
        if self.console:
            return
        opaque = b"\x10\x20\x30\xff"
        cases = [
            ("wide.png", make_png(2049, 1, [opaque * 2049]), "is 2049 x 1 pixels: give one of at most 2048 x 2048"),
            ("tall.png", make_png(1, 2049, [opaque] * 2049), "is 1 x 2049 pixels: give one of at most 2048 x 2048"),
            ("deep.png", make_png(4, 4, [bytes(8 * 4)] * 4, depth=16), "save it with 8"),
            ("grey.png", make_png(4, 4, [bytes(4)] * 4, colour=0), "save it as RGB or RGBA"),
            ("palette.png", make_png(4, 4, [bytes(4)] * 4, colour=3), "save it as RGB or RGBA"),
            ("interlaced.png", make_png(4, 4, pattern(4), interlace=1), "save it without interlacing"),
            ("damaged.png", make_png(4, 4, pattern(4), crc_damage=True), "IDAT chunk is damaged"),
            ("truncated.png", make_png(64, 64, pattern(64))[:100], "truncated"),
            ("empty.png", png_of_chunks((b"IHDR", struct.pack(">IIBBBBB", 0, 4, 8, 6, 0, 0, 0), 0),
                                        (b"IEND", b"", 0)), "it has no pixels"),
            ("bomb.png", png_of_chunks((b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0), 0),
                                       (b"IDAT", zlib.compress(bytes(20 << 20), 9), 0), (b"IEND", b"", 0)),
             "its image data is damaged"),
            ("keyed.png", png_of_chunks((b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0), 0),
                                        (b"tRNS", bytes(6), 0), (b"IEND", b"", 0)), "save it as RGBA"),
            ("logo.ico", read(os.path.join(HERE, "fixtures", "other.ico")), "is not a PNG image"),
        ]
        for name, data, why in cases:
            with self.subTest(name=name):
                write(os.path.join(self.work, name), data)
                self.refused("--splash", why, "--splash", os.path.join(self.work, name))
        self.refused("--splash", "is not a file", "--splash", os.path.join(self.work, "missing.png"))
        # The largest image and file are taken; a pixel or a byte more is not.
        for width, height in ((2048, 2048), (2048, 1), (1, 1)):
            with self.subTest(size=(width, height)):
                path = os.path.join(self.work, "side-{}x{}.png".format(width, height))
                write(path, make_png(width, height, [opaque * width] * height))
                self.stamp_ok(ARGS.built, self.path("{}x{}".format(width, height), "Orrin Maps.exe"),
                              "--splash", path)
        for size, why in ((stamp.SPLASH_FILE_MOST, "is not a PNG image"),
                          (stamp.SPLASH_FILE_MOST + 1, "is larger than 8 MB")):
            with self.subTest(size=size):
                path = os.path.join(self.work, "large.png")
                with open(path, "wb") as file:
                    file.truncate(size)
                self.refused("--splash", why, "--splash", path)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--settings", required=True)
    parser.add_argument("--built", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("--work")
    parser.add_argument("--compiler", choices=["GNU", "Clang"], default="GNU")
    ARGS, rest = parser.parse_known_args()
    ARGS.icon_is_release = os.path.samefile(ARGS.icon, os.path.join(SOURCE_DIR, "res", "kelvareth.ico"))
    for entry in os.scandir(ARGS.settings):
        with open(entry.path, encoding="utf-8") as file:
            SETTINGS[entry.name] = file.read()
    unittest.main(argv=sys.argv[:1] + rest, verbosity=2)


if __name__ == "__main__":
    main()
