"""Makes the test kit: one archive that runs the launcher's whole behaviour
suite on Windows itself, with nothing to install. It gathers, from the
build trees of the tested presets, every suite that the tests run under
Wine (their manifests, tests/suites.txt), and for each ARM64 preset a suite
of its launcher driven by the x64 test programs of its subsystem. The runner
(bin/suite_runner.exe) and run-tests.cmd run them all.

    make_kit.py SOURCE_DIR BUILD_DIR OUT_DIR VERSION TIME X64_PRESETS ARM64_PRESETS

X64_PRESETS and ARM64_PRESETS are comma-separated. Writes
OUT_DIR/Kelvareth-VERSION-tests.zip and its .sha256; the same build gives the
same bytes. The signed launcher's suite gets the launcher signed with the
kit's own throw-away certificate (tests/fixtures/kit-signing.p12), at TIME.
"""
import hashlib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake"))
from reproducible_zip import write_archive, write_checksum  # noqa: E402

KIT_CERTIFICATE_PASSWORD = "kelvareth-test-kit"

RUN_TESTS_CMD = r"""@echo off
rem Runs the Kelvareth launcher's test suites on this machine: see README.txt.
rem   run-tests.cmd [--drive X:] [--time-limit SECONDS] [--elevated] [--no-pause]
setlocal DisableDelayedExpansion
set "kit=%~dp0"
set "self=%~f0"
setlocal EnableDelayedExpansion
rem The runner waits for a key at the end only when Explorer started this
rem file for a double-click, and someone is at the console to press it.
set "KELVARETH_KIT_COMMAND_LINE=!cmdcmdline!"
"!kit!bin\suite_runner.exe" "!kit!suites.txt" --pause-if-double-clicked "!self!" %*
exit /b !errorlevel!
"""

README = """Kelvareth {version}: the launcher's tests, for Windows itself
===================================================================

This folder runs the launcher's whole behaviour suite on this machine: the
same tests that its developers run under Wine on Linux, against each launcher
built for them (default, custom, start-up record, console, console custom,
LLVM, signed, the stubs and launchers stamped from them) and, on an ARM64
machine, against the ARM64 launchers and stubs, whose tests then run under
Windows' x64 emulation while the launcher runs natively.

Needs: Windows 10 (1809 or later) or Windows 11, x64 or ARM64. Nothing to
install and no administrator rights.

Run: double-click run-tests.cmd, or start it from a console:

    run-tests.cmd

It shows which suite runs, n of N, and every failure as it happens, and ends
with one line: "N passed, N failed, N skipped", counting test cases. Its exit
status is 0 only when nothing failed. On an x64 machine the ARM64 suites are
skipped, saying why. The drive-root case maps a free drive letter for the run
and removes it at the end; with none free it is skipped, saying why.

Options: --drive X: (a drive already mapped to an empty folder, to use
instead), --time-limit SECONDS (per suite; 600 by default: a suite that runs
longer is stopped and its tests count as failed), --elevated (below),
--no-pause (a double-click's window waits for a key at the end; a start
from a script or a console never does).

One suite is left out of this run, and counted as skipped, saying why: its
launcher's manifest asks to run as administrator, and Windows starts such a
program only for a process that runs as administrator already. To run it by
hand: open a console as administrator (Start, type cmd, "Run as
administrator"), change to this folder and run

    run-tests.cmd --elevated --only stub-test/launcher_elevated

(without --only, every suite runs, elevated).

Ctrl+Break, or closing the window, stops the run; Ctrl+C is for the tests,
which send it. Whatever the run made is removed at the end, also when it is
stopped.

Results: the folder "results" beside this file holds a JUnit XML report for
each suite and summary.txt, which names Windows, its version and build, and
the machine. Please send the whole folder back.

The kit's signed launcher is signed with a throw-away test certificate that
no one trusts: Windows may say so, and the tests do not mind.
"""


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]


def ascii_name(text):
    """A name any unpacker keeps: characters beyond ASCII as '_'."""
    return "".join(c if " " <= c < "\x7f" else "_" for c in text)


class Kit:
    def __init__(self, top):
        self.top = top
        self.entries = {}  # archive name -> bytes
        self.stored = {}  # a program's SHA-256 -> its name in the kit
        self.lines = []

    def add_bytes(self, name, data):
        name = f"{self.top}/{name}"
        if self.entries.get(name, data) != data:
            sys.exit(f"make_kit.py: two different files would be {name}")
        self.entries[name] = data

    def add_file(self, name, path):
        with open(path, "rb") as f:
            self.add_bytes(name, f.read())

    def add_tree(self, name, path):
        for entry in sorted(os.listdir(path)):
            self.add_file(f"{name}/{entry}", os.path.join(path, entry))

    def add_path(self, name, path):
        """Adds a file or a folder; returns its path as the runner reads it.
        A program built alike for several presets is stored once."""
        name = ascii_name(name)
        if os.path.isdir(path):
            self.add_tree(name, path)
        else:
            with open(path, "rb") as f:
                data = f.read()
            name = self.stored.setdefault(hashlib.sha256(data).hexdigest(), name)
            self.add_bytes(name, data)
        return "{kit}\\" + name.replace("/", "\\")


