#!/usr/bin/env bash
# Unpacks the test kit into a folder whose path holds blanks, "&" and
# non-ASCII letters, and runs its run-tests.cmd under Wine end to end, in a
# private prefix whose drive K: is the drive-root case's (Wine's
# DefineDosDeviceW maps no working drive), under a pseudo-terminal so that
# the console suites have a console. Exits with the kit's status. Then swaps
# the default launcher inside the kit for one built otherwise and expects
# that suite to fail.
#   run-kit.sh KIT_ZIP WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kit_zip=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work"
folder="$work/Prüfung des Kits & Co"
mkdir -p "$folder"
(cd "$folder" && python3 -m zipfile -e "$kit_zip" .)
kit=$(echo "$folder"/*/run-tests.cmd)
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
sh "$here/wine-prefix.sh" up "$WINEPREFIX"
trap 'sh "$here/wine-prefix.sh" down "$WINEPREFIX"' EXIT
# The kit as a user runs it: started from its own folder ("cmd /c" would
# split a path holding "&"). With --elevated: Wine has no elevation, and
# starts a launcher that asks for it from any process.
run() {
    (cd "$(dirname "$kit")" &&
        bash "$here/with-console.sh" env LC_ALL=C.UTF-8 wine cmd /c run-tests.cmd --drive K: --elevated \
            --no-pause "$@")
}
status=0
run || status=$?
echo "== the kit's summary"
cat "$(dirname "$kit")/results/summary.txt" || echo "(none written)"
[ $status -eq 0 ] || exit $status

echo "== the kit with the default launcher swapped for one built otherwise: it must fail"
launcher_of() { # SUITE: the launcher's path in the kit
    awk -F'\t' -v suite="$1" '$1 == suite { print $5 }' "$(dirname "$kit")/suites.txt" |
        sed 's/\r$//; s/^{kit}\\//; s/\\/\//g'
}
# It forwards the start-up record and has a version resource: the same
# interpreter is found, and the tests of those must fail.
cp "$(dirname "$kit")/$(launcher_of startup-test/launcher)" "$(dirname "$kit")/$(launcher_of test/launcher)"
swapped_status=0
run --only test/launcher --results swapped >/dev/null || swapped_status=$?
totals=$(tail -1 "$(dirname "$kit")/swapped/summary.txt" 2>/dev/null | tr -d '\r')
echo "$totals"
# Failed for its tests, not for want of running them.
if [ $swapped_status -ne 1 ] || ! [[ $totals =~ ^[1-9][0-9]*\ passed,\ [1-9][0-9]*\ failed ]]; then
    echo "the kit did not fail as it should with a launcher built otherwise (status $swapped_status)" >&2
    exit 1
fi
