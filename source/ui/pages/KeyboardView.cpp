/*
 * Draws the piano from a snapshot and turns mouse presses into notes for the engine.
 * refreshFromProcessor copies the key map, the pitch-class masks and the active voices into
 * members and asks for a repaint when they differ; the paint methods read those members, not the
 * engine. resized sets the areas that both drawing and mouse handling measure by. In the other
 * direction, mouseDown queues a note-on and keeps its key in pressedKey, and releasePressedKey
 * queues the matching note-off once the mouse leaves the key or is let go. A press on the zone
 * strip plays nothing and reports a sample name instead.
 */
#include "ui/pages/KeyboardView.h"

#include "library/HarmonyFitting.h"
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/HarmonyNames.h"
#include "ui/InterFonts.h"
#include "ui/PitchClassPalette.h"

using namespace KeyboardGeometry;

namespace
{
constexpr juce::uint16 allPitchClasses = 0xfff;
constexpr int noteSourceChord = 1;

const juce::Colour background (0xff1a1a24);
const juce::Colour blackKeyColour (0xff0a0a0f);
const juce::Colour silentCrossColour (0xffcc4444);

// Bit n stands for pitch class n, so {0, 4, 7} gives 1 + 16 + 128 = 0x91. Duplicates set the same
// bit again, and values outside 0..11 are skipped, which keeps the shift valid and the upper four
// bits zero.
juce::uint16 maskOf (const std::vector<int>& pitchClasses) noexcept
{
    juce::uint16 mask = 0;
    for (int pc : pitchClasses)
        if (pc >= 0 && pc < 12)
            mask = (juce::uint16) (mask | (1 << pc));
    return mask;
}

// Needs a key of 0 or more, since a negative remainder would be an invalid shift. Key 61 tests bit
// 1.
bool hasPitchClass (juce::uint16 mask, int key) noexcept
{
    return (mask >> (key % 12)) & 1;
}

// Reads the parameter's current plain value, not the normalised one. An unknown id gives 0.
int roundedParameter (ORVELAudioProcessor& processor, const char* id)
{
    const auto* value = processor.apvts.getRawParameterValue (id);
    return value != nullptr ? juce::roundToInt (value->load()) : 0;
}

// Tells whether two records would look the same. A pitch change up to 0.001 key, a tenth of a
// cent, counts as none, and keyValue is left out because nothing here draws it.
bool sameRecord (const KeyboardView::VoiceRecord& a, const KeyboardView::VoiceRecord& b) noexcept
{
    return a.key == b.key && a.state == b.state && std::abs (a.pitch - b.pitch) <= 0.001f;
}
} // namespace

KeyboardView::KeyboardView (ORVELAudioProcessor& p)
    : processor (p)
{
    refreshFromProcessor();
}

KeyboardView::~KeyboardView()
{
    releasePressedKey();
}

// Under Filter the silent keys are the complement of the audible ones: the scale 0xab5 (0, 2, 4,
// 5, 7, 9, 11) gives 0x54a. Stack White silences the black keys whatever the harmony is, and other
// modes silence none.
juce::uint16 KeyboardView::silentMaskFor (int correction, int noteSource, juce::uint16 scaleMask, juce::uint16 chordMask) noexcept
{
    if (correction == correctionFilter)
    {
        // An empty chord falls back to the scale; otherwise the complement would mark the whole
        // keyboard as silent.
        const auto audible = noteSource == noteSourceChord && chordMask != 0 ? chordMask : scaleMask;
        // The complement is computed as an int with its high bits set, so it is cut back to twelve
        // bits.
        return (juce::uint16) (~audible & allPitchClasses);
    }
    return correction == correctionStackWhite ? blackKeyMask : 0;
}

juce::String KeyboardView::pitchLabel (int key, float pitch)
{
    if (std::abs ((double) pitch - key) <= 0.01)
        return {};

    // Rounds to the nearest key with halves going up: 60.5 becomes 61 and is labelled with -50c. A
    // voice of key 60 sounding at 61.3 gets the name of key 61 and "+30c".
    const int nearest = (int) std::floor ((double) pitch + 0.5 + 0.000001);
    auto text = midiNoteLabel (nearest);
    const double difference = (double) pitch - nearest;
    // Below half a cent the number would round to 0, so the name stands alone. Only the plus is
    // added by hand, as a negative number brings its own sign.
    if (std::abs (difference) >= 0.005)
        text << " " << (difference > 0.0 ? "+" : "") << juce::roundToInt (difference * 100.0) << "c";
    return text;
}

