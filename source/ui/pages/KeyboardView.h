#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engines/KeyboardEngine.h"
#include "library/KeyMapping.h"
#include "ui/pages/KeyboardGeometry.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class ORVELAudioProcessor;

// The on-screen piano of the Keyboard page, keys 21 to 108: which keys have samples, one bar per
// zone with its root, the harmony's dots and the silenced keys, the sounding voices with a marker
// at each voice's pitch. A press plays the key on the Keyboard engine; a press on the zone strip
// names the zone under it. Message thread only; the engine is reached through its on-screen note
// queue and its published display values.
class KeyboardView : public juce::Component
{
public:
    explicit KeyboardView (ORVELAudioProcessor&);
    // A key still pressed gets its note-off.
    ~KeyboardView() override;

    // Called with a zone's sample name when the zone strip is clicked.
    std::function<void (const std::string&)> onZoneClicked;

    // Takes the key map, the harmony masks and the voices; repaints when they changed.
    void refreshFromProcessor();
    void setRootPitchClass (int root);
    void setSelectedSample (const std::string& name) { selectedSample = name; }
    // Queues the note-off of the pressed key, if any (the page is hidden).
    void releasePressedKey();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // One sounding voice of the engine.
    struct VoiceRecord
    {
        int key = -1;
        int state = 0;
        float pitch = 0.0f;     // fractional MIDI key
        float keyValue = 0.0f;
    };

    // Keys drawn as silent under a correction mode (the parameter's index: 1 Filter, 3 Stack
    // White) and note source (1 chord) for the harmony's pitch-class masks.
    static juce::uint16 silentMaskFor (int correction, int noteSource, juce::uint16 scaleMask, juce::uint16 chordMask) noexcept;
    // How far above a silent key's bottom its cross is centred; a C's stands above its label.
    static float silentCrossHeight (bool black, bool labelled) noexcept;
    // The marker text of a voice started from `key` sounding at `pitch`: the nearest key's name and
    // the cents away from it ("C#3 +30c"), empty while the voice sounds at its own key.
    static juce::String pitchLabel (int key, float pitch);

    // Read access for the page and tests.
    const KeyboardGeometry::Areas& getAreas() const noexcept { return areas; }
    KeyboardGeometry::Keys getKeys() const noexcept { return KeyboardGeometry::Keys (areas.keys.toFloat()); }
    int getPressedKey() const noexcept { return pressedKey; }
    juce::uint16 getScaleMask() const noexcept { return scaleMask; }
    juce::uint16 getSilentMask() const noexcept { return silentMask; }
    int getNumVoiceRecords() const noexcept { return numVoiceRecords; }
    const VoiceRecord& getVoiceRecord (int index) const noexcept { return voiceRecords[(size_t) index]; }

private:
    static constexpr int maxVoiceRecords = KeyboardEngine::numVoices;

    int highlightOf (int key) const noexcept;
    void paintKeys (juce::Graphics&, const KeyboardGeometry::Keys&) const;

    void paintZoneStrip (juce::Graphics&, const KeyboardGeometry::Keys&) const;
    void paintPitchMarkers (juce::Graphics&, const KeyboardGeometry::Keys&) const;
    void clickZoneStrip (float x);

    ORVELAudioProcessor& processor;
    int rootPitchClass = 0;
    std::shared_ptr<const KeyMapping::KeyMap> keyMap;
    juce::uint16 scaleMask = 0, silentMask = 0;
    std::array<VoiceRecord, (size_t) maxVoiceRecords> voiceRecords {};
    int numVoiceRecords = 0;
    KeyboardGeometry::Areas areas;
    int pressedKey = -1;
    std::string selectedSample;
    int lastStripKey = -1;
    int stripClickCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardView)
};
