"""Stamps a stub with the values of a preset of the build, as a packager
would with the release's stub, and writes what the tests expect of the
stamped launcher.

    stamp_preset.py SOURCE_DIR PRESET --name
    stamp_preset.py SOURCE_DIR PRESET STUB STUB_SETTINGS OUT_DIR
                    [--execution-level LEVEL] [--icon FILE] [--stamper PROGRAM]

The preset's LAUNCHER_* values (CMakePresets.json, inherited ones
included) become the stamping options; its code-level choices do not
apply: the stub's own are in STUB_SETTINGS, the tests' settings directory
of the stub's build. Writes OUT_DIR/<name>.exe, OUT_DIR/settings (the
tests' settings directory for it) and OUT_DIR/icon.ico (the icon it
carries: the icon file given, or the one a PNG image given is made into,
by script/stamp.py's rules). --name prints <name>.exe alone.
--execution-level stamps a manifest with that level instead of the
preset's; --icon stamps FILE, an .ico or a PNG image, instead of the
preset's icon. --stamper is the program that stamps, called with
stamp.py's arguments; by default script/stamp.py, run with this Python.
The build stamps with the kelvareth-stamp command of the wheel installed
in a virtual environment and a PNG logo as the icon, as a packager would.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "script"))
import stamp  # noqa: E402

# The stub's choices, which stamping never changes, and its caption, which
# it shows when its settings resource is damaged.
CHOICES = ("subsystem", "busy_cursor", "error_report", "startup_info", "child_lifetime")


def preset_values(source_dir, name):
    with open(os.path.join(source_dir, "CMakePresets.json"), encoding="utf-8") as file:
        presets = {preset["name"]: preset for preset in json.load(file)["configurePresets"]}
    values = {}
    while name:
        preset = presets[name]
        for key, value in preset.get("cacheVariables", {}).items():
            values.setdefault(key, value.replace("${sourceDir}", source_dir))
        name = preset.get("inherits")
    return {key[len("LAUNCHER_"):].lower(): value for key, value in values.items() if key.startswith("LAUNCHER_")}


def resolve_defaults(given, subsystem):
    """The defaults of the values left empty, as the README gives them,
    written out here rather than taken from the tool, so that the tests
    compare the tool with a second reading of the rules."""
    values = dict(given)
    console = subsystem == "console"
    values["interpreter"] = values["interpreter"] or ("python\\python.exe" if console else "python\\pythonw.exe")
    values["message"] = values["message"] or (values["interpreter"] +
                                              " was not found next to this file. Extract the whole package.")
    values["working_directory"] = values["working_directory"] or ("inherit" if console else "package")
    values["script"] = values["script"] or "launcher\\kelvareth_launcher.pyw"
    values["manifest"] = values["manifest"] or ("standard" if values["splash"] else "none")
    values["splash_seconds"] = values["splash_seconds"] or "30"
    values["execution_level"] = values["execution_level"] or "asInvoker"
    values["product"] = values["product"] or values["name"]
    values["description"] = values["description"] or values["product"]
    values["version"] = values["version"] or "1.0.0"
    return values


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source_dir")
    parser.add_argument("preset")
    parser.add_argument("paths", nargs="*", metavar="STUB STUB_SETTINGS OUT_DIR")
    parser.add_argument("--name", action="store_true")
    parser.add_argument("--execution-level")
    parser.add_argument("--icon")
    parser.add_argument("--stamper")
    args = parser.parse_args()
    source_dir = args.source_dir
    values = preset_values(source_dir, args.preset)
    exe_name = values.get("name", "Kelvareth") + ".exe"
    if args.name:
        print(exe_name)
        return
    if len(args.paths) != 3:
        parser.error("give STUB STUB_SETTINGS OUT_DIR, or --name")
    stub, stub_settings, out_dir = args.paths
    if args.execution_level:
        values.update(manifest="standard", execution_level=args.execution_level)
    if args.icon:
        values["icon"] = args.icon
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(os.path.join(out_dir, "settings"))
    options = []
    for key in ("interpreter", "script", "message", "caption", "failure_message", "app_id", "working_directory",
                "interpreter_options", "module", "manifest", "execution_level", "icon", "splash", "splash_seconds",
                "product", "description", "company", "copyright", "version"):
        if key in values:
            # --option=value: a value may begin with a dash.
            options.append("{}={}".format(stamp.option_label(key), values[key]))
    if values.get("version_info", "OFF").upper() in ("ON", "TRUE", "YES", "Y", "1"):
        options.append("--version-info")
    launcher = os.path.join(out_dir, exe_name)
    stamper = [args.stamper] if args.stamper else [sys.executable, os.path.join(source_dir, "script", "stamp.py")]
    subprocess.run(stamper + [stub, launcher] + options, check=True)

    # What the tests compare with: the values as stamped, defaults resolved.
    with open(os.path.join(stub_settings, "subsystem"), encoding="utf-8") as file:
        subsystem = file.read()
    given = {key: values.get(key, "") for key in stamp.KEYS if key not in ("name", "icon")}
    # What stamping a stub takes when an option is left out: the build's
    # default, but the launcher's name for the caption, and the stub's own
    # manifest.
    given["name"] = exe_name[:-4]
    given["failure_message"] = given["failure_message"] or "The application stopped with an error."
    given["caption"] = given["caption"] or given["name"]
    if "manifest" not in values and "execution_level" not in values:
        for key in ("manifest", "execution_level"):
            with open(os.path.join(stub_settings, key), encoding="utf-8") as file:
                given[key] = file.read()
    elif "manifest" not in values:
        given["manifest"] = "standard"
    expected = resolve_defaults(given, subsystem)
    expected["version_info"] = "ON" if "--version-info" in options else "OFF"
    expected["settings"] = "resource"
    for key in CHOICES + ("compiled_caption",):
        with open(os.path.join(stub_settings, key), encoding="utf-8") as file:
            expected[key] = file.read()
    for key, value in expected.items():
        with open(os.path.join(out_dir, "settings", key), "w", encoding="utf-8", newline="") as file:
            file.write(value)
    # A PNG image becomes an icon file by the rules of script/stamp.py, the
    # one source of the stamper's; an .ico is read as it is.
    icon = stamp.read_icon(values.get("icon", os.path.join(source_dir, "res", "kelvareth.ico")))
    with open(os.path.join(out_dir, "icon.ico"), "wb") as file:
        file.write(icon)


if __name__ == "__main__":
    main()
