#!/bin/sh
# Builds and archives the launcher under names that Windows takes but a build
# could trip on: a ";", which CMake reads as a list separator, and the longest
# name the configure step accepts, whose ARM64 archive's temporary copy fills
# a file name's 255 bytes (with an x64 toolchain, 254). Each archive must hold
# the launcher under its name.
#   archive_names.sh SOURCE_DIR WORK_DIR TOOLCHAIN_FILE
set -eu
source_dir=$1
work=$2
toolchain=$3
longest=$(printf '%0230d' 0 | tr 0 n)
rm -rf "$work"
for name in 'Tessaly;Maps' "$longest"; do
    tree="$work/tree"
    cmake -S "$source_dir" -B "$tree" --preset default -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DLAUNCHER_NAME="$name" >/dev/null
    cmake --build "$tree" --target Kelvareth >/dev/null
    archive=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$tree/CPackConfig.cmake")
    sh "$(dirname "$0")/package.sh" "$tree" "$archive" "$name.exe" >/dev/null
    echo "archived: $name"
    rm -rf "$tree"
done
rm -rf "$work"
