# The Looper tab with four pads, the first started with a click on its play button: the playing
# card's accent outline and play position, the die symbol on its button.
page=looper

clicks() {
    clickPoint Looper
    clickAt 298 331    # the first card's "▶ Play"
}

probe() {
    # The first card lies at (81, 130, 401, 276) in the editor. Its outline is the accent while it
    # plays (the other cards keep a faint one), its waveform box (119, 180, 359, 52) shows the play
    # position as a column of the opaque accent, and its die button (148, 238, 26, 22) carries the
    # white symbol.
    local outline idleOutline playhead die
    outline=$(countIn "$ACCENT" 81 140 1 250 3)
    idleOutline=$(countIn "$ACCENT" 490 140 1 250 3)
    playhead=$(countIn "$ACCENT" 119 180 359 52 3)
    die=$(countIn '#FFFFFF' 153 242 16 14 10)
    echo "outline $outline (an idle card: $idleOutline), playhead $playhead, die $die"
    [ "$outline" -ge 200 ] || fail "the playing card has no outline in $ACCENT"
    [ "$idleOutline" -eq 0 ] || fail "a card that does not play is outlined in $ACCENT"
    [ "$playhead" -ge 40 ] || fail "the playing card shows no play position"
    [ "$die" -ge 40 ] || fail "the die is not drawn on its button"
}
