#!/usr/bin/env bash
# The part of a screenshot test that runs on the virtual display: starts the program, waits for
# its window in the accent, runs the case's clicks, captures the screen. See screenshot_test.sh.
#   session.sh <stand-alone program> <case file> <output PNG>
set -u
app=$1
caseFile=$2
png=$3
editorWidth=900
editorHeight=700

capture() { import -window root "$png" 2> /dev/null; }
# shellcheck source=/dev/null
source "$caseFile"

if [ "$REALTIME_AUDIO" = 1 ]; then
    # 19200 bytes every 0.1 s: 48 kHz stereo 16-bit in real time (32-bit samples at half speed).
    ( while head -c 19200 > /dev/null; do sleep 0.1; done < "$AUDIO_PIPE" ) &
    reader=$!
fi

"$app" > "$HOME/app.log" 2>&1 &
pid=$!
pixels() { convert "$png" -format %c histogram:info:- | grep -i "$1" | awk '{ sum += $1 } END { print sum + 0 }' | tr -d ':'; }

# The front tab alone covers about 60 x 29 pixels of the accent once the harmony has arrived.
ready=0
for attempt in $(seq 1 30); do
    sleep 1
    kill -0 "$pid" 2> /dev/null || break
    import -window root "$png" 2> /dev/null || continue
    if [ "$(pixels "$ACCENT")" -ge 1500 ]; then ready=1; break; fi
done

if [ "$ready" = 1 ]; then
    # The editor lies in the window below its title bar, framed by equal borders.
    window=$(xdotool search --onlyvisible --name "^Orvel$" | head -1)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    border=$(( (WIDTH - editorWidth) / 2 ))
    left=$(( X + border ))
    top=$(( Y + HEIGHT - editorHeight - border ))
    echo "$left $top" > "$HOME/editor-origin.txt"

    # Clicks in editor coordinates, or at a point the preparer measured (points.txt).
    clickAt() { xdotool mousemove "$(( left + $1 ))" "$(( top + $2 ))" click 1; sleep 0.5; }
    clickPoint() {
        local name x y
        read -r name x y < <(grep "^$1 " "$HOME/points.txt")
        [ -n "${name:-}" ] || { echo "no point named $1"; return 1; }
        clickAt "$x" "$y"
    }

    clicks
    sleep 1
    capture
fi

kill "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
[ -n "${reader:-}" ] && kill "$reader" 2> /dev/null
[ "$ready" = 1 ]