def sign(source_dir, path, time):
    env = dict(os.environ, LAUNCHER_SIGNING_PASSWORD=KIT_CERTIFICATE_PASSWORD, SOURCE_DATE_EPOCH=str(time))
    env.pop("LAUNCHER_SIGNING_PASSWORD_FILE", None)
    subprocess.run(["cmake", f"-DEXECUTABLE={path}", f"-DSOURCE_DIR={source_dir}",
                    f"-DCERTIFICATE={os.path.join(source_dir, 'tests', 'fixtures', 'kit-signing.p12')}",
                    "-P", os.path.join(source_dir, "cmake", "SignExecutable.cmake")],
                   env=env, check=True, stdout=subprocess.DEVNULL)


def add_preset_suites(kit, source_dir, tree, preset, time, scratch):
    """The suites of an x64 preset's manifest; returns them by name."""
    suites = {}
    for name, machine, console, program, *args in read_lines(os.path.join(tree, "tests", "suites.txt")):
        fields = [f"{preset}/{name}", machine, console]
        for value in [program, *args]:
            if not os.path.isabs(value):
                fields.append(value)
                continue
            relative = os.path.relpath(value, tree).replace(os.sep, "/")
            if name == "launcher_signed" and value.endswith(".exe") and "signing" in relative:
                # Signed here with the kit's certificate, reproducibly.
                unsigned = os.path.join(tree, os.path.basename(value))
                value = os.path.join(scratch, f"{preset}-signed.exe")
                with open(unsigned, "rb") as f, open(value, "wb") as out:
                    out.write(f.read())
                sign(source_dir, value, time)
            fields.append(kit.add_path(f"suites/{preset}/{relative}", value))
        kit.lines.append(fields)
        suites[name] = fields
    return suites


def read_setting(tree, name):
    with open(os.path.join(tree, "tests", "settings", name), encoding="utf-8") as f:
        return f.read()


def main():
    source_dir, build_dir, out_dir, version, time, x64_presets, arm64_presets = sys.argv[1:]
    time = int(time)
    top = f"Kelvareth-{version}-tests"
    kit = Kit(top)
    by_subsystem = {}
    with tempfile.TemporaryDirectory() as scratch:
        for preset in x64_presets.split(","):
            tree = os.path.join(build_dir, preset)
            suites = add_preset_suites(kit, source_dir, tree, preset, time, scratch)
            by_subsystem.setdefault(read_setting(tree, "subsystem"), suites["launcher"])
        for preset in arm64_presets.split(","):
            tree = os.path.join(build_dir, preset)
            name, machine, console, program, launcher, fake_python, settings, *rest = \
                by_subsystem[read_setting(tree, "subsystem")]
            exe = read_setting(tree, "name") + ".exe"
            launcher = kit.add_path(f"suites/{preset}/{exe}", os.path.join(tree, exe))
            settings = kit.add_path(f"suites/{preset}/tests/settings", os.path.join(tree, "tests", "settings"))
            kit.lines.append([f"{preset}/launcher", "arm64", console, program, launcher, fake_python, settings, *rest])
            # A stub's build has a stamped launcher too.
            stamped = os.path.join(tree, "tests", "stamped")
            if os.path.isdir(stamped):
                with open(os.path.join(stamped, "settings", "name"), encoding="utf-8") as f:
                    exe = f.read() + ".exe"
                launcher = kit.add_path(f"suites/{preset}/tests/stamped/{exe}", os.path.join(stamped, exe))
                settings = kit.add_path(f"suites/{preset}/tests/stamped/settings", os.path.join(stamped, "settings"))
                kit.lines.append([f"{preset}/launcher_stamped", "arm64", console, program, launcher, fake_python,
                                  settings, *rest])
    kit.add_file("bin/suite_runner.exe", os.path.join(build_dir, x64_presets.split(",")[0], "tests", "suite_runner.exe"))
    kit.add_bytes("suites.txt", "".join("\t".join(fields) + "\r\n" for fields in kit.lines).encode("utf-8"))
    kit.add_bytes("run-tests.cmd", RUN_TESTS_CMD.replace("\n", "\r\n").encode("ascii"))
    kit.add_bytes("README.txt", README.format(version=version).replace("\n", "\r\n").encode("utf-8"))

    os.makedirs(out_dir, exist_ok=True)
    archive = os.path.join(out_dir, f"{top}.zip")
    write_archive(archive, list(kit.entries.items()), time)
    write_checksum(archive)
    print(archive)


if __name__ == "__main__":
    main()
