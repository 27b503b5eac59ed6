"""Stamps a stub with the values of a preset of the build, as a packager
would with the release's stub, and writes what the tests expect of the
stamped launcher.

    stamp_preset.py SOURCE_DIR PRESET --name
    stamp_preset.py SOURCE_DIR PRESET STUB STUB_SETTINGS OUT_DIR [--execution-level LEVEL]

The preset's LAUNCHER_* values (CMakePresets.json, inherited ones
included) become script/stamp.py's options; its code-level choices do not
apply: the stub's own are in STUB_SETTINGS, the tests' settings directory
of the stub's build. Writes OUT_DIR/<name>.exe, OUT_DIR/settings (the
tests' settings directory for it) and OUT_DIR/icon.ico (the icon it
carries). --name prints <name>.exe alone. --execution-level stamps a
manifest with that level instead of the preset's.
"""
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
    values["manifest"] = values["manifest"] or "none"
    values["execution_level"] = values["execution_level"] or "asInvoker"
    values["product"] = values["product"] or values["name"]
    values["description"] = values["description"] or values["product"]
    values["version"] = values["version"] or "1.0.0"
    return values


def main():
    source_dir, preset = sys.argv[1], sys.argv[2]
    values = preset_values(source_dir, preset)
    exe_name = values.get("name", "Kelvareth") + ".exe"
    if sys.argv[3:] == ["--name"]:
        print(exe_name)
        return
    stub, stub_settings, out_dir = sys.argv[3:6]
    if sys.argv[6:7] == ["--execution-level"]:
        values.update(manifest="standard", execution_level=sys.argv[7])
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(os.path.join(out_dir, "settings"))
    options = []
    for key in ("interpreter", "script", "message", "caption", "failure_message", "app_id", "working_directory",
                "interpreter_options", "module", "manifest", "execution_level", "icon",
                "product", "description", "company", "copyright", "version"):
        if key in values:
            # --option=value: a value may begin with a dash.
            options.append("{}={}".format(stamp.option_label(key), values[key]))
    if values.get("version_info", "OFF").upper() in ("ON", "TRUE", "YES", "Y", "1"):
        options.append("--version-info")
    launcher = os.path.join(out_dir, exe_name)
    subprocess.run([sys.executable, os.path.join(source_dir, "script", "stamp.py"), stub, launcher] + options,
                   check=True)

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
    shutil.copyfile(values.get("icon", os.path.join(source_dir, "res", "kelvareth.ico")),
                    os.path.join(out_dir, "icon.ico"))


if __name__ == "__main__":
    main()
