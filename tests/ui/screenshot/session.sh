#!/usr/bin/env bash
# The part of a screenshot test that runs on the virtual display: starts the program, waits for
# its window in the accent, runs the case's clicks, then captures the screen until the case's probe
# passes (or its limit runs out, when the last capture's report says what is missing). See
# screenshot_test.sh.
#   session.sh <stand-alone program> <case file> <output PNG>
set -u
app=$1
caseFile=$2
png=$3
editorWidth=900
editorHeight=700
startLimitSeconds=90     # from the start to the window in the accent
showLimitSeconds=60      # from the last click to a capture the probe accepts

# shellcheck source=/dev/null
source "$caseFile"

if [ "$REALTIME_AUDIO" = 1 ]; then
    # 19200 bytes every 0.1 s: 48 kHz stereo 16-bit in real time (32-bit samples at half speed).
    ( while head -c 19200 > /dev/null; do sleep 0.1; done < "$AUDIO_PIPE" ) &
    reader=$!
fi

"$app" > "$HOME/app.log" 2>&1 &
pid=$!

# Runs a command every fifth of a second until it succeeds; fails once the limit (seconds) has
# passed or the program has gone.
waitUntil() {
    local end=$(( SECONDS + $1 ))
    shift
    until "$@"; do
        kill -0 "$pid" 2> /dev/null || return 1
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.2
    done
}

# Captures the screen into the PNG and takes its colours' histogram.
capture() { import -window root "$png" 2> /dev/null && histogram=$(convert "$png" -format %c histogram:info:-); }
# Pixels of a colour in the whole capture.
count() { echo "$histogram" | grep -i "$1" | awk '{ sum += $1 } END { print sum + 0 }' | tr -d ':'; }
# Pixels of a colour in an area of the editor: colour x y width height [fuzz percent].
countIn() {
    convert "$png" -crop "$4x$5+$(( left + $2 ))+$(( top + $3 ))" +repage -fuzz "${6:-6}%" -fill black +opaque "$1" \
        -fill white -opaque "$1" -format "%[fx:mean*w*h]" info: | awk '{ printf "%d", $1 + 0.5 }'
}
fail() { echo "FAILED: $*"; exit 1; }

# The front tab alone covers about 60 x 29 pixels of the accent once the harmony has arrived.
showsAccent() { capture && [ "$(count "$ACCENT")" -ge 1500 ]; }

# The case's look at the capture, in a subshell so that fail ends only the look.
look() (
    accentPixels=$(count "$ACCENT")
    withoutPixels=$(count "$WITHOUT")
    echo "screenshot: $png; pixels in $ACCENT: $accentPixels, in $WITHOUT: $withoutPixels"
    if declare -F checkWithout > /dev/null; then
        checkWithout
    else
        [ "$withoutPixels" -eq 0 ] || fail "the window still shows the colour of root 0"
    fi
    probe
)
captureShowsCase() { capture && report=$(look); }

if waitUntil "$startLimitSeconds" showsAccent; then
    # The editor lies in the window below its title bar, framed by equal borders.
    window=$(xdotool search --onlyvisible --name "^Orvel$" | head -1)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    border=$(( (WIDTH - editorWidth) / 2 ))
    left=$(( X + border ))
    top=$(( Y + HEIGHT - editorHeight - border ))

    # Clicks and presses in editor coordinates, or at a point the preparer measured (points.txt).
    # The program takes the events in their order, so each lands on what the one before showed.
    clickAt() { xdotool mousemove "$(( left + $1 ))" "$(( top + $2 ))" click 1; }
    pressAt() { xdotool mousemove "$(( left + $1 ))" "$(( top + $2 ))" mousedown 1; }
    clickPoint() {
        local name x y
        read -r name x y < <(grep "^$1 " "$HOME/points.txt")
        [ -n "${name:-}" ] || { echo "no point named $1"; return 1; }
        clickAt "$x" "$y"
    }

    report="FAILED: no capture was taken after the clicks"
    clicks
    waitUntil "$showLimitSeconds" captureShowsCase
    status=$?
    echo "$report"
else
    echo "FAILED: the window never showed the accent colour of root $ROOT"
    status=1
fi

kill "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
[ -n "${reader:-}" ] && kill "$reader" 2> /dev/null
exit "$status"
