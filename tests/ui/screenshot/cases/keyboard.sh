# The Keyboard tab with a note-named folder mapped, correction "Filter" under D major and a key
# held: the key in the accent, its pitch marker, a red cross on a silent key.
page=keyboard
ROOT=2                 # D major, chord D F# A
FAMILY=1
CHORD_MASK=0x244
ACCENT='#DA8EFF'
REALTIME_AUDIO=1       # a held key shows only while its sample sounds

# Holds D3 (key 62, in the scale) low on its white part while the screen is captured.
clicks() {
    clickPoint Keyboard
    pressAt 425 620
}

# The zone strip shows every root's colour; the header and the tabs show only the accent.
checkWithout() {
    [ "$(countIn "$WITHOUT" 0 0 900 86 1)" -eq 0 ] || fail "the header or the tabs still show the colour of root 0"
}

probe() {
    # The view at (11, 221) of the editor, its keys from y 449 to 689, white keys 16.88 px wide; D3
    # (62) centred at x 425, C3 (60) at 408, E3 (64) at 442. The pitch marker points down at the
    # voice's pitch from above the zone strip (tip at y 429). A cross is centred 22 px above its key's
    # bottom, a C's 32 px, above the C's label.
    local heldKey nextKey marker crossOnC crossOnE
    heldKey=$(countIn "$ACCENT" 419 590 12 80)
    nextKey=$(countIn "$ACCENT" 436 590 12 80)
    marker=$(countIn "$ACCENT" 421 420 9 8)
    crossOnC=$(countIn '#CC4444' 403 652 10 10 15)
    crossOnE=$(countIn '#CC4444' 437 662 10 10 15)
    echo "held key $heldKey, next key $nextKey, marker $marker; crosses: C3 $crossOnC, E3 $crossOnE"
    [ "$heldKey" -ge 600 ] || fail "the held key is not drawn in $ACCENT"
    [ "$nextKey" -eq 0 ] || fail "a key that is not held is drawn in $ACCENT"
    [ "$marker" -ge 15 ] || fail "the held voice has no pitch marker"
    [ "$crossOnC" -ge 8 ] || fail "the silent key C3 has no red cross"
    [ "$crossOnE" -eq 0 ] || fail "E3, in the scale, has a red cross"
}