//==================================================================================================
void KeyboardView::refreshFromProcessor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    bool changed = false;

    // Maps are compared by pointer, so a new map object counts as a change even with equal
    // contents. The shared pointer held here keeps the map alive for painting and strip clicks
    // after the engine has moved on to another one.
    if (auto map = processor.keyboardEngine.getKeyMap(); map != keyMap)
    {
        keyMap = std::move (map);
        changed = true;
    }

    const auto newScaleMask = maskOf (processor.getScalePitchClasses());
    const auto newSilentMask = silentMaskFor (roundedParameter (processor, ParameterIds::keyboardCorrection),
                                              roundedParameter (processor, ParameterIds::keyboardNoteSource),
                                              newScaleMask, maskOf (processor.getChordPitchClasses()));
    // The comparison has to come before the two assignments, or a change of harmony would go
    // unnoticed.
    changed = changed || newScaleMask != scaleMask || newSilentMask != silentMask;
    scaleMask = newScaleMask;
    silentMask = newSilentMask;

    const auto& engine = processor.keyboardEngine;
    int count = 0;
    // Active voices are packed at the front of the array in slot order, and slots with state 0 are
    // left out. A record's index is therefore not its engine slot.
    for (int slot = 0; slot < KeyboardEngine::numVoices && count < maxVoiceRecords; ++slot)
    {
        const int state = engine.getDisplayState (slot);
        if (state == 0)
            continue;

        const VoiceRecord record { engine.getDisplayKey (slot), state, engine.getDisplayPitch (slot), engine.getDisplayKeyValue (slot) };
        auto& kept = voiceRecords[(size_t) count++];
        // Compares with what the previous refresh left at this index, so it must run before the
        // overwrite. The overwrite happens even for an equal record, which keeps keyValue current
        // without a repaint.
        changed = changed || ! sameRecord (kept, record);
        kept = record;
    }
    // Catches voices that ended at the back of the list: if the second of two stops, record 0
    // still matches and only the count, 1 against 2, shows the change.
    changed = changed || count != numVoiceRecords;
    numVoiceRecords = count;

    if (changed)
        repaint();
}

void KeyboardView::setRootPitchClass (int root)
{
    rootPitchClass = pitchClassOfRoot (root);
    repaint();
}

// Clearing pressedKey makes further calls harmless, so a mouseUp after a drag off the key sends no
// second note-off.
void KeyboardView::releasePressedKey()
{
    if (pressedKey < 0)
        return;

    processor.keyboardEngine.queueUiNote (pressedKey, 0.0f, false);
    pressedKey = -1;
}

void KeyboardView::resized()
{
    areas = areasFor (getLocalBounds());
}

//==================================================================================================
void KeyboardView::mouseDown (const juce::MouseEvent& event)
{
    const auto point = event.position;
    // The strip is tested first, so a click there never reaches the note queue.
    if (areas.strip.toFloat().contains (point))
    {
        clickZoneStrip (point.x);
        return;
    }

    // A key still marked as pressed is released before pressedKey can be overwritten, as its
    // note-off would otherwise be lost.
    releasePressedKey();
    const auto keys = getKeys();
    const int key = keys.keyAt (point);
    // A note-on goes in only with room for its note-off behind it.
    if (key < 0 || processor.keyboardEngine.uiQueueFreeSpace() < 2)
        return;

    // The key is remembered only if the queue took the note-on, so no note-off is sent for a note
    // that did not start.
    if (processor.keyboardEngine.queueUiNote (key, keys.pressVelocity (key, point.y), true))
        pressedKey = key;
}

// Leaving the pressed key ends its note, and the key under the mouse is not started: dragging does
// not play along the keyboard.
void KeyboardView::mouseDrag (const juce::MouseEvent& event)
{
    if (pressedKey >= 0 && getKeys().keyAt (event.position) != pressedKey)
        releasePressedKey();
}

void KeyboardView::mouseUp (const juce::MouseEvent&)
{
    releasePressedKey();
}

