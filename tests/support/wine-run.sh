#!/usr/bin/env bash
# wine-run.sh NAME PROGRAM [ARGS...]
#
# Runs a Windows program in a private Wine prefix made from the prepared
# template, under a time limit, and ends every process of that prefix
# afterwards. Each prefix has its own named objects and registry, so test
# programs run in parallel without seeing each other.
set -u
name=$1
program=$2
shift 2
template=${QD_WINE_TEMPLATE:?QD_WINE_TEMPLATE must name the prepared prefix}
# One prefix per run, so that two runs of the same test never share one.
prefix=${QD_PREFIX_ROOT:?QD_PREFIX_ROOT must name the folder for private prefixes}/$name.$$
limit=${QD_TEST_TIME_LIMIT:-180}

mkdir -p "$prefix/drive_c" "$prefix/dosdevices"
cp "$template"/*.reg "$template/.update-timestamp" "$prefix/"
cp -a "$template/drive_c/users" "$template/drive_c/ProgramData" "$prefix/drive_c/"
ln -s "$template/drive_c/windows" "$prefix/drive_c/windows"
ln -s ../drive_c "$prefix/dosdevices/c:"
ln -s / "$prefix/dosdevices/z:"

# With the debugger turned off, a crash in any thread ends the process with a
# failure status; with it, a crash in a secondary thread can end with status 0.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d'
stop_prefix() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    [ -n "${QD_KEEP_PREFIX:-}" ] || rm -rf "$prefix"
}
trap stop_prefix EXIT

timeout --kill-after=10 "$limit" wine "$program" "$@"
status=$?
if [ $status -eq 124 ]; then
    echo "wine-run: $name exceeded its time limit of ${limit}s" >&2
elif [ $status -ne 0 ]; then
    # A program that dies before it flushes its output leaves only this line.
    echo "wine-run: $name ended with status $status" >&2
fi
exit $status
