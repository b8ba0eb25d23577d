/*
 * Drives a keyboard view with simulated mouse events on a real processor and checks its geometry,
 * the notes it sends and the pixels it paints. A press or release only puts an event in the
 * engine's queue; a processed block then plays it, and refreshFromProcessor copies voices and
 * harmony into the view before it is painted. Tests that skip one of these steps do so to look at
 * the state in between. Expected positions are in the view's own coordinates at a fixed size of
 * 878 by 468, so changing that size invalidates many numbers.
 */
#include "KeyboardPageSupport.h"
#include "UiTestSupport.h"
#include "library/HarmonyFitting.h"
#include "ui/PitchClassPalette.h"
#include "ui/pages/KeyboardView.h"

using namespace keyboardtest;
using uitest::pixelIs;

namespace
{
// Probes compare against these colours with a tolerance of 40 or 60 per use, as the marks are thin
// and drawn over keys of different shades.
const juce::Colour crossRed (0xffcc4444);
const juce::Colour whiteKeyDot (0xff686882);
const juce::Colour blackKeyDot (0xff8888aa);

// The view at the size the Keyboard page gives it, on the rig's processor with "Piano" loaded.
struct ViewRig : KeyboardPageRig
{
    ViewRig()
    {
        // A constructor cannot use the ASSERT macros, because they return from the function, so a
        // failed load is reported and the test goes on.
        EXPECT_TRUE (load ("Piano"));
        view.setBounds (0, 0, 878, 468);
        view.refreshFromProcessor();
    }

    // Takes the key's horizontal centre and a y of the caller's choice. Black keys end at y 360,
    // so 400 hits only white keys, while 300 lies inside black and white keys alike.
    juce::Point<float> onKey (int key, float y) const { return { view.getKeys().keyBounds (key).getCentreX(), y }; }
    void press (juce::Point<float> point)   { view.mouseDown (mouseAt (view, point)); }
    void drag (juce::Point<float> point)    { view.mouseDrag (mouseAt (view, point, true)); }
    void release (juce::Point<float> point) { view.mouseUp (mouseAt (view, point)); }

    // Sets the harmony fields the view reads (the companion link is off).
    void setHarmony (int root, int family, juce::uint16 chordMask)
    {
        // Writes the fields only. The view shows the change after its next refreshFromProcessor.
        processor.sharedRoot = root;
        processor.sharedScaleFamily = family;
        processor.sharedChordMask = chordMask;
    }

    // The processor belongs to the base class, so it exists before the view is built on it and
    // outlives the view.
    KeyboardView view { processor };
};

juce::uint16 maskOf (std::initializer_list<int> pitchClasses)
{
    // Bit n stands for pitch class n, with C as 0: { 2, 6, 9 } gives 0x244. The cast is needed
    // because shifting and or-ing promote to int.
    juce::uint16 mask = 0;
    for (int pc : pitchClasses)
        mask = (juce::uint16) (mask | (1 << pc));
    return mask;
}
} // namespace

TEST (KeyboardView, KeysStripAndMarkersAtThePageSize)
{
    ViewRig rig;
    const auto& areas = rig.view.getAreas();
    // The three areas stack upwards from the bottom: keys from 228 to 468, the strip directly
    // above them, then a gap of 2 px and the markers.
    EXPECT_EQ (areas.keys, juce::Rectangle<int> (0, 228, 878, 240));
    EXPECT_EQ (areas.strip, juce::Rectangle<int> (0, 212, 878, 16));
    EXPECT_EQ (areas.markers, juce::Rectangle<int> (0, 176, 878, 34));

    const auto keys = rig.view.getKeys();
    // 52 white keys share the width: 878 / 52 = 16.8846. Key 60 has 23 white keys to its left, so
    // it starts at 388.35, and key 61 is centred on the edge between 60 and 62, at 405.23. A black
    // key is 0.6 of a white key wide and 0.55 of the key height tall.
    EXPECT_NEAR (keys.whiteKeyWidth(), 16.8846f, 1.0e-4f);
    EXPECT_NEAR (keys.keyBounds (60).getX(), 388.35f, 0.01f);
    EXPECT_NEAR (keys.keyCentre (61), 405.23f, 0.01f);
    EXPECT_NEAR (keys.keyBounds (61).getWidth(), 10.13f, 0.01f);
    EXPECT_NEAR (keys.keyBounds (61).getHeight(), 132.0f, 1.0e-4f);
    // x 405 also lies within key 60, which ends at 405.23; the black key on top has to win.
    EXPECT_EQ (keys.keyAt ({ 405.0f, 240.0f }), 61);
}

