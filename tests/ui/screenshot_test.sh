#!/usr/bin/env bash
# Screenshot tests of the stand-alone program under Xvfb. Each case prepares a home of its own
# (generated library, settings file, a processor state for its page), publishes a companion state
# in shared memory, opens the program, clicks through it with xdotool, captures the screen into a
# PNG and probes the colours of what it shows.
#
#   screenshot_test.sh <stand-alone program> <publisher> <home preparer> <case> <output PNG>
#
# Cases:
#   window    the window in the accent of the published root (front tab, header glyph), none of
#             the colour it shows without the companion
#   settings  the Settings tab: its ticks in the accent, the test library's path shown
#   emitter   the Emitter tab with every row on a folder and the third expanded: a click on the
#             first row's play button, then its number box in the row's accent and the bar tinted
#   keyboard  the Keyboard tab with a note-named folder mapped, correction "Filter" under D major
#             and a key held: the key in the accent, its pitch marker, a red cross on a silent key
#
# Exits 77 (skipped) when xvfb-run, xdotool or ImageMagick is missing. The publisher writes the
# machine's one "KeyloomSharedState": run it under flock /tmp/orvel-companion.lock.
set -u

app=${1:?stand-alone program}
publisher=${2:?publisher program}
preparer=${3:?home preparer}
case=${4:?case}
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

# Scale G harmonic major, chord G 7 (pitch classes 7, 11, 2, 5); the Keyboard case plays in D
# major with the chord D F# A.
root=7; family=2; chordMask=0x8a4
accent='#FF73CB'       # the root's palette colour
if [ "$case" = keyboard ]; then
    root=2; family=1; chordMask=0x244
    accent='#DA8EFF'
fi
without='#FF496D'      # the colour of C, shown while no companion state has arrived
editorWidth=900
editorHeight=700

work=$(mktemp -d)
cleanup() {
    "$publisher" remove > /dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# A home of its own: no saved window or device settings, and an ALSA default device that discards
# the sound, so the audio routine (which polls the shared memory) runs without a sound card.
home="$work/home"
mkdir -p "$home"
echo 'pcm.!default { type null }' > "$home/.asoundrc"
# A held key shows only while its sample sounds: the null device takes blocks as fast as they come,
# so the Keyboard case writes them through a pipe that is read at about the pace of real time.
audioPipe=
if [ "$case" = keyboard ]; then
    audioPipe="$work/audio.pipe"
    mkfifo "$audioPipe"
    printf 'pcm.!default {\n    type file\n    slave.pcm "null"\n    file "%s"\n    format "raw"\n}\n' "$audioPipe" > "$home/.asoundrc"
fi

case "$case" in
    window)   page=settings ;;  # any page's state; the window test looks at the frame
    settings) page=settings ;;
    emitter)  page=emitter ;;
    keyboard) page=keyboard ;;
    *) echo "unknown case: $case"; exit 2 ;;
esac
"$preparer" "$home" "$page" || { echo "FAILED: could not prepare the home"; exit 1; }

"$publisher" publish "$root" "$family" "$root" "$chordMask" || exit 1

rm -f "$png"
export APP="$app" PNG="$png" HOME="$home" CASE="$case" ACCENT="$accent" EDITOR_W="$editorWidth" EDITOR_H="$editorHeight" AUDIO_PIPE="$audioPipe"

# Inside the virtual display: start the program, wait for its window and the accent, click what
# the case needs, capture.
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    if [ -n "$AUDIO_PIPE" ]; then
        # 19200 bytes every 0.1 s: 48 kHz stereo 16-bit in real time (32-bit samples at half speed).
        ( while head -c 19200 > /dev/null; do sleep 0.1; done < "$AUDIO_PIPE" ) &
        reader=$!
    fi
    "$APP" > "$HOME/app.log" 2>&1 &
    pid=$!
    pixels() { convert "$PNG" -format %c histogram:info:- | grep -i "$1" | awk "{ sum += \$1 } END { print sum + 0 }" | tr -d ":"; }

    # The front tab alone covers about 60 x 29 pixels of the accent once the harmony has arrived.
    ready=0
    for attempt in $(seq 1 30); do
        sleep 1
        kill -0 "$pid" 2> /dev/null || break
        import -window root "$PNG" 2> /dev/null || continue
        if [ "$(pixels "$ACCENT")" -ge 1500 ]; then ready=1; break; fi
    done

    if [ "$ready" = 1 ] && [ "$CASE" != window ]; then
        # The editor lies in the window below its title bar, framed by equal borders.
        window=$(xdotool search --onlyvisible --name "^Orvel$" | head -1)
        eval "$(xdotool getwindowgeometry --shell "$window")"
        border=$(( (WIDTH - EDITOR_W) / 2 ))
        left=$(( X + border ))
        top=$(( Y + HEIGHT - EDITOR_H - border ))
        clickAt() { xdotool mousemove "$(( left + $1 ))" "$(( top + $2 ))" click 1; sleep 0.5; }

        case "$CASE" in
            settings) read -r _ x y < <(grep "^Settings " "$HOME/points.txt"); clickAt "$x" "$y" ;;
            # The first row lies at (9, 126) of the editor: page (1, 86), bar 36, row inset (8, 4);
            # its play button at (44, 6, 24, 28) of the row.
            emitter)  clickAt 65 146 ;;
            keyboard) read -r _ x y < <(grep "^Keyboard " "$HOME/points.txt"); clickAt "$x" "$y" ;;
        esac
        sleep 1
        if [ "$CASE" = keyboard ]; then
            # Holds D3 (key 62, in the scale) low on its white part while the screen is captured.
            xdotool mousemove "$(( left + 425 ))" "$(( top + 620 ))" mousedown 1
            sleep 0.7
            import -window root "$PNG" 2> /dev/null
            xdotool mouseup 1
        else
            import -window root "$PNG" 2> /dev/null
        fi
        echo "$left $top" > "$HOME/editor-origin.txt"
    fi

    kill "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    [ -n "${reader:-}" ] && kill "$reader" 2> /dev/null
    [ "$ready" = 1 ]
