#!/usr/bin/env bash
# Screenshot test of the stand-alone program: publishes a companion state in shared memory, opens
# the program under Xvfb, captures the screen into a PNG and checks that the window shows the accent
# colour of the published root (the front tab under the header and the scale glyph in the header),
# and none of the colour it would show without the companion.
#
#   screenshot_test.sh <stand-alone program> <publisher> <output PNG>
#
# Exits 77 (skipped) when xvfb-run or ImageMagick is missing.
set -u

app=${1:?stand-alone program}
publisher=${2:?publisher program}
png=${3:?output PNG}

for tool in xvfb-run import convert; do
    if ! command -v "$tool" > /dev/null 2>&1; then
        echo "skipped: $tool not found"
        exit 77
    fi
done

for program in "$app" "$publisher"; do
    if [ ! -x "$program" ]; then
        echo "not found: $program"
        exit 1
    fi
done

root=7                 # G
accent='#FF73CB'       # its palette colour
without='#FF496D'      # the colour of C, shown while no companion state has arrived
minimumPixels=1500     # the front tab alone covers about 60 x 29 pixels

work=$(mktemp -d)
cleanup() {
    "$publisher" remove > /dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# A home of its own: no saved window, device or library settings, and an ALSA default device that
# discards the sound, so the audio routine (which polls the shared memory) runs without a sound card.
mkdir -p "$work/home"
echo 'pcm.!default { type null }' > "$work/home/.asoundrc"

# Scale G harmonic major, chord G 7 (pitch classes 7, 11, 2, 5).
"$publisher" publish "$root" 2 "$root" 0x8a4 || exit 1

rm -f "$png"
export APP="$app" PNG="$png" ACCENT="$accent" MINIMUM="$minimumPixels" HOME="$work/home"

xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    "$APP" > "$HOME/app.log" 2>&1 &
    pid=$!
    found=0
    for attempt in $(seq 1 30); do
        sleep 1
        kill -0 "$pid" 2> /dev/null || break
        import -window root "$PNG" 2> /dev/null || continue
        count=$(convert "$PNG" -format %c histogram:info:- | grep -i "$ACCENT" | awk "{ sum += \$1 } END { print sum + 0 }")
        if [ "${count%:}" -ge "$MINIMUM" ]; then
            found=1
            break
        fi
    done
    kill "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    [ "$found" = 1 ]
'
status=$?

if [ ! -f "$png" ]; then
    echo "FAILED: no screenshot was taken"
    cat "$work/home/app.log" 2> /dev/null
    exit 1
fi

histogram=$(convert "$png" -format %c histogram:info:-)
count() { echo "$histogram" | grep -i "$1" | awk '{ sum += $1 } END { print sum + 0 }' | tr -d ':'; }
accentPixels=$(count "$accent")
withoutPixels=$(count "$without")
echo "screenshot: $png; pixels in $accent: $accentPixels, in $without: $withoutPixels"

if [ "$status" -ne 0 ] || [ "$accentPixels" -lt "$minimumPixels" ] || [ "$withoutPixels" -ne 0 ]; then
    echo "FAILED: the window does not show the accent colour of root $root"
    exit 1
fi
echo "passed"
