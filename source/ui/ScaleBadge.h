#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/ScaleShape.h"

class ORVELAudioProcessor;

// The header's harmony display: the title on the left, the scale glyph with the scale and chord
// texts in the centre, the link state on the right. Shows the processor's copy of the companion's
// state as of the last update(). Message thread only.
class ScaleBadge : public juce::Component
{
public:
    explicit ScaleBadge (ORVELAudioProcessor& processor);

    // Re-reads the processor's harmony copy, then repaints and lays out.
    void update();

    const juce::String& getScaleText() const noexcept { return scaleText; }
    const juce::String& getChordText() const noexcept { return chordText; }
    bool isSynced() const noexcept { return synced; }
    const ScaleShape& getShape() const noexcept { return shape; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Layout
    {
        int textColumn = 0;   // width of the wider text line
        int blockX = 0;       // left edge of the glyph
        int blockY = 0;       // top of the text block
    };
    Layout computeLayout() const;

    ORVELAudioProcessor& processor;
    ScaleShape shape;
    juce::String scaleText, chordText;
    bool synced = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleBadge)
};