'
status=$?

if [ ! -f "$png" ]; then
    echo "FAILED: no screenshot was taken"
    cat "$home/app.log" 2> /dev/null
    exit 1
fi

histogram=$(convert "$png" -format %c histogram:info:-)
count() { echo "$histogram" | grep -i "$1" | awk '{ sum += $1 } END { print sum + 0 }' | tr -d ':'; }
# Pixels of a colour in an area of the editor: colour x y width height [fuzz].
countIn() {
    read -r left top < "$home/editor-origin.txt"
    convert "$png" -crop "$4x$5+$(( left + $2 ))+$(( top + $3 ))" +repage -fuzz "${6:-6}%" -fill black +opaque "$1" \
        -fill white -opaque "$1" -format "%[fx:mean*w*h]" info: | awk '{ printf "%d", $1 + 0.5 }'
}

accentPixels=$(count "$accent")
withoutPixels=$(count "$without")
echo "screenshot: $png; pixels in $accent: $accentPixels, in $without: $withoutPixels"

fail() { echo "FAILED: $*"; exit 1; }
[ "$status" -eq 0 ] || fail "the window never showed the accent colour of root $root"
if [ "$case" = keyboard ]; then
    # The zone strip shows every root's colour; the header and the tabs show only the accent.
    [ "$(countIn "$without" 0 0 "$editorWidth" 86 1)" -eq 0 ] || fail "the header or the tabs still show the colour of root 0"
else
    [ "$withoutPixels" -eq 0 ] || fail "the window still shows the colour of root 0"
fi

case "$case" in
    window)
        [ "$accentPixels" -ge 1500 ] || fail "the window does not show the accent colour of root $root"
        ;;
    settings)
        # The page sits below the 56 pixel header and the 30 pixel tab bar. Ticks of the two exit
        # modes that are on (tick boxes at 34..50 of toggles at y 190 and 246), none for the others.
        pageTop=86
        stutterTick=$(countIn "$accent" 36 $(( pageTop + 197 )) 13 13)
        filterTick=$(countIn "$accent" 36 $(( pageTop + 225 )) 13 13)
        dopplerTick=$(countIn "$accent" 36 $(( pageTop + 253 )) 13 13)
        gracefulTick=$(countIn "$accent" 356 $(( pageTop + 337 )) 13 13)
        # The library path in 0xff8888aa (its small text mostly blends with the background).
        pathPixels=$(countIn '#8888AA' 30 $(( pageTop + 95 )) 400 20 25)
        echo "ticks: stutter $stutterTick, filter $filterTick, doppler $dopplerTick, graceful $gracefulTick; path pixels $pathPixels"
        [ "$stutterTick" -ge 5 ] && [ "$dopplerTick" -ge 5 ] || fail "the ticks of the exit modes that are on are not in $accent"
        [ "$filterTick" -eq 0 ] && [ "$gracefulTick" -eq 0 ] || fail "a setting that is off shows a tick"
        [ "$pathPixels" -ge 30 ] || fail "the library path is not shown"
        ;;
    emitter)
        # The first row's number box (4, 8, 32, 24 in the row) in G's palette colour shaded for row 0
        # (saturation x 0.85, brightness x 0.9), the second row's still grey; the bar between its
        # buttons in G's colour at alpha 0x1a over the page's 0xff0a0a0f.
        rowAccent='#E57ABE'
        playingBox=$(countIn "$rowAccent" 13 134 32 24 4)
        idleBox=$(countIn "$rowAccent" 13 174 32 24 4)
        tintPixels=$(countIn '#231522' 200 92 300 20 2)
        plainBarPixels=$(countIn '#0A0A0F' 200 92 300 20 1)
        echo "number boxes: playing $playingBox, idle $idleBox; bar: tinted $tintPixels, plain $plainBarPixels"
        [ "$playingBox" -ge 300 ] || fail "the playing row's number box is not in the row's accent"
        [ "$idleBox" -eq 0 ] || fail "a row that does not play shows the accent"
        [ "$tintPixels" -ge 5000 ] && [ "$plainBarPixels" -eq 0 ] || fail "the bar is not tinted while a row plays"
        ;;
    keyboard)
        # The piano of the page: the view at (11, 221) of the editor, its keys from y 449 to 689,
        # white keys 16.88 px wide; D3 (62) centred at x 425, C3 (60) at 408, E3 (64) at 442. The
        # pitch marker points down at the voice's pitch from above the zone strip (tip at y 429).
        heldKey=$(countIn "$accent" 419 590 12 80)
        nextKey=$(countIn "$accent" 436 590 12 80)
        marker=$(countIn "$accent" 421 420 9 8)
        crossOnC=$(countIn '#CC4444' 403 662 10 10 15)
        crossOnE=$(countIn '#CC4444' 437 662 10 10 15)
        echo "held key $heldKey, next key $nextKey, marker $marker; crosses: C3 $crossOnC, E3 $crossOnE"
        [ "$heldKey" -ge 600 ] || fail "the held key is not drawn in $accent"
        [ "$nextKey" -eq 0 ] || fail "a key that is not held is drawn in $accent"
        [ "$marker" -ge 15 ] || fail "the held voice has no pitch marker"
        [ "$crossOnC" -ge 8 ] || fail "the silent key C3 has no red cross"
        [ "$crossOnE" -eq 0 ] || fail "E3, in the scale, has a red cross"
        ;;
esac
echo "passed"