TEST (KeyboardView, PressHeightSetsTheVelocityThatPlays)
{
    ViewRig rig;
    struct Row { float y; int midiVelocity; };
    // Velocity rises linearly from 0.3 at the top of the key to 1.0 at the bottom. Halfway down,
    // at 348, it is 0.3 + 0.7 * 0.5 = 0.65, and 0.65 * 127 = 82.55 rounds to 83.
    const Row rows[] { { 228.0f, 38 }, { 348.0f, 83 }, { 467.9f, 127 } };   // 0.3, 0.65 and about 1.0
    for (const auto& row : rows)
    {
        rig.press (rig.onKey (60, row.y));
        EXPECT_EQ (rig.view.getPressedKey(), 60);
        rig.runBlock();
        EXPECT_EQ (rig.processor.keyboardEngine.getLastPlayedVelocity(), row.midiVelocity) << row.y;
        EXPECT_EQ (rig.stateOfKey (60), KeyboardSlot::held) << row.y;

        rig.release (rig.onKey (60, row.y));
        // The view forgets the key at once; the engine learns of the release only in the next
        // block.
        EXPECT_EQ (rig.view.getPressedKey(), -1);
        rig.runBlock();
        // Only "no longer held" is asked for, so a note still fading out passes.
        EXPECT_NE (rig.stateOfKey (60), KeyboardSlot::held) << row.y;
    }
}

TEST (KeyboardView, ADragOffTheKeyReleasesItAndPlaysNothingNew)
{
    ViewRig rig;
    auto& engine = rig.processor.keyboardEngine;
    // Free space serves as a count of queued events, one per note-on or note-off. No block may run
    // before the last count, since it would empty the queue.
    const int free = engine.uiQueueFreeSpace();

    rig.press (rig.onKey (60, 400.0f));
    rig.drag (rig.onKey (60, 300.0f));           // still on the key
    EXPECT_EQ (engine.uiQueueFreeSpace(), free - 1);
    rig.drag (rig.onKey (62, 400.0f));
    EXPECT_EQ (engine.uiQueueFreeSpace(), free - 2);   // 60's note-off, and no note for 62
    // With key 60 already let go, neither further dragging nor the final release may queue
    // anything.
    rig.drag (rig.onKey (64, 400.0f));
    rig.release (rig.onKey (64, 400.0f));
    EXPECT_EQ (engine.uiQueueFreeSpace(), free - 2);

    rig.runBlock();
    EXPECT_NE (rig.stateOfKey (60), KeyboardSlot::held);
    EXPECT_EQ (rig.stateOfKey (62), 0);
    EXPECT_EQ (rig.stateOfKey (64), 0);
}

TEST (KeyboardView, SilentKeysFollowTheCorrectionAndTheHarmony)
{
    constexpr int scaleSource = 0, chordSource = 1;
    constexpr int diatonic = 1;
    const auto dMajor = maskOf ({ 2, 4, 6, 7, 9, 11, 1 });
    const auto dMajorSeventh = maskOf ({ 2, 6, 9, 1 });    // what the processor makes of an empty chord

    struct Row { const char* what; int correction, source; juce::uint16 chordMask; juce::uint16 silent; };
    // The filter silences whatever is outside the scale or the chord. Stack (White) silences
    // 0x54a, bits 1, 3, 6, 8 and 10, which are the black keys, whatever the harmony. In the chord
    // rows ~ sets bits above the twelfth too, and 0xfff removes them: the complement of 0x244 is
    // 0xdbb.
    const Row rows[] {
        { "Filter, scale", correctionFilter, scaleSource, 0, maskOf ({ 0, 3, 5, 8, 10 }) },
        { "Filter, chord D F# A", correctionFilter, chordSource, maskOf ({ 2, 6, 9 }), (juce::uint16) (~maskOf ({ 2, 6, 9 }) & 0xfff) },
        { "Filter, chord source, empty chord", correctionFilter, chordSource, 0, (juce::uint16) (~dMajorSeventh & 0xfff) },
        { "Stack (White)", correctionStackWhite, scaleSource, 0, 0x54a },
        { "Corrective", correctionCorrective, chordSource, maskOf ({ 2, 6, 9 }), 0 },
        { "Stack (Chrom)", correctionStackChromatic, scaleSource, 0, 0 },
        { "Off", correctionOff, scaleSource, 0, 0 },
    };

    ViewRig rig;
    rig.setHarmony (2, diatonic, 0);
    for (const auto& row : rows)
    {
        rig.setParameter (ParameterIds::keyboardCorrection, (float) row.correction);
        rig.setParameter (ParameterIds::keyboardNoteSource, (float) row.source);
        rig.processor.sharedChordMask = row.chordMask;
        // Comes after the parameters and the chord are set, because the masks are checked as of
        // this refresh.
        rig.view.refreshFromProcessor();
        EXPECT_EQ (rig.view.getScaleMask(), dMajor) << row.what;
        EXPECT_EQ (rig.view.getSilentMask(), row.silent) << row.what;

        // Crosses on the silent keys, dots on the scale's, probed on one octave.
        const auto image = uitest::paint (rig.view);
        const auto keys = rig.view.getKeys();
        for (int key = 60; key < 72; ++key)
        {
            const bool black = KeyboardGeometry::isBlackKey (key);
            const auto bounds = keys.keyBounds (key);
            // Half a pixel is taken off because pixel x covers x to x + 1 and has its centre at x
            // + 0.5.
            const int x = juce::roundToInt (bounds.getCentreX() - 0.5f);
            const int bottom = juce::roundToInt (bounds.getBottom());
            const bool silent = (row.silent >> (key % 12)) & 1;
            const bool inScale = (dMajor >> (key % 12)) & 1;
            // The cross height differs for black keys and for C keys, which carry a label near the
            // bottom.
            const int crossY = bottom - juce::roundToInt (KeyboardView::silentCrossHeight (black, key % 12 == 0));
            // Comparing with the mask bit tests both directions: a missing cross fails, and so
            // does one on a sounding key.
            EXPECT_EQ (uitest::near (image.getPixelAt (x, crossY), crossRed, 40), silent) << row.what << " key " << key;
            EXPECT_EQ (uitest::near (image.getPixelAt (x, bottom - 10), black ? blackKeyDot : whiteKeyDot, 40), inScale)
                << row.what << " key " << key;
        }
    }
}

