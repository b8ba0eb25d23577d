# The Settings tab: the ticks of the settings that are on in the accent, the test library's path.
page=settings

clicks() { clickPoint Settings; }

probe() {
    # The page sits below the 56 pixel header and the 30 pixel tab bar. Tick boxes span x 34..50
    # of the toggles at y 190 (stutter), 218 (filter), 246 (doppler) and 350, 330 (graceful stop).
    local pageTop=86
    local stutter filter doppler graceful path
    stutter=$(countIn "$ACCENT" 36 $(( pageTop + 197 )) 13 13)
    filter=$(countIn "$ACCENT" 36 $(( pageTop + 225 )) 13 13)
    doppler=$(countIn "$ACCENT" 36 $(( pageTop + 253 )) 13 13)
    graceful=$(countIn "$ACCENT" 356 $(( pageTop + 337 )) 13 13)
    # The library path in 0xff8888aa (its small text mostly blends with the background).
    path=$(countIn '#8888AA' 30 $(( pageTop + 95 )) 400 20 25)
    echo "ticks: stutter $stutter, filter $filter, doppler $doppler, graceful $graceful; path pixels $path"
    [ "$stutter" -ge 5 ] && [ "$doppler" -ge 5 ] || fail "the ticks of the exit modes that are on are not in $ACCENT"
    [ "$filter" -eq 0 ] && [ "$graceful" -eq 0 ] || fail "a setting that is off shows a tick"
    [ "$path" -ge 30 ] || fail "the library path is not shown"
}
