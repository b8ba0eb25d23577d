# The window in the accent of the published root: the front tab and the header glyph.
page=settings   # any page's state: this case looks at the frame

clicks() { :; }

probe() {
    [ "$accentPixels" -ge 1500 ] || fail "the window does not show the accent colour of root $ROOT"
}