TEST (KeyboardView, OctaveLabelsStayReadableOnSilentKeys)
{
    // D major leaves C out: under Filter every C is silent; its label is drawn last, beside the cross.
    ViewRig rig;
    rig.setHarmony (2, 1, 0);
    rig.setParameter (ParameterIds::keyboardCorrection, (float) correctionFilter);
    rig.view.refreshFromProcessor();
    // Bit 0 is pitch class C. Without it the C keys would have no overlay, and the label checks
    // would prove nothing.
    ASSERT_TRUE (rig.view.getSilentMask() & 1);

    const auto image = uitest::paint (rig.view);
    const auto keys = rig.view.getKeys();
    for (int key = 24; key <= 108; key += 12)
    {
        const auto bounds = keys.keyBounds (key);
        const auto labelRow = juce::Rectangle<float> (bounds.getX() + 3.0f, bounds.getBottom() - 26.0f, bounds.getWidth() - 6.0f, 12.0f).toNearestInt();
        // The label's ink, at its darkest, is the label colour itself, not the colour under the overlay.
        int darkest = 255;
        // Finds the darkest green value in the row. It has to be at least 75, which 0x40 (64)
        // misses and 0x55 (85) reaches, and below 0x90, which shows that a label was drawn at all.
        for (int y = labelRow.getY(); y < labelRow.getBottom(); ++y)
            for (int x = labelRow.getX(); x < labelRow.getRight(); ++x)
                darkest = juce::jmin (darkest, (int) image.getPixelAt (x, y).getGreen());
        EXPECT_GE (darkest, 0x55 - 10) << "undimmed label of key " << key; // under the overlay it would be 0x40
        EXPECT_LT (darkest, 0x90) << "the label of key " << key;
        EXPECT_EQ (uitest::countNear (image, labelRow, crossRed, 60), 0) << "the cross clear of the label of key " << key;
        const int crossY = juce::roundToInt (bounds.getBottom() - KeyboardView::silentCrossHeight (false, true));
        EXPECT_TRUE (uitest::near (image.getPixelAt (juce::roundToInt (bounds.getCentreX() - 0.5f), crossY), crossRed, 40)) << key;
    }
}

