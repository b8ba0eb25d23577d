# The Sequencer tab with three tracks under a published D major, playing after a click on its
# play button: the raised track's green suffix, the accent blocks (one wrapped past the loop's
# end), the grey block of the track that fits nowhere and the moving playhead.
page=sequencer
ROOT=2                 # D major, chord D F# A
FAMILY=1
CHORD_MASK=0x244
ACCENT='#DA8EFF'

clicks() {
    clickPoint Sequencer
    clickAt 22 104     # the play button: page at y 86, bar cell (4, 4, 36, 28)
}

probe() {
    # The page's canvas at (8, 198) in the editor, 110.5 pixels a second, rows of 40.
    local canvasX=8 canvasY=198
    local greenSuffix padBlock wrappedBlock greyBlock greyAccent playhead
    # " (+2st)" after pad_c's name, in 0xff44cc44.
    greenSuffix=$(countIn '#44CC44' $(( canvasX + 60 )) $(( canvasY + 1 )) 120 11 25)
    # The overview fill of pad_c (row 0) and the part of bell_g wrapped to the loop's start
    # (row 1): the accent at 0x66 over the row tint.
    padBlock=$(countIn '#735481' $(( canvasX + 60 )) $(( canvasY + 14 )) 100 22 8)
    wrappedBlock=$(countIn '#735481' $(( canvasX + 2 )) $(( canvasY + 54 )) 50 22 8)
    # pad_a (row 2) fits nowhere: its fill is grey.
    greyBlock=$(countIn '#3E3E3E' $(( canvasX + 335 )) $(( canvasY + 94 )) 100 22 2)
    greyAccent=$(countIn '#735481' $(( canvasX + 335 )) $(( canvasY + 94 )) 100 22 8)
    # The playhead (0xccffff00) away from the loop's start, below the rows.
    playhead=$(countIn '#D3D307' $(( canvasX + 3 )) $(( canvasY + 130 )) 880 200 6)
    echo "green suffix $greenSuffix; blocks: pad $padBlock, wrapped $wrappedBlock, grey $greyBlock (accent $greyAccent); playhead $playhead"
    [ "$greenSuffix" -ge 5 ] || fail "the raised track's transposition is not shown in green"
    [ "$padBlock" -ge 100 ] && [ "$wrappedBlock" -ge 40 ] || fail "the blocks are not drawn in $ACCENT"
    [ "$greyBlock" -ge 100 ] && [ "$greyAccent" -eq 0 ] || fail "the block that fits nowhere is not grey"
    [ "$playhead" -ge 150 ] || fail "no playhead moves over the timeline"
}
