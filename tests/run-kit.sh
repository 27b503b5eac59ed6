#!/usr/bin/env bash
# Unpacks the test kit into a folder whose path holds blanks, "&" and
# non-ASCII letters, and runs its run-tests.cmd under Wine end to end, in a
# private prefix whose drive K: is the drive-root case's (Wine's
# DefineDosDeviceW maps no working drive), under a pseudo-terminal so that
# the console suites have a console. Exits with the kit's status.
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
status=0
# Started from its own folder: "cmd /c" would split a path holding "&".
(cd "$(dirname "$kit")" &&
    bash "$here/with-console.sh" env LC_ALL=C.UTF-8 wine cmd /c run-tests.cmd --drive K: --no-pause) ||
    status=$?
echo "== the kit's summary"
cat "$(dirname "$kit")/results/summary.txt"
exit $status