void KeyboardView::clickZoneStrip (float x)
{
    if (keyMap == nullptr || ! onZoneClicked)
        return;

    const int key = getKeys().nearestKey (x);
    const auto& zonesOfKey = keyMap->keyZones[(size_t) key];
    if (zonesOfKey.empty())
        return;

    // Repeated clicks on one key step through the zones stacked there: with three zones they name
    // 0, 1, 2, then 0 again. Another key starts at its first zone. The modulo uses the current
    // zone count, so the index stays valid after a map change.
    stripClickCount = key == lastStripKey ? stripClickCount + 1 : 0;
    lastStripKey = key;
    const auto zoneIndex = zonesOfKey[(size_t) stripClickCount % zonesOfKey.size()];
    onZoneClicked (keyMap->zones[zoneIndex].name);
}

//==================================================================================================
int KeyboardView::highlightOf (int key) const noexcept
{
    int highlight = 0;
    for (int i = 0; i < numVoiceRecords; ++i)
    {
        const auto& record = voiceRecords[(size_t) i];
        if (record.key != key)
            continue;
        if (record.state == KeyboardSlot::held)
            highlight = 2;
        else if (record.state == KeyboardSlot::sustained || record.state == KeyboardSlot::released)
            highlight = juce::jmax (highlight, 1);
    }
    return highlight;
}

void KeyboardView::paint (juce::Graphics& g)
{
    const auto keys = getKeys();
    paintKeys (g, keys);
    paintZoneStrip (g, keys);
    paintPitchMarkers (g, keys);
}

// The label fills the band from 26 to 14 pixels above the key's bottom. A cross reaches 3.5 pixels
// either way from its centre, so at 32 its lower end is at 28.5, clear of the text.
float KeyboardView::silentCrossHeight (bool black, bool labelled) noexcept
{
    // Over a C, the cross stands just above the label, clear of it.
    return black ? 14.0f : (labelled ? 32.0f : 22.0f);
}

void KeyboardView::paintKeys (juce::Graphics& g, const Keys& keys) const
{
    const auto accent = accentColourForRoot (rootPitchClass);
    g.setColour (background);
    g.fillRect (areas.keys);

    // White keys are drawn in a first pass and black ones in a second, so that the black keys lie
    // on top of their neighbours.
    for (const bool black : { false, true })
        for (int key = lowestKey; key <= highestKey; ++key)
        {
            if (isBlackKey (key) != black)
                continue;

            const auto bounds = keys.keyBounds (key);
            // Leaves half a pixel free on each side. The lower limit of 0 keeps the width from
            // going negative while the view has no size.
            const auto shape = bounds.withTrimmedLeft (0.5f).withWidth (juce::jmax (0.0f, bounds.getWidth() - 1.0f));
            const float corner = black ? 3.0f : 4.0f;
            const bool hasSamples = keyMap != nullptr && ! keyMap->keyZones[(size_t) key].empty();
            const int highlight = highlightOf (key);

            auto colour = black ? blackKeyColour : juce::Colours::white;
            // Keys without samples are faded to 35 percent opacity, 89 of 255. A held voice
            // replaces this colour altogether, so its key shows the full accent even without
            // samples.
            if (! hasSamples)
                colour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * 0.35f)));
            if (highlight == 2)
                colour = accent;
            else if (highlight == 1)
                colour = colour.interpolatedWith (accent, 0.45f);

            // A faded black key is translucent, so an opaque base goes under it; without that the
            // white keys already drawn would shine through.
            if (black)
            {
                g.setColour (background);
                g.fillRoundedRectangle (shape, 3.0f);
            }
            g.setColour (colour);
            g.fillRoundedRectangle (shape, corner);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x33));
            g.drawRoundedRectangle (shape, corner, 1.0f);

            const float centreX = bounds.getCentreX();
            const float bottom = bounds.getBottom();
            const bool labelled = key % 12 == 0;
            // The dimming goes over the finished key, so a sounding key that is silenced keeps its
            // highlight in a darker shade.
            if (hasPitchClass (silentMask, key))
            {
                g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (black ? 89 : 64)));
                g.fillRoundedRectangle (shape, corner);

                const float crossY = bottom - silentCrossHeight (black, labelled);
                g.setColour (silentCrossColour);
                g.drawLine (centreX - 3.5f, crossY - 3.5f, centreX + 3.5f, crossY + 3.5f, 1.5f);
                g.drawLine (centreX - 3.5f, crossY + 3.5f, centreX + 3.5f, crossY - 3.5f, 1.5f);
            }

            if (labelled)   // last, so that a silent key's label is neither dimmed nor crossed out
            {
                g.setColour (highlight == 2 ? juce::Colours::black : juce::Colour (0xff555566));
                g.setFont (juce::Font (10.0f));
                g.drawText (midiNoteLabel (key), juce::Rectangle<float> (bounds.getX(), bottom - 26.0f, bounds.getWidth(), 12.0f),
                            juce::Justification::centred, false);
            }

            if (hasPitchClass (scaleMask, key))
            {
                g.setColour (juce::Colour (black ? 0xff8888aa : 0xff686882));
                g.fillEllipse (centreX - 2.0f, bottom - 12.0f, 4.0f, 4.0f);
            }
        }
}

