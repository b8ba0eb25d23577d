#!/usr/bin/env bash
# Screenshot tests of the stand-alone program under Xvfb. A case prepares a home of its own
# (generated library, settings file, a processor state for its page), a companion state is
# published in shared memory, the program opens, the case clicks through it with xdotool, the
# screen is captured into a PNG and the case probes the colours of what it shows.
#
#   screenshot_test.sh <stand-alone program> <publisher> <home preparer> <case file> <output PNG>
#
# A case file (screenshot/cases/<name>.sh) sets `page` (the preparer's page) and defines
# `clicks` (run on the display, with clickAt x y, pressAt x y and clickPoint NAME in editor
# coordinates) and `probe` (run on a capture, with count, countIn and fail). After the clicks the
# screen is captured again and again until the probe passes, up to a limit: a case waits for what it
# probes, and fails with the last capture's report when it never shows. The published harmony is
# G harmonic major with the chord G 7 unless the case sets ROOT, FAMILY, CHORD_MASK and ACCENT; a
# case may define `checkWithout` (where the colour of root 0 must not show, default anywhere) and
# set REALTIME_AUDIO=1 (its sound is consumed at about the pace of real time, so samples last as
# long as they would).
#
# Exits 77 (skipped) when xvfb-run, xdotool or ImageMagick is missing. The publisher writes the
# machine's one "KeyloomSharedState": run it under flock /tmp/orvel-companion.lock.
set -u

app=${1:?stand-alone program}
publisher=${2:?publisher program}
preparer=${3:?home preparer}
caseFile=${4:?case file}
png=${5:?output PNG}

for tool in xvfb-run xdotool import convert; do
    if ! command -v "$tool" > /dev/null 2>&1; then
        echo "skipped: $tool not found"
        exit 77
    fi
done

for program in "$app" "$publisher" "$preparer"; do
    if [ ! -x "$program" ]; then
        echo "not found: $program"
        exit 1
    fi
done

export ROOT=7                    # G
export FAMILY=2                  # harmonic major
export CHORD_MASK=0x8a4          # G 7: pitch classes 7, 11, 2, 5
export ACCENT='#FF73CB'          # the root's palette colour
export WITHOUT='#FF496D'         # the colour of C, shown while no companion state has arrived
export REALTIME_AUDIO=0
page=""
# shellcheck source=/dev/null
source "$caseFile"

work=$(mktemp -d)
cleanup() {
    "$publisher" remove > /dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# A home of its own: no saved window or device settings, and an ALSA default device that discards
# the sound, so the audio routine (which polls the shared memory) runs without a sound card.
export HOME="$work/home"
mkdir -p "$HOME"
echo 'pcm.!default { type null }' > "$HOME/.asoundrc"
if [ "$REALTIME_AUDIO" = 1 ]; then
    # The null device takes blocks as fast as they come: write them into a pipe read at real time.
    export AUDIO_PIPE="$work/audio.pipe"
    mkfifo "$AUDIO_PIPE"
    printf 'pcm.!default {\n    type file\n    slave.pcm "null"\n    file "%s"\n    format "raw"\n}\n' "$AUDIO_PIPE" > "$HOME/.asoundrc"
fi
"$preparer" "$HOME" "$page" > "$HOME/prepare.log" 2>&1 || { cat "$HOME/prepare.log"; echo "FAILED: could not prepare the home"; exit 1; }

"$publisher" publish "$ROOT" "$FAMILY" "$ROOT" "$CHORD_MASK" || exit 1

rm -f "$png"
xvfb-run -a -s "-screen 0 1280x900x24" \
    bash "$(dirname "$0")/screenshot/session.sh" "$app" "$caseFile" "$png"
status=$?

if [ ! -f "$png" ]; then
    echo "FAILED: no screenshot was taken"
    cat "$HOME/app.log" 2> /dev/null
    exit 1
fi
[ "$status" -eq 0 ] || exit 1
echo "passed"
