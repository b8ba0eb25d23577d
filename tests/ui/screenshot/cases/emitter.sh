# The Emitter tab with every row on a folder and the third expanded: a click on the first row's
# play button, then its number box in the row's accent and the bar tinted.
page=emitter

# The first row lies at (9, 126) of the editor: page (1, 86), bar 36, row inset (8, 4); its play
# button at (44, 6, 24, 28) of the row.
clicks() { clickAt 65 146; }

probe() {
    # The first row's number box (4, 8, 32, 24 in the row) in G's palette colour shaded for row 0
    # (saturation x 0.85, brightness x 0.9), the second row's still grey; the bar between its
    # buttons in G's colour at alpha 0x1a over the page's 0xff0a0a0f.
    local rowAccent='#E57ABE'
    local playingBox idleBox tinted plain
    playingBox=$(countIn "$rowAccent" 13 134 32 24 4)
    idleBox=$(countIn "$rowAccent" 13 174 32 24 4)
    tinted=$(countIn '#231522' 200 92 300 20 2)
    plain=$(countIn '#0A0A0F' 200 92 300 20 1)
    echo "number boxes: playing $playingBox, idle $idleBox; bar: tinted $tinted, plain $plain"
    [ "$playingBox" -ge 300 ] || fail "the playing row's number box is not in the row's accent"
    [ "$idleBox" -eq 0 ] || fail "a row that does not play shows the accent"
    [ "$tinted" -ge 5000 ] && [ "$plain" -eq 0 ] || fail "the bar is not tinted while a row plays"
}