void KeyboardView::paintZoneStrip (juce::Graphics& g, const Keys& keys) const
{
    g.setColour (background);
    g.fillRect (areas.strip);
    if (keyMap == nullptr)
        return;

    const auto strip = areas.strip.toFloat();
    g.setFont (juce::Font (10.0f));
    for (const auto& zone : keyMap->zones)
    {
        // Drops zones wholly outside the drawn keys; one that only reaches over an end is kept.
        if (zone.hiKey < lowestKey || zone.loKey > highestKey)
            continue;

        const float left = keys.zoneLeftEdge (zone.loKey), right = keys.zoneRightEdge (zone.hiKey);
        const auto bar = juce::Rectangle<float> (left + 0.5f, strip.getY() + 1.0f, right - left - 1.0f, strip.getHeight() - 2.0f);
        const auto colour = juce::Colour (pitchClassPalette[(size_t) pitchClassOfRoot (zone.rootKey)]);

        g.setColour (colour.withAlpha ((juce::uint8) 0x99));
        g.fillRect (bar);

        // An empty selection matches no zone, not even one with an empty name.
        if (! selectedSample.empty() && zone.name == selectedSample)
        {
            g.setColour (juce::Colours::white);
            g.drawRect (juce::Rectangle<float> (left, strip.getY(), right - left, strip.getHeight()), 2.0f);
        }

        // The root may lie outside the drawn keys even when part of the zone is visible, so it is
        // checked separately. Its line uses the bar's colour at full opacity to stand out from the
        // translucent fill.
        if (zone.rootKey >= lowestKey && zone.rootKey <= highestKey)
        {
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float> (keys.keyCentre (zone.rootKey) - 1.0f, bar.getY(), 2.0f, bar.getHeight()));
        }

        if (bar.getWidth() > 60.0f)
        {
            g.setColour (juce::Colours::black);
            g.drawFittedText (juce::String::fromUTF8 (zone.name.c_str()), bar.reduced (3.0f, 0.0f).toNearestInt(),
                              juce::Justification::centredLeft, 1, 0.9f);
        }
    }
}

void KeyboardView::paintPitchMarkers (juce::Graphics& g, const Keys& keys) const
{
    g.setColour (blackKeyColour);
    g.fillRect (areas.markers);

    const auto accent = accentColourForRoot (rootPitchClass);
    const auto markers = areas.markers.toFloat();
    const float tipY = markers.getBottom() - 2.0f;
    g.setFont (InterFonts::regular (10.0f));

    for (int i = 0; i < numVoiceRecords; ++i)
    {
        const auto& record = voiceRecords[(size_t) i];
        // A voice whose key is not drawn has nothing for its line to point at.
        if (record.key < lowestKey || record.key > highestKey)
            continue;

        const auto alpha = (juce::uint8) (record.state == KeyboardSlot::held ? 255 : 140);
        const float x = keys.pitchPosition (record.pitch);

        g.setColour (accent.withAlpha (alpha));
        // Joins the marker at the sounding pitch to the top of the strip above the voice's own
        // key, so the line slants when the pitch is away from that key.
        g.drawLine (x, tipY, keys.keyCentre (record.key), (float) areas.strip.getY(), 1.0f);

        juce::Path triangle;
        triangle.addTriangle (x - 6.0f, tipY - 10.0f, x + 6.0f, tipY - 10.0f, x, tipY);
        g.fillPath (triangle);

        if (const auto label = pitchLabel (record.key, record.pitch); label.isNotEmpty())
        {
            g.setColour (juce::Colours::white.withAlpha (alpha));
            g.drawText (label, juce::Rectangle<float> (x - 40.0f, markers.getY(), 80.0f, 14.0f), juce::Justification::centred, false);
        }
    }
}
