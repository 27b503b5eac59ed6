"""Makes Kelvareth launchers for Python apps on 64-bit Windows, with no
compiler: the release's stubs, stamped with your settings.

    import kelvareth_launcher
    kelvareth_launcher.make_launcher("build/Orrin Maps.exe", icon="logo.png",
                                     interpreter_options="-I", version="2.4.1")

The same as the command kelvareth-stamp (or python -m kelvareth_launcher),
which takes the options of stamp.py in the stub archive.
"""
import os
import pathlib

from . import stamp as _stamp

__all__ = ["StampError", "make_launcher", "stub_path", "__version__"]
__version__ = _stamp.RELEASE_VERSION
StampError = _stamp.StampError

MACHINES = ("x64", "arm64")
SUBSYSTEMS = ("windows", "console")
# The settings make_launcher takes: the tool's options with underscores.
SETTINGS = tuple(key for key in _stamp.KEYS if key != "name") + ("version_info", "package")


def stub_path(machine="x64", subsystem="windows"):
    """The path of the release's stub for `machine` and `subsystem`."""
    if machine not in MACHINES:
        raise StampError('stamp.py: machine "{}": must be x64 or arm64'.format(machine), "machine")
    if subsystem not in SUBSYSTEMS:
        raise StampError('stamp.py: subsystem "{}": must be windows or console'.format(subsystem), "subsystem")
    name = "Kelvareth-windowed.exe" if subsystem == "windows" else "Kelvareth-console.exe"
    return pathlib.Path(__file__).parent / "stubs" / machine / name


def make_launcher(output, *, machine="x64", subsystem="windows", stub=None, **settings):
    """Writes the launcher `output` (its file name is the launcher's name)
    from the release's stub for `machine` and `subsystem`, or from `stub`
    (a stub of the release, or a launcher stamped before), and returns its
    path. Each keyword is an option of the command, with underscores:
    interpreter, script, module, interpreter_options, working_directory,
    message, caption, failure_message, app_id, icon, manifest,
    execution_level, product, description, company, copyright, version,
    splash, splash_seconds (a number); version_info=True or False;
    splash=False for none (--no-splash); package, a folder to check the
    launcher against. A setting left out, or None, is as an option not given.
    Raises StampError, a ValueError whose text is the command's line and
    whose `option` names the option, for any refusal; no output is left
    then."""
    argv = [os.fspath(stub) if stub is not None else os.fspath(stub_path(machine, subsystem)), os.fspath(output)]
    for key, value in settings.items():
        if key not in SETTINGS:
            raise TypeError("make_launcher() got an unexpected keyword argument {!r}".format(key))
        if value is None:
            continue
        if key == "version_info":
            argv.append("--version-info" if value else "--no-version-info")
        elif key == "splash" and value is False:
            argv.append("--no-splash")
        else:
            # As --option=value: a value may begin with a dash.
            text = str(value) if isinstance(value, int) else os.fspath(value)
            argv.append("--{}={}".format(key.replace("_", "-"), text))
    _stamp.stamp(argv)
    return pathlib.Path(output)
