#!/bin/sh
# Builds a windowed launcher with the full report and a failure message of
# over 5,000 characters, and runs the tests of the app's last words in a box
# against it: the exception line must still show, below the whole message.
#   long_failure_message.sh SOURCE_DIR WORK_DIR TOOLCHAIN_FILE FAKE_PYTHON -- \
#                           [EMULATOR...] LAUNCHER_TEST
set -eu
source_dir=$1
work=$2
toolchain=$3
fake_python=$4
shift 5

message=$(for i in $(seq 1 108); do printf 'Please send this text to us, with what you did. '; done)
message="${message}The end of the message."
rm -rf "$work"
# With the tests, so that the tree writes its settings for them.
cmake -S "$source_dir" -B "$work" --preset test -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DLAUNCHER_ERROR_REPORT=full -DLAUNCHER_FAILURE_MESSAGE="$message" >/dev/null
cmake --build "$work" --target Kelvareth >/dev/null
"$@" "$work/Kelvareth.exe" "$fake_python" "$work/tests/settings" --gtest_filter='Cases/LastWords.*'
rm -rf "$work"