TEST (KeyboardView, CrossedKeysAreTheOnesTheEngineSilences)
{
    constexpr int chordSource = 1, diatonic = 1;
    ViewRig rig;
    rig.setHarmony (2, diatonic, 0);
    rig.setParameter (ParameterIds::keyboardCorrection, (float) correctionFilter);
    rig.setParameter (ParameterIds::keyboardNoteSource, (float) chordSource);
    // Passes the harmony on to the engine; the view's refresh reads the shared fields itself. The
    // test compares these two separate paths.
    rig.processor.updateHarmony (true);
    rig.view.refreshFromProcessor();

    for (int key = 60; key < 72; ++key)
    {
        rig.press (rig.onKey (key, 300.0f));   // inside black and white keys alike
        float peak = 0.0f;
        for (int block = 0; block < 8; ++block)
            peak = juce::jmax (peak, rig.runBlock());
        // The default point (0, 0) is above the keys, so the key to release cannot be found from
        // the mouse position.
        rig.release ({});
        // Extra blocks let the note die away, so that its tail does not count towards the next
        // key's peak.
        for (int block = 0; block < 4; ++block)
            rig.runBlock();

        const bool crossed = (rig.view.getSilentMask() >> (key % 12)) & 1;
        // Silence has to be exactly zero; a quiet sound on a crossed key fails.
        EXPECT_EQ (peak == 0.0f, crossed) << "key " << key << " peak " << peak;
    }
}

TEST (KeyboardView, KeysWithSamplesVoicesAndCLabelsAreDrawn)
{
    ViewRig rig;
    rig.setParameter (ParameterIds::keyboardCorrection, (float) correctionOff);   // keys play as played
    rig.press (rig.onKey (72, 400.0f));
    rig.runBlock();
    rig.view.refreshFromProcessor();
    ASSERT_EQ (rig.view.getNumVoiceRecords(), 1);

    const auto image = uitest::paint (rig.view);
    const auto keys = rig.view.getKeys();
    // Probes 3 px in from the key's left edge, away from marks at its centre. At 60 px from the
    // bottom, y 408, the point is below the black keys.
    const auto pixelOf = [&] (int key, float fromBottom)
    { return image.getPixelAt (juce::roundToInt (keys.keyBounds (key).getX() + 3.0f), juce::roundToInt (keys.keyBounds (key).getBottom() - fromBottom)); };

    EXPECT_TRUE (uitest::near (pixelOf (72, 60.0f), accentColourForRoot (0)));             // held
    EXPECT_TRUE (uitest::near (pixelOf (60, 60.0f), juce::Colours::white));                // has samples
    // A dimmed key: 35 % of the way from the dark colour to white, so red goes from 26 to about
    // 106.
    EXPECT_TRUE (uitest::near (pixelOf (28, 60.0f), juce::Colour (0xff1a1a24).interpolatedWith (juce::Colours::white, 0.35f), 3));

    // Its marker: a triangle above the key, nothing at the neighbours.
    const int tipY = rig.view.getAreas().markers.getBottom() - 2;
    // The probe sits 6 px above the tip, where the triangle is wide enough to cover the pixel.
    EXPECT_TRUE (pixelIs (image, juce::roundToInt (keys.keyCentre (72)), tipY - 6, accentColourForRoot (0), 10));
    EXPECT_TRUE (pixelIs (image, juce::roundToInt (keys.keyCentre (74)), tipY - 6, juce::Colour (0xff0a0a0f)));
    EXPECT_EQ (KeyboardView::pitchLabel (rig.view.getVoiceRecord (0).key, rig.view.getVoiceRecord (0).pitch), "");

    // Every C from C0 (24) to C7 (108) carries its label; no other white key has ink in that row.
    for (int key = KeyboardGeometry::lowestKey; key <= KeyboardGeometry::highestKey; ++key)
    {
        // Key 72 is skipped because it is held and painted in the accent colour.
        if (KeyboardGeometry::isBlackKey (key) || key == 72)
            continue;
        const auto bounds = keys.keyBounds (key);
        const auto labelRow = juce::Rectangle<float> (bounds.getX() + 2.0f, bounds.getBottom() - 26.0f, bounds.getWidth() - 4.0f, 12.0f).toNearestInt();
        // The row's corner pixel gives the key's own colour, so keys with and without samples are
        // judged alike. Up to 4 differing pixels do not count as a label.
        const auto keyColour = image.getPixelAt (labelRow.getX(), labelRow.getY());
        const int ink = labelRow.getWidth() * labelRow.getHeight() - uitest::countNear (image, labelRow, keyColour, 8);
        EXPECT_EQ (ink > 4, key % 12 == 0) << "key " << key;
    }
    rig.release ({});
}

