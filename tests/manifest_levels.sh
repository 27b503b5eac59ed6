#!/bin/sh
# Builds the launcher with a manifest at each execution level and checks
# that the built image's manifest declares that level and all it must, and
# nothing else.
#   manifest_levels.sh SOURCE_DIR WORK_DIR TOOLCHAIN_FILE PYTHON
set -eu
source_dir=$1
work=$2
toolchain=$3
python=$4
rm -rf "$work"
for level in asInvoker highestAvailable requireAdministrator; do
    cmake -S "$source_dir" -B "$work/tree" --preset default -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DLAUNCHER_MANIFEST=standard -DLAUNCHER_EXECUTION_LEVEL=$level >/dev/null
    cmake --build "$work/tree" --target Kelvareth >/dev/null
    "$python" - "$source_dir" "$work/tree/Kelvareth.exe" $level <<'CHECK'
import sys
source_dir, exe, level = sys.argv[1:]
sys.path[:0] = [source_dir + "/script", source_dir + "/tests"]
import stamp
from manifest_check import manifest_problems
with open(exe, "rb") as file:
    resources = stamp.read_image(file.read()).resources
manifests = [key for key in resources if key[0] == stamp.RT_MANIFEST]
problems = manifest_problems(resources[stamp.MANIFEST_RESOURCE], level) if manifests == [stamp.MANIFEST_RESOURCE] \
    else ["the manifests are {}, not {}".format(manifests, [stamp.MANIFEST_RESOURCE])]
for problem in problems:
    print("{}: {}".format(level, problem), file=sys.stderr)
sys.exit(1 if problems else 0)
CHECK
    echo "manifest checked: $level"
    rm -rf "$work/tree"
done
rm -rf "$work"
