#!/usr/bin/env bash
# Runs the suite runner on a manifest of its own and checks its verdict: a
# suite that passes is counted by its test cases, a suite for ARM64 is
# skipped on x64 with its cases counted as skipped, and so is one whose
# launcher asks to run elevated, but with --elevated, one that writes no report
# counts as failed, and one that hangs is stopped at the time limit and
# counted as failed; the exit status is 1, and the summary says all of it.
# And the time limit's range, at both ends; and the wait for a key at the
# end: after a double-click, at a console, but not after a script's
# "cmd /c run-tests.cmd", nor without a console.
#   suite_runner_test.sh WORK_DIR TAIL_TEST FAKE_PYTHON [EMULATOR...] SUITE_RUNNER
set -eu
work=$1
tail_test=$2
fake_python=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
tab=$(printf '\t')
one=--gtest_filter=CommandTailAbsent.*
{
    echo "passes${tab}x64${tab}shared${tab}$tail_test${tab}$one:Rule/CommandTail.*/NameAlone"
    echo "arm64 only${tab}arm64${tab}shared${tab}$tail_test${tab}$one"
    echo "elevated${tab}x64,elevated${tab}shared${tab}$tail_test${tab}$one"
    # The stand-in interpreter is no test program: it writes no report.
    echo "no report${tab}x64${tab}shared${tab}$fake_python"
    echo "hangs${tab}x64${tab}shared${tab}$tail_test${tab}$one${tab}--gtest_repeat=-1"
} >"$work/suites.txt"
status=0
"$@" "$work/suites.txt" --results "$work/results" --time-limit 3 --no-pause || status=$?
summary=$(tr -d '\r' <"$work/results/summary.txt")
echo "$summary"
fail() {
    echo "suite_runner_test: $*" >&2
    exit 1
}
expect() { # LINE: the summary holds a line that begins so
    printf '%s\n' "$summary" | grep -qF -- "$1" || fail "no line: $1"
}
[ $status -eq 1 ] || fail "exit status $status, not 1"
expect "passes: 2 passed, 0 failed, 0 skipped"
expect "arm64 only: 0 passed, 0 failed, 1 skipped; skipped: the launcher is for arm64"
expect "elevated: 0 passed, 0 failed, 1 skipped; skipped: its launcher asks to run elevated"
expect "no report: 0 passed, 1 failed, 0 skipped; ended with 0 and wrote no report"
expect "hangs: 0 passed, 1 failed, 0 skipped; stopped after its time limit of 3 s"
expect "2 passed, 2 failed, 2 skipped"
[ -f "$work/results/passes.xml" ] || fail "no JUnit report for passes"
# The time limit is 1 to 86400 seconds; 0 and 86401 are refused as usage.
for limit in 0 86401; do
    status=0
    "$@" "$work/suites.txt" --only passes --time-limit $limit --no-pause >/dev/null 2>&1 || status=$?
    [ $status -eq 2 ] || fail "--time-limit $limit: exit status $status, not 2"
done
for limit in 1 86400; do
    "$@" "$work/suites.txt" --only passes --results "$work/results" --time-limit $limit --no-pause >/dev/null ||
        fail "--time-limit $limit refused, or the suite failed"
done
"$@" "$work/suites.txt" --only elevated --elevated --results "$work/results" --no-pause >/dev/null ||
    fail "--elevated did not run the elevated suite, or it failed"
grep -qF "elevated: 1 passed, 0 failed, 0 skipped" "$work/results/summary.txt" ||
    fail "--elevated: the elevated suite was not run"

# The test kit's run-tests.cmd hands the runner its cmd.exe command line.
script='C:\kit folder\run-tests.cmd'
double_click='C:\Windows\system32\cmd.exe /c ""C:\KIT FOLDER\run-tests.cmd" "'
# RUNNER_LINE CONSOLE: runs the runner with that command line handed over, at
# a console (a pseudo-terminal, at which a key is pressed each second) or
# with no console; prints what it said.
run_kit() {
    log="$work/said.txt"
    command="$(printf '%q ' "${runner[@]}") $(printf '%q' "$work/suites.txt") --only passes"
    command="$command --results $(printf '%q' "$work/results") --pause-if-double-clicked $(printf '%q' "$script")"
    if [ "$2" = console ]; then
        (for _ in $(seq 60); do sleep 1; printf x || exit 0; done) |
            KELVARETH_KIT_COMMAND_LINE="$1" SHELL=/bin/bash timeout 120 \
                script -qefc "$command >$(printf '%q' "$log") 2>&1" /dev/null >/dev/null || true
    else
        KELVARETH_KIT_COMMAND_LINE="$1" timeout 120 sh -c "$command" </dev/null >"$log" 2>&1 || true
    fi
    cat "$log"
}
runner=("$@")
run_kit "$double_click" console | grep -q "Press any key" || fail "no wait for a key after a double-click"
for line in "cmd /c run-tests.cmd" "$double_click"; do
    for where in console none; do
        [ "$line $where" = "$double_click console" ] && continue
        said=$(run_kit "$line" "$where")
        printf '%s\n' "$said" | grep -q "passes: 2 passed" || fail "$line, $where: the suite did not run: $said"
        printf '%s\n' "$said" | grep -q "Press any key" && fail "$line, $where: waited for a key"
    done
done
rm -rf "$work"