TEST (KeyboardView, ABentVoiceShowsItsPitchBetweenTheKeys)
{
    ViewRig rig;
    rig.setParameter (ParameterIds::keyboardCorrection, (float) correctionOff);
    // Target 2 is the keyboard, so the pitch wheel messages below reach its engine.
    rig.setParameter (ParameterIds::midiKeyboardTarget, 2.0f);
    rig.setParameter (ParameterIds::keyboardBendRange, 2.0f);

    struct Row { int bend; juce::String label; float fractionToNext; };
    // The wheel's centre is 8192 and the range 2 semitones: (13517 - 8192) / 8192 * 2 = 1.3, and
    // 16 / 8192 * 2 = 0.004.
    const Row rows[] {
        { 13517, "C#3 +30c", 0.3f },   // +1.3 semitones: between 61 and 62
        { 8208, "", 0.004f },          // +0.004: at its own key
    };
    for (const auto& row : rows)
    {
        rig.press (rig.onKey (60, 400.0f));
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::pitchWheel (1, row.bend), 0);
        // The wheel message goes into the first block only; the other 39 give the pitch time to
        // arrive before it is read.
        for (int block = 0; block < 40; ++block)
            rig.runBlock (block == 0 ? midi : juce::MidiBuffer());
        rig.view.refreshFromProcessor();
        ASSERT_EQ (rig.view.getNumVoiceRecords(), 1);

        const auto& record = rig.view.getVoiceRecord (0);
        // The record keeps the key that was pressed; only its pitch moves with the bend.
        EXPECT_EQ (record.key, 60);
        EXPECT_EQ (KeyboardView::pitchLabel (record.key, record.pitch), row.label) << row.bend;

        const auto keys = rig.view.getKeys();
        const int from = row.label.isEmpty() ? 60 : 61;
        // For the first row this is 405.23 + 0.3 * 8.44 = 407.76, between the centres of keys 61
        // and 62.
        const float expectedX = keys.keyCentre (from) + row.fractionToNext * (keys.keyCentre (from + 1) - keys.keyCentre (from));
        EXPECT_NEAR (keys.pitchPosition (record.pitch), expectedX, 0.05f) << row.bend;

        const auto image = uitest::paint (rig.view);
        const int tipY = rig.view.getAreas().markers.getBottom() - 2;
        EXPECT_TRUE (pixelIs (image, juce::roundToInt (expectedX), tipY - 6, accentColourForRoot (0), 10)) << row.bend;
        EXPECT_TRUE (pixelIs (image, juce::roundToInt (expectedX) - 9, tipY - 6, juce::Colour (0xff0a0a0f))) << row.bend;

        rig.release ({});
        midi.clear();
        // Centres the wheel again and lets the old note end, so that the next row starts unbent
        // and finds a single voice.
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 0);
        for (int block = 0; block < 8; ++block)
            rig.runBlock (block == 0 ? midi : juce::MidiBuffer());
    }
}

TEST (KeyboardView, PitchLabels)
{
    struct Row { int key; float pitch; juce::String label; };
    // The label names the nearest key and the signed cents from it; 70.7 is 30 cents below 71, B3.
    // It is empty within about a cent of the voice's own key, and the exact half 59.5 goes up to
    // C3. Key 60 is C3, so 20 falls in octave -1.
    const Row rows[] {
        { 60, 61.3f, "C#3 +30c" }, { 60, 60.004f, "" }, { 60, 59.99f, "" }, { 60, 59.5f, "C3 -50c" },
        { 60, 62.0f, "D3" }, { 60, 61.004f, "C#3" }, { 72, 70.7f, "B3 -30c" }, { 21, 20.0f, "G#-1" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (KeyboardView::pitchLabel (row.key, row.pitch), row.label) << row.key << " at " << row.pitch;
}

TEST (KeyboardView, StripClicksStepThroughTheZonesOfAKey)
{
    ViewRig rig;
    // Replaces the folder loaded by the rig. The test stops if this fails, as the clicks need its
    // zones.
    ASSERT_TRUE (rig.load ("Layers"));
    rig.view.refreshFromProcessor();

    std::vector<std::string> named;
    rig.view.onZoneClicked = [&named] (const std::string& name) { named.push_back (name); };
    const float stripY = (float) rig.view.getAreas().strip.getCentreY();
    const auto keys = rig.view.getKeys();
    const int free = rig.processor.keyboardEngine.uiQueueFreeSpace();

    // Key 50 has three zones, so the fourth click wraps round to the first.
    for (int click = 0; click < 4; ++click)
        rig.press ({ keys.keyCentre (50), stripY });
    rig.press ({ keys.keyCentre (44) + 1.0f, stripY });   // one zone: the first again
    rig.press ({ keys.keyCentre (80), stripY });          // no zone: nothing

    // Six clicks give five names, because the one on key 80 must not call back at all.
    EXPECT_EQ (named, (std::vector<std::string> { "Glass_C2", "Reed_D2", "Tube_E2", "Glass_C2", "Glass_C2" }));
    EXPECT_EQ (rig.processor.keyboardEngine.uiQueueFreeSpace(), free);   // no note played
    EXPECT_EQ (rig.view.getPressedKey(), -1);
}
