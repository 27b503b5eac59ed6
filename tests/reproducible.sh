#!/bin/sh
# Builds the release launcher twice in two clean build trees at different
# paths, once with no settings and once with every setting given its default,
# and fails unless the two images are bit-identical and are the bytes recorded
# for the toolchain in default-images.txt; and the console launcher with its
# defaults once, against the bytes recorded for it.
#   reproducible.sh SOURCE_DIR WORK_DIR TOOLCHAIN_FILE
set -eu
source_dir=$1
work=$2
toolchain=$3
rm -rf "$work"
cmake -S "$source_dir" -B "$work/one" --preset default -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
cmake -S "$source_dir" -B "$work/two at another path" --preset default -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DLAUNCHER_SUBSYSTEM=windows \
    -DLAUNCHER_BUSY_CURSOR=launcher \
    -DLAUNCHER_NAME=Kelvareth \
    -DLAUNCHER_INTERPRETER='python\pythonw.exe' \
    -DLAUNCHER_SCRIPT='launcher\kelvareth_launcher.pyw' \
    -DLAUNCHER_WORKING_DIRECTORY=package \
    -DLAUNCHER_INTERPRETER_OPTIONS= \
    -DLAUNCHER_MODULE= \
    -DLAUNCHER_MANIFEST=none \
    -DLAUNCHER_EXECUTION_LEVEL= \
    -DLAUNCHER_MESSAGE='python\pythonw.exe was not found next to this file. Extract the whole package.' \
    -DLAUNCHER_CAPTION='Kelvareth: The Tessaly Collection' \
    -DLAUNCHER_ICON="$source_dir/res/kelvareth.ico" \
    -DLAUNCHER_ERROR_REPORT=brief \
    -DLAUNCHER_FAILURE_MESSAGE='The application stopped with an error.' \
    -DLAUNCHER_STARTUP_INFO=none \
    -DLAUNCHER_CHILD_LIFETIME=independent \
    -DLAUNCHER_APP_ID= \
    -DLAUNCHER_VERSION_INFO=OFF \
    -DLAUNCHER_PRODUCT= \
    -DLAUNCHER_DESCRIPTION= \
    -DLAUNCHER_COMPANY= \
    -DLAUNCHER_COPYRIGHT= \
    -DLAUNCHER_VERSION= >/dev/null
for tree in "$work/one" "$work/two at another path"; do
    cmake --build "$tree" --target Kelvareth >/dev/null
    # the toolchain given, not the preset's
    grep -q "^CMAKE_TOOLCHAIN_FILE:.*=$toolchain$" "$tree/CMakeCache.txt"
done
cmake -S "$source_dir" -B "$work/console" --preset default -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DLAUNCHER_SUBSYSTEM=console >/dev/null
cmake --build "$work/console" --target Kelvareth >/dev/null
cmp "$work/one/Kelvareth.exe" "$work/two at another path/Kelvareth.exe"
status=0
# IMAGE [VARIANT]: compares with the recorded hash
check() {
    hash=$(sha256sum <"$1" | cut -d' ' -f1)
    recorded=$(sed -n "s/^\([0-9a-f]*\)  $(basename "$toolchain")${2:+ $2}\$/\1/p" "$(dirname "$0")/default-images.txt")
    if [ "$hash" = "$recorded" ]; then
        echo "recorded: $hash ${2:-}"
    else
        echo "the default ${2:-windowed} launcher, $hash, is not the recorded one (${recorded:-none recorded})" \
            "for $(basename "$toolchain")" >&2
        status=1
    fi
}
check "$work/one/Kelvareth.exe"
check "$work/console/Kelvareth.exe" console
[ $status -eq 0 ] || exit 1
rm -rf "$work"
