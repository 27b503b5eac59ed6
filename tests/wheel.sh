#!/usr/bin/env bash
# The Python package as a packager gets it: the wheel, made twice with the
# same bytes, installed with pip from the file alone into a fresh virtual
# environment of the system's Python, sound to pip check; its command and its
# API stamp the same launcher from a PNG logo, python -m is the command, and
# a refusal through the API is a StampError naming the option, leaving no
# file; the README's examples run. The wheel holds this tree's stub in every
# stub's place.
#   wheel.sh SOURCE_DIR WORK_DIR STUB MACHINE SUBSYSTEM PYTHON
set -euo pipefail
source_dir=$1
work=$2
stub=$3
machine=$4
subsystem=$5
python=$6
rm -rf "$work"
mkdir -p "$work"
fail() {
    echo "wheel.sh: $*" >&2
    exit 1
}
for out in one two; do
    "$python" "$source_dir/cmake/wheel.py" "$source_dir" "$work/$out" 1.0.0 1765500000 \
        "$stub" "$stub" "$stub" "$stub" >/dev/null
done
wheel=$work/one/kelvareth_launcher-1.0.0-py3-none-any.whl
cmp "$wheel" "$work/two/$(basename "$wheel")" || fail "two makes of the wheel differ"
(cd "$work/one" && sha256sum -c --quiet "$(basename "$wheel").sha256") || fail "the checksum file does not match"

"$python" -m venv "$work/venv"
venv=$work/venv/bin
"$venv/pip" install --quiet --no-index --disable-pip-version-check "$wheel"
"$venv/pip" check --disable-pip-version-check >/dev/null || fail "pip check found a problem"

[ "$("$venv/kelvareth-stamp" --tool-version)" = "stamp.py 1.0.0" ] || fail "kelvareth-stamp --tool-version"
[ "$("$venv/python" -m kelvareth_launcher --tool-version)" = "stamp.py 1.0.0" ] || fail "python -m kelvareth_launcher"

logo=$source_dir/tests/fixtures/logo-320.png
# The README's examples, as a packager copies them: its command and its API.
mkdir -p "$work/readme/build"
cp "$logo" "$work/readme/logo.png"
sed -n '/^```python$/,/^```$/p' "$source_dir/README.md" | sed '1d;$d' >"$work/readme/example.py"
[ -s "$work/readme/example.py" ] || fail "no Python example in the README"
example=$(grep '^kelvareth-stamp ' "$source_dir/README.md")
[ -n "$example" ] || fail "no kelvareth-stamp example in the README"
(cd "$work/readme" && PATH="$venv:$PATH" bash -c "python example.py && $example" 2>/dev/null) ||
    fail "the README's examples did not run"
[ -f "$work/readme/build/Orrin Maps.exe" ] && [ -f "$work/readme/Orrin Maps.exe" ] ||
    fail "the README's examples wrote no launcher"
packaged=$("$venv/python" -c "import kelvareth_launcher as k; print(k.stub_path('$machine', '$subsystem'))")
cmp "$packaged" "$stub" || fail "the packaged stub is not the one given"
mkdir -p "$work/command" "$work/api"
"$venv/kelvareth-stamp" "$packaged" "$work/command/Orrin Maps.exe" --icon "$logo" --interpreter-options=-I \
    --version 2.4.1 2>/dev/null
# The same bytes as script/stamp.py, the stub archive's tool, writes from the
# same stub. (The build stamps the launcher of the behaviour suite under Wine,
# launcher_stamped, with this command from a wheel installed the same way.)
mkdir -p "$work/script"
"$python" "$source_dir/script/stamp.py" "$stub" "$work/script/Orrin Maps.exe" --icon "$logo" \
    --interpreter-options=-I --version 2.4.1 2>/dev/null
cmp "$work/command/Orrin Maps.exe" "$work/script/Orrin Maps.exe" || fail "the wheel's command wrote other bytes"
cd "$work"
"$venv/python" - "$machine" "$subsystem" "$logo" <<'PY'
import os
import sys

import kelvareth_launcher as k

machine, subsystem, logo = sys.argv[1:]
out = k.make_launcher("api/Orrin Maps.exe", machine=machine, subsystem=subsystem, icon=logo,
                      interpreter_options="-I", version="2.4.1")
assert out == k.pathlib.Path("api/Orrin Maps.exe"), out
with open("api/Orrin Maps.exe", "rb") as a, open("command/Orrin Maps.exe", "rb") as c:
    assert a.read() == c.read(), "the API and the command wrote different launchers"
try:
    k.make_launcher("api/Refused.exe", machine=machine, subsystem=subsystem, caption="")
except k.StampError as error:
    assert isinstance(error, ValueError)
    assert error.option == "--caption", error.option
    assert str(error) == 'stamp.py: --caption "": must not be empty', str(error)
else:
    raise AssertionError("an empty caption was taken")
assert not os.path.exists("api/Refused.exe"), "a refusal left a file"
# A splash image and its time as the API takes them: a path and a number;
# splash=False removes it.
if subsystem == "windows":
    k.make_launcher("api/Splash.exe", machine=machine, subsystem=subsystem, splash=logo, splash_seconds=12)
    held = k._stamp.read_image(open("api/Splash.exe", "rb").read()).resources
    assert held[k._stamp.SPLASH_RESOURCE] == open(logo, "rb").read(), "no splash image"
    assert k._stamp.held_settings(held[k._stamp.SETTINGS_RESOURCE])["splash_seconds"] == "12"
    k.make_launcher("api/No splash.exe", stub="api/Splash.exe", splash=False)
    held = k._stamp.read_image(open("api/No splash.exe", "rb").read()).resources
    assert k._stamp.SPLASH_RESOURCE not in held, "splash=False kept the splash"
for bad in ({"machine": "x86"}, {"subsystem": "native"}):
    try:
        k.make_launcher("api/Refused.exe", **bad)
    except k.StampError as error:
        assert error.option == list(bad)[0], error.option
    else:
        raise AssertionError("{} was taken".format(bad))
PY
rm -rf "$work"
