#!/usr/bin/env bash
# The stand-alone program started without a display says so in one line and exits with status 1.
#   no_display_test.sh <stand-alone program>
set -u
app=${1:?stand-alone program}
expected='Orvel needs a graphical display: DISPLAY is not set'

err=$(mktemp)
trap 'rm -f "$err"' EXIT
env -u DISPLAY HOME="$(mktemp -d)" timeout 120 "$app" > /dev/null 2> "$err"
status=$?

if [ "$status" -ne 1 ]; then
    echo "exit status $status, expected 1"; cat "$err"; exit 1
fi
# A Debug build prints JUCE's version banner first; nothing else may come.
if [ "$(grep -v -x 'JUCE v[0-9.]*' "$err")" != "$expected" ]; then
    echo "unexpected message:"; cat "$err"; exit 1
fi
echo "passed"
